// bench_download <url list file> <output folder> <workers>
// Downloads every URL of the list with the engine and prints
//   elapsed_ms=<n> success=<n> failed=<n> idle_rss_kb=<n> peak_rss_kb=<n>
#include "bench/support/process_status.h"
#include "download/download_manager.h"
#include "download/download_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <sys/resource.h>

// Downloads every listed URL with the engine's download manager, then prints timing, counts and
// resident memory. Exits 2 on a wrong argument count or an unreadable list, 1 when any download
// failed, else 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_download <url list> <folder> <workers>\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly))
        return 2;
    QList<vd::DownloadFile> files;
    // The list holds one URL per line. Blank or whitespace-only lines are skipped, and each URL's
    // last path segment becomes its file name.
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        vd::DownloadFile file;
        file.url = QString::fromUtf8(line.trimmed());
        file.file_name = QUrl(file.url).fileName();
        files << file;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    // The download state file lives inside the output folder.
    vd::DownloadState state(folder + QStringLiteral("/") + QString::fromLatin1(vd::DOWNLOAD_STATE_FILE_NAME));
    vd::DownloadManager manager(state);
    // Resident memory before any download starts, to set against the peak printed below.
    const long idle = vd::bench::process_status_field("VmRSS");
    QElapsedTimer timer;
    timer.start();
    // The worker count comes from the third argument; std::atoi gives 0 for text that is not a
    // number.
    const vd::DownloadCounts counts = manager.download_many(files, folder, std::atoi(argv[3]));
    const qint64 elapsed = timer.elapsed();
    rusage usage{};
    // ru_maxrss is this process's peak resident size so far, in kilobytes on Linux.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("elapsed_ms=%lld success=%d failed=%d idle_rss_kb=%ld peak_rss_kb=%ld\n",
                static_cast<long long>(elapsed), counts.success, counts.failed, idle, usage.ru_maxrss);
    return counts.failed == 0 ? 0 : 1;
}
