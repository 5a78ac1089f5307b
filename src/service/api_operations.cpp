// The operations of the member API: method, path, encryption, whether the
// bearer token is needed, the fields and the time-out of each.
#include "service/api_client.h"
#include "service/response_protocol.h"

namespace vd {
namespace {

// Joins the parts with no separator of its own. For example, ("/member/generation-record/status/",
// 42) gives "/member/generation-record/status/42", and the suffix "/assets" would follow the
// number.
QString id_path(const char* prefix, qint64 id, const char* suffix = "")
{
    return QString::fromLatin1(prefix) + QString::number(id) + QString::fromLatin1(suffix);
}

// An empty vector gives an empty array, which is still sent as the body.
Json id_list(const std::vector<qint64>& ids)
{
    Json list = Json::array();
    for (const qint64 id : ids)
        list.push_back(id);
    return list;
}

// An empty value leaves the parameter out entirely instead of sending "name=".
void add_when_given(QueryParams& query, const char* name, const QString& value)
{
    if (!value.isEmpty())
        query.emplace_back(QString::fromLatin1(name), value);
}

// Names for the encrypted and auth arguments of request, so each call below reads without bare
// true/false.
constexpr bool ENCRYPTED = true;
constexpr bool PLAIN = false;
constexpr bool AUTH = true;
constexpr bool NO_AUTH = false;

} // namespace

// Goes through login_request, so on success the returned tokens replace the current ones and are
// saved.
Json VerdaluneApiClient::password_login(const QString& mobile, const QString& password)
{
    Json payload = Json::object();
    payload["mobile"] = to_utf8(mobile);
    payload["password"] = to_utf8(password);
    return login_request(QStringLiteral("/member/auth/login"), payload);
}

Json VerdaluneApiClient::send_sms_code(const QString& mobile)
{
    Json payload = Json::object();
    payload["mobile"] = to_utf8(mobile);
    // The scene value is fixed at 1 for this code request.
    payload["scene"] = 1;
    return request("POST", QStringLiteral("/member/auth/send-sms-code"), payload, ENCRYPTED, NO_AUTH);
}

// Like password_login, the answer must carry an access token or ApiError is thrown. The terminal
// field is fixed at 40.
Json VerdaluneApiClient::sms_login(const QString& mobile, const QString& code)
{
    Json payload = Json::object();
    payload["mobile"] = to_utf8(mobile);
    payload["code"] = to_utf8(code);
    payload["terminal"] = 40;
    return login_request(QStringLiteral("/member/auth/sms-login"), payload);
}

Json VerdaluneApiClient::get_manifest(const QString& deleted_scope, bool include_generation, bool include_app,
                                      const QString& start_time, const QString& end_time)
{
    Json payload = Json::object();
    // deletedScope is always sent, even when empty, while the two times are omitted when empty.
    payload["deletedScope"] = to_utf8(deleted_scope);
    payload["includeGeneration"] = include_generation;
    payload["includeApp"] = include_app;
    if (!start_time.isEmpty())
        payload["startTime"] = to_utf8(start_time);
    if (!end_time.isEmpty())
        payload["endTime"] = to_utf8(end_time);
    return request("POST", QString::fromLatin1(MANIFEST_PATH), payload, ENCRYPTED, AUTH);
}

Json VerdaluneApiClient::batch_generate(const Json& tasks)
{
    Json payload = Json::object();
    // A non-array argument becomes an empty array, so the service always receives a tasks array.
    payload["tasks"] = tasks.is_array() ? tasks : Json::array();
    return request("POST", QStringLiteral("/member/generation-record/batch-generate"), payload, ENCRYPTED, AUTH);
}

Json VerdaluneApiClient::get_batch_task_status_lite(const std::vector<qint64>& record_ids)
{
    // The body is a bare JSON array of ids, not an object. For example, {1,2} is sent as [1,2].
    return request("POST", QStringLiteral("/member/generation-record/batch-status-lite"), id_list(record_ids),
                   ENCRYPTED, AUTH);
}

Json VerdaluneApiClient::get_batch_task_status(const std::vector<qint64>& record_ids)
{
    return request("POST", QStringLiteral("/member/generation-record/batch-status"), id_list(record_ids), ENCRYPTED,
                   AUTH);
}

Json VerdaluneApiClient::get_task_status(qint64 record_id)
{
    // A plain GET with the id in the path and no body.
    return request("GET", id_path("/member/generation-record/status/", record_id), std::nullopt, PLAIN, AUTH);
}

Json VerdaluneApiClient::get_generation_record_page(const QueryParams& query)
{
    return request("GET", QStringLiteral("/member/generation-record/page"), std::nullopt, PLAIN, AUTH, query);
}

Json VerdaluneApiClient::get_generation_record_cursor_page(const QueryParams& query)
{
    return request("GET", QStringLiteral("/member/generation-record/cursor-page"), std::nullopt, PLAIN, AUTH, query);
}

Json VerdaluneApiClient::clear_completed_records(const std::optional<Json>& data)
{
    // DELETE carries a body here; no data sends an empty object, encrypted like any payload.
    return request("DELETE", QStringLiteral("/member/generation-record/clear-completed"), data.value_or(Json::object()),
                   ENCRYPTED, AUTH);
}

Json VerdaluneApiClient::get_model_success_rate_summary()
{
    return request("GET", QStringLiteral("/member/aigc/statistics/success-rate"), std::nullopt, PLAIN, AUTH);
}

Json VerdaluneApiClient::get_jimeng_asset_groups(const QString& group_kind)
{
    QueryParams query;
    add_when_given(query, "groupKind", group_kind);
    // Without a group kind the query is empty and the URL has no '?'.
    return request("GET", QStringLiteral("/member/aigc/jimeng/library/groups"), std::nullopt, PLAIN, AUTH, query);
}

Json VerdaluneApiClient::create_jimeng_asset_group(const Json& data)
{
    return request("POST", QStringLiteral("/member/aigc/jimeng/library/groups"), data, PLAIN, AUTH);
}

Json VerdaluneApiClient::complete_jimeng_real_person_validation(const Json& data)
{
    return request("POST", QStringLiteral("/member/aigc/jimeng/library/groups/real-person/complete"), data, PLAIN,
                   AUTH);
}

Json VerdaluneApiClient::get_jimeng_assets(qint64 group_record_id, const QString& asset_type)
{
    QueryParams query;
    add_when_given(query, "assetType", asset_type);
    return request("GET", id_path("/member/aigc/jimeng/library/groups/", group_record_id, "/assets"), std::nullopt,
                   PLAIN, AUTH, query);
}

Json VerdaluneApiClient::upload_jimeng_asset(qint64 group_record_id, const QString& file_path,
                                             const QString& asset_type, const QString& name)
{
    QueryParams fields;
    fields.emplace_back(QStringLiteral("groupRecordId"), QString::number(group_record_id));
    // An empty asset type falls back to "Image", matching the default argument. The name field is
    // sent only when given.
    fields.emplace_back(QStringLiteral("assetType"), asset_type.isEmpty() ? QStringLiteral("Image") : asset_type);
    add_when_given(fields, "name", name);
    // multipart_request unwraps the envelope's data, unlike upload_file, which reads the raw body.
    return multipart_request(QStringLiteral("/member/aigc/jimeng/library/assets/upload"), file_path, fields,
                             UPLOAD_TIMEOUT_SECONDS);
}

Json VerdaluneApiClient::refresh_jimeng_asset(qint64 asset_record_id)
{
    // The empty object makes this POST send a JSON body "{}" with a Content-Type header rather
    // than no body at all.
    return request("POST", id_path("/member/aigc/jimeng/library/assets/", asset_record_id, "/refresh"), Json::object(),
                   PLAIN, AUTH);
}

Json VerdaluneApiClient::get_dict_data_by_type(const QString& dict_type)
{
    // The type parameter is always sent, even when empty.
    return request("GET", QStringLiteral("/system/dict-data/type"), std::nullopt, PLAIN, AUTH,
                   {{QStringLiteral("type"), dict_type}});
}

Json VerdaluneApiClient::get_user_info()
{
    return request("GET", QStringLiteral("/member/user/get"), std::nullopt, PLAIN, AUTH);
}

Json VerdaluneApiClient::get_member_card_info()
{
    return request("GET", QStringLiteral("/member/card/info"), std::nullopt, PLAIN, AUTH);
}

Json VerdaluneApiClient::get_member_card_records()
{
    return request("GET", QStringLiteral("/member/card/record/list"), std::nullopt, PLAIN, AUTH);
}

Json VerdaluneApiClient::buy_member_card(int card_type)
{
    Json payload = Json::object();
    payload["cardType"] = card_type;
    return request("POST", QStringLiteral("/member/card/buy"), payload, ENCRYPTED, AUTH);
}

Json VerdaluneApiClient::get_member_card_upgrade_quote(int target_card_type)
{
    // The quote and the upgrade take the same target type: the quote as a query parameter on a
    // plain GET, the upgrade in an encrypted POST body.
    return request("GET", QStringLiteral("/member/card/upgrade/calc"), std::nullopt, PLAIN, AUTH,
                   {{QStringLiteral("targetCardType"), QString::number(target_card_type)}});
}

Json VerdaluneApiClient::upgrade_member_card(int target_card_type)
{
    Json payload = Json::object();
    payload["targetCardType"] = target_card_type;
    return request("POST", QStringLiteral("/member/card/upgrade"), payload, ENCRYPTED, AUTH);
}

Json VerdaluneApiClient::get_recharge_packages()
{
    // The shared root and the suffix join to "/member/recharge/package/list".
    return request("GET", QString::fromLatin1(SHARED_RECHARGE_API_ROOT) + QStringLiteral("/package/list"), std::nullopt,
                   PLAIN, AUTH);
}

Json VerdaluneApiClient::create_recharge_order(const Json& package_id)
{
    Json payload = Json::object();
    // The id is passed on as the Json it came in as, so a number stays a number and a string stays
    // a string. This order request is sent plain, not encrypted.
    payload["packageId"] = package_id;
    return request("POST", QString::fromLatin1(SHARED_RECHARGE_API_ROOT) + QStringLiteral("/order/create/wxpay"),
                   payload, PLAIN, AUTH);
}

Json VerdaluneApiClient::get_recharge_orders()
{
    return request("GET", QString::fromLatin1(SHARED_RECHARGE_API_ROOT) + QStringLiteral("/order/list"), std::nullopt,
                   PLAIN, AUTH);
}

Json VerdaluneApiClient::polish_prompt(const Json& data)
{
    // An empty query and a 150-second time-out replace the 60-second default.
    return request("POST", QStringLiteral("/member/aigc/prompt/polish"), data, ENCRYPTED, AUTH, {},
                   POLISH_TIMEOUT_SECONDS);
}

} // namespace vd
