// read_xlsx_bytes over arbitrary bytes: any archive, any XML, must end in
// rows or one error message, never a crash or a runaway allocation.
#include "sheets/spreadsheet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vd::RowTableResult result = vd::read_xlsx_bytes(bytes);
    if (!result.ok() && !result.rows.isEmpty()) {
        __builtin_trap();
    }
    for (const QStringList& row : result.rows) {
        if (row.isEmpty() || row.size() > vd::EXCEL_MAX_COLUMNS) {
            __builtin_trap();
        }
    }
    return 0;
}
