/*
 * Opens a BIFF workbook with FreeXL, selects its first sheet and passes each row that holds text
 * to a callback. FreeXlHandle ties the library handle to scope, so every early return closes it.
 * failure_of maps a library code, or a pending ENOMEM, to a LegacyXlsReason. legacy_cell_text
 * renders each cell as text. Before the library reads cells, the dimensions are clamped, and the
 * cells of kept rows are totalled against SHEET_MAX_TOTAL_CELLS.
 */
#include "sheets/freexl_sheet.h"

#include "sheets/sheet_text.h"

#include <QFile>

#include <freexl.h>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <QDir>
#include <windows.h>
#endif

namespace vd {

namespace {

struct FreeXlHandle {
    const void* handle = nullptr;
    ~FreeXlHandle()
    {
        if (handle) {
            freexl_close(handle);
        }
    }
};

// FreeXL takes a narrow path and opens it with fopen.
QByteArray freexl_path(const QString& path)
{
#ifdef Q_OS_WIN
    // fopen reads narrow paths in the ANSI code page, which cannot spell
    // every folder name; the short (8.3) form of an existing path is ASCII.
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    // The first call, with no buffer, returns the size needed including the terminator. The second
    // returns the length without it, so success means a length below the buffer size. When either
    // call returns 0, the plain path in the local 8-bit encoding is used instead.
    DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length > 0) {
        std::wstring short_path(length, L'\0');
        length = GetShortPathNameW(wide.c_str(), short_path.data(), length);
        if (length > 0 && length < short_path.size()) {
            short_path.resize(length);
            return QString::fromStdWString(short_path).toLocal8Bit();
        }
    }
    return path.toLocal8Bit();
#else
    return QFile::encodeName(path);
#endif
}

// FreeXL does not always say when an allocation failed (under a memory
// limit it may answer with a null handle), but malloc leaves ENOMEM behind.
LegacyXlsFailure failure_of(int code)
{
    // errno is checked before the code, so an allocation failure wins over whatever code came with
    // it. This relies on errno being cleared just before freexl_open.
    if (errno == ENOMEM) {
        return {LegacyXlsReason::OutOfMemory, code};
    }
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return {LegacyXlsReason::FileNotFound, code};
    case FREEXL_INSUFFICIENT_MEMORY:
        return {LegacyXlsReason::OutOfMemory, code};
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return {LegacyXlsReason::NotAWorkbook, code};
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return {LegacyXlsReason::UnknownCharset, code};
    default:
        return {LegacyXlsReason::Damaged, code};
    }
}

QString legacy_cell_text(const FreeXL_CellValue& cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT:
        // A zero reads as an empty cell, so a row holding only zeros counts as blank and is
        // skipped. For example, 0 gives "" and 42 gives "42".
        return cell.value.int_value == 0 ? QString() : QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return cell.value.double_value == 0.0 ? QString() : format_sheet_number(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        // Dates and times come from FreeXL already as text and go through the same trimming as
        // strings. A null text pointer gives an empty cell.
        return cell.value.text_value ? trim_sheet_text(QString::fromUtf8(cell.value.text_value)) : QString();
    default:
        return {};
    }
}

} // namespace

std::optional<LegacyXlsFailure> read_freexl_first_sheet(const QString& path,
                                                        const std::function<void(const QStringList&)>& on_row)
{
    errno = 0;
    FreeXlHandle workbook;
    int status = freexl_open(freexl_path(path).constData(), &workbook.handle);
    if (status != FREEXL_OK) {
        return failure_of(status);
    }
    unsigned int info = 0;
    if (freexl_get_info(workbook.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        return LegacyXlsFailure{LegacyXlsReason::Encrypted, 0};
    }
    unsigned int sheet_count = 0;
    status = freexl_get_info(workbook.handle, FREEXL_BIFF_SHEET_COUNT, &sheet_count);
    if (status != FREEXL_OK) {
        return failure_of(status);
    }
    // A workbook without sheets is a success that yields no rows.
    if (sheet_count == 0) {
        return std::nullopt;
    }
    status = freexl_select_active_worksheet(workbook.handle, 0);
    unsigned int row_count = 0;
    unsigned short column_count = 0;
    if (status == FREEXL_OK) {
        status = freexl_worksheet_dimensions(workbook.handle, &row_count, &column_count);
    }
    if (status != FREEXL_OK) {
        return failure_of(status);
    }
    row_count = std::min<unsigned int>(row_count, LEGACY_XLS_MAX_ROWS);
    column_count = std::min<unsigned short>(column_count, LEGACY_XLS_MAX_COLUMNS);

    qsizetype total_cells = 0;
    QStringList cells;
    cells.reserve(column_count);
    for (unsigned int r = 0; r < row_count; ++r) {
        cells.clear();
        bool has_text = false;
        for (unsigned short c = 0; c < column_count; ++c) {
            FreeXL_CellValue cell;
            status = freexl_get_cell_value(workbook.handle, r, c, &cell);
            // A single unreadable cell ends the whole read. Rows already passed to on_row stay
            // with the caller.
            if (status != FREEXL_OK) {
                return failure_of(status);
            }
            QString text = legacy_cell_text(cell);
            has_text = has_text || !text.isEmpty();
            cells.append(std::move(text));
        }
        // Blank rows are neither handed over nor counted. A kept row counts its full width: at 256
        // columns it adds 256 cells, even if only one of them has text.
        if (!has_text) {
            continue;
        }
        total_cells += cells.size();
        // The limit is checked before on_row, so the row that crosses it is never handed over.
        if (total_cells > SHEET_MAX_TOTAL_CELLS) {
            return LegacyXlsFailure{LegacyXlsReason::TooManyCells, 0};
        }
        on_row(cells);
    }
    return std::nullopt;
}

} // namespace vd
