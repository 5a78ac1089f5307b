// Reads one legacy workbook RUNS times through the reader program (as the
// program does) and RUNS times with FreeXL inside this process (as it once
// did), interleaved, and prints the medians, the time the separate process
// adds per file, and their ratio.
#include "sheets/freexl_sheet.h"
#include "sheets/legacy_xls.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int RUNS = 41;

// CPU seconds (user and system) of the ended child processes so far: unlike
// the wall time, it does not grow when other work shares the machine.
double children_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
           (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKBOOK.xls\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    vd::set_legacy_xls_reader_program(QStringLiteral(VD_XLS_READER_PROGRAM));

    std::vector<double> child_ms;
    std::vector<double> in_process_ms;
    qsizetype rows = -1;
    const double cpu_before = children_cpu_ms();
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer timer;
        timer.start();
        const vd::RowTableResult result = vd::read_xlsx_rows(path);
        child_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
            return 1;
        }

        timer.restart();
        vd::RowTable table;
        const auto failure = vd::read_freexl_first_sheet(path, [&table](const QStringList& row) { table.append(row); });
        in_process_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (failure || table != result.rows) {
            std::fprintf(stderr, "the two reads differ\n");
            return 1;
        }
        rows = table.size();
    }
    const double reader_cpu = (children_cpu_ms() - cpu_before) / RUNS;
    const double child = median(child_ms);
    const double in_process = median(in_process_ms);
    std::printf("%s: %lld rows; median of %d reads\n", argv[1], static_cast<long long>(rows), RUNS);
    std::printf("  through the reader program %8.2f ms\n  inside this process        %8.2f ms\n", child, in_process);
    std::printf("  CPU of one reader process   %8.2f ms (mean)\n", reader_cpu);
    std::printf("added per file: %.2f ms  [target <= 50]; ratio reader program / in process: %.1f\n",
                child - in_process, child / in_process);
    return 0;
}
