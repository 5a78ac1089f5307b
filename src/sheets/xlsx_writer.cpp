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

constexpr char XML_DECLARATION[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char MAIN_NAMESPACE[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char RELATIONSHIPS_NAMESPACE[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char PACKAGE_RELATIONSHIPS_NAMESPACE[] = "http://schemas.openxmlformats.org/package/2006/relationships";

QByteArray xml_document(const QByteArray& body)
{
    return QByteArray(XML_DECLARATION) + body;
}

// Escapes a cell text for element content and attribute values alike.
void append_escaped(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = strip_xml_invalid_chars(text).toUtf8();
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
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
            continue;
        }
        out.append(run, p - run);
        out.append(replacement);
        run = p + 1;
    }
    out.append(run, end - run);
}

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

QByteArray relationships_xml(const char* type, const char* target)
{
    return xml_document(QByteArray("<Relationships xmlns=\"") + PACKAGE_RELATIONSHIPS_NAMESPACE +
                        "\"><Relationship Id=\"rId1\" Type=\"" + RELATIONSHIPS_NAMESPACE + "/" + type + "\" Target=\"" +
                        target + "\"/></Relationships>");
}

QByteArray workbook_xml(const QString& sheet_name)
{
    QByteArray body = QByteArray("<workbook xmlns=\"") + MAIN_NAMESPACE + "\" xmlns:r=\"" + RELATIONSHIPS_NAMESPACE +
                      "\"><sheets><sheet name=\"";
    append_escaped(body, sheet_name);
    body.append("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    return xml_document(body);
}

QByteArray worksheet_xml(const QList<QVariantList>& rows)
{
    QByteArray body = QByteArray("<worksheet xmlns=\"") + MAIN_NAMESPACE + "\" xmlns:r=\"" + RELATIONSHIPS_NAMESPACE +
                      "\"><sheetData>";
    QList<QByteArray> column_names;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QByteArray row_number = QByteArray::number(r + 1);
        const QVariantList& cells = rows[r];
        body.append("<row r=\"").append(row_number).append("\">");
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c == column_names.size()) {
                column_names.append(column_name(static_cast<int>(c)).toLatin1());
            }
            body.append("<c r=\"").append(column_names[c]).append(row_number).append("\" t=\"inlineStr\"><is><t>");
            append_escaped(body, xlsx_cell_text(cells[c]));
            body.append("</t></is></c>");
        }
        body.append("</row>");
    }
    body.append("</sheetData></worksheet>");
    return xml_document(body);
}

} // namespace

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
        return value.toLongLong() == 0 ? QString() : QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() == 0 ? QString() : QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() == 0.0 ? QString() : format_sheet_number(value.toDouble());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QByteArray build_xlsx_package(const QList<QVariantList>& rows, const QString& sheet_name, QString* error)
{
    const QList<ZipMemberData> members = {
        {"[Content_Types].xml", content_types_xml()},
        {"_rels/.rels", relationships_xml("officeDocument", "xl/workbook.xml")},
        {"xl/workbook.xml", workbook_xml(sheet_name)},
        {"xl/_rels/workbook.xml.rels", relationships_xml("worksheet", "worksheets/sheet1.xml")},
        {"xl/worksheets/sheet1.xml", worksheet_xml(rows)},
    };
    QString zip_error;
    QByteArray package = build_zip_archive(members, &zip_error);
    if (package.isEmpty() && error) {
        *error = zip_error;
    }
    return package;
}

SheetWriteResult write_xlsx_rows(const QString& path, const QList<QVariantList>& rows, const QString& sheet_name)
{
    const QFileInfo target(path);
    const QString file_name = target.fileName();
    if (!QDir().mkpath(target.absolutePath())) {
        return {QStringLiteral("无法创建文件夹“%1”").arg(QDir::toNativeSeparators(target.absolutePath()))};
    }
    QString zip_error;
    const QByteArray package = build_xlsx_package(rows, sheet_name, &zip_error);
    if (package.isEmpty()) {
        return {QStringLiteral("无法生成 Excel 文件“%1”：%2").arg(file_name, zip_error)};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size() || !file.commit()) {
        return {QStringLiteral("无法写入文件“%1”：%2").arg(file_name, file.errorString())};
    }
    return {};
}

} // namespace vd
