// The member's point balance as the service reports it: which fields hold
// permanent and member-card points, how they add up, and how the top bar
// writes them. The service has renamed these fields over time, so each value
// is the first usable one of a list of keys.
#pragma once

#include "common/json.h"

#include <QString>

#include <initializer_list>
#include <optional>

namespace vd {

struct UserPoints {
    std::optional<double> total;
    std::optional<double> permanent;
    std::optional<double> card;
};

// The first value among `keys` that is present, not null, not empty text,
// and is a finite number or text holding one. Unusable values are skipped.
std::optional<double> numeric_field(const Json& map, std::initializer_list<const char*> keys);

// Permanent points from the member object; card points from the card object
// unless the card request failed or the object says `hasCard` is false; the
// total of those that are known.
UserPoints resolve_user_points(const Json& user, const Json& card, bool card_failed = false);

// "--" for no value; whole numbers without decimals ("12" also for 12.0);
// others with two decimals, trailing zeros and point stripped ("3.46").
QString format_user_points(std::optional<double> value);
QString format_user_points(const Json& value);

// The login answer's `userId` as text: empty when it has none, or when it is
// a number beyond 64 signed bits; other texts as the service wrote them.
QString login_user_id(const Json& result);

// "{name} #{id}", the name alone, "已登录 #{id}", or empty when the member
// object has neither name nor id.
QString user_account_display(const Json& user);

// The top bar's texts after one points refresh.
struct PointsDisplay {
    QString total_text;     // "总积分 {total}"
    QString breakdown_text; // "永久积分 {permanent}  ·  会员卡限时积分 {limited}"
    QString tooltip;
};

// `card` is the card object of this refresh; `card_error` is set when the
// card request failed (and `card` is then ignored).
PointsDisplay points_display(const UserPoints& points, const Json& card, const std::optional<QString>& card_error);

// The texts shown before any refresh and after logout.
PointsDisplay empty_points_display();

} // namespace vd
