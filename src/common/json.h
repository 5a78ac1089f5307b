// The JSON value type of the program and its four writers.
//
// Key order is part of several formats (encrypted request bodies, the task
// file, event lines), so every JSON value is an insertion-ordered object.
// Whole numbers stay integers (64-bit ids never pass through double).
// Text crosses between QString and JSON only through the helpers below.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vd {

using Json = nlohmann::ordered_json;

enum class JsonStyle {
    Compact,       // {"a":1,"b":[1,2]}
    PlainBody,     // {"a": 1, "b": [1, 2]}
    Pretty,        // two-space indent, one member per line, "key": value
    SortedCompact, // Compact with object keys sorted by code point
};

// Writes `value` as UTF-8 JSON text. Non-ASCII characters are written as
// themselves; the control characters with a short escape use it (\b \f \n \r
// \t), the other controls below U+0020 are written as lower-case \u00xx.
// Invalid UTF-8 inside a string is replaced by U+FFFD rather than failing.
std::string write_json(const Json& value, JsonStyle style = JsonStyle::Compact);

// Deepest nesting of objects and arrays that parse_json accepts. No format
// of ours or of the service comes near it.
inline constexpr int MAX_JSON_DEPTH = 256;

// Parses UTF-8 JSON text. Never throws: malformed text, and text nested
// deeper than MAX_JSON_DEPTH, give nullopt.
std::optional<Json> parse_json(std::string_view text);

// The UTF-8 bytes of a QString for JSON, and back.
std::string to_utf8(const QString& text);
QString from_utf8(std::string_view text);

// The text of a JSON string value; empty for every other kind.
QString json_string(const Json& value);

} // namespace vd
