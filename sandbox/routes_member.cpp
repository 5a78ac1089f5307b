// Logins, SMS codes and the member's account.
#include "sandbox/route_helpers.h"
#include "sandbox/routes.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"

namespace vd::sandbox {
namespace {

// Envelope code for a failed password login; an unknown login and a wrong password both get this
// same code.
constexpr int LOGIN_FAILED = 1004003000;
// Used as an envelope code, not an HTTP status.
constexpr int BAD_REQUEST = 400;

// Names card types 1, 3 and 2; any other value, including 0 for no card, gives an empty string,
// which card_info never sends because it checks the type first.
const char* card_type_name(int type)
{
    switch (type) {
    case 1:
        return "月套餐积分";
    case 3:
        return "季套餐积分";
    case 2:
        return "年套餐积分";
    default:
        return "";
    }
}

// The login is read from the "mobile" field and looked up with find_account_by_login, and the
// password must match the stored one exactly. On success the reply data is whatever issue_tokens
// returns for the account id.
ApiReply password_login(SandboxState& state, const ApiRequest& request)
{
    const std::string login = text_member(request.body, "mobile");
    const std::string password = text_member(request.body, "password");
    const Account* account = state.find_account_by_login(login);
    if (!account || account->password != password)
        return ApiReply::error(LOGIN_FAILED, "Login failed, incorrect username or password");
    return ApiReply::ok(state.issue_tokens(account->id));
}

// The mobile must be non-empty and "scene" must be exactly 1. An unregistered number gets its own
// error code, and a registered one gets a fresh code from issue_sms_code.
ApiReply send_sms_code(SandboxState& state, const ApiRequest& request)
{
    const std::string mobile = text_member(request.body, "mobile");
    if (mobile.empty() || integer_of(request.body.value("scene", Json())) != 1)
        return ApiReply::error(BAD_REQUEST, "请求参数不正确");
    if (!state.find_account_by_login(mobile))
        return ApiReply::error(1004001000, "手机号未注册");
    const std::string code = state.issue_sms_code(mobile);
    // This route sends nothing itself, so the optional on_sms_code callback is the only way for a
    // caller to read the code it issued.
    if (state.options().on_sms_code)
        state.options().on_sms_code(QString::fromStdString(mobile), QString::fromStdString(code));
    return ApiReply::ok(true);
}

ApiReply sms_login(SandboxState& state, const ApiRequest& request)
{
    const std::string mobile = text_member(request.body, "mobile");
    const std::string code = text_member(request.body, "code");
    const Account* account = state.find_account_by_login(mobile);
    // find_account_by_login may match other logins, so the account's own mobile must also equal
    // the one given. Through short-circuiting, take_sms_code is called only after both account
    // checks pass, and every failure shares one error code.
    if (!account || account->mobile != mobile || !state.take_sms_code(mobile, code))
        return ApiReply::error(1002014000, "验证码不正确或已过期");
    return ApiReply::ok(state.issue_tokens(account->id));
}

ApiReply user_info(SandboxState& state, const ApiRequest& request)
{
    const Account* account = state.account(request.user_id);
    if (!account)
        return ApiReply::status(401);
    // The avatar is always empty and experience always 0, because neither is kept on the account.
    Json user = Json::object();
    user["id"] = account->id;
    user["nickname"] = account->nickname;
    user["avatar"] = "";
    user["mobile"] = account->mobile;
    user["point"] = account->points;
    user["experience"] = 0;
    return ApiReply::ok(user);
}

ApiReply card_info(SandboxState& state, const ApiRequest& request)
{
    // Orders are settled before the account is read, so the card fields reflect everything settled
    // up to this request.
    state.settle_orders();
    const Account* account = state.account(request.user_id);
    if (!account)
        return ApiReply::status(401);
    Json card = Json::object();
    card["hasCard"] = account->card_type != 0;
    if (account->card_type != 0) {
        card["cardType"] = account->card_type;
        card["cardTypeName"] = card_type_name(account->card_type);
        card["remainingPoints"] = account->card_remaining;
        card["totalPoints"] = account->card_total;
        card["expireTime"] = format_time(account->card_expire);
    } else {
        card["cardType"] = 0;
        card["remainingPoints"] = 0;
    }
    return ApiReply::ok(card);
}

// Names period statuses 1 to 3; any other status gives an empty string.
const char* period_status_name(int status)
{
    switch (status) {
    case 1:
        return "使用中";
    case 2:
        return "已过期";
    case 3:
        return "已结算";
    default:
        return "";
    }
}

// Every release of every card the member held, in the order they began;
// the release in use reads its points from the card.
ApiReply card_records(SandboxState& state, const ApiRequest& request)
{
    state.settle_orders();
    const Account* account = state.account(request.user_id);
    // With harder_answers set, ids become strings, times become epoch milliseconds, and the two
    // name fields are left out.
    const bool harder = state.options().harder_answers;
    Json records = Json::array();
    // An unknown user gets an empty list with an ok reply, not the 401 the other member routes
    // give.
    if (!account)
        return ApiReply::ok(records);
    for (const CardPeriod& period : account->card_periods) {
        // For the period in use the live card decides the numbers. For example, card_total 300 and
        // card_remaining 120 give total 300, used 180 and remaining 120. Other periods use their
        // stored totals.
        const bool in_use = period.status == 1;
        const double total = in_use ? account->card_total : period.total_points;
        const double used = in_use ? account->card_total - account->card_remaining : period.used_points;
        Json record = Json::object();
        record["id"] = harder ? Json(std::to_string(period.id)) : Json(period.id);
        record["cardType"] = period.card_type;
        if (!harder)
            record["cardTypeName"] = card_type_name(period.card_type);
        record["periodIndex"] = period.period_index;
        record["totalPoints"] = total;
        record["usedPoints"] = used;
        record["remainingPoints"] = total - used;
        record["startTime"] = harder ? Json(period.start.toMSecsSinceEpoch()) : Json(format_time(period.start));
        record["expireTime"] = harder ? Json(period.expire.toMSecsSinceEpoch()) : Json(format_time(period.expire));
        record["status"] = period.status;
        if (!harder)
            record["statusName"] = period_status_name(period.status);
        records.push_back(record);
    }
    return ApiReply::ok(records);
}

} // namespace

// The third argument says whether the route needs a bearer token, which the three login routes do
// not.
void register_member_routes(RouteTable& table)
{
    table.add("POST", "/member/auth/login", false, &password_login);
    table.add("POST", "/member/auth/send-sms-code", false, &send_sms_code);
    table.add("POST", "/member/auth/sms-login", false, &sms_login);
    table.add("GET", "/member/user/get", true, &user_info);
    table.add("GET", "/member/card/info", true, &card_info);
    table.add("GET", "/member/card/record/list", true, &card_records);
}

} // namespace vd::sandbox
