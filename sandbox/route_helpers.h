// Small readers shared by the route files.
#pragma once

#include "common/json.h"

#include <charconv>
#include <string>

namespace vd::sandbox {

// Reads a member as text. Strings come back as they are, and numbers as their JSON text, so 42
// gives "42" and 1.5 gives "1.5". Absent members, other types or a non-object give an empty
// string.
inline std::string text_member(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_number())
        return found->dump();
    return {};
}

// Floats are truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. A string must be a whole
// decimal integer: "12a", "", "+5" or an out-of-range value give the fallback.
inline qint64 integer_of(const Json& value, qint64 fallback = 0)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return static_cast<qint64>(value.get<double>());
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        qint64 parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        return error == std::errc() && end == text.data() + text.size() && !text.empty() ? parsed : fallback;
    }
    return fallback;
}

// Applies the same string rules as integer_of to plain text.
inline qint64 integer_text(const std::string& text, qint64 fallback = 0)
{
    return integer_of(Json(text), fallback);
}

} // namespace vd::sandbox
