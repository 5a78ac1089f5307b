// The legacy .xls side of read_xlsx_rows, through FreeXL. Internal to the
// sheets library.
#pragma once

#include "sheets/spreadsheet.h"

namespace vd {

// The first sheet of a BIFF workbook as a row table: every row over the
// sheet's full width (clamped to the format's 65536 x 256), whole numbers
// without a decimal point, zero and empty values as empty cells.
RowTableResult read_legacy_xls_rows(const QString& path);

} // namespace vd
