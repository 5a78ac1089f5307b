/*
 * Runs one HTTP GET per call on a reused libcurl easy handle and streams the final answer to a
 * FetchSink. get() resets the handle, applies the shared transfer rules, and installs on_header
 * and on_body with a FetchContext both callbacks share. on_header rebuilds the head when a status
 * line starts a new answer; on_body hands the sink the head once before the first body bytes, and
 * a body-less answer gets its head after curl_easy_perform returns.
 */
#include "net/fetcher.h"

#include "net/transfer_rules.h"
#include "net/trust_policy.h"

#include <curl/curl.h>

#include <cctype>

namespace vd::net {
namespace {

// Asks libcurl for a 256 KiB (262144-byte) receive buffer, so one on_body call can hand the sink
// up to that many bytes.
constexpr long BUFFER_SIZE = 256 * 1024;

struct FetchContext {
    CURL* easy = nullptr;
    FetchSink* sink = nullptr;
    TransferWatch* watch = nullptr;
    FetchHead head;
    bool answered = false;
    bool responded = false; // the sink has seen the final head
    bool stopped = false;   // the sink refused

    // Reads the final status from the handle, stores it in the head and hands the head to the
    // sink; returns false, and records stopped, when the sink refuses.
    bool respond()
    {
        responded = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        stopped = !sink->on_response(head);
        return !stopped;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* context = static_cast<FetchContext*>(user);
    const size_t length = size * count;
    // Header bytes restart the stall clock, since the progress byte counts may not move while
    // headers arrive.
    context->watch->touch();
    HeaderLine line = read_header_line(std::string_view(data, length));
    if (line.starts_answer) {
        // A new answer (after a redirect or an interim answer) replaces the last.
        context->head = FetchHead{};
        context->answered = true;
    } else if (line.field) {
        context->head.headers.push_back(std::move(*line.field));
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* context = static_cast<FetchContext*>(user);
    const size_t length = size * count;
    // The first body piece triggers the head's delivery; returning 0 for a non-empty piece makes
    // libcurl fail the transfer with a write error.
    if (!context->responded && !context->respond())
        return 0;
    // An empty piece returns 0, which equals its length, so libcurl treats it as handled and the
    // sink never sees empty data.
    if (length == 0)
        return 0;
    if (!context->sink->on_data(data, length)) {
        context->stopped = true;
        return 0;
    }
    return length;
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

QString FetchHead::header(std::string_view name) const
{
    // Searches from the end so a repeated header yields its last value: with "X-A: 1" then "x-a:
    // 2", header("X-A") returns "2".
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (same_name(it->first, name))
            return QString::fromLatin1(it->second.data(), static_cast<qsizetype>(it->second.size()));
    }
    return {};
}

Fetcher::Fetcher(std::shared_ptr<const TrustPolicy> trust)
    : m_trust(trust ? std::move(trust) : TrustPolicy::configured())
{
    ensure_global_init();
    m_easy = curl_easy_init();
}

Fetcher::~Fetcher()
{
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL*>(m_easy));
}

FetchResult Fetcher::get(const QString& url, const HeaderList& headers, const TransferRules& rules,
                         const std::atomic<bool>* abort_flag, FetchSink& sink)
{
    FetchResult result;
    CURL* easy = static_cast<CURL*>(m_easy);
    if (!easy) {
        result.failure = TransferFailure::Other;
        result.error_text = QStringLiteral("curl_easy_init failed");
        return result;
    }
    TransferWatch watch(abort_flag, rules.data_timeout_ms);
    FetchContext context;
    context.easy = easy;
    context.sink = &sink;
    context.watch = &watch;

    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : headers)
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    char error_buffer[CURL_ERROR_SIZE] = {};

    const QByteArray url_bytes = url.toUtf8();
    curl_easy_reset(easy);
    apply_transfer_rules(easy, rules, *m_trust);
    curl_easy_setopt(easy, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, BUFFER_SIZE);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    watch.install(easy);

    const CURLcode code = curl_easy_perform(easy);
    // The error buffer lives on this stack frame, so libcurl is told to drop it before the
    // function returns.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(header_list);

    if (code == CURLE_OK && !context.responded)
        context.respond(); // an answer without a body
    result.answered = context.answered;
    result.head = context.head;
    // A sink refusal is checked first because it surfaces as a write error that classify_transfer,
    // called here without stopped_by_caller, would call Other.
    if (context.stopped) {
        result.failure = TransferFailure::Stopped;
    } else if (code != CURLE_OK) {
        result.failure = classify_transfer(code, watch);
        result.error_text = transfer_error_text(code, error_buffer);
    }
    return result;
}

bool MemorySink::on_data(const char* data, size_t size)
{
    if (m_body.size() + static_cast<qint64>(size) > m_max_bytes) {
        m_too_large = true;
        return false;
    }
    m_body.append(data, static_cast<qsizetype>(size));
    return true;
}

} // namespace vd::net
