/*
 * Parses multipart/form-data bodies by hand, keeping each part's header lines in the order sent.
 * multipart_boundary takes the boundary from a Content-Type value, and parse_multipart_form then
 * walks the body under it. The walk goes delimiter by delimiter: header lines up to a blank line,
 * a form-data disposition with a name, and then content up to the next CRLF-prefixed delimiter.
 * header_parameters reads the ';'-separated parameters for both steps, and any malformed step
 * rejects the whole body.
 */
#include "sandbox/multipart_form.h"

#include <algorithm>
#include <cctype>

namespace vd::sandbox {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are trimmed, the only whitespace these header values use here.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The parameters after the first ";" of a header value: name=value or
// name="value" (no backslash escapes: form clients percent-encode quotes).
std::vector<std::pair<std::string, std::string>> header_parameters(std::string_view value)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Parsing starts after the first ';', skipping the type. `form-data; name="file"; filename="a
    // b.png"` gives name=file and filename=a b.png. Names are lowered and values are not. A
    // parameter without '=' or with an unclosed quote ends the list early, keeping what was read.
    size_t pos = value.find(';');
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos;
        const size_t equals = value.find('=', pos);
        if (equals == std::string_view::npos)
            break;
        std::string name(trim(value.substr(pos, equals - pos)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        size_t start = equals + 1;
        while (start < value.size() && value[start] == ' ')
            ++start;
        if (start < value.size() && value[start] == '"') {
            const size_t close = value.find('"', start + 1);
            if (close == std::string_view::npos)
                break;
            out.emplace_back(std::move(name), std::string(value.substr(start + 1, close - start - 1)));
            // Any text between a closing quote and the next ';' is ignored.
            pos = value.find(';', close + 1);
        } else {
            const size_t end = value.find(';', start);
            out.emplace_back(std::move(name), std::string(trim(value.substr(start, end - start))));
            pos = end;
        }
    }
    return out;
}

} // namespace

// Case-insensitive, and the first header of that name wins, so repeated headers beyond the first
// are only seen by reading headers directly.
std::optional<std::string> FormPart::header(std::string_view wanted) const
{
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, wanted))
            return value;
    }
    return std::nullopt;
}

// The type before ';' is trimmed and compared without case: "Multipart/Form-Data; boundary="xyz""
// gives xyz, unquoted. Any other type, or no boundary parameter, gives an empty string.
std::string multipart_boundary(std::string_view content_type)
{
    const size_t semicolon = content_type.find(';');
    if (!equals_ignoring_case(trim(content_type.substr(0, semicolon)), "multipart/form-data"))
        return {};
    for (auto& [name, value] : header_parameters(content_type)) {
        if (name == "boundary")
            return value;
    }
    return {};
}

std::optional<std::vector<FormPart>> parse_multipart_form(std::string_view boundary, std::string_view body)
{
    if (boundary.empty())
        return std::nullopt;
    // Parts are separated by CRLF followed by "--boundary". The CRLF belongs to the delimiter, so
    // a part's content never ends with it.
    const std::string delimiter = "--" + std::string(boundary);
    const std::string next_delimiter = "\r\n" + delimiter;
    // The body must begin with the delimiter itself; a preamble before it is rejected.
    if (body.substr(0, delimiter.size()) != delimiter)
        return std::nullopt;
    size_t pos = delimiter.size();
    std::vector<FormPart> parts;
    for (;;) {
        // Right after a delimiter, "--" closes the form and "\r\n" opens another part; anything
        // else is malformed.
        if (body.substr(pos, 2) == "--")
            return parts; // the closing delimiter; anything after it is epilogue
        if (body.substr(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        FormPart part;
        for (;;) {
            const size_t line_end = body.find("\r\n", pos);
            if (line_end == std::string_view::npos)
                return std::nullopt;
            const std::string_view line = body.substr(pos, line_end - pos);
            pos = line_end + 2;
            // The first empty line ends the headers and starts the content.
            if (line.empty())
                break;
            const size_t colon = line.find(':');
            // A header line without a colon, or with an empty name, rejects the body.
            if (colon == std::string_view::npos || colon == 0)
                return std::nullopt;
            part.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
        }
        const std::optional<std::string> disposition = part.header("Content-Disposition");
        if (!disposition || !equals_ignoring_case(trim(std::string_view(*disposition).substr(0, disposition->find(';'))),
                                                  "form-data"))
            return std::nullopt;
        bool named = false;
        for (auto& [name, value] : header_parameters(*disposition)) {
            // The first "name" and the first "filename" are kept, and later duplicates are
            // ignored.
            if (name == "name" && !named) {
                part.name = std::move(value);
                named = true;
            } else if (name == "filename" && !part.file_name) {
                part.file_name = std::move(value);
            }
        }
        if (!named)
            return std::nullopt;
        // The content runs up to the next CRLF-plus-delimiter, so any bytes, including bare CRLFs,
        // may appear inside it. A body that ends without one is rejected.
        const size_t end = body.find(next_delimiter, pos);
        if (end == std::string_view::npos)
            return std::nullopt;
        part.content.assign(body.substr(pos, end - pos));
        // This leaves pos on the "--" or "\r\n" that the loop checks next.
        pos = end + next_delimiter.size();
        parts.push_back(std::move(part));
    }
}

} // namespace vd::sandbox
