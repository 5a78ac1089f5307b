/*
 * Turns the loosely typed answers of the points purchase into package, order and member-card
 * records, and writes points, money and times as display text. Readers reach members through
 * member_of and answer_list, which hand back a null value or an empty list for anything missing,
 * so odd answers yield fallbacks. Times become display text before the lists are sorted, and the
 * sorts compare that text; all three list sorts are stable, so equal keys keep the service's
 * order.
 */
#include "recharge/recharge_records.h"

#include "app/resources.h"
#include "common/json_coerce.h"
#include "common/text.h"
#include "recharge/recharge_tables.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vd::recharge {

namespace {

// Missing sort values and non-numeric ids sort as 999999, after every smaller value.
constexpr qint64 MISSING_SORT = 999999;
// Epoch numbers beyond this magnitude are milliseconds, the rest seconds.
constexpr qint64 MILLISECONDS_FROM = 100000000000LL;

// Null reads as empty text.
QString text_of(const Json& value)
{
    return value.is_null() ? QString() : json_to_text(value);
}

// "1234567" -> "1,234,567"; a leading minus stays in front.
QString group_thousands(const QString& digits)
{
    const bool negative = digits.startsWith(u'-');
    const QString body = negative ? digits.mid(1) : digits;
    QString out;
    out.reserve(body.size() + body.size() / 3 + 1);
    // The digits before the first comma: "1234567" has size 7 and head 1, so commas go before
    // index 1 and index 4, giving "1,234,567".
    const qsizetype head = body.size() % 3;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (i > 0 && (i - head) % 3 == 0)
            out += u',';
        out += body.at(i);
    }
    return negative ? QLatin1Char('-') + out : out;
}

// Fen as yuan with two decimals, without any sign trouble at the 64-bit edge.
QString yuan_with_cents(qint64 fen)
{
    const bool negative = fen < 0;
    // Negating in unsigned arithmetic keeps the lowest qint64 from overflowing; -5 fen gives
    // magnitude 5 and "-0.05".
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(fen) : static_cast<quint64>(fen);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(static_cast<int>(magnitude % 100), 2, 10, QLatin1Char('0'));
}

// The first `count` code points of `text`.
QString left_code_points(const QString& text, int count)
{
    qsizetype end = 0;
    for (int taken = 0; taken < count && end < text.size(); ++taken)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

QString format_epoch(qint64 number)
{
    // 1.7e9 is read as seconds and 1.7e12 as milliseconds.
    const bool milliseconds = number > MILLISECONDS_FROM || number < -MILLISECONDS_FROM;
    // Seconds are at most 10^11 here, so the product fits.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(milliseconds ? number : number * 1000, Qt::LocalTime);
    // Four-digit years only: anything else is no time a member can read.
    if (!time.isValid() || time.date().year() < 1 || time.date().year() > 9999)
        return QString::number(number);
    return time.toString(QLatin1String(DISPLAY_DATETIME_FORMAT));
}

std::optional<QString> format_parts(const Json& list)
{
    // Year, month and day are required; missing hours, minutes or seconds stay 0, so [1, 2, 3]
    // gives "0001-02-03 00:00:00", and members past the sixth are ignored.
    if (!list.is_array() || list.size() < 3)
        return std::nullopt;
    qint64 parts[6] = {0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 6 && i < list.size(); ++i) {
        // One non-number member rejects the whole list, which the caller then treats as text.
        if (!list[i].is_number())
            return std::nullopt;
        const std::optional<qint64> part = json_to_whole(list[i]);
        if (!part)
            return std::nullopt;
        parts[i] = *part;
    }
    return QString::asprintf("%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(parts[0]),
                             static_cast<long long>(parts[1]), static_cast<long long>(parts[2]),
                             static_cast<long long>(parts[3]), static_cast<long long>(parts[4]),
                             static_cast<long long>(parts[5]));
}

qint64 sort_id(const Json& id, qint64 fallback)
{
    return json_to_whole(id).value_or(fallback);
}

bool is_active_status(const Json& status)
{
    // No status counts as active; a number must equal 1 and a text must be exactly "1", so the
    // text "1.0" is inactive.
    if (status.is_null())
        return true;
    if (status.is_number())
        return json_to_real(status) == 1.0;
    return status.is_string() && status.get_ref<const std::string&>() == "1";
}

// An ISO 8601 date-time in extended layout: date, then optionally "T" or a
// blank and hh:mm[:ss[.fraction]], then optionally "Z" or an offset. Qt's
// own ISO reader also takes other separators, which the service never means.
std::optional<QDateTime> parse_iso_datetime(const QString& text)
{
    static const QRegularExpression layout(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]{1,9}))?)?)?(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?$)"));
    const QRegularExpressionMatch match = layout.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    // The fraction is padded or cut to three digits: ".5" gives 500 ms and ".123456" gives 123.
    const int milliseconds = match.captured(7).leftJustified(3, u'0').left(3).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // Values the pattern allows but the calendar does not, such as month 13 or hour 24, are
    // rejected here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    // "+05:30" and "+0530" both give 19800 seconds; "+05" gives 18000, the missing minutes reading
    // as 0.
    const QString digits = zone.mid(1).remove(u':');
    const int offset = (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (zone.startsWith(u'-') ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace

qint64 _int_value(const Json& value, qint64 fallback)
{
    return json_to_whole(value).value_or(fallback);
}

QString format_points(const Json& value)
{
    // Whole JSON numbers are grouped from their own text, keeping every digit a double might round
    // away.
    if (value.is_number_integer() || value.is_number_unsigned())
        return group_thousands(json_to_text(value));
    const std::optional<double> number = json_to_real(value);
    if (!number)
        return QStringLiteral("--");
    // A whole-valued real prints without decimals; -0.0 is turned into 0 so no "-0" appears.
    if (std::trunc(*number) == *number)
        return group_thousands(QString::number(*number == 0 ? 0.0 : *number, 'f', 0));
    // Two decimals, then trailing zeros go: 1234.5 gives "1234.50" and then "1,234.5"; 3.999
    // rounds to "4.00" and shows as "4".
    QString text = QString::number(*number, 'f', 2);
    const qsizetype point = text.indexOf(u'.');
    QString fraction = text.mid(point + 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString whole = group_thousands(text.left(point));
    if (fraction.isEmpty() && whole == QLatin1String("-0"))
        whole = QStringLiteral("0"); // -0.001 is no negative balance
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

QString format_points(qint64 value)
{
    return group_thousands(QString::number(value));
}

QString format_money(const Json& fen)
{
    // An unreadable amount counts as 0 fen and shows as "¥0.00".
    return format_money(_int_value(fen));
}

QString format_money(qint64 fen)
{
    return QStringLiteral("¥") + yuan_with_cents(fen);
}

QString format_card_price(const Json& fen)
{
    return format_card_price(_int_value(fen));
}

QString format_card_price(qint64 fen)
{
    // Whole yuan drop the decimals: 6800 gives "¥68" and 12350 gives "¥123.50"; -150 leaves a
    // remainder and gives "¥-1.50".
    if (fen % 100 == 0)
        return QStringLiteral("¥%1").arg(fen / 100);
    return QStringLiteral("¥") + yuan_with_cents(fen);
}

QString format_recharge_datetime(const Json& value)
{
    if (value.is_null())
        return {};
    // A number goes through json_to_whole to format_epoch; only one it cannot read is shown as its
    // own text.
    if (value.is_number()) {
        const std::optional<qint64> whole = json_to_whole(value);
        return whole ? format_epoch(*whole) : json_to_text(value);
    }
    if (const std::optional<QString> parts = format_parts(value))
        return *parts;
    const QString text = json_to_text(value).trimmed();
    if (text.isEmpty())
        return {};
    // Digit-only text is an epoch too; one too long for 64 bits comes back unchanged.
    if (is_ascii_digits(text)) {
        bool fits = false;
        const qint64 number = text.toLongLong(&fits);
        return fits ? format_epoch(number) : text;
    }
    // Other text is taken as an ISO-like time: every "T" becomes a blank, everything from the
    // first dot goes, and at most 19 code points stay, the length of "yyyy-MM-dd HH:mm:ss".
    QString out = text;
    out.replace(u'T', u' ');
    const qsizetype stop = out.indexOf(u'.');
    if (stop >= 0)
        out.truncate(stop);
    return left_code_points(out, 19);
}

qint64 package_bonus_rate(const RechargePackage& package)
{
    // A positive stored rate wins; without bonus or points there is nothing to derive, so the
    // stored rate is returned as it is.
    if (package.bonus_rate > 0 || package.bonus_points <= 0 || package.points <= 0)
        return package.bonus_rate;
    const qint64 points = package.points;
    const qint64 bonus = package.bonus_points;
    // Here bonus * 100 would overflow, so the share is worked out in long double.
    if (bonus > std::numeric_limits<qint64>::max() / 100) {
        const long double share = static_cast<long double>(bonus) * 100 / points;
        return static_cast<qint64>(std::nearbyint(share)); // the default rounding: halves to even
    }
    const qint64 quotient = bonus * 100 / points;
    const qint64 twice_rest = (bonus * 100 % points) * 2; // rest < points, so twice it fits
    // Rounding halves to even: 45 bonus on 300 points gives 15; 5 on 200 gives 2.5 and stays 2; 7
    // on 200 gives 3.5 and becomes 4.
    if (twice_rest > points || (twice_rest == points && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

const Json& member_of(const Json& object, const char* key)
{
    // One static null lets missing members come back by reference.
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

Json answer_list(const Json& payload)
{
    const Json* list = &payload;
    if (payload.is_object()) {
        const Json& inner = member_of(payload, "list");
        // A present "list" wins even when it is not an array, which then gives an empty list; only
        // a null or missing "list" falls back to "data".
        list = !inner.is_null() ? &inner : &member_of(payload, "data");
    }
    return list->is_array() ? *list : Json::array();
}

std::vector<RechargePackage> normalise_recharge_packages(const Json& payload)
{
    std::vector<RechargePackage> packages;
    for (const Json& item : answer_list(payload)) {
        if (!item.is_object() || json_is_blank(member_of(item, "id")) || !is_active_status(member_of(item, "status")))
            continue;
        RechargePackage package;
        package.id = member_of(item, "id");
        package.name = text_of(member_of(item, "name")).trimmed();
        if (package.name.isEmpty())
            package.name = QStringLiteral("充值套餐");
        package.amount = _int_value(member_of(item, "amount"));
        package.points = _int_value(member_of(item, "points"));
        package.bonus_rate = _int_value(member_of(item, "bonusRate"));
        package.bonus_points = _int_value(member_of(item, "bonusPoints"));
        // Derived only when totalPoints is unreadable: 300 points with 45 bonus give 345.
        const std::optional<qint64> total = json_to_whole(member_of(item, "totalPoints"));
        package.total_points = total ? *total : package.points + package.bonus_points;
        package.sort = _int_value(member_of(item, "sort"), MISSING_SORT);
        package.remark = text_of(member_of(item, "remark")).trimmed();
        packages.push_back(std::move(package));
    }
    std::stable_sort(packages.begin(), packages.end(), [](const RechargePackage& a, const RechargePackage& b) {
        if (a.sort != b.sort)
            return a.sort < b.sort;
        // Ties on sort go by numeric id, smallest first; non-numeric ids count as 999999.
        return sort_id(a.id, MISSING_SORT) < sort_id(b.id, MISSING_SORT);
    });
    return packages;
}

RechargeOrder normalise_recharge_order(const Json& item)
{
    RechargeOrder order;
    const Json& id = member_of(item, "id");
    // A blank id falls back to "orderId".
    order.id = json_is_blank(id) ? member_of(item, "orderId") : id;
    order.out_trade_no = text_of(member_of(item, "outTradeNo"));
    order.code_url = text_of(member_of(item, "codeUrl")).trimmed();
    const std::optional<qint64> total_amount = json_to_whole(member_of(item, "totalAmount"));
    // totalAmount wins over amount whenever it reads as a whole number.
    order.amount = total_amount ? *total_amount : _int_value(member_of(item, "amount"));
    order.total_points = _int_value(member_of(item, "totalPoints"));
    order.status = _int_value(member_of(item, "status"), -1);
    order.created_at = format_recharge_datetime(member_of(item, "createTime"));
    order.paid_at = format_recharge_datetime(member_of(item, "payTime"));
    order.expire_time = text_of(member_of(item, "expireTime"));
    return order;
}

std::vector<RechargeOrder> normalise_recharge_orders(const Json& payload)
{
    std::vector<RechargeOrder> orders;
    for (const Json& item : answer_list(payload)) {
        if (item.is_object())
            orders.push_back(normalise_recharge_order(item));
    }
    std::stable_sort(orders.begin(), orders.end(),
                     [](const RechargeOrder& a, const RechargeOrder& b) { return a.created_at > b.created_at; });
    return orders;
}

std::vector<MemberCardRecord> normalise_member_card_records(const Json& payload)
{
    std::vector<MemberCardRecord> records;
    for (const Json& item : answer_list(payload)) {
        if (!item.is_object())
            continue;
        MemberCardRecord record;
        record.id = member_of(item, "id");
        record.card_type = _int_value(member_of(item, "cardType"));
        record.card_type_name = text_of(member_of(item, "cardTypeName")).trimmed();
        // A missing service name falls back to the table's label for the card type, then to a
        // fixed name.
        if (record.card_type_name.isEmpty())
            record.card_type_name = label_of(MEMBER_CARD_DISPLAY_NAMES, record.card_type);
        if (record.card_type_name.isEmpty())
            record.card_type_name = QStringLiteral("周期积分套餐");
        record.period_index = _int_value(member_of(item, "periodIndex"));
        record.total_points = _int_value(member_of(item, "totalPoints"));
        record.used_points = _int_value(member_of(item, "usedPoints"));
        record.remaining_points = _int_value(member_of(item, "remainingPoints"));
        record.start_time = format_recharge_datetime(member_of(item, "startTime"));
        record.expire_time = format_recharge_datetime(member_of(item, "expireTime"));
        record.status = _int_value(member_of(item, "status"), -1);
        record.status_name = text_of(member_of(item, "statusName")).trimmed();
        if (record.status_name.isEmpty())
            record.status_name = label_of(MEMBER_CARD_RECORD_STATUS_LABELS, record.status);
        if (record.status_name.isEmpty())
            record.status_name = QStringLiteral("未知");
        records.push_back(std::move(record));
    }
    std::stable_sort(records.begin(), records.end(), [](const MemberCardRecord& a, const MemberCardRecord& b) {
        if (a.start_time != b.start_time)
            return a.start_time > b.start_time;
        // Equal start texts put the larger numeric id first; non-numeric ids count as 0.
        return sort_id(a.id, 0) > sort_id(b.id, 0);
    });
    return records;
}

// The result points into `orders` and stays valid only while that vector is unchanged.
const RechargeOrder* find_recharge_order(const std::vector<RechargeOrder>& orders, const Json& id,
                                         const QString& out_trade_no)
{
    // When no order has the out-trade number, the id is still tried.
    if (!out_trade_no.isEmpty()) {
        for (const RechargeOrder& order : orders) {
            if (order.out_trade_no == out_trade_no)
                return &order;
        }
    }
    if (json_is_blank(id))
        return nullptr;
    // Ids are compared through json_to_text, so an id sent as a number and one sent as text match
    // when their texts agree; null order ids never match.
    const QString wanted = json_to_text(id);
    for (const RechargeOrder& order : orders) {
        if (!order.id.is_null() && json_to_text(order.id) == wanted)
            return &order;
    }
    return nullptr;
}

bool is_recoverable_pending_order(const RechargeOrder& order, const QDateTime& now)
{
    if (order.status != ORDER_PENDING || order.code_url.isEmpty())
        return false;
    const QString expiry = order.expire_time.trimmed();
    if (expiry.isEmpty())
        return true;
    const std::optional<QDateTime> expires = parse_iso_datetime(expiry);
    if (!expires)
        return true; // an unknown layout is no proof that the order expired
    // An expiry exactly at `now` counts as expired.
    return *expires > now;
}

QString recharge_resource_path(const QString& name)
{
    return resource_path(name);
}

} // namespace vd::recharge
