/*
 * Reads loosely typed JSON values into Qt text, doubles and 64-bit integers without throwing. The
 * readers build on each other: json_to_real and json_to_whole send strings through parse_real, and
 * json_to_whole sends reals, whether from numbers or from text, through truncate_to_whole. The
 * finiteness and 64-bit range checks therefore live in one place. json_member hands back one
 * shared null for absent members, so callers can chain lookups without checking kinds first.
 */
#include "common/json_coerce.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vd {

const Json& json_member(const Json& object, const char* key)
{
    // A static, so the returned reference stays valid after the call for every missing member.
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    const auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

bool json_is_blank(const Json& value)
{
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

QString json_to_text(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return from_utf8(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        char buffer[32];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
        QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
        // The shortest round-trip text has no point for whole values: 10.0 comes out as "10" and
        // gains ".0", while 1e+21 already has an exponent and infinities are left as written.
        if (std::isfinite(number) && !text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return {};
    default:
        // Objects, arrays and any other kind come out as compact JSON.
        return from_utf8(write_json(value));
    }
}

std::optional<double> parse_real(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double number = trimmed.toDouble(&ok); // QString::toDouble always uses the C locale
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<qint64> truncate_to_whole(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double LIMIT = 9223372036854775808.0;
    // -2^63 itself is accepted because it is qint64's minimum, while +2^63 is one past the
    // maximum; -3.7 truncates to -3.
    if (whole >= LIMIT || whole < -LIMIT)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<double> json_to_real(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return static_cast<double>(value.get<qint64>());
    case Json::value_t::number_unsigned:
        // Unsigned values above 2^53 may round to the nearest double.
        return static_cast<double>(value.get<quint64>());
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    case Json::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string:
        return parse_real(json_string(value));
    default:
        return std::nullopt;
    }
}

std::optional<qint64> json_to_whole(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<qint64>();
    case Json::value_t::number_unsigned: {
        const auto number = value.get<quint64>();
        // Unsigned values above qint64's maximum cannot be held, so they give nullopt rather than
        // wrapping to a negative number.
        if (number > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    case Json::value_t::number_float:
        return truncate_to_whole(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::string: {
        const QString text = json_string(value).trimmed();
        bool ok = false;
        // Trying the integer parse first keeps long digit strings exact, such as 9007199254740993,
        // which a double would round; text such as "12.9" or "1e3" falls through to the real path
        // and gives 12 or 1000.
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return number;
        if (const auto real = parse_real(text))
            return truncate_to_whole(*real);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace vd
