// The rules every HTTP transfer of ours follows, whoever makes it (the
// service client, the download engine, preview and update fetches): libcurl
// initialised once, http and https only (for redirects too), certificates
// always verified under one TrustPolicy, our user agent, no signals, and a
// TransferWatch in libcurl's progress callback that ends a transfer when the
// caller's abort flag rises or when no data moved for too long.
//
// libcurl's own time-outs are not used for the wait for data: its low-speed
// limit counts an upload as activity and knows no abort flag, so the clock is
// ours. Header-only types here are light; curl.h stays in the .cpp files.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vd::net {

class TrustPolicy;

// curl_global_init, once per process; safe to call from any thread.
void ensure_global_init();

// "Verdalune-Desktop/{version}".
std::string default_user_agent();

struct TransferRules {
    int connect_timeout_ms = 20000;
    int data_timeout_ms = 120000;  // longest time without any byte moving, either way
    bool follow_redirects = false; // by libcurl, at most 10 hops, http/https only
    // https only, redirects too: for a document whose own integrity depends
    // on the channel (the update manifest carries the package's digest).
    bool https_only = false;
    QString proxy;                 // "" none; else for http and https alike
    std::string user_agent;        // "" ours; a caller may send its own header instead
};

// Sets our options on a fresh or reset easy handle (a CURL*): protocols,
// verification and `trust`, user agent, no signals, connect time-out, proxy,
// redirects. Callbacks and the request itself are the caller's.
void apply_transfer_rules(void* easy, const TransferRules& rules, const TrustPolicy& trust);

// Why a transfer ended, in the words every caller maps to its own texts.
enum class TransferFailure {
    None,
    Timeout, // connecting, or waiting for data, took too long
    Connect, // refused, name not resolved, TLS or certificate failed
    Aborted, // the abort flag was raised
    Stopped, // the caller's own callback ended it on purpose
    Other,   // any other failure of the transfer (broken body, bad redirect, malformed URL)
};

// One transfer's abort flag and wait-for-data clock. Installed as the
// handle's progress callback; any change of the byte counts and every
// touch() restart the clock.
class TransferWatch {
public:
    TransferWatch(const std::atomic<bool>* abort_flag, int data_timeout_ms);

    void install(void* easy);
    void touch() { m_last_activity = Clock::now(); }

    // True when the transfer must end now (and remembers why).
    bool should_stop(long long down_bytes, long long up_bytes);
    bool timed_out() const { return m_timed_out; }
    bool aborted() const { return m_aborted; }

private:
    using Clock = std::chrono::steady_clock;
    const std::atomic<bool>* m_abort_flag;
    std::chrono::milliseconds m_data_timeout;
    Clock::time_point m_last_activity;
    long long m_last_down = 0;
    long long m_last_up = 0;
    bool m_timed_out = false;
    bool m_aborted = false;
};

// Sorts libcurl's result `code` (a CURLcode) of a transfer that `watch`
// guarded; `stopped_by_caller` when the caller's write or header callback
// refused on purpose.
TransferFailure classify_transfer(int code, const TransferWatch& watch, bool stopped_by_caller = false);

// libcurl's own description of a failure, for desktop.log only (never shown
// to the member): the error buffer's detail when it has one (the reason a
// certificate was refused, the address that refused), else the code's text.
QString transfer_error_text(int code, const char* error_buffer);

// One raw header line as libcurl hands it to a header callback. A status
// line ("HTTP/…") starts a new answer: a redirect or an interim answer such as
// "100 Continue" came before, and its fields no longer count. Otherwise a
// "Name: value" field, its value trimmed; anything else is neither.
struct HeaderLine {
    bool starts_answer = false;
    std::optional<std::pair<std::string, std::string>> field;
};
HeaderLine read_header_line(std::string_view line);

// Size of the error buffer a caller hands to CURLOPT_ERRORBUFFER.
inline constexpr size_t ERROR_BUFFER_SIZE = 256; // CURL_ERROR_SIZE

} // namespace vd::net
