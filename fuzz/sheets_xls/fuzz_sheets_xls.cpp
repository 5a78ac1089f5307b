// The reader program's side of the legacy .xls path (FreeXL and our rows
// over it) on arbitrary bytes. FreeXL only reads from a path, so each input
// goes through one temporary file. Run with -detect_leaks=0: FreeXL 1.0.6
// leaks a little on every damaged workbook, even when closed.
// library_crashes/ keeps inputs that crash inside FreeXL itself (not our
// code); they stay out of corpus/ so a run can get past them. The program
// itself reads these workbooks only through the reader program, whose
// output sheets_xls_stream fuzzes.
#include "sheets/freexl_sheet.h"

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
    // Every row must make a record that the program accepts.
    QByteArray stream = vd::legacy_xls_stream_start();
    quint32 rows = 0;
    const auto failure = vd::read_freexl_first_sheet(path, [&](const QStringList& row) {
        if (row.size() > vd::LEGACY_XLS_MAX_COLUMNS) {
            __builtin_trap();
        }
        stream += vd::legacy_xls_row_record(row);
        ++rows;
    });
    if (!failure && !vd::parse_legacy_xls_stream(stream + vd::legacy_xls_end_record(rows))) {
        __builtin_trap();
    }
    return 0;
}
