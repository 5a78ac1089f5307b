// The fixed tables of the points purchase: order and card-period status
// labels, the three member card offers with their upgrade paths, and the
// card display names. Money is in whole fen everywhere.
#pragma once

#include <QString>

#include <map>
#include <vector>

namespace vd::recharge {

inline constexpr char DISPLAY_DATETIME_FORMAT[] = "yyyy-MM-dd HH:mm:ss";
inline constexpr char AUTHOR_WECHAT_ASSET[] = "assets/weixin.png";

// Order status codes of the service.
inline constexpr int ORDER_PENDING = 0;
inline constexpr int ORDER_PAID = 1;
inline constexpr int ORDER_FAILED = 2;
inline constexpr int ORDER_CLOSED = 3;

extern const std::map<int, QString> ORDER_STATUS_LABELS;
extern const std::map<int, QString> MEMBER_CARD_RECORD_STATUS_LABELS;
// Card type -> short name (1 month, 3 quarter, 2 year).
extern const std::map<int, QString> MEMBER_CARD_DISPLAY_NAMES;
// Card type -> the types it may be upgraded to, in the order offered.
extern const std::map<int, std::vector<int>> MEMBER_CARD_UPGRADE_TARGETS;

// One member card offer. The prices are for display and for the upgrade
// dialog's buttons; what is charged is decided by the service.
struct MemberCardPackage {
    int type = 0;
    QString name;
    QString tag;
    QString theme; // style tier: "month", "quarter", "year"
    qint64 original_amount = 0;
    qint64 amount = 0;
    QString price_unit;
    qint64 saving_amount = 0;
    qint64 base_points = 0;
    int bonus_rate = 0; // percent
    qint64 bonus_points = 0;
    qint64 total_points = 0;
    qint64 period_points = 0; // points per release
    QString release_text;
    QString validity_text;
    QString features;
    QString action_text;
};

// Month, quarter, year: display order, which is not type order.
extern const std::vector<MemberCardPackage> MEMBER_CARD_PACKAGES;

const MemberCardPackage* find_member_card_package(qint64 type);
// Empty for a member without a card (0) and for unknown types.
const std::vector<int>& upgrade_targets(qint64 card_type);
bool is_upgrade_target(qint64 card_type, qint64 target);

// The label of a status, or empty when the table has none.
QString label_of(const std::map<int, QString>& labels, qint64 status);

} // namespace vd::recharge
