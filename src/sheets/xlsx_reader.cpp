// The Office Open XML side of read_xlsx_rows.
//
// Members are streamed out of the archive in chunks into QXmlStreamReader,
// so neither the compressed nor the uncompressed XML is held whole. Elements
// count only in the SpreadsheetML main namespace and are matched by local
// name, so prefixed documents read the same as unprefixed ones.
#include "sheets/legacy_xls.h"
#include "sheets/sheet_text.h"
#include "sheets/spreadsheet.h"
#include "sheets/zip_archive.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <QXmlStreamReader>

namespace vd {

namespace {

constexpr auto MAIN_NAMESPACE = QLatin1StringView("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
constexpr char SHARED_STRINGS_MEMBER[] = "xl/sharedStrings.xml";
constexpr char FIRST_SHEET_MEMBER[] = "xl/worksheets/sheet1.xml";
constexpr char SHEET_MEMBER_PREFIX[] = "xl/worksheets/sheet";

// Bounds on what a hostile workbook can make us hold.
constexpr zip_int64_t MAX_ARCHIVE_MEMBERS = 10000;
constexpr qint64 MAX_MEMBER_MIB = 100;
constexpr qint64 MAX_MEMBER_BYTES = MAX_MEMBER_MIB * 1024 * 1024;
constexpr int MAX_XML_DEPTH = 256;
constexpr qsizetype MAX_SHARED_STRINGS = 5'000'000;

struct ReadFailure {
    QString message;
};

// Pull parser over one archive member that feeds the XML reader chunk by
// chunk and turns every way the member can be unusable into one message.
class MemberXmlReader {
public:
    MemberXmlReader(zip_t* archive, zip_int64_t index, const char* member_name)
        : m_stream(archive, index, MAX_MEMBER_BYTES), m_member(QString::fromUtf8(member_name))
    {
        if (!m_stream.error().isEmpty()) {
            m_error = QStringLiteral("无法读取 Excel 文件中的“%1”：%2").arg(m_member, m_stream.error());
        }
    }

    // Advances to the next token; false at the end of the document and on
    // an error (error() then holds the message).
    bool next()
    {
        while (m_error.isEmpty() && !m_done) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_stream.at_end()) {
                    feed();
                } else if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_root_closed) {
                    m_done = true;
                } else {
                    set_xml_error(m_xml.errorString());
                }
                break;
            case QXmlStreamReader::DTD:
                m_error = QStringLiteral("Excel 文件中的“%1”含有文档类型声明，为安全起见不予读取").arg(m_member);
                break;
            case QXmlStreamReader::EndDocument:
                m_done = true;
                break;
            case QXmlStreamReader::StartElement:
                if (++m_depth > MAX_XML_DEPTH) {
                    set_xml_error(QStringLiteral("元素嵌套超过 %1 层").arg(MAX_XML_DEPTH));
                    break;
                }
                return true;
            case QXmlStreamReader::EndElement:
                if (--m_depth == 0) {
                    m_root_closed = true;
                }
                return true;
            default:
                return true;
            }
        }
        return false;
    }

    QXmlStreamReader& xml() { return m_xml; }
    const QString& error() const { return m_error; }
    int depth() const { return m_depth; }
    bool in_main_namespace() const { return m_xml.namespaceUri() == MAIN_NAMESPACE; }

private:
    void feed()
    {
        const QByteArray chunk = m_stream.read_chunk();
        if (m_stream.over_cap()) {
            m_error = QStringLiteral("Excel 文件中的“%1”过大（解压后超过 %2 MiB）").arg(m_member).arg(MAX_MEMBER_MIB);
        } else if (!m_stream.error().isEmpty()) {
            m_error = QStringLiteral("无法读取 Excel 文件中的“%1”：%2").arg(m_member, m_stream.error());
        } else if (!chunk.isEmpty()) {
            m_xml.addData(chunk);
        }
    }

    void set_xml_error(const QString& detail)
    {
        m_error = QStringLiteral("Excel 文件中的“%1”不是有效的 XML（第 %2 行第 %3 列：%4）")
                      .arg(m_member)
                      .arg(m_xml.lineNumber())
                      .arg(m_xml.columnNumber())
                      .arg(detail);
    }

    ZipMemberStream m_stream;
    QString m_member;
    QXmlStreamReader m_xml;
    QString m_error;
    int m_depth = 0;
    bool m_root_closed = false;
    bool m_done = false;
};

// The shared strings, each already decoded and trimmed as a cell text.
QStringList read_shared_strings(zip_t* archive, zip_int64_t index)
{
    MemberXmlReader reader(archive, index, SHARED_STRINGS_MEMBER);
    QStringList strings;
    QString current;
    bool in_item = false;
    int item_depth = 0;
    // Open elements inside the current item: whether each is a text element.
    QVarLengthArray<bool, 16> text_elements;
    while (reader.next()) {
        QXmlStreamReader& xml = reader.xml();
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (in_item) {
                text_elements.append(xml.name() == u"t" && reader.in_main_namespace());
            } else if (reader.depth() == 2 && xml.name() == u"si" && reader.in_main_namespace()) {
                in_item = true;
                item_depth = reader.depth();
                current.clear();
                text_elements.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (in_item && reader.depth() + 1 == item_depth) {
                in_item = false;
                if (strings.size() >= MAX_SHARED_STRINGS) {
                    throw ReadFailure{QStringLiteral("Excel 文件中的共享文本超过 %1 条").arg(MAX_SHARED_STRINGS)};
                }
                strings.append(trim_sheet_text(decode_html_references(current)));
            } else if (in_item && !text_elements.isEmpty()) {
                text_elements.removeLast();
            }
            break;
        case QXmlStreamReader::Characters:
            if (in_item && !text_elements.isEmpty() && text_elements.last()) {
                current.append(xml.text());
            }
            break;
        default:
            break;
        }
    }
    if (!reader.error().isEmpty()) {
        throw ReadFailure{reader.error()};
    }
    return strings;
}

// Builds the row table from the worksheet's token stream.
class SheetRowsBuilder {
public:
    explicit SheetRowsBuilder(const QStringList& shared_strings) : m_shared_strings(shared_strings) {}

    RowTable read(zip_t* archive, zip_int64_t index, const char* member_name)
    {
        MemberXmlReader reader(archive, index, member_name);
        while (reader.next()) {
            QXmlStreamReader& xml = reader.xml();
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                start_element(xml, reader.in_main_namespace());
                break;
            case QXmlStreamReader::EndElement:
                end_element();
                break;
            case QXmlStreamReader::Characters:
                if (!m_elements.isEmpty()) {
                    if (m_elements.last() == Element::InlineText) {
                        m_rows.last().cell.inline_text.append(xml.text());
                    } else if (m_elements.last() == Element::Value) {
                        m_rows.last().cell.value_text.append(xml.text());
                    }
                }
                break;
            default:
                break;
            }
        }
        if (!reader.error().isEmpty()) {
            throw ReadFailure{reader.error()};
        }
        m_table.removeIf([](const QStringList& row) { return row.isEmpty(); });
        return std::move(m_table);
    }

private:
    enum class Element { Other, Row, Cell, Inline, InlineText, Value };

    struct OpenCell {
        int column = 0;
        bool shared = false;
        bool seen_inline = false;
        bool has_inline_text = false;
        bool seen_value = false;
        QString inline_text;
        QString value_text;
    };

    struct OpenRow {
        qsizetype slot = 0;
        QStringList cells;
        bool has_text = false;
        OpenCell cell;
    };

    Element parent() const { return m_elements.isEmpty() ? Element::Other : m_elements.last(); }

    void start_element(QXmlStreamReader& xml, bool main_namespace)
    {
        const QStringView name = xml.name();
        Element kind = Element::Other;
        if (main_namespace) {
            const Element up = parent();
            if (name == u"row") {
                kind = Element::Row;
                m_rows.append(OpenRow{m_table.size(), {}, false, {}});
                m_table.append(QStringList());
            } else if (name == u"c" && up == Element::Row) {
                kind = Element::Cell;
                start_cell(xml.attributes());
            } else if (name == u"is" && up == Element::Cell && !m_rows.last().cell.seen_inline) {
                kind = Element::Inline;
                m_rows.last().cell.seen_inline = true;
            } else if (name == u"t" && up == Element::Inline && !m_rows.last().cell.has_inline_text) {
                kind = Element::InlineText;
                m_rows.last().cell.has_inline_text = true;
            } else if (name == u"v" && up == Element::Cell && !m_rows.last().cell.seen_value) {
                kind = Element::Value;
                m_rows.last().cell.seen_value = true;
            }
        }
        m_elements.append(kind);
    }

    void end_element()
    {
        if (m_elements.isEmpty()) {
            return;
        }
        const Element kind = m_elements.last();
        m_elements.removeLast();
        if (kind == Element::Cell) {
            end_cell();
        } else if (kind == Element::Row) {
            end_row();
        }
    }

    void start_cell(const QXmlStreamAttributes& attributes)
    {
        OpenCell& cell = m_rows.last().cell;
        cell = OpenCell();
        const QStringView ref = attributes.value(QLatin1StringView("r"));
        cell.column = column_index_from_ref(ref);
        if (cell.column >= EXCEL_MAX_COLUMNS || reference_row(ref) > EXCEL_MAX_ROWS) {
            throw ReadFailure{
                QStringLiteral("单元格位置“%1”超出 Excel 的范围（最多 XFD 列、%2 行）").arg(ref).arg(EXCEL_MAX_ROWS)};
        }
        cell.shared = attributes.value(QLatin1StringView("t")) == u"s";
    }

    void end_cell()
    {
        OpenRow& row = m_rows.last();
        OpenCell& cell = row.cell;
        QString text;
        if (cell.has_inline_text) {
            text = trim_sheet_text(decode_html_references(cell.inline_text));
        } else if (cell.seen_value && cell.shared) {
            text = shared_string(cell.value_text);
        } else if (cell.seen_value) {
            text = trim_sheet_text(decode_html_references(cell.value_text));
        }
        const qsizetype position = std::max<qsizetype>(cell.column, row.cells.size());
        if (position >= EXCEL_MAX_COLUMNS) {
            throw ReadFailure{QStringLiteral("工作表中有一行超过 %1 个单元格").arg(EXCEL_MAX_COLUMNS)};
        }
        m_total_cells += position + 1 - row.cells.size();
        if (m_total_cells > SHEET_MAX_TOTAL_CELLS) {
            throw ReadFailure{QStringLiteral("工作表过大：单元格超过 %1 个").arg(SHEET_MAX_TOTAL_CELLS)};
        }
        row.cells.resize(position);
        row.has_text = row.has_text || !text.isEmpty();
        row.cells.append(std::move(text));
        cell.inline_text.clear();
        cell.value_text.clear();
    }

    void end_row()
    {
        OpenRow row = m_rows.takeLast();
        if (row.has_text) {
            if (++m_kept_rows > EXCEL_MAX_ROWS) {
                throw ReadFailure{QStringLiteral("工作表超过 %1 行").arg(EXCEL_MAX_ROWS)};
            }
            m_table[row.slot] = std::move(row.cells);
            return;
        }
        m_total_cells -= row.cells.size();
        if (row.slot == m_table.size() - 1) {
            m_table.removeLast();
        }
    }

    QString shared_string(const QString& index_text) const
    {
        bool ok = false;
        const qlonglong index = trim_sheet_text(index_text).toLongLong(&ok);
        if (!ok || index < 0 || index >= m_shared_strings.size()) {
            return {};
        }
        return m_shared_strings[static_cast<qsizetype>(index)];
    }

    // The row number written in a cell reference (its digits), saturating
    // just past the sheet's last row.
    static qint64 reference_row(QStringView ref)
    {
        qint64 row = 0;
        for (const QChar c : ref) {
            if (c >= u'0' && c <= u'9') {
                row = std::min<qint64>(EXCEL_MAX_ROWS + 1, row * 10 + (c.unicode() - u'0'));
            }
        }
        return row;
    }

    const QStringList& m_shared_strings;
    RowTable m_table;
    QList<OpenRow> m_rows;
    QVarLengthArray<Element, 16> m_elements;
    qsizetype m_total_cells = 0;
    qsizetype m_kept_rows = 0;
};

zip_int64_t find_worksheet(zip_t* archive, zip_int64_t member_count)
{
    const zip_int64_t first = zip_name_locate(archive, FIRST_SHEET_MEMBER, ZIP_FL_ENC_RAW);
    if (first >= 0) {
        return first;
    }
    const std::string_view prefix(SHEET_MEMBER_PREFIX);
    for (zip_int64_t i = 0; i < member_count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name && std::string_view(name).starts_with(prefix)) {
            return i;
        }
    }
    return -1;
}

RowTableResult read_xlsx_buffer(const void* data, qint64 size)
{
    if (size == 0) {
        // libzip takes an empty file for an empty archive; for a member it
        // is a file that holds nothing at all.
        return {{}, QStringLiteral("文件不是有效的 Excel 工作簿（文件为空）")};
    }
    QString open_error;
    const ZipReadHandle archive = open_zip_buffer(data, size, &open_error);
    if (!archive) {
        return {{}, QStringLiteral("文件不是有效的 Excel 工作簿（%1）").arg(open_error)};
    }
    const zip_int64_t member_count = zip_get_num_entries(archive.get(), 0);
    if (member_count > MAX_ARCHIVE_MEMBERS) {
        return {{}, QStringLiteral("Excel 文件中的条目过多（超过 %1 个）").arg(MAX_ARCHIVE_MEMBERS)};
    }
    try {
        QStringList shared_strings;
        const zip_int64_t strings_index = zip_name_locate(archive.get(), SHARED_STRINGS_MEMBER, ZIP_FL_ENC_RAW);
        if (strings_index >= 0) {
            shared_strings = read_shared_strings(archive.get(), strings_index);
        }
        const zip_int64_t sheet_index = find_worksheet(archive.get(), member_count);
        if (sheet_index < 0) {
            return {};
        }
        const char* sheet_name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(sheet_index), ZIP_FL_ENC_RAW);
        SheetRowsBuilder builder(shared_strings);
        return {builder.read(archive.get(), sheet_index, sheet_name ? sheet_name : FIRST_SHEET_MEMBER), {}};
    } catch (const ReadFailure& failure) {
        return {{}, failure.message};
    } catch (const std::bad_alloc&) {
        return {{}, QStringLiteral("内存不足，无法读取该 Excel 文件")};
    }
}

} // namespace

RowTableResult read_xlsx_bytes(const QByteArray& bytes)
{
    return read_xlsx_buffer(bytes.constData(), bytes.size());
}

RowTableResult read_xlsx_rows(const QString& path)
{
    if (path.endsWith(QLatin1StringView(".xls"), Qt::CaseInsensitive)) {
        return read_legacy_xls_rows(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, QStringLiteral("无法打开文件“%1”：%2").arg(QFileInfo(path).fileName(), file.errorString())};
    }
    // A mapping keeps even a large workbook out of our heap; files that
    // cannot be mapped are read whole instead.
    const qint64 size = file.size();
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        return read_xlsx_buffer(mapped, size);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {{}, QStringLiteral("无法读取文件“%1”：%2").arg(QFileInfo(path).fileName(), file.errorString())};
    }
    return read_xlsx_bytes(bytes);
}

int column_index_from_ref(QStringView ref)
{
    constexpr int SATURATED = EXCEL_MAX_COLUMNS + 1;
    int value = 0;
    for (const QChar c : ref) {
        const char16_t u = c.unicode();
        int letter = 0;
        if (u >= u'A' && u <= u'Z') {
            letter = u - u'A' + 1;
        } else if (u >= u'a' && u <= u'z') {
            letter = u - u'a' + 1;
        } else {
            continue;
        }
        value = std::min(SATURATED, value * 26 + letter);
    }
    return std::max(0, value - 1);
}

QString column_name(int index)
{
    int number = std::max(0, index) + 1;
    QString letters;
    while (number > 0) {
        const int remainder = (number - 1) % 26;
        letters.prepend(QChar(u'A' + remainder));
        number = (number - 1) / 26;
    }
    return letters;
}

} // namespace vd
