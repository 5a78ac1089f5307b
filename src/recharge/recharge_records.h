// What the points purchase reads from the service, as plain records: the
// points packages, the payment orders and the member card periods, and the
// texts the page writes for points, money and times.
//
// The service is lenient about types: ids and amounts arrive as numbers or
// as text, times as epoch seconds, epoch milliseconds, lists or ISO text.
// Every reader here accepts any JSON and never throws; a number that does
// not fit 64 bits counts as unreadable.
#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vd::recharge {

struct RechargePackage {
    Json id; // as the service sent it
    QString name;
    qint64 amount = 0; // fen
    qint64 points = 0;
    qint64 bonus_rate = 0; // percent
    qint64 bonus_points = 0;
    qint64 total_points = 0;
    qint64 sort = 0;
    QString remark;
};

struct RechargeOrder {
    Json id;
    QString out_trade_no;
    QString code_url; // the WeChat payment link shown as a QR code
    qint64 amount = 0; // fen
    qint64 total_points = 0;
    qint64 status = -1; // -1: unreadable
    QString created_at;
    QString paid_at;
    QString expire_time; // the service's own text
};

struct MemberCardRecord {
    Json id;
    qint64 card_type = 0;
    QString card_type_name;
    qint64 period_index = 0;
    qint64 total_points = 0;
    qint64 used_points = 0;
    qint64 remaining_points = 0;
    QString start_time;
    QString expire_time;
    qint64 status = -1;
    QString status_name;
};

// The value as a whole number, truncated toward zero (text "12.9" gives
// 12, booleans 1 and 0); `fallback` when absent or unreadable.
qint64 _int_value(const Json& value, qint64 fallback = 0);

// "12,240", "1,234.5", "0"; "--" for an absent or unreadable value.
QString format_points(const Json& value);
QString format_points(qint64 value);
// "¥68.00": yuan with exactly two decimals.
QString format_money(const Json& fen);
QString format_money(qint64 fen);
// "¥68", "¥123.50": two decimals only when the price has a fraction.
QString format_card_price(const Json& fen);
QString format_card_price(qint64 fen);
// Epoch seconds or milliseconds (beyond 10^11), [y, m, d, h, min, s] lists
// and digit texts in local time as "yyyy-MM-dd HH:mm:ss"; other texts with
// "T" as a blank and the fraction cut, at most 19 characters; "" for none.
QString format_recharge_datetime(const Json& value);

// The rate a package card shows: its own bonus rate, or when that is 0 or
// less the share of bonus points in the points (halves to even).
qint64 package_bonus_rate(const RechargePackage& package);

// The member `key` of an object; null for a missing member or a non-object.
const Json& member_of(const Json& object, const char* key);

// The list inside an answer: a map's "list", else its "data"; any other
// non-list gives an empty list.
Json answer_list(const Json& payload);

// Active packages (status absent or 1) with an id, by (sort, numeric id).
std::vector<RechargePackage> normalise_recharge_packages(const Json& payload);
RechargeOrder normalise_recharge_order(const Json& item);
// Newest first by creation text; orders without one come last.
std::vector<RechargeOrder> normalise_recharge_orders(const Json& payload);
// Newest period first by (start text, numeric id).
std::vector<MemberCardRecord> normalise_member_card_records(const Json& payload);

// By out-trade number when one is given and matches, else by id (compared
// as text); null when neither matches.
const RechargeOrder* find_recharge_order(const std::vector<RechargeOrder>& orders, const Json& id,
                                         const QString& out_trade_no);

// Pending, with a payment link, and not expired at `now`: an expiry without
// a zone is local time, "Z" is UTC; an expiry that does not read as an ISO
// date-time (an epoch number, another layout) does not stop a resumption.
bool is_recoverable_pending_order(const RechargeOrder& order, const QDateTime& now = QDateTime::currentDateTime());

// A shipped asset ("assets/weixin.png") as an absolute path.
QString recharge_resource_path(const QString& name);

} // namespace vd::recharge
