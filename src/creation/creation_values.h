// Lenient readers of the loosely typed JSON the service sends to the creation
// page: dictionaries, record pages, status rows. The same field may come as
// a number or as text, a list or a comma-separated text, an object or the
// JSON text of one, so every reader accepts all of them and none throws.
//
// "The first set value" of some keys is what `first` returns: the value of
// the first key that is neither null nor the empty text (0, false and empty
// lists are set).
#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace vd::creation {

using Keys = std::initializer_list<std::string_view>;

// A boolean is itself, a number is true when non-zero; anything else is true
// only when its trimmed, lower-cased text is one of "是", "启用", "支持",
// "1", "y", "on", "yes", "true".
bool truthy(const Json& value);

// Null gives `fallback`; anything else its text (integers as digits, reals
// in shortest round-trip form with ".0" when whole), trimmed.
QString text(const Json& value, const QString& fallback = {});

// A finite number from a number, a boolean (1, 0) or numeric text; nullopt
// for null, the empty text and everything unparsable.
std::optional<double> number(const Json& value);

// `number` truncated toward zero.
std::optional<qint64> integer(const Json& value);

// The first set value of `keys` in `map`; a null value when there is none
// or `map` is not an object. The reference lives as long as `map`.
const Json& first(const Json& map, Keys keys);

// An object from an object, or from text holding the JSON of one; an empty
// object otherwise.
Json parse_json_object(const Json& value);

// A list from a list, JSON text of a list (any other JSON value becomes a
// one-element list), or text split at ",", ";" and line breaks; null and
// the empty text give an empty list, any other value a one-element list.
Json as_sequence(const Json& value);

// The choices of a config list: map elements give their first set "value",
// "label", "name". Without `numeric`, non-empty texts are kept; with it, the
// first run of digits (with an optional decimal part) of each text is kept
// as a number (an integer when whole), elements without digits dropped.
// Duplicates are dropped, the first kept. Result: a JSON list.
Json normalise_choices(const Json& value, bool numeric = false);
QStringList normalise_text_choices(const Json& value);
QList<double> normalise_number_choices(const Json& value);

// "1024 X 768" → "1024x768"; anything else upper-cased ("1k" → "1K").
QString normalise_size(const QString& value);

// Lower case without spaces; "720", "hd" → "720p"; "1080", "fhd",
// "fullhd" → "1080p".
QString normalise_resolution(const QString& value);

// A number as JSON: an integer when it is whole and fits, else a real.
Json number_json(double value);

// Rounds to the nearest whole number, halves to the even neighbour.
double round_half_even(double value);

// The general number format every point and duration is shown in: at most
// six significant digits, no trailing zeros (12, 7.5, 240).
QString general_number(double value);

} // namespace vd::creation
