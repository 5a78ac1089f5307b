/*
 * Writes Json values as text in several styles and parses text back with a nesting limit, plus
 * UTF-8 conversions between std::string and QString. write_json runs a one-shot Writer that
 * appends recursively to one string; the styles differ in separators, indentation and key order.
 * Every string goes through write_escaped, which first repairs invalid UTF-8 with QString's
 * decoder. parse_json returns nullopt both for a syntax error and for any container at
 * MAX_JSON_DEPTH or deeper.
 */
#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vd {
namespace {

// Rejects bad lead or continuation bytes, overlong forms, code points above 0x10FFFF and
// surrogates. C0 80 decodes to 0, which is below 0x80, so it fails as overlong.
bool is_valid_utf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // All continuation bytes must lie before n. With n = 2, i = 0 and extra = 2, the index 2
        // would be past the end.
        if (i + static_cast<size_t>(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t min_for_length[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_for_length[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

void write_escaped(std::string& out, std::string_view raw)
{
    // Declared outside the if, so raw can keep viewing the repaired bytes after the block.
    std::string repaired;
    if (!is_valid_utf8(raw)) {
        // QString::fromUtf8 replaces invalid sequences with U+FFFD, so the output is valid UTF-8.
        repaired = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
        raw = repaired;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    // Unescaped bytes are copied in runs with one append each, not byte by byte.
    size_t run_start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(raw.substr(run_start, i - run_start));
        run_start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    out.append(raw.substr(run_start));
    out.push_back('"');
}

template <typename Integer>
void write_integer(std::string& out, Integer value)
{
    // 24 characters hold any 64-bit integer with its sign. to_chars is locale-independent.
    char buffer[24];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    out.append(buffer, result.ptr);
}

class Writer {
public:
    explicit Writer(JsonStyle style) : m_style(style) {}

    void write(const Json& value, int depth)
    {
        switch (value.type()) {
        case Json::value_t::object: write_object(value, depth); break;
        case Json::value_t::array: write_array(value, depth); break;
        case Json::value_t::string: write_escaped(m_out, value.get_ref<const std::string&>()); break;
        case Json::value_t::number_integer: write_integer(m_out, value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: write_integer(m_out, value.get<std::uint64_t>()); break;
        // Floats use the library's own dump; null and every other type are written as null.
        case Json::value_t::number_float: m_out += value.dump(); break;
        case Json::value_t::boolean: m_out += value.get<bool>() ? "true" : "false"; break;
        default: m_out += "null"; break;
        }
    }

    // Moves the text out, so a Writer serves one value only.
    std::string take() { return std::move(m_out); }

private:
    void open_item(bool first, int depth)
    {
        // Only PlainBody puts a space after commas. Pretty puts each item on its own line,
        // indented two spaces per depth.
        if (!first)
            m_out += m_style == JsonStyle::PlainBody ? ", " : ",";
        if (m_style == JsonStyle::Pretty) {
            m_out.push_back('\n');
            m_out.append(static_cast<size_t>(depth) * 2, ' ');
        }
    }

    void close_container(char bracket, int depth)
    {
        if (m_style == JsonStyle::Pretty) {
            m_out.push_back('\n');
            m_out.append(static_cast<size_t>(depth) * 2, ' ');
        }
        m_out.push_back(bracket);
    }

    void write_member(const std::string& key, const Json& member, bool first, int depth)
    {
        open_item(first, depth + 1);
        write_escaped(m_out, key);
        // Both PlainBody and Pretty put a space after the colon.
        m_out += (m_style == JsonStyle::PlainBody || m_style == JsonStyle::Pretty) ? ": " : ":";
        write(member, depth + 1);
    }

    void write_object(const Json& object, int depth)
    {
        // Empty containers are written as {} or [] with no line break, even in Pretty.
        if (object.empty()) {
            m_out += "{}";
            return;
        }
        m_out.push_back('{');
        if (m_style == JsonStyle::SortedCompact) {
            // SortedCompact sorts pointers to the members by key bytes, so nothing is copied; the
            // other styles keep the object's own iteration order.
            std::vector<const std::pair<const std::string, Json>*> members;
            members.reserve(object.size());
            for (const auto& member : object.get_ref<const Json::object_t&>())
                members.push_back(&member);
            std::sort(members.begin(), members.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
            bool first = true;
            for (const auto* member : members) {
                write_member(member->first, member->second, first, depth);
                first = false;
            }
        } else {
            bool first = true;
            for (const auto& [key, member] : object.items()) {
                write_member(key, member, first, depth);
                first = false;
            }
        }
        close_container('}', depth);
    }

    void write_array(const Json& array, int depth)
    {
        if (array.empty()) {
            m_out += "[]";
            return;
        }
        m_out.push_back('[');
        bool first = true;
        for (const auto& element : array) {
            open_item(first, depth + 1);
            write(element, depth + 1);
            first = false;
        }
        close_container(']', depth);
    }

    JsonStyle m_style;
    std::string m_out;
};

} // namespace

std::string write_json(const Json& value, JsonStyle style)
{
    Writer writer(style);
    writer.write(value, 0);
    return writer.take();
}

std::optional<Json> parse_json(std::string_view text)
{
    // The parser itself is iterative, but copying, comparing, writing and
    // destroying a value recurse once per level: a hostile answer a few
    // thousand levels deep would overflow a worker thread's stack there.
    // The walk is abandoned at the first container that is too deep
    // rather than discarded level by level.
    struct TooDeep {};
    // Returning true keeps every parsed value; only the start of a container that is too deep
    // stops the parse.
    const Json::parser_callback_t refuse_deep = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_JSON_DEPTH)
            throw TooDeep{};
        return true;
    };
    try {
        // With exceptions off, a syntax error yields a discarded value rather than a throw; only
        // the callback's TooDeep is thrown and caught below.
        Json value = Json::parse(text.begin(), text.end(), refuse_deep, /*allow_exceptions=*/false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

std::string to_utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString json_string(const Json& value)
{
    // Non-string values give an empty QString, so a number does not turn into its text.
    return value.is_string() ? from_utf8(value.get_ref<const std::string&>()) : QString();
}

} // namespace vd
