/*
 * Reads point balances out of the service's member and card JSON objects and turns them into the
 * top bar's texts. usable_number decides what counts as an amount, numeric_field picks the first
 * usable one among several keys, resolve_user_points combines member and card values, and
 * format_user_points and points_display write them. A missing value stays an empty optional all
 * the way to the text, where it prints as "--".
 */
#include "app/user_points.h"

#include "common/json_coerce.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace vd {

namespace {

// Accepts JSON numbers and text that parses fully as a number after trimming: " 12.5 " gives 12.5.
// Empty text, unparsable text and non-finite results give no value.
std::optional<double> usable_number(const Json& value)
{
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        const QString text = json_string(value).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        number = text.toDouble(&ok); // QString::toDouble is locale-independent
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt; // null, booleans, lists and objects are no amounts
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// True only for an object whose `hasCard` is the boolean false; a missing key, another type or a
// non-object leaves card points to be read.
bool has_no_card(const Json& card)
{
    if (!card.is_object())
        return false;
    const auto it = card.find("hasCard");
    return it != card.end() && it->is_boolean() && !it->get<bool>();
}

QString points_or_dashes(const std::optional<double>& value)
{
    return format_user_points(value);
}

} // namespace

std::optional<double> numeric_field(const Json& map, std::initializer_list<const char*> keys)
{
    if (!map.is_object())
        return std::nullopt;
    // Keys are tried in the given order, and a present but unusable value falls through to the
    // next key, so {"point": "", "points": 7} gives 7.
    for (const char* key : keys) {
        const auto it = map.find(key);
        if (it == map.end())
            continue;
        if (auto number = usable_number(*it))
            return number;
    }
    return std::nullopt;
}

UserPoints resolve_user_points(const Json& user, const Json& card, bool card_failed)
{
    UserPoints points;
    points.permanent = numeric_field(user, {"point", "points", "balance", "credits"});
    if (!card_failed && !has_no_card(card))
        points.card = numeric_field(card, {"remainingPoints", "remaining_points", "point", "points"});
    // The total exists once either part is known, counting the missing part as 0: permanent 10
    // with no card value gives total 10.
    if (points.permanent || points.card)
        points.total = points.permanent.value_or(0) + points.card.value_or(0);
    return points;
}

QString format_user_points(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("--");
    const double number = *value;
    if (number == std::floor(number)) {
        // Whole amounts print without a decimal part and without exponent.
        if (std::fabs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'f', 0);
    }
    // Two decimals, then trailing zeros and a bare point are cut: 2.5 gives "2.50", then "2.5";
    // -0.004 gives "-0.00", then "-0", which becomes "0".
    QString text = QString::number(number, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString format_user_points(const Json& value)
{
    return format_user_points(usable_number(value));
}

QString login_user_id(const Json& result)
{
    if (!result.is_object())
        return {};
    const auto it = result.find("userId");
    if (it == result.end() || it->is_null())
        return {};
    // Integers go through json_to_whole, which gives nothing beyond 64 signed bits; values that
    // are neither integer nor string are written out as JSON text.
    if (it->is_number_integer()) {
        const auto whole = json_to_whole(*it);
        return whole ? QString::number(*whole) : QString();
    }
    if (it->is_string())
        return json_string(*it).trimmed();
    return from_utf8(write_json(*it)).trimmed();
}

QString user_account_display(const Json& user)
{
    if (!user.is_object())
        return {};
    // The nickname wins; the mobile number is used only when the nickname is missing or blank.
    QString name = json_string(user.value("nickname", Json())).trimmed();
    if (name.isEmpty())
        name = json_string(user.value("mobile", Json())).trimmed();
    QString id;
    if (const auto it = user.find("id"); it != user.end()) {
        if (it->is_number_integer()) {
            // Beyond 64 signed bits is no id: shown as none, never negative.
            if (const auto whole = json_to_whole(*it); whole && *whole != 0)
                id = QString::number(*whole);
        } else if (const auto number = usable_number(*it); number && *number != 0) {
            id = format_user_points(number);
        }
    }
    if (!name.isEmpty() && !id.isEmpty())
        return QStringLiteral("%1 #%2").arg(name, id);
    if (!name.isEmpty())
        return name;
    if (!id.isEmpty())
        return QStringLiteral("已登录 #%1").arg(id);
    return {};
}

PointsDisplay points_display(const UserPoints& points, const Json& card, const std::optional<QString>& card_error)
{
    const bool no_card = !card_error && has_no_card(card);
    QString limited;
    // A card error wins over the card object, so the limited part reads "--" even if `card` says
    // `hasCard` is false.
    if (card_error)
        limited = QStringLiteral("--");
    else if (no_card)
        limited = QStringLiteral("0");
    else
        limited = points_or_dashes(points.card);

    QStringList parts;
    if (points.permanent)
        parts << QStringLiteral("永久积分：%1").arg(format_user_points(points.permanent));
    if (points.card)
        parts << QStringLiteral("会员卡限时积分：%1").arg(format_user_points(points.card));
    else if (no_card)
        parts << QStringLiteral("会员卡限时积分：0（尚未开通）");
    if (card_error)
        parts << QStringLiteral("会员卡积分刷新失败：%1").arg(*card_error);

    PointsDisplay display;
    display.total_text = QStringLiteral("总积分 %1").arg(points_or_dashes(points.total));
    display.breakdown_text =
        QStringLiteral("永久积分 %1  ·  会员卡限时积分 %2").arg(points_or_dashes(points.permanent), limited);
    // Tooltip parts are joined with "；"; with no part known, the generic text is shown. Example:
    // permanent 10 and card 5 give "总积分 15" and "永久积分 10  ·  会员卡限时积分 5".
    display.tooltip = parts.isEmpty() ? QStringLiteral("当前账号积分") : parts.join(QStringLiteral("；"));
    return display;
}

PointsDisplay empty_points_display()
{
    return {QStringLiteral("总积分 --"), QStringLiteral("永久积分 --  ·  会员卡限时积分 --"), QString()};
}

} // namespace vd
