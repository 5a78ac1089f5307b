// One HTTP GET of a result file, streamed into its partial file.
//
// A DownloadTransfer belongs to one pool thread and keeps that thread's
// Fetcher (and so its open connections) from file to file. Bodies go to disk
// as they arrive, never whole into memory. The caller's abort flag and the
// wait for data are the network layer's, checked in curl's progress
// callback, so closing the program stops a transfer within about a second.
#pragma once

#include "download/download_errors.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vd {
namespace net {
class Fetcher;
class TrustPolicy;
} // namespace net

struct ResponseHeaders {
    int status = 0;
    QString content_range;
    QString content_length;
};

// Expected size of the whole file: the total of "Content-Range" when it is a
// number, else "Content-Length" plus the resume offset, else 0 (unknown).
qint64 resolve_total_bytes(const ResponseHeaders& headers, qint64 resume_offset);

// The request headers: browser-like defaults, "Referer" with the service
// website when the URL has a scheme and a host, "Range" when resuming.
std::vector<std::pair<std::string, std::string>> build_download_headers(const QString& url, qint64 resume_offset);

// The proxy for both http and https ("" for none).
QString build_proxies(const QString& proxy_url);

struct DownloadTimeouts {
    int connect_ms = 20000;
    int data_ms = 120000;             // longest wait between received data
    int session_retry_pause_ms = 800; // before the HTTP layer's second retry
};

struct TransferProgress {
    // Headers are in; `downloaded` counts the resumed bytes. Then each chunk.
    std::function<void(qint64 downloaded, qint64 total)> on_started;
    std::function<void(qint64 downloaded, qint64 total)> on_data;
};

struct TransferResult {
    std::optional<DownloadError> error;
    // A 206 for another range than asked, or a 416 that does not confirm our
    // partial file as complete: the partial was emptied.
    bool restart_from_zero = false;
    qint64 total = 0; // expected size, 0 when unknown
};

class DownloadTransfer {
public:
    DownloadTransfer(QString proxy, std::shared_ptr<const net::TrustPolicy> trust, DownloadTimeouts timeouts,
                     const std::atomic<bool>* abort_flag);
    ~DownloadTransfer();
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    // GETs `url` into `partial_path`, appending from `offset` (0: the file is
    // created anew). A 200 to a range request rewrites the file from 0; a 416
    // whose "bytes */N" equals `offset` ends without error and `total` = N.
    // Any other status than 200, or 206 to our range, is an error.
    // Connection failures and failures before any answer are tried again up
    // to twice (no pause, then a short one), as a browser would.
    TransferResult fetch(const QString& url, const QString& partial_path, qint64 offset,
                         const TransferProgress& progress);

private:
    TransferResult fetch_once(const QString& url, const QString& partial_path, qint64 offset,
                              const TransferProgress& progress, bool* answered);

    std::unique_ptr<net::Fetcher> m_fetcher;
    QString m_proxy;
    DownloadTimeouts m_timeouts;
    const std::atomic<bool>* m_abort_flag;
};

} // namespace vd
