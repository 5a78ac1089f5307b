/*
 * Implements the lenient JSON readers that the creation code builds on. first picks a value among
 * alternative keys, text, number and integer turn it into a usable type through the shared
 * coercion helpers, and as_sequence turns lists, JSON texts and separated texts into one list. The
 * choice normalisers and the size, resolution and number formatters sit on top of these readers.
 */
#include "creation/creation_values.h"

#include "common/json_coerce.h"

#include <QRegularExpression>

#include <cmath>

namespace vd::creation {
namespace {

// A lasting null, so first can return a reference even when nothing matches.
const Json NULL_JSON;

bool contains_number(const QList<double>& numbers, double value)
{
    for (const double known : numbers) {
        if (known == value)
            return true;
    }
    return false;
}

// The element a choice list contributes: a map stands for its first set
// "value", "label" or "name".
QString choice_text(const Json& element)
{
    if (element.is_object())
        return text(first(element, {"value", "label", "name"}));
    return text(element);
}

} // namespace

bool truthy(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    // Text is trimmed and lower-cased before matching, so " TRUE " and "On" count as true.
    const QString word = json_to_text(value).trimmed().toLower();
    static const QStringList YES = {QStringLiteral("是"), QStringLiteral("启用"), QStringLiteral("支持"),
                                    QStringLiteral("1"),  QStringLiteral("y"),    QStringLiteral("on"),
                                    QStringLiteral("yes"), QStringLiteral("true")};
    return YES.contains(word);
}

QString text(const Json& value, const QString& fallback)
{
    if (value.is_null())
        return fallback;
    return json_to_text(value).trimmed();
}

std::optional<double> number(const Json& value)
{
    return json_to_real(value);
}

std::optional<qint64> integer(const Json& value)
{
    return json_to_whole(value);
}

const Json& first(const Json& map, Keys keys)
{
    if (!map.is_object())
        return NULL_JSON;
    // Keys are tried in the order given. A blank value under an earlier key falls through to the
    // next key.
    for (const std::string_view key : keys) {
        const auto found = map.find(key);
        if (found != map.end() && !json_is_blank(*found))
            return *found;
    }
    return NULL_JSON;
}

Json parse_json_object(const Json& value)
{
    if (value.is_object())
        return value;
    // false, null and the empty text give an empty object. Text holding a JSON list also gives an
    // empty object.
    if (json_is_blank(value) || (value.is_boolean() && !value.get<bool>()))
        return Json::object();
    const std::optional<Json> parsed = parse_json(to_utf8(text(value)));
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

Json as_sequence(const Json& value)
{
    if (json_is_blank(value))
        return Json::array();
    if (value.is_array())
        return value;
    if (!value.is_string())
        return Json::array({value});
    const QString trimmed = text(value);
    if (trimmed.isEmpty())
        return Json::array();
    // When text starting with "[" or "{" fails to parse, it falls through to splitting, so the
    // malformed "[a,b]" gives "[a" and "b]".
    if (trimmed.startsWith(u'[') || trimmed.startsWith(u'{')) {
        if (const std::optional<Json> parsed = parse_json(to_utf8(trimmed)))
            return parsed->is_array() ? *parsed : Json::array({*parsed});
    }
    static const QRegularExpression SEPARATORS(QStringLiteral("[,;\\r\\n]"));
    Json pieces = Json::array();
    for (const QString& piece : trimmed.split(SEPARATORS)) {
        const QString part = piece.trimmed();
        if (!part.isEmpty())
            pieces.push_back(to_utf8(part));
    }
    return pieces;
}

QStringList normalise_text_choices(const Json& value)
{
    QStringList choices;
    for (const Json& element : as_sequence(value)) {
        const QString choice = choice_text(element);
        if (!choice.isEmpty() && !choices.contains(choice))
            choices.append(choice);
    }
    return choices;
}

QList<double> normalise_number_choices(const Json& value)
{
    // No sign is matched, so "-3" gives 3. "720p" gives 720, "1.5x" gives 1.5, and "auto" is
    // dropped.
    static const QRegularExpression DIGITS(QStringLiteral("[0-9]+(?:\\.[0-9]+)?"));
    QList<double> choices;
    for (const Json& element : as_sequence(value)) {
        const QRegularExpressionMatch match = DIGITS.match(choice_text(element));
        if (!match.hasMatch())
            continue;
        const std::optional<double> parsed = parse_real(match.captured(0));
        if (parsed && !contains_number(choices, *parsed))
            choices.append(*parsed);
    }
    return choices;
}

Json normalise_choices(const Json& value, bool numeric)
{
    Json list = Json::array();
    if (numeric) {
        for (const double choice : normalise_number_choices(value))
            list.push_back(number_json(choice));
    } else {
        for (const QString& choice : normalise_text_choices(value))
            list.push_back(to_utf8(choice));
    }
    return list;
}

QString normalise_size(const QString& value)
{
    // The pattern must match the whole text, so "1024x768px" is only upper-cased.
    static const QRegularExpression PAIR(QStringLiteral("^([0-9]+)\\s*[xX]\\s*([0-9]+)$"));
    if (value.isEmpty())
        return value;
    const QRegularExpressionMatch match = PAIR.match(value);
    if (match.hasMatch())
        return match.captured(1) + u'x' + match.captured(2);
    return value.toUpper();
}

QString normalise_resolution(const QString& value)
{
    QString compact = value.toLower();
    // Only spaces are removed: "Full HD" becomes "fullhd", then "1080p", while "4K" stays "4k".
    compact.remove(u' ');
    if (compact == u"720" || compact == u"hd")
        return QStringLiteral("720p");
    if (compact == u"1080" || compact == u"fhd" || compact == u"fullhd")
        return QStringLiteral("1080p");
    return compact;
}

Json number_json(double value)
{
    // 3.0 gives the integer 3. When truncate_to_whole fails for a whole value, the real is kept.
    // 2.5 stays 2.5.
    if (std::trunc(value) == value) {
        if (const std::optional<qint64> whole = truncate_to_whole(value))
            return *whole;
    }
    return value;
}

// 2.5 gives 2 and 3.5 gives 4, but only while the rounding mode is the default one.
double round_half_even(double value)
{
    // The default floating-point rounding mode is to nearest, ties to even.
    return std::nearbyint(value);
}

QString general_number(double value)
{
    // Large values switch to exponent form: 1234567 gives "1.23457e+06".
    return QString::number(value, 'g', 6);
}

} // namespace vd::creation
