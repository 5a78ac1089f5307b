#include "download/download_transfer.h"

#include "app/config.h"
#include "common/text.h"
#include "net/fetcher.h"

#include <QFile>
#include <QUrl>

#include <chrono>
#include <mutex>
#include <thread>

namespace vd {
namespace {

using Clock = std::chrono::steady_clock;

// The first byte position of "bytes 100-199/200", or -1.
qint64 content_range_start(const QString& content_range)
{
    QString text = content_range.trimmed();
    if (!text.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive))
        return -1;
    text = text.mid(5).trimmed();
    const QString start = text.section(QLatin1Char('-'), 0, 0).trimmed();
    return is_ascii_digits(start) ? start.toLongLong() : -1;
}

// The N of "bytes */N", the size a 416 answer gives for the whole file, or -1.
qint64 unsatisfied_range_total(const QString& content_range)
{
    QString text = content_range.trimmed();
    if (!text.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive))
        return -1;
    text = text.mid(5).trimmed();
    if (!text.startsWith(QLatin1Char('*')))
        return -1;
    text = text.mid(1).trimmed();
    if (!text.startsWith(QLatin1Char('/')))
        return -1;
    const QString total = text.mid(1).trimmed();
    return is_ascii_digits(total) ? total.toLongLong() : -1;
}

// Writes the final answer's body into the partial file, after deciding from
// its status and range whether it continues, replaces or completes what the
// file holds.
struct PartialFileSink : net::FetchSink {
    QFile* file = nullptr;
    qint64 offset = 0;
    qint64 written = 0;
    qint64 total = 0;
    bool restart = false;
    bool complete = false; // a 416 said the partial file already is the whole file
    std::optional<DownloadError> error;
    const TransferProgress* progress = nullptr;

    bool on_response(const net::FetchHead& head) override
    {
        const int status = head.status;
        ResponseHeaders headers;
        headers.status = status;
        headers.content_range = head.header("Content-Range");
        headers.content_length = head.header("Content-Length");
        if (status == 416 && offset > 0) {
            // Nothing left after our offset. When the server's size of the
            // whole file is exactly what we hold, the partial file is the
            // complete file (the last run ended between the final write and
            // the rename); otherwise it is not what the server has now.
            if (unsatisfied_range_total(headers.content_range) == offset) {
                complete = true;
                total = offset;
                if (progress->on_started)
                    progress->on_started(offset, total);
            } else {
                restart = true;
            }
            return false;
        }
        // Only a file is saved: 200, or 206 to the range we asked for. A 204,
        // a 304 or a redirect without a target is no file, whatever its body.
        if (status >= 400 || !(status == 200 || (status == 206 && offset > 0))) {
            error = DownloadError{DownloadErrorKind::HttpStatus, status, {}};
            return false;
        }
        if (offset > 0 && status == 200) {
            // The server ignored the range and sends the whole file.
            if (!file->resize(0) || !file->seek(0)) {
                error = DownloadError{DownloadErrorKind::Local, 0, file->errorString()};
                return false;
            }
            offset = 0;
        } else if (offset > 0 && status == 206 && content_range_start(headers.content_range) != offset) {
            // Another range than the one asked for: appending it would
            // corrupt the file, so start again from nothing.
            restart = true;
            return false;
        }
        total = resolve_total_bytes(headers, offset);
        if (progress->on_started)
            progress->on_started(offset, total);
        return true;
    }

    bool on_data(const char* data, size_t size) override
    {
        if (file->write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            error = DownloadError{DownloadErrorKind::Local, 0, file->errorString()};
            return false;
        }
        written += static_cast<qint64>(size);
        if (progress->on_data)
            progress->on_data(offset + written, total);
        return true;
    }
};

DownloadError download_error_of(const net::FetchResult& fetched)
{
    switch (fetched.failure) {
    case net::TransferFailure::Timeout:
        return {DownloadErrorKind::Timeout, 0, fetched.error_text};
    case net::TransferFailure::Connect:
        return {DownloadErrorKind::Connect, 0, fetched.error_text};
    case net::TransferFailure::Aborted:
        return {DownloadErrorKind::Aborted, 0, fetched.error_text};
    case net::TransferFailure::None:
    case net::TransferFailure::Stopped:
    case net::TransferFailure::Other:
        break;
    }
    return {DownloadErrorKind::Http, 0, fetched.error_text};
}

} // namespace

qint64 resolve_total_bytes(const ResponseHeaders& headers, qint64 resume_offset)
{
    if (headers.content_range.contains(QLatin1Char('/'))) {
        const QString total = headers.content_range.section(QLatin1Char('/'), -1).trimmed();
        if (is_ascii_digits(total))
            return total.toLongLong();
    }
    if (is_ascii_digits(headers.content_length))
        return headers.content_length.toLongLong() + resume_offset;
    return 0;
}

std::vector<std::pair<std::string, std::string>> build_download_headers(const QString& url, qint64 resume_offset)
{
    std::vector<std::pair<std::string, std::string>> headers = {
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/131.0.0.0 Safari/537.36"},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
        {"Connection", "keep-alive"},
    };
    const QUrl parsed(url);
    if (!parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        headers.emplace_back("Referer", app_config().website_url.toStdString());
    if (resume_offset > 0)
        headers.emplace_back("Range", "bytes=" + std::to_string(resume_offset) + "-");
    return headers;
}

QString build_proxies(const QString& proxy_url)
{
    return proxy_url.trimmed();
}

DownloadTransfer::DownloadTransfer(QString proxy, std::shared_ptr<const net::TrustPolicy> trust,
                                   DownloadTimeouts timeouts, const std::atomic<bool>* abort_flag)
    : m_fetcher(std::make_unique<net::Fetcher>(std::move(trust))), m_proxy(std::move(proxy)), m_timeouts(timeouts),
      m_abort_flag(abort_flag)
{}

DownloadTransfer::~DownloadTransfer() = default;

TransferResult DownloadTransfer::fetch(const QString& url, const QString& partial_path, qint64 offset,
                                       const TransferProgress& progress)
{
    TransferResult result;
    for (int retry = 0;; ++retry) {
        bool answered = false;
        result = fetch_once(url, partial_path, offset, progress, &answered);
        const bool before_answer =
            result.error && !answered &&
            (result.error->kind == DownloadErrorKind::Connect || result.error->kind == DownloadErrorKind::Http);
        if (!before_answer || retry == 2)
            return result;
        if (retry == 1) {
            // Short slices, so that closing the program does not wait.
            const auto until = Clock::now() + std::chrono::milliseconds(m_timeouts.session_retry_pause_ms);
            while (Clock::now() < until) {
                if (m_abort_flag && m_abort_flag->load())
                    return result;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
}

TransferResult DownloadTransfer::fetch_once(const QString& url, const QString& partial_path, qint64 offset,
                                            const TransferProgress& progress, bool* answered)
{
    TransferResult result;
    QFile file(partial_path);
    const QIODevice::OpenMode mode =
        offset > 0 ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode)) {
        result.error = DownloadError{DownloadErrorKind::Local, 0, file.errorString()};
        return result;
    }

    PartialFileSink sink;
    sink.file = &file;
    sink.offset = offset;
    sink.progress = &progress;
    net::TransferRules rules;
    rules.connect_timeout_ms = m_timeouts.connect_ms;
    rules.data_timeout_ms = m_timeouts.data_ms;
    rules.follow_redirects = true;
    rules.proxy = m_proxy;
    const net::FetchResult fetched =
        m_fetcher->get(url, build_download_headers(url, offset), rules, m_abort_flag, sink);
    *answered = fetched.answered;

    if (!file.flush() && !sink.error)
        sink.error = DownloadError{DownloadErrorKind::Local, 0, file.errorString()};
    file.close();

    result.total = sink.total;
    if (sink.restart) {
        QFile::resize(partial_path, 0);
        result.restart_from_zero = true;
    } else if (sink.complete) {
        // Stopped on purpose: the 416's body is not file data.
    } else if (sink.error) {
        result.error = sink.error;
    } else if (fetched.failure != net::TransferFailure::None) {
        result.error = download_error_of(fetched);
    }
    return result;
}

} // namespace vd
