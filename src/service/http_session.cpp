/*
 * Runs HTTP requests through libcurl, one fresh easy handle per hop, each on a multi handle
 * borrowed from a pool in Shared and handed back after the transfer. The body and header callbacks
 * fill the response through a ReceiveState, and a capped body makes the transfer fail. perform
 * loops over hops, rebuilding headers, body and method each time, and stops on an error, on a
 * final answer, or on a redirect it will not follow. Shared's share handle keeps a pointer to
 * Shared as lock user data, so Shared must outlive the share.
 */
#include "service/http_session.h"

#include "app/config.h"
#include "net/transfer_rules.h"
#include "net/trust_policy.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <mutex>

namespace vd {
namespace {

// Longest single poll wait, which bounds how long an abort flag or a timeout can go unchecked.
constexpr int POLL_SLICE_MS = 100;
// hop starts at 0 and a redirect is followed only while hop < 5, so a request makes at most six
// transfers; the sixth's 3xx answer is returned as it is.
constexpr int MAX_REDIRECTS = 5;
// 256 MiB, that is 268435456 bytes of body per answer.
constexpr size_t MAX_BODY_BYTES = 256u * 1024u * 1024u;
constexpr size_t MAX_IDLE_CACHES = 8;

// One per transfer, handed to both write callbacks; too_large tells the body cap apart from other
// write failures, which end the same way.
struct ReceiveState {
    HttpResponse* response = nullptr;
    net::TransferWatch* watch = nullptr;
    bool too_large = false;
};

// Returning 0 instead of `bytes` makes libcurl stop the transfer with a write error. Example: with
// 268435000 bytes held, a 1000-byte chunk goes over the cap and is refused.
size_t write_body(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<ReceiveState*>(user);
    const size_t bytes = size * count;
    if (state->response->body.size() + bytes > MAX_BODY_BYTES) {
        state->too_large = true;
        return 0;
    }
    state->response->body.append(data, bytes);
    return bytes;
}

size_t write_header(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<ReceiveState*>(user);
    const size_t bytes = size * count;
    state->watch->touch();
    net::HeaderLine line = net::read_header_line(std::string_view(data, bytes));
    // A new status line starts a new answer, so only the last answer's headers are kept.
    if (line.starts_answer)
        state->response->headers.clear(); // after "100 Continue" or a redirect
    else if (line.field)
        state->response->headers.push_back(std::move(*line.field));
    return bytes;
}

// A read error aborts the upload; a 0 return at end of file ends the part.
size_t read_upload(char* buffer, size_t size, size_t count, void* user)
{
    auto* file = static_cast<QFile*>(user);
    const qint64 read = file->read(buffer, static_cast<qint64>(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(read);
}

// libcurl uses this to rewind the file part; only absolute seeks are offered.
int seek_upload(void* user, curl_off_t offset, int origin)
{
    auto* file = static_cast<QFile*>(user);
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return file->seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Stopped and Other both end up as TransferError::Other.
TransferError transfer_error_of(net::TransferFailure failure)
{
    switch (failure) {
    case net::TransferFailure::None:
        return TransferError::None;
    case net::TransferFailure::Timeout:
        return TransferError::Timeout;
    case net::TransferFailure::Connect:
        return TransferError::Connect;
    case net::TransferFailure::Aborted:
        return TransferError::Aborted;
    case net::TransferFailure::Stopped:
    case net::TransferFailure::Other:
        break;
    }
    return TransferError::Other;
}

bool same_origin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

} // namespace

// Held through unique_ptr so its address stays fixed while the share handle points at it.
struct HttpSession::Shared {
    CURLSH* share = nullptr;
    // One mutex per curl_lock_data kind, indexed by its value.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::shared_ptr<const net::TrustPolicy> trust;
    std::mutex pool_lock;
    std::vector<CURLM*> idle_caches;

    // Hands out the most recently returned cache first, else a new one.
    CURLM* borrow_cache()
    {
        {
            std::lock_guard guard(pool_lock);
            if (!idle_caches.empty()) {
                CURLM* multi = idle_caches.back();
                idle_caches.pop_back();
                return multi;
            }
        }
        return curl_multi_init();
    }

    // Past MAX_IDLE_CACHES idle handles, the extra one is cleaned up along with its connections.
    void return_cache(CURLM* multi)
    {
        {
            std::lock_guard guard(pool_lock);
            if (idle_caches.size() < MAX_IDLE_CACHES) {
                idle_caches.push_back(multi);
                return;
            }
        }
        curl_multi_cleanup(multi);
    }

    // The access kind is ignored, so readers of one data kind also exclude each other.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Shared*>(user)->locks.at(static_cast<size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Shared*>(user)->locks.at(static_cast<size_t>(data)).unlock();
    }
};

HttpSession::HttpSession(QString ca_file) : m_shared(std::make_unique<Shared>())
{
    net::ensure_global_init();
    // The configured file is read once per process, not once per client.
    m_shared->trust =
        ca_file == app_config().tls_ca_file ? net::TrustPolicy::configured() : net::TrustPolicy::with_ca_file(ca_file);
    m_shared->share = curl_share_init();
    curl_share_setopt(m_shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(m_shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(m_shared->share, CURLSHOPT_USERDATA, m_shared.get());
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpSession::~HttpSession()
{
    for (CURLM* multi : m_shared->idle_caches)
        curl_multi_cleanup(multi);
    curl_share_cleanup(m_shared->share);
}

std::string HttpSession::escape(std::string_view text)
{
    return QUrl::toPercentEncoding(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

// Example: a"b.txt becomes a%22b.txt; every other byte is kept as it is.
std::string escape_multipart_file_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

HttpResult HttpSession::perform(const HttpRequest& request, const std::atomic<bool>* abort_flag)
{
    HttpResult result;
    std::unique_ptr<QFile> upload;
    // A file that cannot be opened fails with LocalFile before any network traffic.
    if (!request.upload_path.isEmpty()) {
        upload = std::make_unique<QFile>(request.upload_path);
        if (!upload->open(QIODevice::ReadOnly)) {
            result.error = TransferError::LocalFile;
            result.error_text = upload->errorString();
            return result;
        }
    }

    std::string method = request.method;
    std::string url = request.url;
    bool send_body = request.has_body;
    const QUrl origin(QString::fromStdString(request.url));
    // Redirects are followed here, not by libcurl, to keep them in the origin.
    net::TransferRules rules;
    // Seconds to milliseconds, e.g. 60 gives 60000 for both limits.
    rules.connect_timeout_ms = request.timeout_seconds * 1000;
    rules.data_timeout_ms = request.timeout_seconds * 1000;
    rules.follow_redirects = false;

    for (int hop = 0;; ++hop) {
        // Cleared on every hop, so a redirect's body and headers never mix into the next answer.
        result.response = HttpResponse{};
        net::TransferWatch watch(abort_flag, rules.data_timeout_ms);
        ReceiveState receive{&result.response, &watch, false};
        // Must live until the error is read after the transfer.
        char error_buffer[net::ERROR_BUFFER_SIZE] = {};
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) {
            result.error = TransferError::Other;
            result.error_text = QStringLiteral("curl_easy_init failed");
            return result;
        }
        CURL* handle = easy.get();
        net::apply_transfer_rules(handle, rules, *m_shared->trust);
        watch.install(handle);
        curl_easy_setopt(handle, CURLOPT_SHARE, m_shared->share);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
        // An empty string asks for every encoding libcurl supports and has it decode the body.
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        // An empty file name turns cookies on without reading a file, so cookies go to the share.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receive);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &write_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &receive);

        std::unique_ptr<curl_slist, SlistDeleter> headers;
        // If the append fails, the old list is kept and the line is dropped; release before reset
        // so the list `next` still heads is not freed.
        auto add_header = [&headers](const std::string& line) {
            curl_slist* next = curl_slist_append(headers.get(), line.c_str());
            if (next) {
                (void)headers.release();
                headers.reset(next);
            }
        };
        for (const auto& [name, value] : request.headers) {
            // Once a 301/302/303 has dropped the body, its Content-Type is dropped too.
            if (!send_body && name == "Content-Type")
                continue;
            add_header(name + ": " + value);
        }
        // An empty Expect stops libcurl from sending "Expect: 100-continue" and waiting for it.
        add_header("Expect:");

        std::unique_ptr<curl_mime, MimeDeleter> mime;
        // Rewound on every hop, since a 307 or 308 sends the same file again after an earlier hop
        // read it.
        if (upload && send_body) {
            upload->seek(0);
            mime.reset(curl_mime_init(handle));
            for (const HttpFormField& field : request.form_fields) {
                curl_mimepart* part = curl_mime_addpart(mime.get());
                curl_mime_name(part, field.name.c_str());
                curl_mime_data(part, field.value.data(), field.value.size());
            }
            // The file part carries no content type. Given a file name, curl
            // would add one from its extension ("image/png"), so the part's
            // disposition is written here and curl never learns the name.
            curl_mimepart* part = curl_mime_addpart(mime.get());
            const std::string disposition = "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                                            escape_multipart_file_name(request.upload_file_name.toStdString()) + "\"";
            // take_ownership 1 lets the mime part free this list.
            curl_mime_headers(part, curl_slist_append(nullptr, disposition.c_str()), /*take_ownership=*/1);
            curl_mime_data_cb(part, upload->size(), &read_upload, &seek_upload, nullptr, upload.get());
            curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
        } else if (send_body) {
            // The size is set first, so a body holding NUL bytes is sent whole; libcurl reads
            // request.body in place during the transfer.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        }
        // GET without a body forces GET, and POST with a body keeps libcurl's own POST. Anything
        // else sends the method string as is, e.g. DELETE, or a POST whose body was dropped.
        if (method == "GET" && !send_body)
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        else if (method != "POST" || !send_body)
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

        CURLM* multi = m_shared->borrow_cache();
        curl_multi_add_handle(multi, handle);
        // The abort flag and the wait for data are checked by the watch in
        // the progress callback, which every turn of this loop runs.
        CURLcode code = CURLE_OK;
        for (;;) {
            int running = 0;
            // A multi-level failure is reported as a receive error.
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                code = CURLE_RECV_ERROR;
                break;
            }
            int queued = 0;
            bool done = false;
            // Every queued message is drained; only this handle's completion ends the wait.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                    code = message->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            curl_multi_poll(multi, nullptr, 0, POLL_SLICE_MS, nullptr);
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* redirect = nullptr;
        // Filled even though libcurl does not follow; copied before easy.reset, since the string
        // belongs to the handle.
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect);
        const std::string redirect_url = redirect ? redirect : "";
        // Detached before the handle is freed and the cache goes back to the pool.
        curl_multi_remove_handle(multi, handle);
        easy.reset();
        m_shared->return_cache(multi);

        if (code != CURLE_OK) {
            // A body over the cap always counts as Other, whatever code libcurl gave.
            result.error =
                receive.too_large ? TransferError::Other : transfer_error_of(net::classify_transfer(code, watch));
            // An abort gets a fixed message instead of curl's description.
            result.error_text = result.error == TransferError::Aborted ? QStringLiteral("已取消")
                                                                       : QString::fromUtf8(curl_easy_strerror(code));
            result.detail = receive.too_large ? QStringLiteral("answer larger than %1 bytes").arg(MAX_BODY_BYTES)
                                              : net::transfer_error_text(code, error_buffer);
            return result;
        }
        result.response.status = static_cast<int>(status);
        const bool is_redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // Example: a 302 to another host, or any redirect on hop 5, is returned as the result.
        if (!is_redirect || redirect_url.empty() || hop >= MAX_REDIRECTS ||
            !same_origin(origin, QUrl(QString::fromStdString(redirect_url))))
            return result;
        url = redirect_url;
        // 307 and 308 keep the method and body; 301, 302 and 303 drop the body and turn all but
        // HEAD into GET.
        if (status == 301 || status == 302 || status == 303) {
            // As browsers do: the body is not sent again after these.
            if (method != "GET" && method != "HEAD")
                method = "GET";
            send_body = false;
        }
    }
}

} // namespace vd
