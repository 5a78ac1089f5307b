#include "sandbox/sandbox_server.h"

#include "app/config.h"
#include "app/plain_thread.h"
#include "sandbox/media_render.h"
#include "sandbox/multipart_form.h"
#include "sandbox/routes.h"
#include "sandbox/sandbox_state.h"
#include "sandbox/tls_material.h"
#include "service/payload_cipher.h"

#include <QSaveFile>
#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <thread>

namespace vd::sandbox {
namespace {

// Once the journal reaches this size, the oldest 10000 entries are dropped in one step.
constexpr size_t MAX_JOURNAL_ENTRIES = 20000;
// Where a multipart request's own content type waits while its body is read
// whole (see Impl::start).
constexpr char RAW_MULTIPART_TYPE_HEADER[] = "X-Sandbox-Raw-Multipart-Type";
constexpr size_t SERVER_THREADS = 48;
// Empty list iterated in place of the parts when a form failed to parse or is absent.
const std::vector<FormPart> NO_PARTS;

// Journal header names go through this so that JournalEntry::header can be looked up by lower-case
// name.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool starts_with(const std::string& text, const char* prefix)
{
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

// With a null data pointer the "data" key is left out entirely instead of being set to null.
std::string envelope_text(int code, const std::string& msg, const Json* data)
{
    Json envelope = Json::object();
    envelope["code"] = code;
    if (data)
        envelope["data"] = *data;
    envelope["msg"] = msg;
    return write_json(envelope, JsonStyle::Compact);
}

// Sends the headers with the full length, then only `keep` bytes of the
// body, then closes: the client sees a cut or empty body.
void send_cut(httplib::Response& response, std::string body, size_t keep, const std::string& content_type)
{
    // The declared length is always at least keep + 1, so the client always gets fewer bytes than
    // announced. For a 64-byte body with keep 0, 64 is declared and nothing is sent. For a 10-byte
    // body with keep 20, 21 is declared and 10 are sent.
    const size_t total = std::max<size_t>(body.size(), keep + 1);
    auto shared = std::make_shared<std::string>(std::move(body));
    response.set_content_provider(total, content_type,
                                  [shared, keep](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // Returning false ends the provider, which closes the
                                      // connection short of the declared length.
                                      if (offset >= keep || offset >= shared->size())
                                          return false;
                                      // For example, with keep 100, offset 60, a requested length
                                      // of 4096 and a 1000-byte body, 40 bytes are written.
                                      const size_t count = std::min({length, keep - offset, shared->size() - offset});
                                      sink.write(shared->data() + offset, count);
                                      return true;
                                  });
}

// Sends the body in chunked transfer coding, without "Content-Length".
void send_chunked(httplib::Response& response, std::string body, const std::string& content_type)
{
    static constexpr size_t PIECE = 64 * 1024;
    auto shared = std::make_shared<std::string>(std::move(body));
    response.set_chunked_content_provider(content_type, [shared, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        // sink.done() ends the chunked stream once every byte has gone out.
        if (sent >= shared->size()) {
            sink.done();
            return true;
        }
        const size_t count = std::min(PIECE, shared->size() - sent);
        sink.write(shared->data() + sent, count);
        sent += count;
        return true;
    });
}

} // namespace

// Expects a lower-case name, because handle lower-cases header names before storing them; a
// missing header gives an empty string.
std::string JournalEntry::header(const std::string& lower_name) const
{
    const auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
}

class SandboxServer::Impl {
public:
    // The four route groups share one table. An empty key in the options falls back to the
    // application config's key.
    explicit Impl(const SandboxOptions& options) : m_options(options), m_state(options)
    {
        register_member_routes(m_routes);
        register_generation_routes(m_routes);
        register_commerce_routes(m_routes);
        register_library_routes(m_routes);
        m_request_key = options.request_key.isEmpty() ? app_config().request_key : options.request_key;
        m_response_key = options.response_key.isEmpty() ? app_config().response_key : options.response_key;
    }

    bool start()
    {
        // The CA certificate is written to a temporary file so that clients can be pointed at it.
        // A missing certificate, an invalid temporary directory or a failed write makes start fail
        // before any port is bound.
        if (m_options.https) {
            const TlsMaterial tls = make_tls_material();
            if (!tls.server_certificate || !m_dir.isValid())
                return false;
            m_ca_file = m_dir.filePath(QStringLiteral("sandbox-ca.pem"));
            QSaveFile file(m_ca_file);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(tls.ca_pem.data(), static_cast<qint64>(tls.ca_pem.size())) < 0 || !file.commit())
                return false;
            m_server = std::make_unique<httplib::SSLServer>(tls.server_certificate.get(), tls.server_key.get());
        } else {
            m_server = std::make_unique<httplib::Server>();
        }
        if (!m_server->is_valid())
            return false;
        // Each kept-alive connection holds a worker: enough of them for a
        // download pool of 20 plus the pages' own requests.
        m_server->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
        // A one-second keep-alive timeout frees idle connections' workers quickly.
        m_server->set_keep_alive_timeout(1);
        // Request bodies up to 512 MiB are accepted, covering large multipart uploads.
        m_server->set_payload_max_length(512u * 1024u * 1024u);
        // The server library would parse a multipart body itself and keep
        // only each part's name, file name and type. Renaming the type before
        // the body is read makes it keep the raw body, which handle() reads
        // with our own parser so the journal sees every part header as sent.
        m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            // Runs on the worker thread before routing, so the lowered priority applies to that
            // thread's handling.
            if (m_options.yield_to_client)
                lower_current_thread_priority();
            // The handler only gets a const request, but the headers must be rewritten before the
            // body is read.
            auto& headers = const_cast<httplib::Request&>(request).headers;
            const auto type = headers.find("Content-Type");
            if (type != headers.end() && !multipart_boundary(type->second).empty()) {
                headers.emplace(RAW_MULTIPART_TYPE_HEADER, type->second);
                type->second = "application/octet-stream";
            }
            // Unhandled lets normal routing continue to the catch-all handlers below.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        };
        // Every path and method reaches handle(), which does its own dispatch by path prefix.
        m_server->Get(".*", handler);
        m_server->Post(".*", handler);
        m_server->Put(".*", handler);
        m_server->Delete(".*", handler);
        m_server->Patch(".*", handler);
        // A positive configured port is bound exactly, and a failed bind gives -1 with no
        // fallback. Port 0 or below binds any free port instead. Either way a non-positive result
        // makes start fail.
        m_port = m_options.port > 0 && m_server->bind_to_port("127.0.0.1", m_options.port)
                     ? m_options.port
                     : (m_options.port > 0 ? -1 : m_server->bind_to_any_port("127.0.0.1"));
        if (m_port <= 0)
            return false;
        // Start waits up to 500 × 10 ms, about five seconds, for the listener thread to report
        // that it is running.
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        for (int i = 0; i < 500 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_server->is_running();
    }

    // Checks both the server and the thread, so it also works when start never ran or already
    // failed. Stopping first lets the listener return, so the join can finish.
    void stop()
    {
        if (m_server)
            m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Uses m_port, so it is only meaningful after a successful start.
    QString origin() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_options.https ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port);
    }

    // Puts a multipart request's content type back where the pre-routing
    // handler took it from and returns it (empty for other requests).
    static std::string restore_multipart_type(const httplib::Request& request)
    {
        // Headers form a multimap, so the saved type is re-added only after every Content-Type
        // entry, including the octet-stream one set before reading, has been erased.
        auto& headers = const_cast<httplib::Request&>(request).headers;
        const auto raw = headers.find(RAW_MULTIPART_TYPE_HEADER);
        if (raw == headers.end())
            return {};
        std::string type = raw->second;
        headers.erase(raw);
        headers.erase("Content-Type");
        headers.emplace("Content-Type", type);
        return type;
    }

    void handle(const httplib::Request& request, httplib::Response& response)
    {
        // Any non-empty X-Api-Encrypt value marks the request as encrypted, and the reply is then
        // encrypted too.
        const bool encrypted = !request.get_header_value("X-Api-Encrypt").empty();
        const std::string multipart_type = restore_multipart_type(request);
        const bool multipart = !multipart_type.empty();
        // form is filled only for multipart requests and body only for other requests. Each stays
        // empty when parsing or decoding fails.
        std::optional<std::vector<FormPart>> form;
        std::optional<Json> body;
        {
            JournalEntry entry;
            entry.method = request.method;
            entry.path = request.path;
            const size_t question = request.target.find('?');
            entry.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
            // Names are lower-cased so that JournalEntry::header finds them whatever case the
            // client sent.
            for (const auto& [name, value] : request.headers)
                entry.headers.emplace(lower(name), value);
            entry.encrypted = encrypted;
            if (multipart) {
                // The parts hold the body; uploads can be large, so it is
                // not kept a second time.
                form = parse_multipart_form(multipart_boundary(multipart_type), request.body);
                // Only a part named "file" is taken as the upload, and the other parts become
                // fields. A later part with the same name overwrites an earlier one.
                for (const FormPart& part : form ? *form : NO_PARTS) {
                    entry.part_headers[part.name] = part.headers;
                    if (part.name == "file") {
                        entry.upload_file_name = part.file_name.value_or(std::string());
                        entry.upload_content = part.content;
                    } else {
                        entry.form_fields[part.name] = part.content;
                    }
                }
            } else {
                entry.body = request.body;
                // A body that fails to decode is still journalled raw, with an empty json value.
                body = decode_request_body(request.body, encrypted, m_request_key);
                entry.json = body;
            }
            std::lock_guard guard(m_journal_lock);
            // A long demo run polls for hours; the oldest entries go.
            if (m_journal.size() >= MAX_JOURNAL_ENTRIES)
                m_journal.erase(m_journal.begin(), m_journal.begin() + MAX_JOURNAL_ENTRIES / 2);
            m_journal.push_back(std::move(entry));
        }

        // Faults are applied after journalling, so faulted requests still show up in the journal.
        const FaultEffect effect = apply_fault(request.path, response);
        if (effect.handled)
            return;
        if (starts_with(request.path, FILES_ROOT)) {
            auto& ranges = const_cast<httplib::Request&>(request).ranges;
            if (effect.ignore_range)
                ranges.clear(); // the fault: pretend Range was not sent
            // Only a range with a non-negative start is shifted back, clamped at 0. For example, a
            // start of 1000 with a shift of 300 becomes 700.
            if (effect.shift_range_start > 0 && !ranges.empty() && ranges.front().first >= 0)
                ranges.front().first = std::max<ssize_t>(0, ranges.front().first - effect.shift_range_start);
            // Range slicing is left to the server library, which reads the request's ranges that
            // may have been cleared or shifted above.
            serve_file(request.path.substr(std::strlen(FILES_ROOT)), ranges, response, effect);
            return;
        }
        if (!starts_with(request.path, API_ROOT)) {
            response.status = 404;
            return;
        }
        // A null form pointer means the request was not multipart, and a pointer to an empty
        // optional means its form failed to parse.
        serve_api(request, response, encrypted, multipart ? &form : nullptr, body, effect.cut_body_after);
    }

    // Result of apply_fault: either the fault already answered, or adjustments for the normal
    // handlers to apply.
    struct FaultEffect {
        bool handled = false;      // the fault answered
        bool ignore_range = false; // files: serve the whole body
        // -1 means no cut, and any other value is the number of body bytes sent.
        int cut_body_after = -1;   // cut the answer the route builds
        int shift_range_start = 0; // files: serve another range than asked
        // Files are then sent chunked, with no Content-Length.
        bool omit_content_length = false;
    };

    // The fault is copied under the lock and used outside it, so a delay does not block other
    // requests. A positive remaining count is decremented and the fault is removed when it reaches
    // zero, so remaining 2 affects exactly two requests. A count of zero or less never expires.
    // The first matching case wins, in this order: dropped connection, status, raw body, then
    // pass-through adjustments.
    FaultEffect apply_fault(const std::string& path, httplib::Response& response)
    {
        Fault fault;
        {
            std::lock_guard guard(m_fault_lock);
            const auto found = m_faults.find(path);
            if (found == m_faults.end())
                return {};
            fault = found->second;
            if (found->second.remaining > 0 && --found->second.remaining == 0)
                m_faults.erase(found);
        }
        if (fault.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
        for (const auto& [name, value] : fault.extra_headers)
            response.set_header(name, value);
        if (fault.drop_connection) {
            // 64 bytes are declared and none are sent, so the client gets headers and then a
            // closed connection.
            send_cut(response, std::string(64, ' '), 0, "application/json");
            return {true};
        }
        if (fault.status > 0) {
            response.status = fault.status;
            // The injected HTTP status is also used as the envelope code.
            response.set_content(envelope_text(fault.status, "injected fault", nullptr), "application/json");
            return {true};
        }
        if (!fault.raw_body.empty() || !fault.content_type.empty()) {
            if (fault.cut_body_after >= 0)
                send_cut(response, fault.raw_body, static_cast<size_t>(fault.cut_body_after), fault.content_type);
            else
                response.set_content(fault.raw_body, fault.content_type);
            return {true};
        }
        return {false, fault.ignore_range, fault.cut_body_after, fault.shift_range_start, fault.omit_content_length};
    }

    // `form` is set for a multipart request, and holds its parts when they parsed.
    void serve_api(const httplib::Request& request, httplib::Response& response, bool encrypted,
                   const std::optional<std::vector<FormPart>>* form, const std::optional<Json>& body,
                   int cut_body_after)
    {
        // Plain error replies use the HTTP status as the envelope code, carry no data, and are
        // never encrypted.
        const auto reply_plain = [&response](int status, const std::string& msg) {
            response.status = status;
            response.set_content(envelope_text(status, msg, nullptr), "application/json");
        };
        // The tenant-id header must be exactly "1" on every API call, before any other check.
        if (request.get_header_value("tenant-id") != "1")
            return reply_plain(400, "租户不存在");
        if (form && !*form)
            return reply_plain(400, "请求体不是有效的表单");
        if (!form && !body)
            return reply_plain(400, encrypted ? "请求体解密失败" : "请求体不是有效的 JSON");

        ApiRequest api;
        api.method = request.method;
        // Handlers and route matching see the path with API_ROOT removed.
        api.path = request.path.substr(std::strlen(API_ROOT));
        const size_t question = request.target.find('?');
        if (question != std::string::npos)
            api.query = parse_query(std::string_view(request.target).substr(question + 1));
        // Multipart requests get a default Json body, and their data arrives through the form
        // fields instead.
        api.body = body.value_or(Json());
        api.origin = origin().toStdString();
        for (const FormPart& part : form && *form ? **form : NO_PARTS) {
            if (part.name == "file") {
                api.upload_file_name = part.file_name.value_or(std::string());
                api.upload_content = part.content;
            } else {
                api.form_fields[part.name] = part.content;
            }
        }
        // A match also fills path_params from the route pattern.
        const Route* route = m_routes.match(api.method, api.path, api.path_params);
        if (!route)
            return reply_plain(404, "接口不存在");

        ApiReply reply;
        {
            // The state lock is held through the token lookup and the handler, so route handlers
            // never run concurrently.
            std::lock_guard guard(m_state.lock());
            if (route->needs_token) {
                const std::string authorization = request.get_header_value("Authorization");
                // "Bearer " is 7 characters. A missing or unknown token gives user id 0, which is
                // answered with 401.
                const std::string token = starts_with(authorization, "Bearer ") ? authorization.substr(7) : "";
                api.user_id = token.empty() ? 0 : m_state.user_for_token(token);
                if (api.user_id == 0)
                    return reply_plain(401, "账号未登录");
            }
            reply = route->handler(m_state, api);
        }
        // A handler asking for a non-200 status gets a plain envelope, and its data is dropped.
        if (reply.http_status != 200)
            return reply_plain(reply.http_status, reply.msg);
        const std::string text = envelope_text(reply.code, reply.msg, reply.omit_data ? nullptr : &reply.data);
        std::string content = text;
        std::string content_type = "application/json";
        // The encrypted reply is the whole envelope, AES-ECB encrypted with the response key and
        // base64-encoded, sent as text with X-Api-Encrypt set.
        if (encrypted) {
            content = base64_encode(aes_ecb_encrypt(text, m_response_key));
            content_type = "text/plain";
            response.set_header("X-Api-Encrypt", "true");
        }
        if (cut_body_after >= 0)
            return send_cut(response, std::move(content), static_cast<size_t>(cut_body_after), content_type);
        response.set_content(content, content_type);
    }

    void serve_file(const std::string& name, const httplib::Ranges& ranges, httplib::Response& response,
                    const FaultEffect& effect)
    {
        const int cut_body_after = effect.cut_body_after;
        std::optional<StoredFile> file = find_or_render(name);
        if (!file) {
            response.status = 404;
            return;
        }
        if (ranges.size() == 1 && ranges.front().first >= 0 &&
            static_cast<size_t>(ranges.front().first) >= file->content.size()) {
            // As file hosts answer a range that starts at or past the end.
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(file->content.size()));
            return;
        }
        // A cut takes precedence over chunked sending. Neither path sets Accept-Ranges.
        if (cut_body_after >= 0)
            return send_cut(response, std::move(file->content), static_cast<size_t>(cut_body_after),
                            file->content_type);
        if (effect.omit_content_length)
            return send_chunked(response, std::move(file->content), file->content_type);
        response.set_header("Accept-Ranges", "bytes");
        response.set_content(std::move(file->content), file->content_type);
    }

    // Returns a stored file, or renders "results/{id}.png" or "results/{id}.mp4" for a generation
    // whose status_of is 2 and stores the result. Rendering happens outside the state lock but
    // under m_render_lock, and the store is checked again after that lock is taken, so concurrent
    // requests for the same name render it only once.
    std::optional<StoredFile> find_or_render(const std::string& name)
    {
        std::string title;
        std::string prompt;
        bool video = false;
        {
            std::lock_guard guard(m_state.lock());
            if (const StoredFile* stored = m_state.file(name))
                return *stored;
            // "results/{id}.png" or "results/{id}.mp4", rendered on first use.
            if (!starts_with(name, "results/"))
                return std::nullopt;
            // For "results/42.png" the dot is at 10, so the stem is "42" and the extension ".png".
            // A name without a dot gives an empty stem, and the whole rest becomes the extension,
            // which is rejected.
            const std::string stem = name.substr(8, name.find('.') == std::string::npos ? 0 : name.find('.') - 8);
            const std::string extension = name.substr(8 + stem.size());
            const Generation* generation = m_state.generation(std::atoll(stem.c_str()));
            if (!generation || m_state.status_of(*generation) != 2 || (extension != ".png" && extension != ".mp4"))
                return std::nullopt;
            title = generation->model + " #" + stem;
            prompt = generation->prompt;
            video = extension == ".mp4";
        }
        std::lock_guard render_guard(m_render_lock);
        {
            std::lock_guard guard(m_state.lock());
            if (const StoredFile* stored = m_state.file(name))
                return *stored;
        }
        StoredFile rendered;
        // A video is rendered as a 480×270 frame and an image as 640×640.
        const std::string png = render_result_png(title, prompt, video ? 480 : 640, video ? 270 : 640);
        if (video) {
            std::optional<std::string> mp4 = render_result_mp4(png);
            // A failed MP4 render stores nothing, and serve_file answers 404.
            if (!mp4)
                return std::nullopt;
            rendered = {std::move(*mp4), "video/mp4"};
        } else {
            rendered = {png, "image/png"};
        }
        std::lock_guard guard(m_state.lock());
        m_state.put_file(name, rendered);
        return rendered;
    }

    // Refers to the owning SandboxServer's m_options.
    const SandboxOptions& m_options;
    SandboxState m_state;
    RouteTable m_routes;
    QString m_request_key;
    QString m_response_key;
    // Holds the CA file written by start.
    QTemporaryDir m_dir;
    QString m_ca_file;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    // Stays 0 before start, and becomes -1 when binding a configured port failed.
    int m_port = 0;
    mutable std::mutex m_journal_lock;
    std::vector<JournalEntry> m_journal;
    std::mutex m_fault_lock;
    std::map<std::string, Fault> m_faults;
    std::mutex m_render_lock;
};

// Impl keeps a reference to m_options, so m_options must be constructed before m_impl.
SandboxServer::SandboxServer(SandboxOptions options)
    : m_options(std::move(options)), m_impl(std::make_unique<Impl>(m_options))
{}

// Stops the listener and joins its thread before Impl is destroyed.
SandboxServer::~SandboxServer()
{
    stop();
}

bool SandboxServer::start()
{
    return m_impl->start();
}
void SandboxServer::stop()
{
    m_impl->stop();
}
int SandboxServer::port() const
{
    return m_impl->m_port;
}
QString SandboxServer::origin() const
{
    return m_impl->origin();
}
QString SandboxServer::api_base_url() const
{
    return origin() + QLatin1String(API_ROOT);
}
QString SandboxServer::files_base_url() const
{
    return origin() + QLatin1String(FILES_ROOT);
}
QString SandboxServer::ca_file() const
{
    return m_impl->m_ca_file;
}
SandboxState& SandboxServer::state()
{
    return m_impl->m_state;
}

// Returns a copy taken under the lock, so callers can read it while requests keep arriving.
std::vector<JournalEntry> SandboxServer::journal() const
{
    std::lock_guard guard(m_impl->m_journal_lock);
    return m_impl->m_journal;
}

void SandboxServer::clear_journal()
{
    std::lock_guard guard(m_impl->m_journal_lock);
    m_impl->m_journal.clear();
}

// Faults are keyed by the exact request path, and a new fault replaces any earlier one for the
// same path.
void SandboxServer::set_fault(const std::string& path, Fault fault)
{
    std::lock_guard guard(m_impl->m_fault_lock);
    m_impl->m_faults[path] = std::move(fault);
}

void SandboxServer::clear_faults()
{
    std::lock_guard guard(m_impl->m_fault_lock);
    m_impl->m_faults.clear();
}

void SandboxServer::put_update_file(const std::string& name, std::string content)
{
    // Names ending in ".json" are served as JSON and every other name as a zip.
    const bool json = name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0;
    std::lock_guard guard(state().lock());
    state().put_file(std::string(UPDATES_FOLDER) + name,
                     {std::move(content), json ? "application/json" : "application/zip"});
}

QString SandboxServer::update_base_url() const
{
    return files_base_url() + QLatin1String(UPDATES_FOLDER);
}

// Writes the URLs and keys a client needs to reach this server. tlsCaFile stays empty unless HTTPS
// started successfully.
bool SandboxServer::write_config_file(const QString& file_path) const
{
    Json config = Json::object();
    config["apiBaseUrl"] = to_utf8(api_base_url());
    config["requestKey"] = to_utf8(m_impl->m_request_key);
    config["responseKey"] = to_utf8(m_impl->m_response_key);
    config["websiteUrl"] = to_utf8(origin() + QStringLiteral("/"));
    config["updateBaseUrl"] = to_utf8(update_base_url());
    config["tlsCaFile"] = to_utf8(ca_file());
    const std::string text = write_json(config, JsonStyle::Pretty);
    QSaveFile file(file_path);
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), static_cast<qint64>(text.size())) >= 0 &&
           file.commit();
}

} // namespace vd::sandbox
