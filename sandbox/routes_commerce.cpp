// Points packages, payment orders and member cards. Orders are paid by the
// auto-pay option of the options or by tests through SandboxState::pay_order.
//
// The demo's hooks, without a token, under "/sandbox/recharge/" (the program
// never calls them): POST ".../order/pay", ".../order/fail" and
// ".../order/close" with {"outTradeNo": ...} (none: the newest pending order),
// and POST ".../packages" with {"preset": "harder"} or "default".
#include "sandbox/route_helpers.h"
#include "sandbox/routes.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"

namespace vd::sandbox {
namespace {

// One purchasable member card: its type code, its price and the points it grants, split into the
// whole grant and the share released first.
struct CardOffer {
    int type;
    qint64 amount;       // fen
    double total_points; // all periods
    double first_period; // first release
};

// Listed cheapest first, which is not type order, since type 3 sits between 1 and 2. Type 1 gives
// all 12240 points at once. Type 3 releases 13600 of 40800 first, a third. Type 2 releases 34815
// of 417780, a twelfth.
constexpr CardOffer CARD_OFFERS[] = {{1, 6800, 12240, 12240}, {3, 20400, 40800, 13600}, {2, 189900, 417780, 34815}};

// Seed row for the default recharge list; bonus_rate is a percentage of points, applied in
// default_package_items.
struct Package {
    qint64 id;
    const char* name;
    qint64 amount;
    double points;
    int bonus_rate;
    int sort;
};

// Amounts are in fen like CARD_OFFERS, and each package's base points equal its amount.
constexpr Package PACKAGES[] = {{11, "体验套餐", 990, 990, 0, 1},
                                {12, "标准套餐", 4900, 4900, 10, 2},
                                {13, "进阶套餐", 19900, 19900, 20, 3},
                                {14, "专业套餐", 49900, 49900, 30, 4}};

// Linear search of CARD_OFFERS. Any unknown type, 0 included, gives nullptr. Callers turn that
// into an error, or in upgrade_quote into a current price of 0.
const CardOffer* find_offer(int type)
{
    for (const CardOffer& offer : CARD_OFFERS) {
        if (offer.type == type)
            return &offer;
    }
    return nullptr;
}

// Upgrades only go up the price order 1, 3, 2, so 1 to 3, 1 to 2 and 3 to 2 pass. The same type, a
// downgrade and having no card (0) all fail.
bool can_upgrade(int from, int to)
{
    return (from == 1 && (to == 3 || to == 2)) || (from == 3 && to == 2);
}

// Serialises an order in one of two shapes the client must both read, chosen by the harder_answers
// option.
Json order_json(const SandboxState& state, const Order& order)
{
    const bool harder = state.options().harder_answers;
    // Unset times, such as the payTime of an unpaid order, become JSON null. Set ones become epoch
    // milliseconds under harder answers and formatted text otherwise.
    const auto time = [harder](const QDateTime& at) -> Json {
        if (!at.isValid())
            return Json();
        return harder ? Json(at.toMSecsSinceEpoch()) : Json(format_time(at));
    };
    Json json = Json::object();
    // Harder answers give only orderId, as text. The plain shape gives the id twice, as numbers
    // under id and orderId.
    if (harder) {
        json["orderId"] = std::to_string(order.id);
    } else {
        json["id"] = order.id;
        json["orderId"] = order.id;
    }
    json["outTradeNo"] = order.out_trade_no;
    // The payment link is only offered while the order is pending; paid, failed or closed orders
    // carry an empty codeUrl.
    json["codeUrl"] = order.status == ORDER_PENDING ? "weixin://wxpay/bizpayurl?pr=" + order.out_trade_no : "";
    json["amount"] = order.amount;
    // totalAmount repeats amount in the plain shape only.
    if (!harder)
        json["totalAmount"] = order.amount;
    json["totalPoints"] = order.total_points;
    json["status"] = order.status;
    json["createTime"] = time(order.created);
    json["payTime"] = time(order.paid);
    json["expireTime"] = time(order.expires);
    // Recharge orders name their package, as text under harder answers. Every other kind, card
    // purchases and upgrades, names the card type instead.
    if (order.kind == "recharge")
        json["packageId"] = harder ? Json(std::to_string(order.package_id)) : Json(order.package_id);
    else
        json["cardType"] = order.card_type;
    return json;
}

// Lists the current packages, whichever list the sandbox hook last set.
ApiReply packages(SandboxState& state, const ApiRequest&)
{
    // A local copy, so turning ids into text below leaves the stored list with numeric ids.
    Json items = state.package_items();
    if (state.options().harder_answers) {
        for (Json& item : items) {
            // Only integer ids are converted; items set through the hook with other id types pass
            // through unchanged.
            if (item.is_object() && item.contains("id") && item["id"].is_number_integer())
                item["id"] = std::to_string(item["id"].get<qint64>());
        }
    }
    return ApiReply::ok(items);
}

// The package a create request names, from the current list (active only).
std::optional<Json> find_package(const SandboxState& state, qint64 package_id)
{
    // An item without a status counts as active because of the default 1, so only an explicit
    // other status hides it. For example, harder item 26 with status 0 cannot be ordered.
    for (const Json& item : state.package_items()) {
        if (integer_of(item.value("id", Json())) == package_id && integer_of(item.value("status", Json(1))) == 1)
            return item;
    }
    return std::nullopt;
}

// Creates a pending recharge order priced from the package the client names. A missing or inactive
// package gives an error and no order.
ApiReply create_order(SandboxState& state, const ApiRequest& request)
{
    const qint64 package_id = integer_of(request.body.value("packageId", Json()));
    const std::optional<Json> package = find_package(state, package_id);
    if (!package)
        return ApiReply::error(1006001000, "充值套餐不存在");
    const qint64 points = integer_of(package->value("points", Json()));
    const qint64 bonus = integer_of(package->value("bonusPoints", Json()));
    Order order;
    order.user_id = request.user_id;
    order.kind = "recharge";
    order.package_id = package_id;
    order.amount = integer_of(package->value("amount", Json()));
    // Prefers the item's totalPoints. points + bonus is passed as integer_of's fallback for items
    // lacking that member, such as the harder list's; for item 23 that is 1990 + 199 = 2189.
    order.total_points = static_cast<double>(integer_of(package->value("totalPoints", Json()), points + bonus));
    return ApiReply::ok(order_json(state, state.add_order(order)));
}

// Orders are settled before they are read, so the listed statuses are those left after
// settle_orders.
ApiReply orders(SandboxState& state, const ApiRequest& request)
{
    state.settle_orders();
    Json list = Json::array();
    for (const Order* order : state.orders_of(request.user_id))
        list.push_back(order_json(state, *order));
    return ApiReply::ok(list);
}

// Buying a card makes a pending order whose points are only the card's first release; for example,
// type 3 grants 13600 now of 40800.
ApiReply buy_card(SandboxState& state, const ApiRequest& request)
{
    const CardOffer* offer = find_offer(static_cast<int>(integer_of(request.body.value("cardType", Json()))));
    if (!offer)
        return ApiReply::error(1006002000, "会员卡类型不存在");
    // A missing account does not block the purchase; only an account already holding a card type
    // other than 0 does.
    const Account* account = state.account(request.user_id);
    if (account && account->card_type != 0)
        return ApiReply::error(1006002001, "已有生效中的会员卡");
    Order order;
    order.user_id = request.user_id;
    order.kind = "card";
    order.card_type = offer->type;
    order.amount = offer->amount;
    order.total_points = offer->first_period;
    return ApiReply::ok(order_json(state, state.add_order(order)));
}

// Prices an upgrade by crediting the current card's price times its unused share of points against
// the target price. For example, type 1 (6800) with 6120 of 12240 left gives share 0.5 and a
// remaining value of 3400. Moving to type 3 (20400) then costs 17000.
Json upgrade_quote(const Account& account, const CardOffer& target)
{
    const CardOffer* current = find_offer(account.card_type);
    const qint64 current_price = current ? current->amount : 0;
    // A zero card_total yields share 0 and so no credit, rather than dividing by zero.
    const double share = account.card_total > 0 ? account.card_remaining / account.card_total : 0;
    // Truncated toward zero, so fractional fen are dropped from the credit.
    const auto remaining_value = static_cast<qint64>(static_cast<double>(current_price) * share);
    Json quote = Json::object();
    quote["targetCardType"] = target.type;
    quote["currentRemainingPoints"] = account.card_remaining;
    quote["totalCardPoints"] = account.card_total;
    // Any current type other than 1 gets the second name; can_upgrade leaves only 1 and 3 as
    // sources.
    quote["currentCardTypeName"] = account.card_type == 1 ? "月套餐积分" : "季套餐积分";
    quote["remainingValue"] = remaining_value;
    quote["targetCardPrice"] = target.amount;
    // Never below 1 fen, even when the credit meets or passes the target price.
    quote["upgradePrice"] = std::max<qint64>(1, target.amount - remaining_value);
    quote["targetFirstPeriodPoints"] = target.first_period;
    quote["targetTotalPoints"] = target.total_points;
    return quote;
}

// A read-only quote. The target comes from the query string here but from the body in upgrade.
ApiReply upgrade_calc(SandboxState& state, const ApiRequest& request)
{
    const Account* account = state.account(request.user_id);
    const CardOffer* target = find_offer(static_cast<int>(integer_text(request.query_value("targetCardType"))));
    if (!account || !target || !can_upgrade(account->card_type, target->type))
        return ApiReply::error(1006002002, "当前会员卡不能升级到该类型");
    return ApiReply::ok(upgrade_quote(*account, *target));
}

// Creates a pending upgrade order at the quoted price; nothing on the account changes here.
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
    // Reuses the quote, so the ordered price matches what upgrade_calc shows for the same account
    // state.
    order.amount = quote["upgradePrice"].get<qint64>();
    order.total_points = target->first_period;
    return ApiReply::ok(order_json(state, state.add_order(order)));
}

// The demo's hooks: one order (named or the newest pending one) is paid,
// fails or closes.
ApiReply order_hook(SandboxState& state, const ApiRequest& request, const std::string& action)
{
    // An absent or empty outTradeNo selects the newest pending order instead.
    const std::string trade_no = text_member(request.body, "outTradeNo");
    Order* order = trade_no.empty() ? state.latest_pending_order() : state.order_by_trade_no(trade_no);
    // A found order that is no longer pending is refused like a missing one, so each order can be
    // settled once through these hooks.
    if (!order || order->status != ORDER_PENDING)
        return ApiReply::error(404, "没有待支付的订单");
    // Any action other than pay or fail closes the order. The reply shows the order after the
    // change.
    if (action == "pay")
        state.pay_order(*order);
    else if (action == "fail")
        state.fail_order(*order);
    else
        state.close_order(*order);
    return ApiReply::ok(order_json(state, *order));
}

// Loads harder_package_items for preset "harder". Otherwise a body "items" member is stored as
// given, and failing that the default list is restored, which is what "default" gives when no
// items are sent. The resulting list is echoed.
ApiReply packages_hook(SandboxState& state, const ApiRequest& request)
{
    const std::string preset = text_member(request.body, "preset");
    if (preset == "harder")
        state.set_package_items(harder_package_items());
    else if (request.body.is_object() && request.body.contains("items"))
        state.set_package_items(request.body["items"]);
    else
        state.reset_package_items();
    return ApiReply::ok(state.package_items());
}

} // namespace

namespace {

// Builds one package object in the shape both lists share. Status 1 means active, which
// find_package requires.
Json package_item(qint64 id, const char* name, qint64 amount, double points, int bonus_rate, double bonus_points,
                  int sort, int status, const char* remark)
{
    Json item = Json::object();
    item["id"] = id;
    item["name"] = name;
    item["amount"] = amount;
    item["points"] = points;
    item["bonusRate"] = bonus_rate;
    item["bonusPoints"] = bonus_points;
    item["sort"] = sort;
    item["status"] = status;
    item["remark"] = remark;
    return item;
}

} // namespace

// For example, package 12 gets a bonus of 4900 × 10 / 100 = 490 and totalPoints 5390. Package 11,
// with rate 0, gets no bonus and a total of 990.
Json default_package_items()
{
    Json list = Json::array();
    for (const Package& package : PACKAGES) {
        const double bonus = package.points * package.bonus_rate / 100;
        Json item =
            package_item(package.id, package.name, package.amount, package.points, package.bonus_rate, bonus,
                         package.sort, 1, "");
        item["totalPoints"] = package.points + bonus;
        list.push_back(item);
    }
    return list;
}

// A list that exercises the client's reading: ids unsorted within equal sort values, a disabled
// item, a bonus without a rate, and no totalPoints member.
Json harder_package_items()
{
    struct Item {
        qint64 id;
        const char* name;
        qint64 amount;
        qint64 points;
        int bonus_rate; // 0: derived from the bonus points
        qint64 bonus_points;
        int sort;
        int status;
    };
    // Ids out of order within equal sorts; 27 keeps a rate of 0 with bonus
    // points, so the card derives it; 26 is disabled.
    static constexpr Item ITEMS[] = {
        {23, "周卡", 1990, 1990, 10, 199, 2, 1},  {21, "尝鲜", 100, 100, 0, 0, 1, 1},
        {22, "入门", 990, 990, 0, 0, 1, 1},        {27, "加量", 2990, 2990, 0, 1495, 2, 1},
        {24, "月度", 4990, 4990, 20, 998, 3, 1},  {26, "停售", 9990, 9990, 30, 2997, 3, 0},
        {25, "年度", 59900, 59900, 50, 29950, 3, 1}, {28, "企业", 99900, 99900, 60, 59940, 4, 1},
    };
    Json list = Json::array();
    for (const Item& entry : ITEMS) {
        // Points are widened to double to match the number type of the default list. The remark is
        // set only where bonus_rate is above 0.
        list.push_back(package_item(entry.id, entry.name, entry.amount, static_cast<double>(entry.points),
                                    entry.bonus_rate, static_cast<double>(entry.bonus_points), entry.sort,
                                    entry.status, entry.bonus_rate > 0 ? "限时赠送" : ""));
    }
    return list;
}

// The boolean is false only for the four sandbox hooks and true for every member route.
void register_commerce_routes(RouteTable& table)
{
    // The three order hooks share order_hook and differ only in the action text they pass.
    table.add("POST", "/sandbox/recharge/order/pay", false,
              [](SandboxState& state, const ApiRequest& request) { return order_hook(state, request, "pay"); });
    table.add("POST", "/sandbox/recharge/order/fail", false,
              [](SandboxState& state, const ApiRequest& request) { return order_hook(state, request, "fail"); });
    table.add("POST", "/sandbox/recharge/order/close", false,
              [](SandboxState& state, const ApiRequest& request) { return order_hook(state, request, "close"); });
    table.add("POST", "/sandbox/recharge/packages", false, &packages_hook);
    table.add("GET", "/member/recharge/package/list", true, &packages);
    table.add("POST", "/member/recharge/order/create/wxpay", true, &create_order);
    table.add("GET", "/member/recharge/order/list", true, &orders);
    table.add("POST", "/member/card/buy", true, &buy_card);
    table.add("GET", "/member/card/upgrade/calc", true, &upgrade_calc);
    table.add("POST", "/member/card/upgrade", true, &upgrade);
}

} // namespace vd::sandbox
