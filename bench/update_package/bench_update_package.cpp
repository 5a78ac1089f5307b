// bench_update_package <package url> <sha256> <work folder> <program folder>
// Runs the installation job (download with digest, extraction, staging) and
// prints
//   download_ms=<n> stage_ms=<n> idle_rss_kb=<n> peak_rss_kb=<n>
// where download_ms ends when the digest is checked and the archive opened,
// and stage_ms covers the entry walk, extraction and staging.
#include "bench/support/process_status.h"
#include "update/update_errors.h"
#include "update/update_package.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_update_package <url> <sha256> <work folder> <program folder>\n");
        return 2;
    }
    vd::UpdateManifest manifest;
    manifest.version = QStringLiteral("9.9.9");
    manifest.url = QString::fromLocal8Bit(argv[1]);
    manifest.sha256 = QString::fromLocal8Bit(argv[2]);
    vd::UpdateJobInputs inputs;
    inputs.work_dir = QString::fromLocal8Bit(argv[3]);
    inputs.target_dir = QString::fromLocal8Bit(argv[4]);
    inputs.exe_name = QStringLiteral("Verdalune.exe");
    const long idle = vd::bench::process_status_field("VmRSS");
    QElapsedTimer timer;
    timer.start();
    qint64 downloaded_at = -1;
    const vd::UpdateReport report = [&](const QString& text) {
        if (downloaded_at < 0 && text.contains(QLatin1String("\"percent\":65")))
            downloaded_at = timer.elapsed();
    };
    try {
        vd::download_update_package(manifest, inputs, report);
    } catch (const vd::UpdateError& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    const qint64 total = timer.elapsed();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("download_ms=%lld stage_ms=%lld idle_rss_kb=%ld peak_rss_kb=%ld\n",
                static_cast<long long>(downloaded_at), static_cast<long long>(total - downloaded_at), idle,
                usage.ru_maxrss);
    return 0;
}
