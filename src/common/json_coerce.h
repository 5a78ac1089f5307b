// Lenient readers of JSON values whose kind the other side does not promise:
// service dictionaries and task files written by older or foreign versions
// may carry a number where text is expected, or text where a number is.
// None of these throws; a value that cannot be read gives nullopt.
#pragma once

#include "common/json.h"

#include <QString>

#include <optional>

namespace vd {

// The member `key` of an object; a null value when `object` is not an
// object or has no such member.
const Json& json_member(const Json& object, const char* key);

// Null or the empty text: the two values that "no value" is spelt with.
bool json_is_blank(const Json& value);

// Text of a scalar: a string as it is, integers in plain decimal, reals in
// their shortest round-trip form with ".0" for whole values (10.0, 1.5),
// booleans as "true"/"false", null as the empty text; objects and arrays as
// compact JSON.
QString json_to_text(const Json& value);

// A finite real from a number, a boolean (1 or 0) or a text holding a number
// after trimming; nullopt otherwise.
std::optional<double> json_to_real(const Json& value);

// A whole number from an integer, a finite real (truncated toward zero), a
// boolean, or a text holding either after trimming; nullopt otherwise or when
// the value does not fit 64 bits.
std::optional<qint64> json_to_whole(const Json& value);

// A finite real from text (trimmed, C locale); nullopt otherwise.
std::optional<double> parse_real(const QString& text);

// A real truncated toward zero when it fits 64 bits.
std::optional<qint64> truncate_to_whole(double value);

} // namespace vd
