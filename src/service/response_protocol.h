// The rules every service answer goes through, as free functions: the base
// URL, the status and transport messages, the cleaning of service texts and
// of response summaries (no address, bearer token or login secret may reach
// a message box or the log), and the reading of a response body.
#pragma once

#include "common/json.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace vd {

inline constexpr char DEFAULT_TENANT_ID[] = "1";
inline constexpr char ENCRYPT_HEADER[] = "X-Api-Encrypt";
inline constexpr char MANIFEST_PATH[] = "/member/download/manifest";

// One received HTTP response, as the client reads it.
struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    std::string body;

    // The first header of that name (compared without regard to case).
    std::string header(std::string_view name) const;
};

// Trims, drops trailing "/", adds "https://" and "/app-api" when missing.
// Throws ApiError "服务配置异常" when nothing is left.
QString normalize_base_url(const QString& base_url);

QString http_error_message(int status, const QString& path);

// Known service texts translated, every http(s) address hidden.
QString clean_public_message(const QString& message);

// "HTTP {status}, Content-Type={type}, Body={cleaned body}" for messages.
QString response_summary(const HttpResponse& response);

// Decodes the body: encrypted (by header), else JSON, else headerless
// encrypted. Throws ApiError with the summary when none fits.
Json parse_response_body(const HttpResponse& response, const QString& response_key);
Json parse_response_body(const HttpResponse& response); // the configured response key

// The service's envelope {"code", "msg", "data"}: a body that is an object
// whose `code` is present, not null and not the number 0 (a text "0"
// included) is a failure, thrown as ApiError with the cleaned `msg`, or
// `empty_message` when it has none.
void check_envelope(const Json& body, const QString& empty_message);

// The `data` member of an object body (null when it is null), else the
// whole body.
Json unwrap_data(Json body);

// The text of a JSON value for a message: strings as they are, null and
// missing as empty, anything else as compact JSON.
QString json_text(const Json& value);

} // namespace vd
