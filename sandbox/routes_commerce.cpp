// Points packages, payment orders and member cards. Orders are paid by the
// auto-pay option of the options or by tests through SandboxState::pay_order.
#include "sandbox/route_helpers.h"
#include "sandbox/routes.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"

namespace vd::sandbox {
namespace {

struct CardOffer {
    int type;
    qint64 amount;       // fen
    double total_points; // all periods
    double first_period; // first release
};

constexpr CardOffer CARD_OFFERS[] = {{1, 6800, 12240, 12240}, {3, 20400, 40800, 13600}, {2, 189900, 417780, 34815}};

struct Package {
    qint64 id;
    const char* name;
    qint64 amount;
    double points;
    int bonus_rate;
    int sort;
};

constexpr Package PACKAGES[] = {{11, "体验套餐", 990, 990, 0, 1},
                                {12, "标准套餐", 4900, 4900, 10, 2},
                                {13, "进阶套餐", 19900, 19900, 20, 3},
                                {14, "专业套餐", 49900, 49900, 30, 4}};

const CardOffer* find_offer(int type)
{
    for (const CardOffer& offer : CARD_OFFERS) {
        if (offer.type == type)
            return &offer;
    }
    return nullptr;
}

bool can_upgrade(int from, int to)
{
    return (from == 1 && (to == 3 || to == 2)) || (from == 3 && to == 2);
}

Json order_json(const Order& order)
{
    Json json = Json::object();
    json["id"] = order.id;
    json["orderId"] = order.id;
    json["outTradeNo"] = order.out_trade_no;
    json["codeUrl"] = order.status == 0 ? "weixin://wxpay/bizpayurl?pr=" + order.out_trade_no : "";
    json["amount"] = order.amount;
    json["totalAmount"] = order.amount;
    json["totalPoints"] = order.total_points;
    json["status"] = order.status;
    json["createTime"] = format_time(order.created);
    json["payTime"] = order.paid.isValid() ? Json(format_time(order.paid)) : Json();
    json["expireTime"] = format_time(order.created.addSecs(15 * 60));
    if (order.kind == "recharge")
        json["packageId"] = order.package_id;
    else
        json["cardType"] = order.card_type;
    return json;
}

ApiReply packages(SandboxState&, const ApiRequest&)
{
    Json list = Json::array();
    for (const Package& package : PACKAGES) {
        Json item = Json::object();
        item["id"] = package.id;
        item["name"] = package.name;
        item["amount"] = package.amount;
        item["points"] = package.points;
        item["bonusRate"] = package.bonus_rate;
        item["bonusPoints"] = package.points * package.bonus_rate / 100;
        item["totalPoints"] = package.points + package.points * package.bonus_rate / 100;
        item["sort"] = package.sort;
        item["status"] = 1;
        item["remark"] = "";
        list.push_back(item);
    }
    return ApiReply::ok(list);
}

ApiReply create_order(SandboxState& state, const ApiRequest& request)
{
    const qint64 package_id = integer_of(request.body.value("packageId", Json()));
    for (const Package& package : PACKAGES) {
        if (package.id != package_id)
            continue;
        Order order;
        order.user_id = request.user_id;
        order.kind = "recharge";
        order.package_id = package.id;
        order.amount = package.amount;
        order.total_points = package.points + package.points * package.bonus_rate / 100;
        return ApiReply::ok(order_json(state.add_order(order)));
    }
    return ApiReply::error(1006001000, "充值套餐不存在");
}

ApiReply orders(SandboxState& state, const ApiRequest& request)
{
    state.settle_orders();
    Json list = Json::array();
    for (const Order* order : state.orders_of(request.user_id))
        list.push_back(order_json(*order));
    return ApiReply::ok(list);
}

ApiReply buy_card(SandboxState& state, const ApiRequest& request)
{
    const CardOffer* offer = find_offer(static_cast<int>(integer_of(request.body.value("cardType", Json()))));
    if (!offer)
        return ApiReply::error(1006002000, "会员卡类型不存在");
    const Account* account = state.account(request.user_id);
    if (account && account->card_type != 0)
        return ApiReply::error(1006002001, "已有生效中的会员卡");
    Order order;
    order.user_id = request.user_id;
    order.kind = "card";
    order.card_type = offer->type;
    order.amount = offer->amount;
    order.total_points = offer->first_period;
    return ApiReply::ok(order_json(state.add_order(order)));
}

Json upgrade_quote(const Account& account, const CardOffer& target)
{
    const CardOffer* current = find_offer(account.card_type);
    const qint64 current_price = current ? current->amount : 0;
    const double share = account.card_total > 0 ? account.card_remaining / account.card_total : 0;
    const auto remaining_value = static_cast<qint64>(static_cast<double>(current_price) * share);
    Json quote = Json::object();
    quote["targetCardType"] = target.type;
    quote["currentRemainingPoints"] = account.card_remaining;
    quote["totalCardPoints"] = account.card_total;
    quote["currentCardTypeName"] = account.card_type == 1 ? "月套餐积分" : "季套餐积分";
    quote["remainingValue"] = remaining_value;
    quote["targetCardPrice"] = target.amount;
    quote["upgradePrice"] = std::max<qint64>(1, target.amount - remaining_value);
    quote["targetFirstPeriodPoints"] = target.first_period;
    quote["targetTotalPoints"] = target.total_points;
    return quote;
}

ApiReply upgrade_calc(SandboxState& state, const ApiRequest& request)
{
    const Account* account = state.account(request.user_id);
    const CardOffer* target = find_offer(static_cast<int>(integer_text(request.query_value("targetCardType"))));
    if (!account || !target || !can_upgrade(account->card_type, target->type))
        return ApiReply::error(1006002002, "当前会员卡不能升级到该类型");
    return ApiReply::ok(upgrade_quote(*account, *target));
}

ApiReply upgrade(SandboxState& state, const ApiRequest& request)
{
    const Account* account = state.account(request.user_id);
    const CardOffer* target = find_offer(static_cast<int>(integer_of(request.body.value("targetCardType", Json()))));
    if (!account || !target || !can_upgrade(account->card_type, target->type))
        return ApiReply::error(1006002002, "当前会员卡不能升级到该类型");
    const Json quote = upgrade_quote(*account, *target);
    Order order;
    order.user_id = request.user_id;
    order.kind = "card";
    order.upgrade = true;
    order.card_type = target->type;
    order.amount = quote["upgradePrice"].get<qint64>();
    order.total_points = target->first_period;
    return ApiReply::ok(order_json(state.add_order(order)));
}

} // namespace

void register_commerce_routes(RouteTable& table)
{
    table.add("GET", "/member/recharge/package/list", true, &packages);
    table.add("POST", "/member/recharge/order/create/wxpay", true, &create_order);
    table.add("GET", "/member/recharge/order/list", true, &orders);
    table.add("POST", "/member/card/buy", true, &buy_card);
    table.add("GET", "/member/card/upgrade/calc", true, &upgrade_calc);
    table.add("POST", "/member/card/upgrade", true, &upgrade);
}

} // namespace vd::sandbox
