// The first sheet of a legacy (BIFF) workbook through FreeXL. Runs only in
// the reader program (xls_reader_main.cpp) and the fuzz target: FreeXL is
// known to read outside its buffers on crafted files, so the program never
// loads it itself.
#pragma once

#include "sheets/legacy_xls_protocol.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace vd {

// Reads every row over the sheet's full width (clamped to the format's
// 65536 x 256), whole numbers without a decimal point, zero and empty
// values as empty cells, every cell trimmed, and hands each row that holds
// text to `on_row` as soon as it is read. Returns the failure, if any; rows
// handed over before a failure do not count.
std::optional<LegacyXlsFailure> read_freexl_first_sheet(const QString& path,
                                                        const std::function<void(const QStringList&)>& on_row);

} // namespace vd
