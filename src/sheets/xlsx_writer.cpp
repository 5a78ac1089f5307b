// write_xlsx_rows: the smallest package Excel, WPS and LibreOffice open — five
// members, every cell an inline string, no styles. The worksheet text is
// built in memory as UTF-8, the archive in memory, and the file replaced in
// one atomic step so an interrupted export never leaves half a workbook.
#include "sheets/sheet_text.h"
#include "sheets/spreadsheet.h"
#include "common/zip_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vd {

namespace {

// Put in front of every package member by xml_document; it declares UTF-8, which matches the
// toUtf8 encoding of all cell and sheet-name text.
constexpr char XML_DECLARATION[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The root namespace of both workbook.xml and sheet1.xml.
constexpr char MAIN_NAMESPACE[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bound to the r: prefix in the workbook and worksheet, and also the base of each Relationship
// Type URI; relationships_xml appends "/" and a type, so "officeDocument" becomes this namespace
// followed by "/officeDocument".
constexpr char RELATIONSHIPS_NAMESPACE[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The root namespace of the two .rels members.
constexpr char PACKAGE_RELATIONSHIPS_NAMESPACE[] = "http://schemas.openxmlformats.org/package/2006/relationships";

// Callers pass exactly one root element; the result is the declaration line followed by that
// element.
QByteArray xml_document(const QByteArray& body)
{
    return QByteArray(XML_DECLARATION) + body;
}

// Escapes a cell text for element content and attribute values alike.
void append_escaped(QByteArray& out, const QString& text)
{
    // The loop works on UTF-8 bytes. Multi-byte UTF-8 sequences never contain bytes in the ASCII
    // range, so matching single bytes against these five characters can never split a character.
    const QByteArray utf8 = strip_xml_invalid_chars(text).toUtf8();
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    // run marks the start of the bytes not yet copied. Ordinary bytes are copied in bulk when a
    // special byte is reached. For example, "a&b" appends "a", then "&amp;", and the final append
    // adds "b".
    const char* run = begin;
    for (const char* p = begin; p != end; ++p) {
        const char* replacement = nullptr;
        switch (*p) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        case '\'':
            replacement = "&#x27;";
            break;
        default:
            // Here continue moves on to the next byte of the for loop, so the flush below runs
            // only for the five escaped characters.
            continue;
        }
        out.append(run, p - run);
        out.append(replacement);
        run = p + 1;
    }
    // Copies whatever follows the last escaped byte, which is the whole string when nothing needed
    // escaping.
    out.append(run, end - run);
}

// Default entries type every .rels and .xml member. The two Overrides give the workbook and the
// sheet their SpreadsheetML types, and their part names must match the member paths used in
// build_xlsx_package.
QByteArray content_types_xml()
{
    return xml_document(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "</Types>");
}

// Each relationships file holds a single relationship with Id rId1. Targets resolve against the
// folder that owns the .rels file, so "worksheets/sheet1.xml" in xl/_rels points to
// xl/worksheets/sheet1.xml.
QByteArray relationships_xml(const char* type, const char* target)
{
    return xml_document(QByteArray("<Relationships xmlns=\"") + PACKAGE_RELATIONSHIPS_NAMESPACE +
                        "\"><Relationship Id=\"rId1\" Type=\"" + RELATIONSHIPS_NAMESPACE + "/" + type + "\" Target=\"" +
                        target + "\"/></Relationships>");
}

// The sheet name is an attribute value, so it goes through append_escaped. r:id must stay "rId1"
// to match the Id written into xl/_rels/workbook.xml.rels.
QByteArray workbook_xml(const QString& sheet_name)
{
    QByteArray body = QByteArray("<workbook xmlns=\"") + MAIN_NAMESPACE + "\" xmlns:r=\"" + RELATIONSHIPS_NAMESPACE +
                      "\"><sheets><sheet name=\"";
    append_escaped(body, sheet_name);
    body.append("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    return xml_document(body);
}

// `text` cut to what one cell holds, never inside a surrogate pair.
QString fit_cell_text(QString text, int* cut_cells)
{
    // Length is counted in UTF-16 code units. Text at or under the limit is returned unchanged and
    // is not counted as cut.
    if (text.size() <= EXCEL_MAX_CELL_CHARS)
        return text;
    qsizetype end = EXCEL_MAX_CELL_CHARS;
    // If the last unit kept is a high surrogate, keeping it would separate it from its low
    // surrogate. One more unit is dropped, so that cell ends one unit short of the limit.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    // cut_cells may be null; when given, each truncated cell adds exactly one.
    if (cut_cells)
        ++*cut_cells;
    return text;
}

QByteArray worksheet_xml(const QList<QVariantList>& rows, int* cut_cells)
{
    QByteArray body = QByteArray("<worksheet xmlns=\"") + MAIN_NAMESPACE + "\" xmlns:r=\"" + RELATIONSHIPS_NAMESPACE +
                      "\"><sheetData>";
    // Caches the column letters by index across all rows. Within a row c rises by one from 0, so a
    // new name is added exactly when c reaches the cache size. The lookup below is therefore
    // always in range, even when rows have different lengths.
    QList<QByteArray> column_names;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Row numbers are 1-based: r = 0 is written as "1". Each cell reference joins the cached
        // column name with this number.
        const QByteArray row_number = QByteArray::number(r + 1);
        const QVariantList& cells = rows[r];
        body.append("<row r=\"").append(row_number).append("\">");
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c == column_names.size()) {
                column_names.append(column_name(static_cast<int>(c)).toLatin1());
            }
            // Every cell is an inline string, so numbers are stored as text too. No shared-strings
            // or styles member is needed.
            body.append("<c r=\"").append(column_names[c]).append(row_number).append("\" t=\"inlineStr\"><is><t>");
            // The order is: value to text, strip, cut to the cell limit, then escape. Cutting
            // before escaping means the limit counts characters, not the longer entities.
            append_escaped(body, fit_cell_text(strip_xml_invalid_chars(xlsx_cell_text(cells[c])), cut_cells));
            body.append("</t></is></c>");
        }
        body.append("</row>");
    }
    body.append("</sheetData></worksheet>");
    return xml_document(body);
}

} // namespace

// Null and unknown values, false, and numeric zero all give an empty cell rather than "FALSE" or
// "0"; true gives "TRUE". For example, int 0 gives "" and int 42 gives "42". Byte arrays are read
// as UTF-8, and every other type uses QVariant::toString.
QString xlsx_cell_text(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QString();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Signed types are widened through toLongLong. Unsigned types go through toULongLong, so
        // values above the signed range print without a minus sign.
        return value.toLongLong() == 0 ? QString() : QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() == 0 ? QString() : QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // -0.0 also compares equal to 0.0 and gives an empty cell. Other values use
        // format_sheet_number.
        return value.toDouble() == 0.0 ? QString() : format_sheet_number(value.toDouble());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

// Returns an empty string for an acceptable name, otherwise one user-facing message. Checks run in
// this order: empty, too long, forbidden character, quote at either end. The first failure is the
// one reported.
QString sheet_name_problem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("工作表名称不能为空");
    // toUcs4 counts code points, so a character written as a surrogate pair counts once toward the
    // limit.
    if (name.toUcs4().size() > EXCEL_MAX_SHEET_NAME_CHARS)
        return QStringLiteral("工作表名称不能超过 %1 个字符").arg(EXCEL_MAX_SHEET_NAME_CHARS);
    // Each UTF-16 unit is compared with the seven characters [ ] : * ? / \.
    for (const QChar c : name) {
        if (QStringView(u"[]:*?/\\").contains(c))
            return QStringLiteral("工作表名称不能包含 [ ] : * ? / \\");
    }
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return QStringLiteral("工作表名称不能以单引号开头或结尾");
    return {};
}

// The worksheet text, and with it the cut_cells count, is built before zipping, so the count is
// updated even when the archive then fails. An empty result means failure.
QByteArray build_xlsx_package(const QList<QVariantList>& rows, const QString& sheet_name, QString* error,
                              int* cut_cells)
{
    const QList<ZipMemberData> members = {
        {"[Content_Types].xml", content_types_xml()},
        {"_rels/.rels", relationships_xml("officeDocument", "xl/workbook.xml")},
        {"xl/workbook.xml", workbook_xml(sheet_name)},
        {"xl/_rels/workbook.xml.rels", relationships_xml("worksheet", "worksheets/sheet1.xml")},
        {"xl/worksheets/sheet1.xml", worksheet_xml(rows, cut_cells)},
    };
    QString zip_error;
    QByteArray package = build_zip_archive(members, &zip_error);
    // The message is copied only on failure and only if the caller gave a pointer.
    if (package.isEmpty() && error) {
        *error = zip_error;
    }
    return package;
}

// All validation happens before anything touches the disk: the sheet name, the row count, and each
// row's column count. Only then is the parent folder created and the package built in memory.
// Returns an error message, or an empty message together with the number of cut cells.
SheetWriteResult write_xlsx_rows(const QString& path, const QList<QVariantList>& rows, const QString& sheet_name)
{
    const QFileInfo target(path);
    const QString file_name = target.fileName();
    const QString name_problem = sheet_name_problem(sheet_name);
    if (!name_problem.isEmpty())
        return {QStringLiteral("无法生成 Excel 文件“%1”：%2").arg(file_name, name_problem)};
    // Only the row count and each row's own length are limited; rows may differ in length.
    if (rows.size() > EXCEL_MAX_ROWS)
        return {QStringLiteral("无法生成 Excel 文件“%1”：超过工作表的 %2 行上限").arg(file_name).arg(EXCEL_MAX_ROWS)};
    for (const QVariantList& row : rows) {
        if (row.size() > EXCEL_MAX_COLUMNS)
            return {QStringLiteral("无法生成 Excel 文件“%1”：超过工作表的 %2 列上限")
                        .arg(file_name)
                        .arg(EXCEL_MAX_COLUMNS)};
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(target.absolutePath())) {
        return {QStringLiteral("无法创建文件夹“%1”").arg(QDir::toNativeSeparators(target.absolutePath()))};
    }
    QString zip_error;
    int cut_cells = 0;
    const QByteArray package = build_xlsx_package(rows, sheet_name, &zip_error, &cut_cells);
    if (package.isEmpty()) {
        return {QStringLiteral("无法生成 Excel 文件“%1”：%2").arg(file_name, zip_error)};
    }
    QSaveFile file(path);
    // Short-circuiting means commit runs only after a complete write. If open or write fails,
    // QSaveFile discards its temporary file on destruction and the existing target is left
    // untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size() || !file.commit()) {
        return {QStringLiteral("无法写入文件“%1”：%2").arg(file_name, file.errorString())};
    }
    // An empty message means success; the cut count lets the caller report truncated cells.
    return {QString(), cut_cells};
}

} // namespace vd
