// Three roles of one program, run by bench/previews/run:
//   serve <count>                 the stand-in serving <count> JPEG pictures
//                                 (about 640 x 640) under /files/bench/; prints
//                                 "port=N" and serves until stdin closes
//   decode <dir>                  decodes every file of <dir> with QImage (the
//                                 peer's second half); prints its time
//   attach <files-url> <count> <labels>
//                                 the preview service, offscreen, with an
//                                 empty cache: <labels> labels over <count>
//                                 pictures; prints the time until every label
//                                 shows its picture, the peak thread count and
//                                 the peak resident memory
#include "bench/support/process_status.h"
#include "previews/ui/preview_service.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// A field of /proc/self/status in kB (or a count), 0 when absent.
std::string picture(int index)
{
    // Draws a 640 × 640 picture determined by index. A gradient's hues come from the index (index
    // 10 gives hue 10 × 37 % 360 = 10 at the start), then 400 squares of 20 pixels come from a
    // generator seeded by the index. The result is saved as JPEG at quality 85.
    QImage image(640, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 640);
    gradient.setColorAt(0, QColor::fromHsv(index * 37 % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(index * 91 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(static_cast<quint32>(index));
    for (int i = 0; i < 400; ++i)
        painter.fillRect(random.bounded(620), random.bounded(620), 20, 20,
                         QColor::fromRgb(random.generate() | 0xff000000u));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes.toStdString();
}

// Starts the sandbox server and stores count pictures as bench/p<i>.jpg with type image/jpeg. It
// then prints the port and blocks reading stdin until it closes. Returns 1 when the server cannot
// start.
int serve(int count)
{
    vd::sandbox::SandboxServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    for (int i = 0; i < count; ++i)
        server.state().put_file("bench/p" + std::to_string(i) + ".jpg", {picture(i), "image/jpeg"});
    std::printf("port=%d\n", server.port());
    // Flushes so a process reading through a pipe gets the port line at once.
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

// Loads each regular file of the folder in turn with QImage and counts the non-null results. The
// time is wall clock in milliseconds.
int decode(const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    int decoded = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        decoded += QImage(QDir(folder).filePath(name)).isNull() ? 0 : 1;
    std::printf("decode_ms=%lld decoded=%d\n", static_cast<long long>(clock.elapsed()), decoded);
    return 0;
}

int attach(const QString& files_url, int count, int labels)
{
    // A fresh temporary folder as the cache, so nothing is cached at the start.
    QTemporaryDir cache;
    vd::PreviewServiceOptions options;
    options.cache_dir = cache.path();
    vd::PreviewService service(options);
    QWidget host;
    std::vector<QLabel*> shown_labels;
    for (int i = 0; i < labels; ++i) {
        auto* label = new QLabel(QStringLiteral("预览中"), &host);
        label->setFixedSize(150, 78);
        shown_labels.push_back(label);
    }
    // Baselines taken before the service starts any work.
    const long idle_rss = vd::bench::process_status_field("VmRSS");
    const long idle_threads = vd::bench::process_status_field("Threads");

    std::atomic<bool> sampling{true};
    std::atomic<long> peak_threads{0};
    // Reads the thread count every 5 ms until sampling is cleared, keeping the highest value.
    std::thread sampler([&] {
        while (sampling) {
            peak_threads = std::max(peak_threads.load(), vd::bench::process_status_field("Threads") - 1); // less the sampler
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    QElapsedTimer clock;
    clock.start();
    int finished = 0;
    // The event loop quits after count finish signals. That count is of pictures, not labels.
    QObject::connect(&service, &vd::PreviewService::preview_finished, [&] {
        if (++finished == count)
            QCoreApplication::quit();
    });
    for (int i = 0; i < labels; ++i)
        service.attach_preview_label(shown_labels[i], files_url + QStringLiteral("bench/p%1.jpg").arg(i % count));
    QApplication::exec();
    const qint64 elapsed = clock.elapsed();
    sampling = false;
    sampler.join();
    int shown = 0;
    // A label counts as shown when it holds a non-null pixmap.
    for (QLabel* label : shown_labels)
        shown += label->pixmap().isNull() ? 0 : 1;
    std::printf("elapsed_ms=%lld shown=%d labels=%d idle_threads=%ld peak_threads=%ld idle_rss_kb=%ld "
                "peak_rss_kb=%ld cache_limit_kb=%lld\n",
                static_cast<long long>(elapsed), shown, labels, idle_threads, peak_threads.load(), idle_rss,
                vd::bench::process_status_field("VmHWM"), static_cast<long long>(options.memory_cache_bytes / 1024));
    // Exits 0 only when every label shows a picture.
    return shown == labels ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, so the offscreen platform is the one chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString role = arguments.value(1);
    if (role == QLatin1String("serve"))
        return serve(arguments.value(2, QStringLiteral("1000")).toInt());
    if (role == QLatin1String("decode") && arguments.size() > 2)
        return decode(arguments.at(2));
    if (role == QLatin1String("attach") && arguments.size() > 4)
        return attach(arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt());
    std::fprintf(stderr, "usage: bench_previews serve <count> | decode <dir> | attach <files-url> <count> <labels>\n");
    return 2;
}
