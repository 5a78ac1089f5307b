// The preview service against the stand-in's file host: one fetch per key
// however many labels wait (the journal counts requests), the disk cache
// under its exact file names, local files shown in place, interrupted
// fetches leaving nothing, labels that moved on left alone, the bounded
// pool, and the ffmpeg frames (arguments, time-out kill, clean-up, no
// program).
#include "previews/preview_sources.h"
#include "previews/ui/preview_service.h"
#include "sandbox/media_render.h"
#include "tests/support/sandbox_fixture.h"

#include <QFileInfo>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using vd::PreviewService;
using vd::PreviewServiceOptions;
using vd::test::SandboxFixture;

namespace {

// PNG bytes of a solid picture, 64 by 36 by default, for putting on the file server.
std::string png_of(const QColor& colour, int width = 64, int height = 36)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The colour in the middle of what the label shows (invalid when nothing).
QColor shown_colour(QLabel* label)
{
    const QPixmap pixmap = label->pixmap();
    if (pixmap.isNull())
        return {};
    const QImage image = pixmap.toImage();
    // Only the middle pixel is read, so edges left by scaling or an overlay near the border do not
    // matter.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A label parented to the host, so it is deleted with it; 150 by 78 matches the media card
// thumbnail, and the text is the placeholder the service must keep until a picture arrives.
QLabel* thumbnail(QWidget* parent, const QString& text = QStringLiteral("预览中"))
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(150, 78);
    return label;
}

// A fault that only delays the answer by ms milliseconds, every other field left at its default.
vd::sandbox::Fault delayed(int ms)
{
    vd::sandbox::Fault fault;
    fault.delay_ms = ms;
    return fault;
}

// Writes a shell script readable, writable and executable by the owner only; returns false if the
// file cannot be opened or the permissions cannot be set.
bool write_script(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestPreviewService : public QObject {
    Q_OBJECT

private:
    // Everything one test needs: a running file server, an empty cache directory and a host widget
    // that owns every label.
    struct Setup {
        explicit Setup(vd::sandbox::SandboxOptions sandbox_options = {})
            : sandbox(std::make_unique<SandboxFixture>(sandbox_options))
        {
        }
        std::unique_ptr<SandboxFixture> sandbox;
        QTemporaryDir cache;
        // Declared last, so it is destroyed first and its labels go before the cache directory and
        // the server.
        QWidget host;

        // A picture on the stand-in's file host; its URL.
        QString put(const std::string& name, const QColor& colour)
        {
            // Stores the picture under name with a PNG content type, whatever the name's extension
            // says.
            sandbox->state().put_file(name, {png_of(colour), "image/png"});
            return sandbox->server().files_base_url() + QString::fromStdString(name);
        }
        size_t requests(const std::string& name) const
        {
            // Counts requests by the full served path, the file root prefix followed by name.
            return sandbox->requests_to(std::string(vd::sandbox::FILES_ROOT) + name).size();
        }
        // By default the resolver finds no ffmpeg, so video frames stay off unless a test provides
        // one.
        PreviewServiceOptions options(std::function<QString()> ffmpeg = [] { return QString(); })
        {
            PreviewServiceOptions options;
            options.cache_dir = cache.path();
            options.ffmpeg_resolver = std::move(ffmpeg);
            return options;
        }
        // Lists files only, so subdirectories of the cache are not counted.
        QStringList cache_files() const { return QDir(cache.path()).entryList(QDir::Files); }
    };

private slots:
    void labels_waiting_for_one_url_share_one_fetch();
    void disk_cache_serves_the_next_run();
    void pictures_are_decoded_for_the_label_size();
    void local_files_are_shown_in_place();
    void interrupted_fetch_leaves_nothing_data();
    void interrupted_fetch_leaves_nothing();
    void stale_temporaries_are_swept();
    void label_that_moved_on_is_left_alone();
    void fetches_run_on_a_bounded_pool();
    void video_frame_through_ffmpeg();
    void frame_run_killed_after_time_out();
    void no_frame_job_without_ffmpeg();
    void real_ffmpeg_frame_of_a_result_video();
    void ffmpeg_verifies_https_videos_data();
    void ffmpeg_verifies_https_videos();
};

void TestPreviewService::labels_waiting_for_one_url_share_one_fetch()
{
    Setup setup;
    QVERIFY(setup.sandbox->started());
    const QString url = setup.put("results/one.webp", Qt::green);
    // The answer waits, so that both labels are attached while it is in flight.
    setup.sandbox->server().set_fault("/files/results/one.webp", delayed(300));
    PreviewService service(setup.options());
    // The signal's second argument is a success flag, read as finished.at(i).at(1).
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* first = thumbnail(&setup.host);
    QLabel* second = thumbnail(&setup.host);
    service.attach_preview_label(first, url);
    service.attach_preview_label(second, url);
    const QString key = vd::preview_image_key(url);
    // The fetch is keyed by preview_image_key(url) and starts during attach, before the event loop
    // runs.
    QVERIFY(service.is_loading(key));
    QCOMPARE(first->text(), QStringLiteral("预览中")); // the text stays until the picture comes

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Only one finish for two labels, and it succeeded.
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(shown_colour(first), QColor(Qt::green));
    QCOMPARE(shown_colour(second), QColor(Qt::green));
    QVERIFY(first->text().isEmpty());
    // 64 by 36 scaled to cover 150 by 78: width 150 gives height 84.375, shown as 84, while height
    // 78 would give a width of about 139, too narrow.
    QCOMPARE(first->pixmap().size(), QSize(150, 84)); // covers the label, ratio kept
    QCOMPARE(setup.requests("results/one.webp"), size_t(1));
    // The cache file name is the key plus the URL's own extension.
    QCOMPARE(setup.cache_files(), QStringList{key + QStringLiteral(".webp")});
    const auto request = setup.sandbox->requests_to("/files/results/one.webp").front();
    // The fetch sends the service's own user agent.
    QCOMPARE(request.header("user-agent"), std::string(vd::PREVIEW_USER_AGENT));

    // A later label of the same URL comes from memory.
    QLabel* third = thumbnail(&setup.host);
    // Shown within attach, with no loading entry and no new request.
    service.attach_preview_label(third, url);
    QCOMPARE(shown_colour(third), QColor(Qt::green));
    QVERIFY(!service.is_loading(key));
    QCOMPARE(setup.requests("results/one.webp"), size_t(1));
}

void TestPreviewService::disk_cache_serves_the_next_run()
{
    Setup setup;
    QVERIFY(setup.sandbox->started());
    // No extension in the URL, so the cache file below falls back to .png.
    const QString url = setup.put("results/plain", Qt::blue);
    {
        PreviewService first_run(setup.options());
        QSignalSpy finished(&first_run, &PreviewService::preview_finished);
        first_run.attach_preview_label(thumbnail(&setup.host), url);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    }
    // The first service is gone; only its disk file remains.
    QCOMPARE(setup.cache_files(), QStringList{vd::preview_image_key(url) + QStringLiteral(".png")});
    PreviewService next_run(setup.options());
    QLabel* label = thumbnail(&setup.host);
    next_run.attach_preview_label(label, url);
    QCOMPARE(shown_colour(label), QColor(Qt::blue)); // at once
    // Read from disk within attach, so nothing is loading and no second request reaches the
    // server.
    QCOMPARE(next_run.loading_count(), 0);
    QCOMPARE(setup.requests("results/plain"), size_t(1));
}

void TestPreviewService::pictures_are_decoded_for_the_label_size()
{
    Setup setup;
    QVERIFY(setup.sandbox->started());
    // 1000 by 1000 is far larger than the label, so decoding at label size shows in the result.
    setup.sandbox->state().put_file("results/big.png", {png_of(Qt::cyan, 1000, 1000), "image/png"});
    const QString url = setup.sandbox->server().files_base_url() + QStringLiteral("results/big.png");
    const QString key = vd::preview_image_key(url);
    PreviewService service(setup.options());
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* small = thumbnail(&setup.host);
    service.attach_preview_label(small, url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // A square scaled to cover 150 by 78 needs 150 on both sides.
    QCOMPARE(service.memory_picture_size(key), QSize(150, 150)); // just covers 150 x 78
    QCOMPARE(small->pixmap().size(), QSize(150, 150));

    // A larger label decodes the cached file again rather than enlarging
    // the small picture; nothing is fetched again.
    auto* large = new QLabel(&setup.host);
    large->setFixedSize(400, 300);
    service.attach_preview_label(large, url);
    // The memory copy is replaced by a 400 by 400 decode, enough to cover 400 by 300.
    QCOMPARE(service.memory_picture_size(key), QSize(400, 400));
    QCOMPARE(large->pixmap().size(), QSize(400, 400));
    QLabel* another = thumbnail(&setup.host);
    service.attach_preview_label(another, url);
    QCOMPARE(service.memory_picture_size(key), QSize(400, 400));
    // A smaller label is served from the larger memory copy, scaled down to 150 by 150, while
    // memory keeps 400 by 400.
    QCOMPARE(another->pixmap().size(), QSize(150, 150));
    // Both decodes came from the cached file; the server saw a single request.
    QCOMPARE(setup.requests("results/big.png"), size_t(1));
}

void TestPreviewService::local_files_are_shown_in_place()
{
    Setup setup;
    QTemporaryDir pictures;
    const QString path = pictures.filePath(QStringLiteral("ref.jpg"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    // Quality 100 keeps the JPEG close to the fill colour; the check below still allows for
    // rounding.
    QVERIFY(image.save(path, "JPG", 100));
    PreviewService service(setup.options());
    QLabel* label = thumbnail(&setup.host);
    service.attach_preview_label(label, path);
    const QColor colour = shown_colour(label);
    // Ranges instead of exact equality because JPEG is lossy.
    QVERIFY2(colour.red() > 240 && colour.green() > 240 && colour.blue() < 20, qPrintable(colour.name()));

    // A missing local file keeps the label's text and shows no picture.
    QLabel* missing = thumbnail(&setup.host, QStringLiteral("ref.png"));
    service.attach_preview_label(missing, pictures.filePath(QStringLiteral("gone.png")));
    QCOMPARE(missing->text(), QStringLiteral("ref.png"));
    QVERIFY(missing->pixmap().isNull());
    // Local files never reach the loader: nothing loading, nothing cached and no worker thread
    // ever used.
    QCOMPARE(service.loading_count(), 0);
    QVERIFY(setup.cache_files().isEmpty());
    QCOMPARE(service.peak_threads(), 0);
}

void TestPreviewService::interrupted_fetch_leaves_nothing_data()
{
    // Rows use status 0 and cut_after -1 where that kind of failure is not applied.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("cut_after");
    QTest::addColumn<bool>("drop");
    QTest::newRow("body cut short") << 0 << 40 << false;
    QTest::newRow("connection dropped") << 0 << -1 << true;
    QTest::newRow("not found") << 404 << -1 << false;
}

void TestPreviewService::interrupted_fetch_leaves_nothing()
{
    QFETCH(int, status);
    QFETCH(int, cut_after);
    QFETCH(bool, drop);
    Setup setup;
    QVERIFY(setup.sandbox->started());
    const QString url = setup.put("results/broken.png", Qt::red);
    vd::sandbox::Fault fault;
    fault.status = status;
    fault.cut_body_after = cut_after;
    fault.drop_connection = drop;
    // Applies to one request only, so the retry below is answered normally.
    fault.remaining = 1;
    setup.sandbox->server().set_fault("/files/results/broken.png", fault);
    PreviewService service(setup.options());
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* label = thumbnail(&setup.host);
    service.attach_preview_label(label, url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // The finish reports failure and the label keeps its placeholder text.
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QCOMPARE(label->text(), QStringLiteral("预览中"));
    QVERIFY(setup.cache_files().isEmpty()); // neither a truncated picture nor a temporary file

    // The next view of the same source tries again.
    service.attach_preview_label(thumbnail(&setup.host), url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
    QCOMPARE(finished.at(1).at(1).toBool(), true);
    // Two requests: the failed one and the good one.
    QCOMPARE(setup.requests("results/broken.png"), size_t(2));
}

// A crash between the first byte and the rename leaves a temporary file;
// the next run's first fetch removes old ones and nothing else.
void TestPreviewService::stale_temporaries_are_swept()
{
    Setup setup;
    QVERIFY(setup.sandbox->started());
    QTemporaryDir& cache = setup.cache;
    // Two hours back, old enough to be swept; files given no time keep the current one and count
    // as fresh.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
    // Creates a one-byte file, flushing before setting the time so no pending write changes it
    // afterwards.
    const auto touch = [&cache](const QString& name, const QDateTime& when) {
        QFile file(cache.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        if (when.isValid())
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    touch(QStringLiteral("a1.png.Ab12Cd.part"), old);            // crashed fetch
    touch(QStringLiteral("video-k.tmp.jpg"), old);               // killed frame run
    touch(QStringLiteral("b2.png.Xy34Zw.part"), QDateTime());    // another instance, fetching now
    touch(QStringLiteral("c3.png"), old);                        // a cache file
    touch(QStringLiteral("notes.txt"), old);                     // not ours to judge
    // A link named like a temporary but pointing at a cache file; it must survive, and
    // QDir::System in the listing below keeps such entries visible.
    QVERIFY(QFile::link(cache.filePath(QStringLiteral("c3.png")), cache.filePath(QStringLiteral("l.part"))));

    PreviewService service(setup.options());
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    const QString url = setup.put("results/fresh.png", Qt::blue);
    service.attach_preview_label(thumbnail(&setup.host), url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Kept: the fresh temporary, the cache file, the link and the text file; the old .part and the
    // old .tmp.jpg are removed.
    QStringList expected{QStringLiteral("b2.png.Xy34Zw.part"), QStringLiteral("c3.png"), QStringLiteral("l.part"),
                         QStringLiteral("notes.txt")};
    expected += vd::preview_image_file_name(vd::preview_image_key(url), url); // what the fetch cached
    expected.sort();
    // Polled, since the sweep may end after the fetch's finish signal.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(cache.path()).entryList(QDir::Files | QDir::System, QDir::Name), expected, 5000);
}

void TestPreviewService::label_that_moved_on_is_left_alone()
{
    Setup setup;
    QVERIFY(setup.sandbox->started());
    const QString slow = setup.put("results/slow.png", Qt::red);
    const QString fast = setup.put("results/fast.png", Qt::green);
    setup.sandbox->server().set_fault("/files/results/slow.png", delayed(400));
    PreviewService service(setup.options());
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* rebound = thumbnail(&setup.host);
    QLabel* detached = thumbnail(&setup.host);
    // rebound is bound to slow and then to fast; detached is bound to slow and then detached, so
    // the slow result has no label left to show.
    service.attach_preview_label(rebound, slow);
    service.attach_preview_label(detached, slow);
    service.attach_preview_label(rebound, fast);
    service.detach_preview_label(detached);
    QCOMPARE(service.label_key(detached), QString());
    // A label holds only its latest key.
    QCOMPARE(service.label_key(rebound), vd::preview_image_key(fast));

    // Both fetches still finish, slow and fast.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
    QCOMPARE(shown_colour(rebound), QColor(Qt::green));
    // The slow red picture reached neither label.
    QVERIFY(detached->pixmap().isNull());
    QCOMPARE(detached->text(), QStringLiteral("预览中"));

    // A label destroyed while its fetch is in flight is simply skipped.
    const QString other = setup.put("results/other.png", Qt::blue);
    setup.sandbox->server().set_fault("/files/results/other.png", delayed(200));
    // A surviving label keeps the fetch in use; the deleted one must not be touched when the
    // result comes.
    service.attach_preview_label(thumbnail(&setup.host), other);
    QLabel* doomed = thumbnail(&setup.host);
    service.attach_preview_label(doomed, other);
    delete doomed;
    // The third finish arriving without a crash shows the deleted label was skipped.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
}

void TestPreviewService::fetches_run_on_a_bounded_pool()
{
    Setup setup;
    QVERIFY(setup.sandbox->started());
    PreviewServiceOptions options = setup.options();
    // At most three fetches run at once.
    options.max_fetches = 3;
    PreviewService service(options);
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QList<QLabel*> labels;
    // 24 sources, each delayed 60 ms so fetches overlap, with two labels for each.
    for (int i = 0; i < 24; ++i) {
        const std::string name = "results/pool-" + std::to_string(i) + ".png";
        // Hues 0 to 345 in steps of 15 give each source its own colour.
        const QString url = setup.put(name, QColor::fromHsv(i * 15, 200, 200));
        setup.sandbox->server().set_fault("/files/" + name, delayed(60));
        for (int copy = 0; copy < 2; ++copy) {
            labels.append(thumbnail(&setup.host));
            service.attach_preview_label(labels.back(), url);
        }
    }
    // One loading entry per source, not per label.
    QCOMPARE(service.loading_count(), 24);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 24, 20000);
    for (QLabel* label : labels)
        QVERIFY(!label->pixmap().isNull());
    // The pool reached exactly its bound, neither going over nor staying below.
    QCOMPARE(service.peak_threads(), 3);
    size_t requests = 0;
    for (const auto& entry : setup.sandbox->server().journal())
        requests += entry.path.rfind("/files/results/pool-", 0) == 0 ? 1 : 0;
    // One request per source despite two labels each.
    QCOMPARE(requests, size_t(24));
}

void TestPreviewService::video_frame_through_ffmpeg()
{
    Setup setup;
    QTemporaryDir tools;
    const QString arguments_file = tools.filePath(QStringLiteral("arguments.txt"));
    const QString frame = tools.filePath(QStringLiteral("frame.jpg"));
    // A tall 360 by 640 frame, so the shown size checks cover scaling for portrait pictures.
    QImage picture(360, 640, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(frame, "JPG", 100));
    // Writes each argument on a line, then the frame to the last argument.
    const QString fake = tools.filePath(QStringLiteral("ffmpeg"));
    // The script appends each argument on its own line to arguments.txt and copies the prepared
    // frame to the last argument, the output path.
    QVERIFY(write_script(fake, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + arguments_file.toUtf8() +
                                   "'; last=\"$a\"; done\ncp '" + frame.toUtf8() + "' \"$last\"\n"));
    // The space in the name checks that the path stays a single argument.
    const QString video = tools.filePath(QStringLiteral("clip one.mp4"));
    // An empty file; the script never reads it.
    QFile(video).open(QIODevice::WriteOnly);

    PreviewService service(setup.options([fake] { return fake; }));
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* label = thumbnail(&setup.host, QStringLiteral("▶"));
    label->setProperty("media", QStringLiteral("video"));
    service.attach_video_preview_label(label, video);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

    const QString key = vd::preview_video_key(video);
    QFile written(arguments_file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The program got exactly the service's own argument list, with a file: input and a .tmp.jpg
    // output inside the cache.
    QCOMPARE(arguments, vd::ffmpeg_frame_arguments(QStringLiteral("file:") + video,
                                                   setup.cache.filePath(key + QStringLiteral(".tmp.jpg"))));
    // After the run the temporary is renamed, leaving only key.jpg.
    QCOMPARE(setup.cache_files(), QStringList{key + QStringLiteral(".jpg")});
    QVERIFY(label->text().isEmpty());
    const QImage shown = label->pixmap().toImage();
    // Width 150 covers 150 by 78; 640 times 150 over 360 is about 266.7, shown as 266.
    QCOMPARE(shown.size(), QSize(150, 266));
    // The frame is dark, so a light middle pixel means something was drawn over it.
    QVERIFY(shown.pixelColor(shown.width() / 2, shown.height() / 2).lightness() > 230); // the play symbol

    // Kept for the next attach, from memory; no second run.
    service.attach_video_preview_label(thumbnail(&setup.host), video);
    // The frame is reused from memory and no new job starts.
    QCOMPARE(service.loading_count(), 0);
}

void TestPreviewService::frame_run_killed_after_time_out()
{
    Setup setup;
    QTemporaryDir tools;
    // Starts the frame file, then hangs.
    const QString fake = tools.filePath(QStringLiteral("ffmpeg"));
    // The script writes a partial frame to its output path, then sleeps 30 seconds.
    QVERIFY(write_script(fake, "for a in \"$@\"; do last=\"$a\"; done\necho partial > \"$last\"\nexec sleep 30\n"));
    PreviewServiceOptions options = setup.options([fake] { return fake; });
    // A 400 ms limit, far below the script's sleep.
    options.frame_timeout_ms = 400;
    PreviewService service(options);
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* label = thumbnail(&setup.host, QStringLiteral("▶"));
    QElapsedTimer clock;
    clock.start();
    // A remote URL works here because the script never reads its input.
    service.attach_video_preview_label(label, QStringLiteral("https://cdn.example/v.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Finishing well under 30 seconds shows the program was killed rather than waited for.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QCOMPARE(label->text(), QStringLiteral("▶"));
    // The partial temporary was deleted after the kill.
    QVERIFY(setup.cache_files().isEmpty()); // the temporary frame is gone
}

void TestPreviewService::no_frame_job_without_ffmpeg()
{
    Setup setup;
    QTemporaryDir tools;
    const QString video = tools.filePath(QStringLiteral("v.mp4"));
    QFile(video).open(QIODevice::WriteOnly);
    PreviewService service(setup.options());
    QLabel* label = thumbnail(&setup.host, QStringLiteral("▶"));
    service.attach_video_preview_label(label, video);
    // Neither a local file nor a remote URL starts a job when the resolver returns nothing.
    service.attach_video_preview_label(thumbnail(&setup.host), QStringLiteral("https://cdn.example/v.mp4"));
    QCOMPARE(service.loading_count(), 0);
    QCOMPARE(service.peak_threads(), 0);
    QCOMPARE(label->text(), QStringLiteral("▶"));
    // The resolver's empty answer is passed through unchanged.
    QCOMPARE(service.resolve_ffmpeg_executable(), QString());
}

void TestPreviewService::real_ffmpeg_frame_of_a_result_video()
{
    // Looks for a real ffmpeg program and skips the test without one.
    const QString ffmpeg = vd::find_ffmpeg_executable();
    if (ffmpeg.isEmpty())
        QSKIP("no ffmpeg program on this system");
    Setup setup;
    QVERIFY(setup.sandbox->started());
    const std::optional<std::string> mp4 =
        vd::sandbox::render_result_mp4(vd::sandbox::render_result_png("video", "frame", 480, 270));
    QVERIFY(mp4);
    setup.sandbox->state().put_file("results/clip.mp4", {*mp4, "video/mp4"});
    const QString url = setup.sandbox->server().files_base_url() + QStringLiteral("results/clip.mp4");
    PreviewService service(setup.options([ffmpeg] { return ffmpeg; }));
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    QLabel* label = thumbnail(&setup.host, QStringLiteral("▶"));
    service.attach_video_preview_label(label, url);
    // Sixty seconds allowed for a real decode.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    const QImage frame(setup.cache.filePath(vd::preview_video_key(url) + QStringLiteral(".jpg")));
    // The stored frame is 360 wide although the clip is 480 wide.
    QCOMPARE(frame.width(), 360);
}

void TestPreviewService::ffmpeg_verifies_https_videos_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the stand-in's authority given") << true;
    QTest::newRow("system authorities only") << false;
}

void TestPreviewService::ffmpeg_verifies_https_videos()
{
    QFETCH(bool, trusted);
    const QString ffmpeg = vd::find_ffmpeg_executable();
    if (ffmpeg.isEmpty())
        QSKIP("no ffmpeg program on this system");
    vd::sandbox::SandboxOptions https;
    // Serves files over HTTPS with a certificate from the server's own authority.
    https.https = true;
    Setup setup(https);
    QVERIFY(setup.sandbox->started());
    const std::optional<std::string> mp4 =
        vd::sandbox::render_result_mp4(vd::sandbox::render_result_png("video", "frame", 480, 270));
    QVERIFY(mp4);
    setup.sandbox->state().put_file("results/secure.mp4", {*mp4, "video/mp4"});
    const QString url = setup.sandbox->server().files_base_url() + QStringLiteral("results/secure.mp4");
    QVERIFY(url.startsWith(QLatin1String("https:")));
    PreviewServiceOptions options = setup.options([ffmpeg] { return ffmpeg; });
    // An empty path leaves ffmpeg with the system's authorities only, which do not include the
    // server's.
    options.tls_ca_file = trusted ? setup.sandbox->server().ca_file() : QString();
    PreviewService service(options);
    QSignalSpy finished(&service, &PreviewService::preview_finished);
    service.attach_video_preview_label(thumbnail(&setup.host, QStringLiteral("▶")), url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    // A certificate no authority vouches for gives no frame, as a browser would.
    QCOMPARE(finished.at(0).at(1).toBool(), trusted);
    // The cache file exists exactly when the run succeeded.
    QCOMPARE(QFileInfo::exists(setup.cache.filePath(vd::preview_video_key(url) + QStringLiteral(".jpg"))), trusted);
}

QTEST_MAIN(TestPreviewService)
#include "tst_preview_service.moc"
