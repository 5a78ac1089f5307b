// The legacy .xls path over arbitrary bytes. FreeXL only reads from a path,
// so each input goes through one temporary file. Run with -detect_leaks=0:
// FreeXL 1.0.6 leaks a little on every damaged workbook, even when closed.
// library_crashes/ keeps inputs that crash inside FreeXL itself (not our
// code); they stay out of corpus/ so a run can get past them.
#include "sheets/spreadsheet.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("fuzz_sheets_xls_%1.xls").arg(QString::number(getpid())));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    const vd::RowTableResult result = vd::read_xlsx_rows(path);
    for (const QStringList& row : result.rows) {
        if (row.size() > vd::LEGACY_XLS_MAX_COLUMNS) {
            __builtin_trap();
        }
    }
    return 0;
}
