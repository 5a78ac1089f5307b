/*
 * Implements the rules every service answer goes through. It builds the base URL and maps HTTP
 * statuses to member-facing messages. It scrubs service texts and response summaries of addresses,
 * bearer tokens and login secrets, and turns a body into JSON. parse_response_body picks between
 * encrypted and plain bodies by the encrypt header, and otherwise tries plain JSON first.
 * check_envelope and unwrap_data then read the code/msg/data envelope. A summary is built only for
 * error messages, after every scrubbing step and a 180-code-point cut.
 */
#include "service/response_protocol.h"

#include "app/config.h"
#include "service/api_error.h"
#include "service/payload_cipher.h"

#include <QRegularExpression>

#include <algorithm>

namespace vd {
namespace {

// Largest number of code points of the cleaned body kept in a summary.
constexpr qsizetype SUMMARY_BODY_LIMIT = 180;

// Folds case only for single bytes, so ASCII letters match either way and multi-byte UTF-8 must
// match exactly. Texts of different lengths never match.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Members whose values never appear in a summary: a login answer or an
// echoed login request would otherwise put secrets into the log.
const QRegularExpression& secret_member_pattern()
{
    // Group 1 keeps the quoted member name and colon. Group 2 is either a quoted string with
    // escapes or a bare value up to a comma, brace, bracket or blank, so numbers and booleans are
    // hidden too.
    static const QRegularExpression pattern(QStringLiteral(
        R"RX(("(?:accessToken|refreshToken|token|password|mobile)"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))RX"));
    return pattern;
}

// `code` is the SMS code of an echoed login request when it is text, and the
// envelope's error number otherwise; support needs the number to stay.
const QRegularExpression& secret_code_pattern()
{
    // Only a quoted code matches, so a numeric error code stays visible in the summary.
    static const QRegularExpression pattern(QStringLiteral(R"RX(("code"\s*:\s*)"(?:[^"\\]|\\.)*")RX"));
    return pattern;
}

// Returns the text unchanged when it has at most limit code points, otherwise the first limit code
// points plus "...". Example: with limit 2, an emoji followed by "ab" takes 2 units for the emoji
// and 1 for "a", giving the emoji, "a" and "...".
QString cut_characters(const QString& text, qsizetype limit)
{
    // Counts code points so that a surrogate pair is never split.
    qsizetype units = 0;
    qsizetype count = 0;
    while (units < text.size() && count < limit) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++count;
    }
    // Reaching the end of the text means nothing was cut, so no ellipsis is added.
    if (units >= text.size())
        return text;
    return text.left(units) + QStringLiteral("...");
}

} // namespace

// Scans in arrival order. A missing header gives an empty string, which looks the same as an empty
// value.
std::string HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name))
            return value;
    }
    return {};
}

QString normalize_base_url(const QString& base_url)
{
    QString url = base_url.trimmed();
    // Removes every trailing slash so the suffix test and the append never produce "//app-api".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.isEmpty())
        throw ApiError(QStringLiteral("服务配置异常"));
    if (!url.startsWith(QLatin1String("https://")) && !url.startsWith(QLatin1String("http://")))
        url.prepend(QStringLiteral("https://"));
    if (!url.endsWith(QLatin1String("/app-api")))
        url.append(QStringLiteral("/app-api"));
    return url;
}

// A 404 on the manifest path gets its own message, while other 404s point to a version mismatch.
// Status 0 (no response) reports the code as unknown. Any other unlisted status below 500 shows
// its number.
QString http_error_message(int status, const QString& path)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求参数无效，请确认输入后重试");
    case 401:
        return QStringLiteral("登录已过期，请重新登录");
    case 403:
        return QStringLiteral("当前账号没有权限执行此操作");
    case 404:
        if (path == QLatin1String(MANIFEST_PATH))
            return QStringLiteral("服务器暂未开通桌面端下载清单功能，请先部署新版后端");
        return QStringLiteral("服务器版本不匹配，请联系管理员更新");
    case 429:
        return QStringLiteral("操作过于频繁，请稍后再试");
    default:
        break;
    }
    // Every status of 500 and above gets the same busy message.
    if (status >= 500)
        return QStringLiteral("服务器繁忙，请稍后重试");
    return QStringLiteral("请求失败，状态码 %1").arg(status == 0 ? QStringLiteral("未知") : QString::number(status));
}

// Empty input becomes a generic failure text. Two exact English login failures are translated.
// Then every http(s) address, up to the next blank, is replaced.
QString clean_public_message(const QString& message)
{
    QString text = message.isEmpty() ? QStringLiteral("请求失败") : message;
    if (text == QLatin1String("Login failed, incorrect username or password"))
        text = QStringLiteral("手机号或密码错误，请确认使用注册手机号登录");
    else if (text == QLatin1String("Login failed, account disabled"))
        text = QStringLiteral("登录失败，账号已被禁用");
    static const QRegularExpression address(QStringLiteral(R"(https?://\S*)"));
    text.replace(address, QStringLiteral("[已隐藏地址]"));
    return text;
}

QString response_summary(const HttpResponse& response)
{
    const std::string content_type = response.header("Content-Type");
    QString body = from_utf8(response.body).trimmed();
    if (body.isEmpty()) {
        body = QStringLiteral("空响应");
    } else {
        // The steps run in order: collapse blanks so the patterns see single spaces, then hide
        // addresses, bearer tokens and secret members, and cut last so the limit counts the
        // scrubbed text.
        static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
        static const QRegularExpression bearer(QStringLiteral(R"(Bearer\s+[A-Za-z0-9._\-]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        body.replace(blanks, QStringLiteral(" "));
        body = clean_public_message(body);
        body.replace(bearer, QStringLiteral("Bearer [已隐藏]"));
        body.replace(secret_member_pattern(), QStringLiteral("\\1\"[已隐藏]\""));
        body.replace(secret_code_pattern(), QStringLiteral("\\1\"[已隐藏]\""));
        body = cut_characters(body, SUMMARY_BODY_LIMIT);
    }
    // A missing Content-Type shows as unknown.
    return QStringLiteral("HTTP %1, Content-Type=%2, Body=%3")
        .arg(QString::number(response.status), content_type.empty() ? QStringLiteral("未知") : from_utf8(content_type),
             body);
}

// Any non-empty encrypt header means the body must decrypt. Without one, plain JSON is tried first
// and decryption second, so a plain body never needs the key. On failure the thrown message
// carries the scrubbed summary, not the raw body.
Json parse_response_body(const HttpResponse& response, const QString& response_key)
{
    if (!response.header(ENCRYPT_HEADER).empty()) {
        if (std::optional<Json> value = decrypt_payload(response.body, response_key))
            return std::move(*value);
        throw ApiError(QStringLiteral("服务器加密响应解析失败：%1").arg(response_summary(response)));
    }
    if (std::optional<Json> value = parse_json(response.body))
        return std::move(*value);
    if (std::optional<Json> value = decrypt_payload(response.body, response_key))
        return std::move(*value);
    throw ApiError(QStringLiteral("服务器响应格式异常：%1").arg(response_summary(response)));
}

Json parse_response_body(const HttpResponse& response)
{
    return parse_response_body(response, app_config().response_key);
}

// Non-object bodies, and a code that is missing, null or numeric zero, pass. A text "0", a boolean
// or any other number throws. Example: {"code":401,"msg":""} throws with empty_message.
void check_envelope(const Json& body, const QString& empty_message)
{
    if (!body.is_object())
        return;
    const auto code = body.find("code");
    if (code == body.end() || code->is_null() || (code->is_number() && *code == 0))
        return;
    const QString message = json_text(body.value("msg", Json()));
    throw ApiError(clean_public_message(message.isEmpty() ? empty_message : message));
}

// Takes the body by value so data can be moved out. A present but null data gives null, not the
// body.
Json unwrap_data(Json body)
{
    if (body.is_object()) {
        auto data = body.find("data");
        if (data != body.end())
            return std::move(*data);
    }
    return body;
}

QString json_text(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return json_string(value);
    return from_utf8(write_json(value, JsonStyle::Compact));
}

} // namespace vd
