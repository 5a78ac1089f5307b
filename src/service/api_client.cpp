/*
 * Builds each HTTP request from a method, a path and an optional JSON payload, sends it through
 * one shared HttpSession and turns every failure into a user-facing ApiError. On success it
 * decodes the body with the response key, checks the service envelope and returns its data. The
 * token record is read and written under m_auth_lock, so any thread can read it. Logins store the
 * tokens from the answer and then hand them to the credential store. Uploads take a separate
 * multipart path whose raw body upload_file reads itself.
 */
#include "service/api_client.h"

#include "app/config.h"
#include "app/logging.h"
#include "common/json_coerce.h"
#include "service/credential_store.h"
#include "service/http_session.h"
#include "service/payload_cipher.h"
#include "service/response_protocol.h"

#include <QFileInfo>

#include <stdexcept>

namespace vd {
namespace {

// The path and the base are joined with no separator in between, and the path is not escaped. Each
// query name and value is escaped; the first pair follows '?' and the rest follow '&'. For
// example, the pairs (a,1),(b,2) give base+path+"?a=1&b=2".
std::string build_url(const QString& base_url, const QString& path, const QueryParams& query)
{
    std::string url = to_utf8(base_url) + to_utf8(path);
    char separator = '?';
    for (const auto& [name, value] : query) {
        url += separator;
        url += HttpSession::escape(to_utf8(name));
        url += '=';
        url += HttpSession::escape(to_utf8(value));
        separator = '&';
    }
    return url;
}

// Any non-string value, such as a number or an object, gives an empty text. The caller can then
// treat "absent" and "not a string" alike.
QString nonempty_text(const Json& value)
{
    if (!value.is_string())
        return {};
    return json_string(value);
}

} // namespace

// The key, session and store initialisers read m_options after it has been moved in. That works
// only because m_options is declared before m_request_key, m_response_key and m_session. Each
// optional that is unset falls back to app_config().
VerdaluneApiClient::VerdaluneApiClient(const std::optional<QString>& base_url, const QString& tenant_id,
                                       ClientOptions options)
    : m_base_url(normalize_base_url(base_url.value_or(app_config().api_base_url))),
      m_tenant_id(tenant_id.isEmpty() ? QString::fromLatin1(DEFAULT_TENANT_ID) : tenant_id),
      m_options(std::move(options)), m_request_key(m_options.request_key.value_or(app_config().request_key)),
      m_response_key(m_options.response_key.value_or(app_config().response_key)),
      m_session(std::make_unique<HttpSession>(m_options.tls_ca_file.value_or(app_config().tls_ca_file))),
      m_abort(std::make_shared<std::atomic<bool>>(false))
{
    // The store is filled after construction, so options() reports the store actually in use.
    if (!m_options.credential_store)
        m_options.credential_store = default_credential_store();
}

VerdaluneApiClient::~VerdaluneApiClient() = default;

AuthState VerdaluneApiClient::auth() const
{
    std::lock_guard guard(m_auth_lock);
    return m_auth;
}

void VerdaluneApiClient::set_auth(AuthState auth)
{
    std::lock_guard guard(m_auth_lock);
    m_auth = std::move(auth);
}

// A null flag is ignored and the current flag stays, so m_abort is never null when perform
// receives it.
void VerdaluneApiClient::set_abort_flag(std::shared_ptr<std::atomic<bool>> flag)
{
    if (flag)
        m_abort = std::move(flag);
}

// Blocks until the store answers, through read_saved_tokens_waiting, before the tokens are applied
// under the lock.
void VerdaluneApiClient::load_saved_token()
{
    apply_saved_tokens(read_saved_tokens_waiting(m_options.credential_store));
}

void VerdaluneApiClient::apply_saved_tokens(const SavedTokens& saved)
{
    // A store that failed in any way leaves both tokens empty; the user id stays.
    std::lock_guard guard(m_auth_lock);
    m_auth.access_token = saved.ok ? saved.access_token : QString();
    m_auth.refresh_token = saved.ok ? saved.refresh_token : QString();
}

void VerdaluneApiClient::save_token()
{
    // Written in the background: a keyring waiting for the member's answer
    // to its prompt must not hold up the login. Store errors are not fatal:
    // the member stays logged in for this run.
    const AuthState current = auth();
    // The tokens come from an auth() snapshot, so the lock is not held while the store is called.
    write_tokens(m_options.credential_store, current.access_token, current.refresh_token);
}

// Memory is cleared first, user id included, so later requests fail with "请先登录" even while the
// keyring removal is still waiting.
void VerdaluneApiClient::clear_token()
{
    set_auth(AuthState{});
    remove_saved_tokens_waiting(m_options.credential_store);
}

// The new state is built apart and installed only at the end. A non-object answer, or one without
// an access token, throws and leaves the previous login untouched.
void VerdaluneApiClient::set_auth_from_response(const Json& result)
{
    AuthState next;
    if (result.is_object()) {
        next.access_token = json_text(result.value("accessToken", Json()));
        next.refresh_token = json_text(result.value("refreshToken", Json()));
        // An id beyond 64 signed bits is no id of ours: absent, never wrapped
        // into a negative number.
        const auto user_id = result.find("userId");
        if (user_id != result.end() && (user_id->is_number_integer() || user_id->is_string()))
            next.user_id = json_to_whole(*user_id);
    }
    if (next.access_token.isEmpty())
        throw ApiError(QStringLiteral("登录响应缺少 accessToken"));
    set_auth(std::move(next));
}

namespace {

// The member sees one Chinese sentence ("网络连接失败…"); support needs the
// cause (refused, untrusted certificate, name mismatch). The line holds the
// operation's path and libcurl's words, never a header or a body, so never
// a token or a payload.
void log_transport_failure(const char* method, const QString& path, const HttpResult& result)
{
    // Aborts are the client's own doing and local file errors are reported with the path, so
    // neither is logged.
    if (result.error == TransferError::None || result.error == TransferError::Aborted ||
        result.error == TransferError::LocalFile)
        return;
    log_warning(QStringLiteral("%1 %2: transfer failed: %3")
                    .arg(QLatin1String(method), path, result.detail.isEmpty() ? result.error_text : result.detail));
}

} // namespace

// Throws before any transfer starts, so a request that needs auth never reaches the network
// without a token.
QString VerdaluneApiClient::require_token() const
{
    QString token = auth().access_token;
    if (token.isEmpty())
        throw ApiError(QStringLiteral("请先登录"));
    return token;
}

// A missing token throws while the headers are built. Aborted and other unlisted transfer errors
// fall to the generic default message. HTTP status 400 and above is mapped by http_error_message
// before any body is parsed.
Json VerdaluneApiClient::request(const char* method, const QString& path, const std::optional<Json>& payload,
                                 bool encrypted, bool auth, const QueryParams& query, int timeout_seconds)
{
    HttpRequest http;
    http.method = method;
    http.url = build_url(m_base_url, path, query);
    http.timeout_seconds = timeout_seconds;
    http.headers.emplace_back("tenant-id", to_utf8(m_tenant_id));
    http.headers.emplace_back("Cache-Control", "no-cache");
    if (auth)
        http.headers.emplace_back("Authorization", "Bearer " + to_utf8(require_token()));
    if (payload) {
        http.has_body = true;
        if (encrypted) {
            http.headers.emplace_back(ENCRYPT_HEADER, "true");
            http.headers.emplace_back("Content-Type", "text/plain");
            http.body = encrypt_payload(*payload, m_request_key);
            // An unusable key yields no cipher text; an empty body would only
            // earn a puzzling answer from the service.
            if (http.body.empty())
                throw ApiError(QStringLiteral("请求加密失败：加密密钥配置无效，请联系管理员"));
        } else {
            http.headers.emplace_back("Content-Type", "application/json");
            http.body = write_json(*payload, JsonStyle::PlainBody);
        }
    }

    const HttpResult result = m_session->perform(http, m_abort.get());
    log_transport_failure(method, path, result);
    switch (result.error) {
    case TransferError::None:
        break;
    case TransferError::Timeout:
        throw ApiError(QStringLiteral("请求超时，请稍后重试"));
    case TransferError::Connect:
        throw ApiError(QStringLiteral("网络连接失败，请检查网络后重试"));
    default:
        throw ApiError(QStringLiteral("网络请求失败，请稍后重试"));
    }
    if (result.response.status >= 400)
        throw ApiError(http_error_message(result.response.status, path));

    Json body = parse_response_body(result.response, m_response_key);
    check_envelope(body, QStringLiteral("请求失败"));
    return unwrap_data(std::move(body));
}

Json VerdaluneApiClient::login_request(const QString& path, const Json& payload)
{
    // Logins are always encrypted and sent without a bearer token. If the answer holds no access
    // token, set_auth_from_response throws and nothing is saved.
    Json result = request("POST", path, payload, /*encrypted=*/true);
    set_auth_from_response(result);
    save_token();
    return result;
}

// Returns the whole checked envelope rather than its data, so upload_file can look both inside and
// outside data for the URL.
Json VerdaluneApiClient::send_multipart(const QString& path, const QString& file_path, const QueryParams& form_fields,
                                        int timeout_seconds)
{
    const QFileInfo info(file_path);
    // The file is checked before the token, so a missing file is reported even when the member is
    // logged out.
    if (!info.exists() || !info.isFile())
        throw ApiError(QStringLiteral("文件不存在：%1").arg(file_path));
    const QString token = require_token();

    HttpRequest http;
    http.method = "POST";
    http.url = build_url(m_base_url, path, {});
    http.timeout_seconds = timeout_seconds;
    http.headers.emplace_back("tenant-id", to_utf8(m_tenant_id));
    http.headers.emplace_back("Cache-Control", "no-cache");
    http.headers.emplace_back("Authorization", "Bearer " + to_utf8(token));
    http.has_body = true;
    for (const auto& [name, value] : form_fields)
        http.form_fields.push_back({to_utf8(name), to_utf8(value)});
    http.upload_path = file_path;
    http.upload_file_name = info.fileName();

    const HttpResult result = m_session->perform(http, m_abort.get());
    log_transport_failure("POST", path, result);
    switch (result.error) {
    case TransferError::None:
        break;
    case TransferError::LocalFile:
        // A local read failure becomes std::runtime_error, not ApiError, so it carries the path
        // and libcurl's text.
        throw std::runtime_error(to_utf8(QStringLiteral("无法读取文件 %1：%2").arg(file_path, result.error_text)));
    case TransferError::Timeout:
        throw ApiError(QStringLiteral("文件上传超时，请稍后重试"));
    case TransferError::Connect:
        throw ApiError(QStringLiteral("文件上传失败，请检查网络后重试"));
    default:
        throw ApiError(QStringLiteral("文件上传失败：%1").arg(result.error_text));
    }
    if (result.response.status >= 400)
        throw ApiError(http_error_message(result.response.status, path));

    Json body = parse_response_body(result.response, m_response_key);
    check_envelope(body, QStringLiteral("文件上传失败"));
    return body;
}

Json VerdaluneApiClient::multipart_request(const QString& path, const QString& file_path,
                                           const QueryParams& form_fields, int timeout_seconds)
{
    return unwrap_data(send_multipart(path, file_path, form_fields, timeout_seconds));
}

QString VerdaluneApiClient::upload_file(const QString& file_path)
{
    const Json body = send_multipart(QStringLiteral("/infra/upload"), file_path, {}, UPLOAD_TIMEOUT_SECONDS);
    // A non-object body is itself taken as the result. An object contributes its data field.
    const Json result = body.is_object() ? body.value("data", Json()) : body;
    if (result.is_string())
        return json_string(result);
    if (result.is_object()) {
        // The first key holding a non-empty string wins. For example, {"fileUrl":"x","url":""}
        // returns "x".
        for (const char* key : {"url", "fileUrl", "path", "data"}) {
            const QString url = nonempty_text(result.value(key, Json()));
            if (!url.isEmpty())
                return url;
        }
    }
    throw ApiError(QStringLiteral("文件上传成功但未返回 URL"));
}

} // namespace vd
