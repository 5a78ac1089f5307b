#include "sheets/legacy_xls.h"

#include "sheets/sheet_text.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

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

QString freexl_error_text(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("找不到文件");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("文件不是有效的旧版 Excel 工作簿");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("文件使用了无法识别的字符编码");
    default:
        return QStringLiteral("文件已损坏或格式不受支持（FreeXL 错误 %1）").arg(code);
    }
}

RowTableResult failure(const QString& path, const QString& reason)
{
    return {{}, QStringLiteral("无法读取旧版 Excel 文件“%1”：%2").arg(QFileInfo(path).fileName(), reason)};
}

QString legacy_cell_text(const FreeXL_CellValue& cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return cell.value.int_value == 0 ? QString() : QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return cell.value.double_value == 0.0 ? QString() : format_sheet_number(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? trim_sheet_text(QString::fromUtf8(cell.value.text_value)) : QString();
    default:
        return {};
    }
}

} // namespace

RowTableResult read_legacy_xls_rows(const QString& path)
{
    {
        // Our own open first, so a missing or locked file reads as the
        // system's reason rather than as a library code.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            return {{}, QStringLiteral("无法打开文件“%1”：%2").arg(QFileInfo(path).fileName(), probe.errorString())};
        }
    }
    FreeXlHandle workbook;
    int status = freexl_open(freexl_path(path).constData(), &workbook.handle);
    if (status != FREEXL_OK) {
        return failure(path, freexl_error_text(status));
    }
    unsigned int info = 0;
    if (freexl_get_info(workbook.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        return failure(path, QStringLiteral("文件已加密，请另存为未加密的工作簿后再导入"));
    }
    unsigned int sheet_count = 0;
    status = freexl_get_info(workbook.handle, FREEXL_BIFF_SHEET_COUNT, &sheet_count);
    if (status != FREEXL_OK) {
        return failure(path, freexl_error_text(status));
    }
    if (sheet_count == 0) {
        return {};
    }
    status = freexl_select_active_worksheet(workbook.handle, 0);
    unsigned int row_count = 0;
    unsigned short column_count = 0;
    if (status == FREEXL_OK) {
        status = freexl_worksheet_dimensions(workbook.handle, &row_count, &column_count);
    }
    if (status != FREEXL_OK) {
        return failure(path, freexl_error_text(status));
    }
    row_count = std::min<unsigned int>(row_count, LEGACY_XLS_MAX_ROWS);
    column_count = std::min<unsigned short>(column_count, LEGACY_XLS_MAX_COLUMNS);

    RowTable rows;
    qsizetype total_cells = 0;
    for (unsigned int r = 0; r < row_count; ++r) {
        QStringList cells;
        cells.reserve(column_count);
        bool has_text = false;
        for (unsigned short c = 0; c < column_count; ++c) {
            FreeXL_CellValue cell;
            status = freexl_get_cell_value(workbook.handle, r, c, &cell);
            if (status != FREEXL_OK) {
                return failure(path, freexl_error_text(status));
            }
            QString text = legacy_cell_text(cell);
            has_text = has_text || !text.isEmpty();
            cells.append(std::move(text));
        }
        if (!has_text) {
            continue;
        }
        total_cells += cells.size();
        if (total_cells > SHEET_MAX_TOTAL_CELLS) {
            return failure(path, QStringLiteral("工作表过大：单元格超过 %1 个").arg(SHEET_MAX_TOTAL_CELLS));
        }
        rows.append(std::move(cells));
    }
    return {std::move(rows), {}};
}

} // namespace vd
