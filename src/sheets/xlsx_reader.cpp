// The Office Open XML side of read_xlsx_rows.
//
// The shared strings and the worksheet are read by handlers over the
// expat layer (member_xml.h). Elements count only in the SpreadsheetML main
// namespace and are matched by local name, so prefixed documents read the
// same as unprefixed ones. Texts are gathered as the parser's UTF-8 and
// become QStrings once per cell or shared string.
#include "sheets/legacy_xls.h"
#include "sheets/member_xml.h"
#include "sheets/sheet_text.h"
#include "sheets/spreadsheet.h"
#include "common/zip_archive.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <string>
#include <string_view>

namespace vd {

namespace {

constexpr std::string_view MAIN_NAMESPACE = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char SHARED_STRINGS_MEMBER[] = "xl/sharedStrings.xml";
constexpr char FIRST_SHEET_MEMBER[] = "xl/worksheets/sheet1.xml";
constexpr char SHEET_MEMBER_PREFIX[] = "xl/worksheets/sheet";

// Bounds on what a hostile workbook can make us hold.
constexpr zip_int64_t MAX_ARCHIVE_MEMBERS = 10000;
constexpr qsizetype MAX_SHARED_STRINGS = 5'000'000;

struct ReadFailure {
    QString message;
};

void parse_member(zip_t* archive, zip_int64_t index, const char* member_name, XmlContentHandler& handler)
{
    QString error = parse_member_xml(archive, index, member_name, handler);
    if (!error.isEmpty()) {
        throw ReadFailure{std::move(error)};
    }
}

// A cell text as the row table holds it: character references left after
// XML decoding are decoded once more, then the text is trimmed.
QString cell_text(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    return trim_sheet_text(decode_html_references(QString::fromUtf8(utf8)));
}

char32_t code_unit(QChar c)
{
    return c.unicode();
}

char32_t code_unit(char c)
{
    return static_cast<unsigned char>(c);
}

// Column letters of a reference in UTF-16 or UTF-8 (only ASCII letters
// count, so both read the same); see column_index_from_ref.
template <typename Text> int column_index_from_letters(Text ref)
{
    constexpr int SATURATED = EXCEL_MAX_COLUMNS + 1;
    int value = 0;
    for (const auto c : ref) {
        const char32_t u = code_unit(c);
        int letter = 0;
        if (u >= U'A' && u <= U'Z') {
            letter = static_cast<int>(u - U'A') + 1;
        } else if (u >= U'a' && u <= U'z') {
            letter = static_cast<int>(u - U'a') + 1;
        } else {
            continue;
        }
        value = std::min(SATURATED, value * 26 + letter);
    }
    return std::max(0, value - 1);
}

// The shared strings, each already decoded and trimmed as a cell text.
class SharedStringsBuilder final : public XmlContentHandler {
public:
    QStringList read(zip_t* archive, zip_int64_t index)
    {
        parse_member(archive, index, SHARED_STRINGS_MEMBER, *this);
        return std::move(m_strings);
    }

private:
    void start_element(std::string_view namespace_uri, std::string_view local_name, const char* const*) override
    {
        ++m_depth;
        const bool main_namespace = namespace_uri == MAIN_NAMESPACE;
        if (m_in_item) {
            m_text_elements.append(local_name == "t" && main_namespace);
        } else if (m_depth == 2 && local_name == "si" && main_namespace) {
            m_in_item = true;
            m_current.clear();
            m_text_elements.clear();
        }
    }

    void end_element() override
    {
        --m_depth;
        if (m_in_item && m_depth == 1) {
            m_in_item = false;
            if (m_strings.size() >= MAX_SHARED_STRINGS) {
                throw ReadFailure{QStringLiteral("Excel 文件中的共享文本超过 %1 条").arg(MAX_SHARED_STRINGS)};
            }
            m_strings.append(cell_text(m_current));
        } else if (m_in_item && !m_text_elements.isEmpty()) {
            m_text_elements.removeLast();
        }
    }

    void characters(std::string_view text) override
    {
        if (m_in_item && !m_text_elements.isEmpty() && m_text_elements.last()) {
            m_current.append(text);
        }
    }

    QStringList m_strings;
    std::string m_current;
    bool m_in_item = false;
    int m_depth = 0;
    // Open elements inside the current item: whether each is a text element.
    QVarLengthArray<bool, 16> m_text_elements;
};

// Builds the row table from the worksheet's elements.
class SheetRowsBuilder final : public XmlContentHandler {
public:
    explicit SheetRowsBuilder(const QStringList& shared_strings) : m_shared_strings(shared_strings) {}

    RowTable read(zip_t* archive, zip_int64_t index, const char* member_name)
    {
        parse_member(archive, index, member_name, *this);
        m_table.removeIf([](const QStringList& row) { return row.isEmpty(); });
        return std::move(m_table);
    }

private:
    void start_element(std::string_view namespace_uri, std::string_view name, const char* const* attributes) override
    {
        Element kind = Element::Other;
        if (namespace_uri == MAIN_NAMESPACE) {
            const Element up = parent();
            if (name == "row") {
                kind = Element::Row;
                start_row();
            } else if (name == "c" && up == Element::Row) {
                kind = Element::Cell;
                start_cell(attributes);
            } else if (name == "is" && up == Element::Cell && !m_rows.last().cell.seen_inline) {
                kind = Element::Inline;
                m_rows.last().cell.seen_inline = true;
            } else if (name == "t" && up == Element::Inline && !m_rows.last().cell.has_inline_text) {
                kind = Element::InlineText;
                m_rows.last().cell.has_inline_text = true;
            } else if (name == "v" && up == Element::Cell && !m_rows.last().cell.seen_value) {
                kind = Element::Value;
                m_rows.last().cell.seen_value = true;
            }
        }
        m_elements.append(kind);
    }

    void end_element() override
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

    void characters(std::string_view text) override
    {
        if (m_elements.isEmpty()) {
            return;
        }
        if (m_elements.last() == Element::InlineText) {
            m_rows.last().cell.inline_text.append(text);
        } else if (m_elements.last() == Element::Value) {
            m_rows.last().cell.value_text.append(text);
        }
    }

    enum class Element { Other, Row, Cell, Inline, InlineText, Value };

    struct OpenCell {
        int column = 0;
        bool shared = false;
        bool seen_inline = false;
        bool has_inline_text = false;
        bool seen_value = false;
        std::string inline_text;
        std::string value_text;
    };

    // Cells are stored only from the first one with text on; `width` is
    // the row's length so far, counting empty cells not stored yet.
    struct OpenRow {
        qsizetype slot = 0;
        QStringList cells;
        qsizetype width = 0;
        OpenCell cell;
    };

    Element parent() const { return m_elements.isEmpty() ? Element::Other : m_elements.last(); }

    void start_row()
    {
        m_rows.append(OpenRow{m_table.size(), {}, 0, {}});
        m_table.append(QStringList());
    }

    void start_cell(const char* const* attributes)
    {
        OpenCell& cell = m_rows.last().cell;
        cell = OpenCell();
        const std::string_view ref = xml_attribute(attributes, "r");
        cell.column = column_index_from_letters(ref);
        if (cell.column >= EXCEL_MAX_COLUMNS || reference_row(ref) > EXCEL_MAX_ROWS) {
            throw ReadFailure{QStringLiteral("单元格位置“%1”超出 Excel 的范围（最多 XFD 列、%2 行）")
                                  .arg(QString::fromUtf8(ref.data(), static_cast<qsizetype>(ref.size())))
                                  .arg(EXCEL_MAX_ROWS)};
        }
        cell.shared = xml_attribute(attributes, "t") == "s";
    }

    void end_cell()
    {
        OpenRow& row = m_rows.last();
        OpenCell& cell = row.cell;
        QString text;
        if (cell.has_inline_text) {
            text = cell_text(cell.inline_text);
        } else if (cell.seen_value && cell.shared) {
            text = shared_string(cell.value_text);
        } else if (cell.seen_value) {
            text = cell_text(cell.value_text);
        }
        cell.inline_text.clear();
        cell.value_text.clear();
        const qsizetype position = std::max<qsizetype>(cell.column, row.width);
        if (position >= EXCEL_MAX_COLUMNS) {
            throw ReadFailure{QStringLiteral("工作表中有一行超过 %1 个单元格").arg(EXCEL_MAX_COLUMNS)};
        }
        row.width = position + 1;
        // Empty cells only widen the row: most rows that hold them never
        // hold text and are dropped, and padding those (a lone empty cell
        // in column XFD costs 16,384 cells) made such sheets take minutes.
        if (text.isEmpty()) {
            return;
        }
        pad_row(row, position);
        row.cells.append(std::move(text));
        ++m_total_cells;
    }

    // Fills the row with empty cells up to `length`, within the table's cap.
    void pad_row(OpenRow& row, qsizetype length)
    {
        if (row.cells.isEmpty()) {
            // Rows of a sheet tend to be as wide as the one before, so room
            // for that many cells spares growing each row cell by cell.
            // Bounded so that rows nested in one another cannot reserve much.
            constexpr qsizetype MAX_RESERVED_CELLS = 1024;
            row.cells.reserve(std::max(length + 1, std::min(m_last_row_width, MAX_RESERVED_CELLS)));
        }
        m_total_cells += length - row.cells.size();
        if (m_total_cells > SHEET_MAX_TOTAL_CELLS) {
            throw ReadFailure{QStringLiteral("工作表过大：单元格超过 %1 个").arg(SHEET_MAX_TOTAL_CELLS)};
        }
        row.cells.resize(length);
    }

    void end_row()
    {
        OpenRow row = m_rows.takeLast();
        if (!row.cells.isEmpty()) {
            // A row that holds text is as long as its last cell, empty or not.
            pad_row(row, row.width);
            if (++m_kept_rows > EXCEL_MAX_ROWS) {
                throw ReadFailure{QStringLiteral("工作表超过 %1 行").arg(EXCEL_MAX_ROWS)};
            }
            m_last_row_width = row.cells.size();
            m_table[row.slot] = std::move(row.cells);
            return;
        }
        if (row.slot == m_table.size() - 1) {
            m_table.removeLast();
        }
    }

    QString shared_string(const std::string& index_text) const
    {
        qlonglong index = 0;
        if (!plain_index(index_text, &index)) {
            bool ok = false;
            index = trim_sheet_text(QString::fromUtf8(index_text)).toLongLong(&ok);
            if (!ok) {
                return {};
            }
        }
        if (index < 0 || index >= m_shared_strings.size()) {
            return {};
        }
        return m_shared_strings[static_cast<qsizetype>(index)];
    }

    // The index a text of ASCII digits alone stands for, as spreadsheet
    // programs write it; anything else takes the general reading above.
    static bool plain_index(std::string_view text, qlonglong* index)
    {
        if (text.empty() || text.size() > 18) {
            return false;
        }
        qlonglong value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        *index = value;
        return true;
    }

    // The row number written in a cell reference (its digits), saturating
    // just past the sheet's last row.
    static qint64 reference_row(std::string_view ref)
    {
        qint64 row = 0;
        for (const char c : ref) {
            if (c >= '0' && c <= '9') {
                row = std::min<qint64>(EXCEL_MAX_ROWS + 1, row * 10 + (c - '0'));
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
    qsizetype m_last_row_width = 0;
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
            shared_strings = SharedStringsBuilder().read(archive.get(), strings_index);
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

// The rest of `file`, but never more than `max_bytes` + 1 bytes, in room
// sized by what the file claims to hold.
QByteArray read_at_most(QFile& file, qint64 max_bytes)
{
    constexpr qint64 CHUNK_SIZE = qint64{1} << 20;
    QByteArray bytes;
    bytes.reserve(std::clamp<qint64>(file.size(), 0, max_bytes) + 1);
    while (bytes.size() <= max_bytes) {
        const qsizetype before = bytes.size();
        const qint64 wanted = std::min(CHUNK_SIZE, max_bytes + 1 - before);
        bytes.resize(before + wanted);
        const qint64 got = file.read(bytes.data() + before, wanted);
        bytes.resize(before + std::max<qint64>(got, 0));
        if (got <= 0) {
            break;
        }
    }
    return bytes;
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
    // Read whole rather than mapped: a mapping dies of SIGBUS when the file
    // shrinks under it, as it does while a spreadsheet program or a sync
    // client rewrites it. At most one byte past the limit is read, so a
    // file that grows (or a device without a size) is caught as well.
    const auto too_large = [&path] {
        return RowTableResult{{},
                              QStringLiteral("文件“%1”过大（超过 %2 MiB），无法作为 Excel 工作簿读取")
                                  .arg(QFileInfo(path).fileName())
                                  .arg(WORKBOOK_MAX_MIB)};
    };
    constexpr qint64 MAX_BYTES = WORKBOOK_MAX_MIB * 1024 * 1024;
    if (file.size() > MAX_BYTES) {
        return too_large();
    }
    const QByteArray bytes = read_at_most(file, MAX_BYTES);
    if (file.error() != QFileDevice::NoError) {
        return {{}, QStringLiteral("无法读取文件“%1”：%2").arg(QFileInfo(path).fileName(), file.errorString())};
    }
    if (bytes.size() > MAX_BYTES) {
        return too_large();
    }
    return read_xlsx_bytes(bytes);
}

int column_index_from_ref(QStringView ref)
{
    return column_index_from_letters(ref);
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
