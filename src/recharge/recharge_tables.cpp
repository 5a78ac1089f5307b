/*
 * Builds the fixed tables declared in the header, plus small lookups that scan them in order. Each
 * card offer's points come from its price through offer(). The release texts state the same
 * per-period numbers that offer() computes. The upgrade map, the display names and the offers all
 * use card type codes 1, 3 and 2.
 */
#include "recharge/recharge_tables.h"

namespace vd::recharge {

const std::map<int, QString> ORDER_STATUS_LABELS = {
    {ORDER_PENDING, QStringLiteral("待支付")},
    {ORDER_PAID, QStringLiteral("支付成功")},
    {ORDER_FAILED, QStringLiteral("支付失败")},
    {ORDER_CLOSED, QStringLiteral("已关闭")},
};

const std::map<int, QString> MEMBER_CARD_RECORD_STATUS_LABELS = {
    {1, QStringLiteral("使用中")},
    {2, QStringLiteral("已过期")},
    {3, QStringLiteral("已结算")},
};

// The map iterates in key order 1, 2, 3 whatever order the entries are written in.
const std::map<int, QString> MEMBER_CARD_DISPLAY_NAMES = {
    {1, QStringLiteral("月套餐积分")},
    {3, QStringLiteral("季套餐积分")},
    {2, QStringLiteral("年套餐积分")},
};

// The year card (2) has no upgrade targets. The month card can go to quarter or year, and the
// quarter card only to year.
const std::map<int, std::vector<int>> MEMBER_CARD_UPGRADE_TARGETS = {
    {1, {3, 2}},
    {3, {2}},
    {2, {}},
};

namespace {

// Derives every point figure from the price in fen: base points equal the price, the bonus is base
// * rate / 100 with integer truncation, and period points are total / releases by integer
// division. releases must not be zero. Month example: 6800 base, 6800 * 80 / 100 = 5440 bonus,
// 12240 total, one release of 12240.
MemberCardPackage offer(int type, const char16_t* name, const char16_t* tag, const char* theme, qint64 original,
                        qint64 amount, const char16_t* unit, int bonus_rate, int releases, const char16_t* release_text,
                        const char16_t* validity_text, const char16_t* features, const char16_t* action_text)
{
    MemberCardPackage card;
    card.type = type;
    card.name = QString::fromUtf16(name);
    card.tag = QString::fromUtf16(tag);
    card.theme = QLatin1String(theme);
    card.original_amount = original;
    card.amount = amount;
    card.price_unit = QString::fromUtf16(unit);
    // Month: 12200 - 6800 = 5400 fen saved.
    card.saving_amount = original - amount;
    card.base_points = amount; // one point per fen of the price
    card.bonus_rate = bonus_rate;
    card.bonus_points = card.base_points * bonus_rate / 100;
    card.total_points = card.base_points + card.bonus_points;
    // Year: 189900 + 227880 = 417780 total, / 12 = 34815 per month. Quarter: 40800 / 3 = 13600.
    card.period_points = card.total_points / releases;
    card.release_text = QString::fromUtf16(release_text);
    card.validity_text = QString::fromUtf16(validity_text);
    card.features = QString::fromUtf16(features);
    card.action_text = QString::fromUtf16(action_text);
    return card;
}

} // namespace

const std::vector<MemberCardPackage> MEMBER_CARD_PACKAGES = {
    offer(1, u"月套餐积分", u"热门", "month", 12200, 6800, u"/月", 80, 1, u"一次性发放 12,240 积分",
          u"1 个月有效，过期清零", u"✓ 一个月有效期    ✓ 过期未用完清零", u"立即开通月套餐"),
    offer(3, u"季套餐积分 · 分三月发放", u"推荐", "quarter", 40800, 20400, u"/季", 100, 3, u"每月发放 13,600 积分",
          u"当月有效，未用完清零", u"✓ 分 3 个月发放    ✓ 每月积分当月清零", u"立即开通季套餐"),
    offer(2, u"年套餐积分 · 分十二月发放", u"尊享", "year", 417800, 189900, u"/年", 120, 12, u"每月发放 34,815 积分",
          u"当月有效，未用完清零", u"✓ 分 12 个月发放    ✓ 每月积分当月清零", u"立即开通年套餐"),
};

// Linear scan. The pointer refers into the static vector, so it stays valid for the whole program.
// Unknown types, including 0, give nullptr.
const MemberCardPackage* find_member_card_package(qint64 type)
{
    for (const MemberCardPackage& card : MEMBER_CARD_PACKAGES) {
        if (card.type == type)
            return &card;
    }
    return nullptr;
}

const std::vector<int>& upgrade_targets(qint64 card_type)
{
    // Kept static so the reference returned for an unknown type stays valid after the call.
    static const std::vector<int> none;
    for (const auto& [type, targets] : MEMBER_CARD_UPGRADE_TARGETS) {
        if (type == card_type)
            return targets;
    }
    return none;
}

bool is_upgrade_target(qint64 card_type, qint64 target)
{
    for (const int candidate : upgrade_targets(card_type)) {
        if (candidate == target)
            return true;
    }
    return false;
}

// Scans the map rather than using find, comparing each int code with the qint64 status. A status
// with no entry gives an empty QString.
QString label_of(const std::map<int, QString>& labels, qint64 status)
{
    for (const auto& [code, label] : labels) {
        if (code == status)
            return label;
    }
    return {};
}

} // namespace vd::recharge
