// Checks of local reference files: kinds, limits (given small through the
// limit argument), the JPEG re-encoding and its private folder, and the
// video duration from ffprobe or ffmpeg (generated clips, stand-in tools).
#include "creation/creation_media.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vd::creation;
using namespace Qt::Literals::StringLiterals;

namespace {

// The message of the MediaValidationError that `call` throws.
template <typename Call>
QString refusal(Call call)
{
    // Only MediaValidationError is caught, so other exceptions reach QTest, and a normal return
    // yields the <accepted> marker.
    try {
        call();
    } catch (const MediaValidationError& error) {
        return error.message();
    }
    return u"<accepted>"_s;
}

// Noise compresses badly, so small sizes reach the limits quickly.
QImage noise(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    // The fixed seed gives the same noise, and so the same file sizes, on every run.
    QRandomGenerator generator(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = generator.generate() | (format == QImage::Format_RGB32 ? 0xff000000u : 0u);
    }
    return image;
}

QString write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // An empty result means the open or the write failed, and callers test for it with isEmpty.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// Drops alpha through RGB888, encodes to memory at the given quality and returns the byte count.
qint64 jpeg_size(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", quality);
    return bytes.size();
}

// Writes a shell script that only the owner can run; tests place it as ffprobe beside a linked
// ffmpeg to control the probe's answer.
QString write_script(const QString& path, const QByteArray& body)
{
    write_file(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class CreationMediaTest : public QObject {
    Q_OBJECT

private:
    // Every file the tests write goes here, and QTemporaryDir removes the folder with the test
    // object.
    QTemporaryDir m_folder;
    // Empty when ffmpeg is not on PATH, in which case the duration tests skip.
    QString m_ffmpeg;
    QString m_clip;

    QString path(const QString& name) const { return m_folder.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
        // Without ffmpeg no clip is made, and setup still passes.
        if (m_ffmpeg.isEmpty())
            return;
        // A 2.5-second clip made here, so no sample file is needed.
        m_clip = path(u"clip.mp4"_s);
        QProcess make;
        // lavfi's color source makes 2.5 seconds of plain 64x64 video, encoded as mpeg4, and -y
        // overwrites any earlier file.
        make.start(m_ffmpeg, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=red:s=64x64:d=2.5"_s,
                              u"-c:v"_s, u"mpeg4"_s, u"-y"_s, m_clip});
        // Waits up to 60 seconds, so a hung ffmpeg fails the setup.
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("image, upper-case PNG") << u"image"_s << u"a.PNG"_s << QByteArray("png") << u"<accepted>"_s;
        // A .png name alone is not enough: content that does not decode is refused as unreadable.
        QTest::newRow("text named .png") << u"image"_s << u"text.png"_s << QByteArray("just words\n")
                                         << u"图片文件无法读取或已经损坏"_s;
        QTest::newRow("image, wrong kind") << u"image"_s << u"a.svg"_s << QByteArray("<svg/>")
                                           << u"参考图仅支持 JPG、PNG、WebP 等常用图片格式"_s;
        QTest::newRow("audio") << u"audio"_s << u"a.FLAC"_s << QByteArray("x") << u"<accepted>"_s;
        QTest::newRow("audio, wrong kind") << u"audio"_s << u"a.mid"_s << QByteArray("x")
                                           << u"参考音频仅支持 MP3、WAV、M4A、AAC、FLAC、OGG"_s;
        QTest::newRow("video, wrong kind") << u"video"_s << u"a.flv"_s << QByteArray("x")
                                           << u"参考视频仅支持 MP4、MOV、WebM、MKV、AVI、M4V"_s;
        QTest::newRow("video") << u"video"_s << u"a.webm"_s << QByteArray("x") << u"<accepted>"_s;
    }
    void kinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QString file = path(name);
        // The content png marks a row that needs a real PNG made from noise, while other contents
        // are written as given.
        if (content == "png")
            QVERIFY(noise(8, 8).save(file, "PNG"));
        else
            QVERIFY(!write_file(file, content).isEmpty());
        // A failing QCOMPARE inside the lambda only returns from the lambda, but QTest has already
        // recorded the failure.
        const QString seen = refusal([&] {
            if (kind == u"image")
                QCOMPARE(validate_image_path(file), file);
            else if (kind == u"audio")
                QCOMPARE(validate_audio_path(file), file);
            else
                QCOMPARE(validate_video_path(file), file);
        });
        QCOMPARE(seen, message);
    }

    void missing_file_names_the_expanded_path()
    {
        // A leading ~ is expanded to the home folder, and the message names the expanded path.
        QCOMPARE(refusal([] { validate_audio_path(u"~/no-such/voice.mp3"_s); }),
                 u"文件不存在："_s + QDir::homePath() + u"/no-such/voice.mp3"_s);
        // A folder is reported the same as a path that does not exist.
        QCOMPARE(refusal([this] { validate_image_path(m_folder.path()); }), u"文件不存在："_s + m_folder.path());
    }

    void video_limit()
    {
        // Sparse: the size is what counts, not the bytes on disk.
        const QString file = path(u"big.webm"_s);
        QFile big(file);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(VIDEO_UPLOAD_LIMIT + 1));
        big.close();
        // One byte over VIDEO_UPLOAD_LIMIT is refused.
        QCOMPARE(refusal([&] { validate_video_path(file); }), u"参考视频不能超过 100MB"_s);
        QVERIFY(big.resize(VIDEO_UPLOAD_LIMIT));
        // A file of exactly the limit is accepted, so the bound is inclusive.
        QCOMPARE(validate_video_path(file), file);
        // The message shows whole megabytes, so 3 MiB plus 5 bytes reads as 3MB.
        QCOMPARE(refusal([&] { validate_video_path(file, 3 * 1024 * 1024 + 5); }), u"参考视频不能超过 3MB"_s);
        QFile::remove(file);
    }

    void small_images_are_sent_as_they_are()
    {
        const QString file = path(u"small.png"_s);
        QVERIFY(noise(40, 40).save(file, "PNG"));
        const qint64 size = QFileInfo(file).size();
        // A file at the limit or under it is handed back as it is rather than copied.
        for (const qint64 limit : {size, size + 1}) {
            const PreparedUpload upload = prepare_image_upload(file, limit, path(u"out"_s));
            QCOMPARE(upload.path(), file);
            QVERIFY(!upload.is_temporary());
        }
        QVERIFY(!QDir(path(u"out"_s)).exists() || QDir(path(u"out"_s)).isEmpty());
    }

    void large_images_are_re_encoded_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("fits at a quality") << 600 << false;
        // At 600 px a lower JPEG quality is enough, while at 1200 px the picture must also be made
        // smaller.
        QTest::newRow("fits only smaller") << 1200 << true;
    }
    void large_images_are_re_encoded()
    {
        QFETCH(int, side);
        QFETCH(bool, shrinks);
        // A transparent picture: the JPEG keeps no alpha.
        const QString file = path(u"photo.v1.png"_s);
        QVERIFY(noise(side, side, QImage::Format_ARGB32).save(file, "PNG"));
        // The limit: what 600 px of this noise needs at the last quality.
        const qint64 limit = jpeg_size(noise(600, 600, QImage::Format_ARGB32), 48);
        QString made;
        QString folder;
        {
            // The upload lives only in this block, so leaving the block must delete the re-encoded
            // file and its folder.
            const PreparedUpload upload = prepare_image_upload(file, limit, path(u"out"_s));
            QVERIFY(upload.is_temporary());
            made = upload.path();
            folder = QFileInfo(made).absolutePath();
            // The name keeps the whole stem, dots included, and adds -compressed.jpg.
            QCOMPARE(QFileInfo(made).fileName(), u"photo.v1-compressed.jpg"_s);
            QVERIFY(QFileInfo(made).size() <= limit);
            QImage result(made);
            QVERIFY(!result.isNull());
            QVERIFY(!result.hasAlphaChannel());
            QCOMPARE(result.width() < side, shrinks);
            // The re-encoded width stays at 320 px or more.
            QVERIFY(result.width() >= 320);
            const PreparedUpload again = prepare_image_upload(file, limit, path(u"out"_s));
            QVERIFY(again.path() != made); // two uploads never share a file
        }
        QVERIFY(!QFileInfo::exists(made));
        // The private folder the file sat in is gone as well.
        QVERIFY(!QFileInfo::exists(folder));
    }

    void unshrinkable_image_is_refused()
    {
        const QString file = path(u"tiny.png"_s);
        QVERIFY(noise(300, 300).save(file, "PNG"));
        // 2000 bytes is out of reach for 300 px of noise, so the upload is refused and the output
        // folder gets no file.
        QCOMPARE(refusal([&] { prepare_image_upload(file, 2000, path(u"out"_s)); }),
                 u"图片压缩后仍超过 10MB，请先缩小图片尺寸"_s);
        QVERIFY(!QDir(path(u"out"_s)).exists() || QDir(path(u"out"_s)).isEmpty());
    }

    void duration_from_ffprobe_or_ffmpeg()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const std::optional<double> probed = video_duration_seconds(m_clip, m_ffmpeg);
        QVERIFY(probed.has_value());
        // The probed duration must lie within 0.1 s of the clip's 2.5 s.
        QVERIFY(qAbs(*probed - 2.5) < 0.1);

        // No ffprobe beside this ffmpeg: the "Duration:" line answers.
        const QString alone = path(u"alone"_s);
        QVERIFY(QDir().mkpath(alone));
        // The link keeps ffmpeg runnable from a folder that has no ffprobe in it.
        QVERIFY(QFile::link(m_ffmpeg, alone + u"/ffmpeg"_s));
        const std::optional<double> fallback = video_duration_seconds(m_clip, alone + u"/ffmpeg"_s);
        QVERIFY(fallback.has_value());
        QVERIFY(qAbs(*fallback - 2.5) < 0.1);
    }

    void probe_answers_are_final_data()
    {
        QTest::addColumn<QByteArray>("probe");
        QTest::addColumn<double>("seconds"); // 0: missing
        // A probe answer of 0 is final: there is no duration, and ffmpeg is not asked.
        QTest::newRow("zero is no duration, and no fallback")
            << QByteArray("echo '{\"format\":{\"duration\":\"0\"}}'") << 0.0;
        QTest::newRow("text duration") << QByteArray("echo '{\"format\":{\"duration\":\"12.5\"}}'") << 12.5;
        // A non-zero exit, or output that is not JSON, lets the ffmpeg reading of 2.5 take over.
        QTest::newRow("failing probe falls back") << QByteArray("exit 3") << 2.5;
        QTest::newRow("garbage falls back") << QByteArray("echo 'not json'") << 2.5;
    }
    void probe_answers_are_final()
    {
        QFETCH(QByteArray, probe);
        QFETCH(double, seconds);
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        // Each row gets a fresh folder, so its ffprobe script does not meet another row's.
        QTemporaryDir tools(path(u"tools-XXXXXX"_s));
        QVERIFY(QFile::link(m_ffmpeg, tools.filePath(u"ffmpeg"_s)));
        write_script(tools.filePath(u"ffprobe"_s), probe);
        const std::optional<double> measured = video_duration_seconds(m_clip, tools.filePath(u"ffmpeg"_s));
        if (seconds == 0) {
            QVERIFY(!measured.has_value());
            return;
        }
        QVERIFY(measured.has_value());
        QVERIFY(qAbs(*measured - seconds) < 0.1);
    }

    void no_tools_no_duration()
    {
        const QString file = path(u"x.mov"_s);
        QVERIFY(!write_file(file, "not a video").isEmpty());
        // An empty ffmpeg path gives no duration, and ffmpeg run on a text file gives none either.
        QVERIFY(!video_duration_seconds(file, QString()).has_value());
        if (!m_ffmpeg.isEmpty())
            QVERIFY(!video_duration_seconds(file, m_ffmpeg).has_value());
        // Even with no tool, a missing file throws the missing-file refusal rather than returning
        // no duration.
        QCOMPARE(refusal([&] { video_duration_seconds(path(u"x.flv"_s), QString()); }),
                 u"文件不存在："_s + path(u"x.flv"_s));
    }
};

QTEST_GUILESS_MAIN(CreationMediaTest)
#include "tst_creation_media.moc"
