// The names of previews (keys and cache files stay valid between versions),
// which sources ffmpeg may read and with which arguments, the kind of a
// result, the time texts of the player and the play symbol's size.
#include "previews/preview_jobs.h"
#include "previews/preview_sources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each `*_data` slot fills a table of named rows, and QtTest runs the slot of the same name once
// per row, reading the columns back with QFETCH.
class TestPreviewSources : public QObject {
    Q_OBJECT

private slots:
    void cache_names_data();
    void cache_names();
    void video_key();
    void ffmpeg_input_data();
    void ffmpeg_input();
    void ffmpeg_arguments_data();
    void ffmpeg_arguments();
    void media_type_data();
    void media_type();
    void media_time_data();
    void media_time();
    void play_symbol_side_data();
    void play_symbol_side();
    void play_symbol_paints_centre();
};

void TestPreviewSources::cache_names_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("file_name");
    // The expected names pin the key for these exact URLs, so any change to how a key is derived
    // from a source fails here instead of silently orphaning files already cached.
    QTest::newRow("webp kept") << "https://files.example/a/b.webp"
                               << "b4da31bea1edb3aa1f75805877db2d89e8cfd033.webp";
    QTest::newRow("no extension is png") << "https://files.example/a/result"
                                         << "b8431d05bdad100727d6697ecedf94a77709122a.png";
}

void TestPreviewSources::cache_names()
{
    QFETCH(QString, source);
    QFETCH(QString, file_name);
    // The key depends only on the source text and is always 40 characters; the file name is that
    // key plus an extension taken from the source.
    const QString key = vd::preview_image_key(source);
    QCOMPARE(key.size(), 40);
    QCOMPARE(vd::preview_image_file_name(key, source), file_name);
    // The extension is read before the query and the fragment, lower-cased;
    // an extension that is not a picture's falls back to ".png".
    QCOMPARE(vd::preview_image_file_name(QStringLiteral("k"), QStringLiteral("https://h/x.JPG?sig=a.mp4#f")),
             QStringLiteral("k.jpg"));
    // ".mp4" is a known extension but not a picture's, so it gets ".png"; an image cache file
    // never carries a video extension.
    QCOMPARE(vd::preview_image_file_name(QStringLiteral("k"), QStringLiteral("https://h/x.mp4")),
             QStringLiteral("k.png"));
}

void TestPreviewSources::video_key()
{
    // The literal pins the video key for this path, so cached frames stay addressable. The frame
    // and temporary names are the same key plus ".jpg" and ".tmp.jpg". The image key of the same
    // path must differ, so an image preview and a video frame of one path never share a cache
    // file.
    const QString key = vd::preview_video_key(QStringLiteral("/tmp/x.mp4"));
    QCOMPARE(key, QStringLiteral("5ce1b222ff0720bb5d60e9b922b1d351379cbd0e"));
    QCOMPARE(vd::preview_video_file_name(key), key + QStringLiteral(".jpg"));
    QCOMPARE(vd::preview_temporary_frame_name(key), key + QStringLiteral(".tmp.jpg"));
    QVERIFY(vd::preview_image_key(QStringLiteral("/tmp/x.mp4")) != key);
}

void TestPreviewSources::ffmpeg_input_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected"); // "" none; "@" the existing file as file:
    QTest::newRow("https as is") << "https://cdn.example/v.mp4?x=1"
                                 << "https://cdn.example/v.mp4?x=1";
    QTest::newRow("http as is") << "HTTP://cdn.example/v.mp4"
                                << "HTTP://cdn.example/v.mp4";
    // "@" stands for a real file that ffmpeg_input creates in a temporary directory, because the
    // expected value depends on its absolute path.
    QTest::newRow("existing file") << "@"
                                   << "@";
    QTest::newRow("missing file") << "/nonexistent/v.mp4"
                                  << "";
    // A relative path is refused even if such a file might exist in the working directory; only
    // absolute existing files and http(s) URLs pass.
    QTest::newRow("relative path") << "v.mp4"
                                   << "";
    QTest::newRow("other protocol") << "ftp://cdn.example/v.mp4"
                                    << "";
    // A protocol prefix other than http or https yields no input, even when the text after it
    // names files that exist.
    QTest::newRow("concatenation") << "concat:/etc/passwd|/etc/hosts"
                                   << "";
    // The path exists on Unix systems yet yields no input, so the existence of a path alone is not
    // enough.
    QTest::newRow("device") << "/dev/null"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPreviewSources::ffmpeg_input()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The name holds a space and a dash, and the expected input is still the whole native path
    // behind "file:", so the path is passed as one argument and not read as an option.
    const QString file = dir.filePath(QStringLiteral("clip -1.mp4"));
    // Opening for writing only creates the empty file; the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    if (source == QLatin1String("@"))
        source = file;
    if (expected == QLatin1String("@"))
        expected = QStringLiteral("file:") + QDir::toNativeSeparators(file);
    const std::optional<QString> input = vd::ffmpeg_frame_input(source);
    // value_or maps std::nullopt to an empty string, so rows expecting "" check that no input is
    // returned at all.
    QCOMPARE(input.value_or(QString()), expected);
}

// Only the TLS part of the argument list varies: none for file: or http inputs, "-tls_verify 1"
// for https in any letter case, and "-ca_file" with native separators only when a CA file is
// given.
void TestPreviewSources::ffmpeg_arguments_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("ca_file");
    QTest::addColumn<QStringList>("tls");
    QTest::newRow("local file") << "file:/v.mp4" << "/ca.pem" << QStringList{};
    QTest::newRow("plain http") << "http://h/v.mp4" << "/ca.pem" << QStringList{};
    QTest::newRow("https, system authorities") << "https://h/v.mp4" << "" << QStringList{"-tls_verify", "1"};
    QTest::newRow("https, extra authorities")
        << "HTTPS://h/v.mp4" << "/ca.pem"
        << QStringList{"-tls_verify", "1", "-ca_file", QDir::toNativeSeparators(QStringLiteral("/ca.pem"))};
}

void TestPreviewSources::ffmpeg_arguments()
{
    QFETCH(QString, input);
    QFETCH(QString, ca_file);
    QFETCH(QStringList, tls);
    const QStringList arguments = vd::ffmpeg_frame_arguments(input, QStringLiteral("/c/k.tmp.jpg"), ca_file);
    // The rest is fixed: -y overwrites the temporary frame, the whitelist limits protocols, -ss
    // before -i seeks one second into the input, one frame is written, scaled to width 360 with
    // the height following the aspect ratio, at quality 3, and the output path comes last.
    QCOMPARE(arguments, QStringList({"-y", "-protocol_whitelist", "file,http,https,tcp,tls"}) + tls +
                            QStringList({"-ss", "00:00:01", "-i", input, "-frames:v", "1", "-vf", "scale=360:-1",
                                         "-q:v", "3", "/c/k.tmp.jpg"}));
}

// The rows fix the precedence: a video extension gives "video" whatever the fallback; a fallback
// of "video" beats a picture extension; a picture extension gives "image"; with no known
// extension, a non-empty fallback gives "image" and an empty one gives "video".
void TestPreviewSources::media_type_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::newRow("video extension wins") << "https://h/a.MP4?x=1"
                                          << "nanoBanana"
                                          << "video";
    QTest::newRow("video fallback wins over picture") << "https://h/a.png"
                                                      << "video"
                                                      << "video";
    QTest::newRow("picture extension") << "https://h/a.webp#x"
                                       << ""
                                       << "image";
    QTest::newRow("unknown, picture model") << "https://h/a"
                                            << "nanoBanana"
                                            << "image";
    QTest::newRow("unknown, no type") << "https://h/a"
                                      << ""
                                      << "video";
}

void TestPreviewSources::media_type()
{
    QFETCH(QString, url);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(vd::media_type_for_result(url, fallback), expected);
}

void TestPreviewSources::media_time_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00";
    // Milliseconds are truncated to whole seconds, so 61999 ms is 61 s, shown as "01:01".
    QTest::newRow("rounded down") << qint64(61999) << "01:01";
    QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
    // The hours field appears only from 3600000 ms onward; one millisecond less still shows
    // "59:59".
    QTest::newRow("an hour") << qint64(3600000) << "01:00:00";
    // Negative times clamp to zero instead of showing a minus sign.
    QTest::newRow("negative") << qint64(-5) << "00:00";
}

void TestPreviewSources::media_time()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(vd::format_media_time(ms), text);
}

void TestPreviewSources::play_symbol_side_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("side");
    // A 16:9 and a 9:16 picture covering a 150 x 78 thumbnail.
    QTest::newRow("16:9 on a thumbnail") << 150.0 << 84.0 << 28.0;
    QTest::newRow("9:16 on a thumbnail") << 150.0 << 266.0 << 39.0;
    QTest::newRow("large") << 400.0 << 300.0 << 78.0;
}

void TestPreviewSources::play_symbol_side()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, side);
    // QCOMPARE on doubles compares fuzzily, so the side must match these values only to within
    // floating-point noise.
    QCOMPARE(vd::video_play_overlay_side(width, height), side);
}

void TestPreviewSources::play_symbol_paints_centre()
{
    // 150 x 266 is the 9:16 row above, so the symbol's side here is 39 and its centre is (75,
    // 133).
    QImage red(150, 266, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QImage painted = vd::draw_video_play_overlay(red);
    QCOMPARE(painted.size(), red.size());
    QCOMPARE(red.pixelColor(75, 133), QColor(Qt::red)); // a copy: the source stays
    const QColor centre = painted.pixelColor(75, 133);  // inside the white triangle
    QVERIFY2(centre.red() > 240 && centre.green() > 235 && centre.blue() > 235, qPrintable(centre.name()));
    // Fifteen pixels left of centre lies within the circle's 19.5-pixel radius but outside the
    // triangle; the circle darkens the red there.
    const QColor ring = painted.pixelColor(75 - 15, 133); // inside the circle, left of the triangle
    QVERIFY2(ring.red() < 120 && ring.green() < 40, qPrintable(ring.name()));
    QCOMPARE(painted.pixelColor(75 - 25, 133), QColor(Qt::red)); // outside the 39-pixel circle
}

// A core application is enough, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestPreviewSources)
#include "tst_preview_sources.moc"
