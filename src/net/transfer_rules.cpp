/*
 * Holds the libcurl settings and checks that transfers share. apply_transfer_rules sets the common
 * options on a reset handle; TransferWatch, hooked into libcurl's progress callback through
 * on_progress, ends a transfer on the abort flag or a stall; classify_transfer and
 * transfer_error_text turn libcurl's result into a TransferFailure and log text; read_header_line
 * parses raw header lines for header callbacks.
 */
#include "net/transfer_rules.h"

#include "app/version.h"
#include "net/trust_policy.h"

#include <curl/curl.h>

#include <mutex>

namespace vd::net {
namespace {

constexpr long MAX_REDIRECTS = 10;

// Keeps the header's buffer size equal to libcurl's, so callers can size error buffers without
// including curl.h.
static_assert(ERROR_BUFFER_SIZE == CURL_ERROR_SIZE);

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK; the total sizes
// are ignored.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now)
{
    return static_cast<TransferWatch*>(user)->should_stop(down_now, up_now) ? 1 : 0;
}

} // namespace

void ensure_global_init()
{
    static std::once_flag once;
    // call_once runs curl_global_init a single time even when several threads arrive at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string default_user_agent()
{
    return std::string("Verdalune-Desktop/") + APP_VERSION;
}

void apply_transfer_rules(void* easy, const TransferRules& rules, const TrustPolicy& trust)
{
    CURL* handle = static_cast<CURL*>(easy);
    // The same protocol list limits the first request and every redirect.
    const char* protocols = rules.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    trust.apply(handle);
    const std::string user_agent = rules.user_agent.empty() ? default_user_agent() : rules.user_agent;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str()); // libcurl copies option strings
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.connect_timeout_ms));
    // The proxy option is set only when the text is non-blank after trimming.
    const std::string proxy = rules.proxy.trimmed().toStdString();
    if (!proxy.empty())
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, rules.follow_redirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
}

TransferWatch::TransferWatch(const std::atomic<bool>* abort_flag, int data_timeout_ms)
    : m_abort_flag(abort_flag), m_data_timeout(data_timeout_ms), m_last_activity(Clock::now())
{}

void TransferWatch::install(void* easy)
{
    CURL* handle = static_cast<CURL*>(easy);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}

bool TransferWatch::should_stop(long long down_bytes, long long up_bytes)
{
    // The abort flag is checked on every callback, before the stall clock.
    if (m_abort_flag && m_abort_flag->load(std::memory_order_relaxed)) {
        m_aborted = true;
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (down_bytes != m_last_down || up_bytes != m_last_up) {
        m_last_down = down_bytes;
        m_last_up = up_bytes;
        m_last_activity = now;
    } else if (now - m_last_activity > m_data_timeout) {
        m_timed_out = true;
        return true;
    }
    return false;
}

TransferFailure classify_transfer(int code, const TransferWatch& watch, bool stopped_by_caller)
{
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
        return TransferFailure::None;
    case CURLE_ABORTED_BY_CALLBACK:
        // A recorded time-out is reported first; a callback abort with neither flag set is Other.
        if (watch.timed_out())
            return TransferFailure::Timeout;
        return watch.aborted() ? TransferFailure::Aborted : TransferFailure::Other;
    case CURLE_WRITE_ERROR:
        return stopped_by_caller ? TransferFailure::Stopped : TransferFailure::Other;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferFailure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CIPHER:
        return TransferFailure::Connect;
    default:
        return TransferFailure::Other;
    }
}

QString transfer_error_text(int code, const char* error_buffer)
{
    // The buffer's detail is preferred, trimmed of surrounding whitespace; an empty buffer falls
    // back to the code's generic text.
    if (error_buffer && error_buffer[0] != '\0')
        return QString::fromUtf8(error_buffer).trimmed();
    return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

HeaderLine read_header_line(std::string_view line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    HeaderLine result;
    if (line.starts_with("HTTP/")) {
        result.starts_answer = true;
        return result;
    }
    const size_t colon = line.find(':');
    // No colon, or a colon first, is neither a field nor an answer start, e.g. the blank line
    // ending a header block. Only the value is trimmed: "Content-Type:  text/html \r\n" gives name
    // "Content-Type" and value "text/html".
    if (colon == std::string_view::npos || colon == 0)
        return result;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && blank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && blank(value.back()))
        value.remove_suffix(1);
    result.field.emplace(std::string(line.substr(0, colon)), std::string(value));
    return result;
}

} // namespace vd::net
