// Plain rows of text in and out of spreadsheets.
//
// read_xlsx_rows turns one worksheet of an .xlsx workbook (our own small
// reader over libzip and expat) or the first sheet of a legacy .xls workbook
// (FreeXL, in a reader program of its own: legacy_xls.h) into a row table; write_xlsx_rows writes rows of
// text as a one-sheet workbook of inline strings. Free functions without
// state, safe to call from any thread.
//
// Spreadsheets come from members' disks and may be damaged or hostile: a
// read never crashes and never grows without bound. Archive members, the
// member count, cell positions and the table's size are capped, and a
// document type declaration in any XML member fails the read, so no entity
// is ever expanded. Failures come back as one Chinese sentence ready to show.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vd {

// Rows of trimmed cell texts. A row is as long as its last cell that was
// read; rows whose cells are all empty are never present.
using RowTable = QList<QStringList>;

struct RowTableResult {
    RowTable rows;
    QString error; // empty when the read succeeded
    bool ok() const { return error.isEmpty(); }
};

struct SheetWriteResult {
    QString error;     // empty when the workbook was written
    int cut_cells = 0; // cells whose text was cut to EXCEL_MAX_CELL_CHARS
    bool ok() const { return error.isEmpty(); }
};

inline constexpr char DEFAULT_XLSX_SHEET_NAME[] = "批量导入模板";

// Excel's own sheet limits; references beyond them fail a read.
inline constexpr int EXCEL_MAX_COLUMNS = 16384; // A .. XFD
inline constexpr int EXCEL_MAX_ROWS = 1048576;
// UTF-16 units a cell holds, and characters a sheet name holds.
inline constexpr int EXCEL_MAX_CELL_CHARS = 32767;
inline constexpr int EXCEL_MAX_SHEET_NAME_CHARS = 31;
inline constexpr int LEGACY_XLS_MAX_COLUMNS = 256;
inline constexpr int LEGACY_XLS_MAX_ROWS = 65536;
// Workbook files are read whole into memory, up to this size.
inline constexpr qint64 WORKBOOK_MAX_MIB = 200;
// Cells a row table may hold, empty ones padding a row included; a sheet
// beyond it fails to read rather than exhausting memory.
inline constexpr qsizetype SHEET_MAX_TOTAL_CELLS = 5'000'000;

// Reads the first worksheet of `path`: suffix ".xls" (any case) through the
// legacy reader, anything else as an Office Open XML workbook.
RowTableResult read_xlsx_rows(const QString& path);

// The same reading of an .xlsx workbook held in memory.
RowTableResult read_xlsx_bytes(const QByteArray& bytes);

// Writes `rows` as a one-sheet workbook, replacing `path` atomically and
// creating its parent folders. A cell's text is its value's text form; an
// invalid value, an empty text, the number zero and false give empty cells.
// Spreadsheet programs refuse a workbook beyond the format's limits, so a
// text longer than a cell holds is cut there (never inside a surrogate
// pair) and counted in `cut_cells`; a sheet name that is not valid
// (sheet_name_problem) or more rows or columns than a sheet holds fail the
// write before anything is touched.
SheetWriteResult write_xlsx_rows(const QString& path, const QList<QVariantList>& rows,
                                 const QString& sheet_name = QString::fromUtf8(DEFAULT_XLSX_SHEET_NAME));

// Why a sheet name is refused (empty when valid): empty, longer than 31
// characters, one of []:*?/\ in it, or an apostrophe at either end.
QString sheet_name_problem(const QString& name);

// The workbook that write_xlsx_rows writes, as ZIP bytes (empty on a failure
// of the archive library, with `error` set).
QByteArray build_xlsx_package(const QList<QVariantList>& rows, const QString& sheet_name, QString* error = nullptr,
                              int* cut_cells = nullptr);

// The text a cell of write_xlsx_rows shows for `value`.
QString xlsx_cell_text(const QVariant& value);

// Column letters (bijective base 26: A is 0, Z 25, AA 26). Only the ASCII
// letters of `ref` count; none gives 0. Very long references saturate just
// above EXCEL_MAX_COLUMNS rather than overflowing.
int column_index_from_ref(QStringView ref);
QString column_name(int index);

} // namespace vd
