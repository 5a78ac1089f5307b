// Reads one workbook with read_xlsx_rows and prints its row and cell counts;
// the benchmark times this whole process against other readers.
#include "sheets/spreadsheet.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKBOOK\n", argv[0]);
        return 2;
    }
    const vd::RowTableResult result = vd::read_xlsx_rows(QString::fromLocal8Bit(argv[1]));
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
        return 1;
    }
    qsizetype cells = 0;
    for (const QStringList& row : result.rows) {
        cells += row.size();
    }
    std::printf("%lld rows, %lld cells\n", static_cast<long long>(result.rows.size()), static_cast<long long>(cells));
    return 0;
}
