#include "download/download_transfer.h"

#include "app/config.h"
#include "common/text.h"

#include <QFile>
#include <QUrl>

#include <chrono>
#include <mutex>
#include <thread>

#include <curl/curl.h>

namespace vd {
namespace {

constexpr long CHUNK_SIZE = 256 * 1024;

using Clock = std::chrono::steady_clock;

void ensure_curl_global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

struct TransferContext {
    CURL* easy = nullptr;
    QFile* file = nullptr;
    qint64 offset = 0;
    qint64 written = 0;
    qint64 total = 0;
    ResponseHeaders headers;
    bool answered = false; // a status line arrived
    bool started = false;  // the body of the final answer began
    bool restart = false;
    bool complete = false; // a 416 said the partial file already is the whole file
    bool data_timed_out = false;
    std::optional<DownloadError> error;
    Clock::time_point last_data;
    int data_timeout_ms = 0;
    const std::atomic<bool>* abort_flag = nullptr;
    const TransferProgress* progress = nullptr;

    // Decides what to do with the final answer once its headers are in.
    bool begin_body()
    {
        started = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        headers.status = static_cast<int>(status);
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
            error = DownloadError{DownloadErrorKind::HttpStatus, static_cast<int>(status), {}};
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
};

size_t on_header(char* buffer, size_t size, size_t count, void* user)
{
    auto* context = static_cast<TransferContext*>(user);
    const size_t length = size * count;
    context->last_data = Clock::now();
    const QByteArray line = QByteArray(buffer, static_cast<qsizetype>(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or an interim answer) replaces the last.
        context->headers = ResponseHeaders{};
        context->answered = true;
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
        if (name == "content-range")
            context->headers.content_range = value;
        else if (name == "content-length")
            context->headers.content_length = value;
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* context = static_cast<TransferContext*>(user);
    const size_t length = size * count;
    context->last_data = Clock::now();
    if (!context->started && !context->begin_body())
        return 0; // ends the transfer with a write error that we explain ourselves
    if (length == 0)
        return 0;
    if (context->file->write(data, static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        context->error = DownloadError{DownloadErrorKind::Local, 0, context->file->errorString()};
        return 0;
    }
    context->written += static_cast<qint64>(length);
    if (context->progress->on_data)
        context->progress->on_data(context->offset + context->written, context->total);
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* context = static_cast<TransferContext*>(user);
    if (context->abort_flag && context->abort_flag->load(std::memory_order_relaxed))
        return 1;
    if (Clock::now() - context->last_data > std::chrono::milliseconds(context->data_timeout_ms)) {
        context->data_timed_out = true;
        return 1;
    }
    return 0;
}

DownloadError classify(CURLcode code, const TransferContext& context)
{
    const QString detail = QString::fromUtf8(curl_easy_strerror(code));
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        if (context.data_timed_out)
            return {DownloadErrorKind::Timeout, 0, detail};
        return {DownloadErrorKind::Aborted, 0, detail};
    case CURLE_OPERATION_TIMEDOUT:
        return {DownloadErrorKind::Timeout, 0, detail};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return {DownloadErrorKind::Connect, 0, detail};
    default:
        return {DownloadErrorKind::Http, 0, detail};
    }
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

DownloadTransfer::DownloadTransfer(QString proxy, QString ca_file, DownloadTimeouts timeouts,
                                   const std::atomic<bool>* abort_flag)
    : m_proxy(std::move(proxy)), m_ca_file(std::move(ca_file)), m_timeouts(timeouts), m_abort_flag(abort_flag)
{
    ensure_curl_global_init();
    m_easy = curl_easy_init();
}

DownloadTransfer::~DownloadTransfer()
{
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL*>(m_easy));
}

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
    CURL* easy = static_cast<CURL*>(m_easy);
    if (!easy) {
        result.error = DownloadError{DownloadErrorKind::Local, 0, QStringLiteral("curl_easy_init failed")};
        return result;
    }
    QFile file(partial_path);
    const QIODevice::OpenMode mode =
        offset > 0 ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode)) {
        result.error = DownloadError{DownloadErrorKind::Local, 0, file.errorString()};
        return result;
    }

    TransferContext context;
    context.easy = easy;
    context.file = &file;
    context.offset = offset;
    context.last_data = Clock::now();
    context.data_timeout_ms = m_timeouts.data_ms;
    context.abort_flag = m_abort_flag;
    context.progress = &progress;

    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : build_download_headers(url, offset))
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());

    const QByteArray url_bytes = url.toUtf8();
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca_file = m_ca_file.toUtf8();
    if (!ca_file.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.constData());
    const QByteArray proxy = m_proxy.toUtf8();
    if (!proxy.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect_ms));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, CHUNK_SIZE);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);

    const CURLcode code = curl_easy_perform(easy);
    curl_slist_free_all(header_list);
    *answered = context.answered;

    if (code == CURLE_OK && !context.started)
        context.begin_body(); // an answer without a body
    if (!file.flush() && !context.error)
        context.error = DownloadError{DownloadErrorKind::Local, 0, file.errorString()};
    file.close();

    result.total = context.total;
    if (context.restart) {
        QFile::resize(partial_path, 0);
        result.restart_from_zero = true;
    } else if (context.complete) {
        // Stopped on purpose: the 416's body is not file data.
    } else if (context.error) {
        result.error = context.error;
    } else if (code != CURLE_OK) {
        result.error = classify(code, context);
    }
    return result;
}

} // namespace vd
