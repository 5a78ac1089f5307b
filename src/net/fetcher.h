// Fetcher: GET of one URL whose body streams to a FetchSink, under the
// transfer rules of transfer_rules.h. For the download engine, preview
// fetches and the update package download: a sink writes a file (and hashes
// it in the same pass), keeps a bounded body in memory, or decides from the
// status and headers that the answer is not what it asked for.
//
// A Fetcher belongs to one thread and keeps its curl handle (and so its open
// connections) from request to request. The sink sees only the final answer:
// redirects followed by libcurl and interim answers never reach it.
#pragma once

#include "net/transfer_rules.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::net {

class TrustPolicy;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchHead {
    int status = 0;
    HeaderList headers; // of the final answer, in order

    // The last value of a header, its name compared without regard to case
    // ("" when absent).
    QString header(std::string_view name) const;
};

class FetchSink {
public:
    virtual ~FetchSink() = default;
    // The final answer's status and headers, once, before any body (also for
    // an answer without one). False ends the transfer as Stopped.
    virtual bool on_response(const FetchHead& head) = 0;
    // The next piece of the body. False ends the transfer as Stopped.
    virtual bool on_data(const char* data, size_t size) = 0;
};

struct FetchResult {
    TransferFailure failure = TransferFailure::None;
    QString error_text;    // libcurl's words, for the log only
    FetchHead head;        // the final answer; status 0 when none came
    bool answered = false; // a status line arrived
};

class Fetcher {
public:
    // nullptr: the configured trust policy.
    explicit Fetcher(std::shared_ptr<const TrustPolicy> trust = nullptr);
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    FetchResult get(const QString& url, const HeaderList& headers, const TransferRules& rules,
                    const std::atomic<bool>* abort_flag, FetchSink& sink);

private:
    void* m_easy = nullptr; // CURL*
    std::shared_ptr<const TrustPolicy> m_trust;
};

// Keeps the body in memory, refusing (Stopped) past `max_bytes`.
class MemorySink : public FetchSink {
public:
    explicit MemorySink(qint64 max_bytes) : m_max_bytes(max_bytes) {}
    bool on_response(const FetchHead&) override { return true; }
    bool on_data(const char* data, size_t size) override;

    const QByteArray& body() const { return m_body; }
    bool too_large() const { return m_too_large; }

private:
    qint64 m_max_bytes;
    QByteArray m_body;
    bool m_too_large = false;
};

} // namespace vd::net
