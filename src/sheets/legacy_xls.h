// The legacy .xls side of read_xlsx_rows. Internal to the sheets library
// and its reader program.
//
// FreeXL, the library that reads these workbooks, reads outside its buffers
// on crafted files. So the program never loads it: each workbook is read by
// the short-lived reader program installed beside ours
// (verdalune-xls-reader, xls_reader_main.cpp) under a memory and a time
// limit, and the rows it writes back are parsed strictly. A crash, a limit
// or output that is not a well-formed row stream becomes one Chinese error
// ("Excel 读取失败：…"); the program goes on. Runs on the calling thread,
// which waits for the reader (it needs no event loop).
#pragma once

#include "sheets/spreadsheet.h"

namespace vd {

// The first argument the reader program expects.
inline constexpr char LEGACY_XLS_READER_ARGUMENT[] = "--read-legacy-xls";

struct LegacyXlsLimits {
    int time_limit_ms = 30'000;
    int memory_limit_mib = 1024;
    // What the parent accepts from the reader before stopping it.
    qint64 output_limit_bytes = qint64{256} * 1024 * 1024;
};

// The first sheet of a BIFF workbook as a row table: every row over the
// sheet's full width (clamped to the format's 65536 x 256), whole numbers
// without a decimal point, zero and empty values as empty cells.
RowTableResult read_legacy_xls_rows(const QString& path, const LegacyXlsLimits& limits = {});

// The reader program: the one set by set_legacy_xls_reader_program, else
// verdalune-xls-reader beside the running program.
QString legacy_xls_reader_program();

// Makes `program` the reader program of this process. Test programs, which
// do not live beside it, name the built one here.
void set_legacy_xls_reader_program(const QString& program);

} // namespace vd
