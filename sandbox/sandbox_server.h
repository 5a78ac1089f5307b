// The local stand-in of the member API and its file host, for tests and the
// demo. It is not part of the program.
//
// SandboxServer runs a cpp-httplib server (HTTP or HTTPS with a certificate
// authority made at start-up) on a loopback port. Every API request goes
// through one pipeline: journal, fault hook, tenant check, body decoding
// (the "X-Api-Encrypt" header means an encrypted body), bearer check, the
// route's handler, and the envelope {"code", "msg", "data"}, encrypted when
// the request was. Files (uploads, rendered results) are served under
// "/files/" with Range support.
//
// Adding a route: write a handler `ApiReply (SandboxState&, const ApiRequest&)`
// in one of the routes_*.cpp files (or a new one) and register it in that
// file's register_*_routes with method, path pattern ("{id}" segments become
// `path_params`) and whether it needs a bearer token. State the route keeps
// goes into SandboxState (sandbox_state.h), under its lock.
//
// Adding a fault: most needs are met by set_fault(path, Fault) with a status,
// a delay, a cut body, an ignored Range or a dropped connection. A new kind
// is a new member of Fault, applied in apply_fault() of sandbox_server.cpp,
// which sees every request (API and files) before its handler.
#pragma once

#include "common/json.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vd::sandbox {

class SandboxState;

inline constexpr char API_ROOT[] = "/app-api";
inline constexpr char FILES_ROOT[] = "/files/";
// Below the files root: the update server root (update manifests
// "latest-{platform}.json" and "latest.json", and packages).
inline constexpr char UPDATES_FOLDER[] = "updates/";

struct SandboxOptions {
    int port = 0;       // 0: any free loopback port
    bool https = false; // HTTPS with a test certificate authority
    // How long a generation record stays queued, then running, before it
    // succeeds (0 and 0: finished at the first status call).
    double queued_seconds = 0;
    double running_seconds = 0;
    double token_lifetime_seconds = 24 * 3600;
    // Pending payment orders are marked paid after this long (0: never).
    double auto_pay_seconds = 0;
    // A pending order closes this long after its creation.
    double order_lifetime_seconds = 15 * 60;
    // Recharge answers in the other shapes the service is known to send:
    // ids as text, "orderId" without "id", "amount" without "totalAmount",
    // times as epoch milliseconds, card records without their names. Asset
    // library answers wrapped in {"groups"} and {"assets"}, group ids as text.
    bool harder_answers = false;
    QString request_key; // empty: the configured keys
    QString response_key;
    // Finished records of the demo account over the last three days, for
    // the download manifest (0: none).
    int demo_download_records = 0;
    // Creation-page records of the demo account within the last day (0: none).
    int demo_creation_records = 0;
    // The lite status items of finished records name no result (status 2
    // without URLs): the client must ask the full status for them.
    bool lite_without_urls = false;
    // Model dictionaries ("ai_model_image", "ai_model_video") answered with
    // an empty list, as a service with nothing configured answers.
    std::vector<std::string> empty_dictionaries;
    // The server's threads give way to every other thread of the process.
    // For benchmarks that start it in the client's process: the client is
    // measured as it runs against a service on another machine, without
    // the service taking turns with the window's thread on a small machine.
    bool yield_to_client = false;
    // Called (from a server thread) with every SMS code it issues.
    std::function<void(const QString& mobile, const QString& code)> on_sms_code;
};

// One received request, as tests assert on it.
struct JournalEntry {
    std::string method;
    std::string path;                                // as requested, API root included
    std::string query;                               // raw query text, without "?"
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;                                // raw body (multipart: empty, see the parts)
    bool encrypted = false;
    std::optional<Json> json;                       // the decoded body (decrypted when encrypted), when it decodes
    std::map<std::string, std::string> form_fields; // multipart fields
    std::string upload_file_name;                   // multipart file part name
    std::string upload_content;
    // Multipart: each part's headers as sent (in order, names as written), by part name.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> part_headers;

    std::string header(const std::string& lower_name) const;
};

struct Fault {
    int status = 0;               // answer with this HTTP status and an empty envelope
    int delay_ms = 0;             // wait before answering
    int cut_body_after = -1;      // send the headers and this many body bytes, then close
    bool drop_connection = false; // close without sending a body
    bool ignore_range = false;    // files: answer 200 with the whole body
    int shift_range_start = 0;    // files: answer a Range with one starting this many bytes earlier
    std::string raw_body;         // answer 200 with exactly these bytes ...
    std::string content_type;     // ... of this type
    std::map<std::string, std::string> extra_headers;
    bool omit_content_length = false; // files: send the body chunked, its size unannounced
    int remaining = -1;               // applied this many times (-1: until cleared)
};

class SandboxServer {
public:
    explicit SandboxServer(SandboxOptions options = {});
    ~SandboxServer();
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Binds and starts serving on a thread of its own. False when binding or
    // the certificate set-up failed.
    bool start();
    void stop();

    int port() const;
    QString origin() const;         // "http(s)://127.0.0.1:{port}"
    QString api_base_url() const;   // origin + "/app-api"
    QString files_base_url() const; // origin + "/files/"
    QString ca_file() const;        // PEM of the certificate authority (HTTPS only)
    const SandboxOptions& options() const { return m_options; }

    // The demo account.
    static QString demo_username();
    static QString demo_password();
    static QString demo_mobile();

    // Journal of received requests, oldest first.
    std::vector<JournalEntry> journal() const;
    void clear_journal();

    // Faults by exact request path (API root included).
    void set_fault(const std::string& path, Fault fault);
    void clear_faults();

    // Serves `content` as the file "updates/{name}" (JSON for ".json", a
    // ZIP archive otherwise); the update root is files_base_url() + "updates/".
    void put_update_file(const std::string& name, std::string content);
    QString update_base_url() const;

    // Writes the workbench's override file atomically.
    bool write_config_file(const QString& file_path) const;

    SandboxState& state();

    class Impl;

private:
    SandboxOptions m_options;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vd::sandbox
