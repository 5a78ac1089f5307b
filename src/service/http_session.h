// HttpSession: the libcurl transport of one service client.
//
// Owns one curl share handle (cookies, DNS answers and TLS sessions, locked
// per data kind, so any number of threads may send at once) and a pool of
// idle multi handles that keep the open connections: libcurl does not allow
// one connection cache to be used by two threads at the same time, so each
// request borrows a whole cache, runs one fresh easy handle on it and gives
// it back. The network layer's rules apply (certificate verification and
// one trust policy, http and https only, our user agent); redirects are
// followed here and only within the same origin, so a bearer token or a body
// never travels to another host.
//
// The wait loop polls in short slices; the network layer's watch checks the
// caller's abort flag and the wait for data in the progress callback that
// every slice runs, so raising the flag ends a transfer within ~100 ms.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/response_protocol.h"

namespace vd {

struct HttpFormField {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url; // fully encoded, query included
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_body = false;
    std::string body;
    // Multipart form: the fields, then one part "file" with the content of
    // `upload_path` under the name `upload_file_name`. Used when the path is set.
    std::vector<HttpFormField> form_fields;
    QString upload_path;
    QString upload_file_name;
    // Bounds the connection and every wait for data (not the whole transfer).
    int timeout_seconds = 60;
};

enum class TransferError { None, Timeout, Connect, Aborted, LocalFile, Other };

struct HttpResult {
    TransferError error = TransferError::None;
    QString error_text; // curl's own description (or the file error), for messages
    QString detail;     // the precise cause (certificate refused, address refused), for the log only
    HttpResponse response;
};

class HttpSession {
public:
    // `ca_file`: certificate authorities in PEM trusted in addition to the
    // system's (empty: the system's only).
    explicit HttpSession(QString ca_file = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    HttpResult perform(const HttpRequest& request, const std::atomic<bool>* abort_flag = nullptr);

    // Percent-encodes a query value or a path piece (RFC 3986 unreserved kept).
    static std::string escape(std::string_view text);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

// Multipart file names travel inside a quoted header parameter: a quote, CR
// or LF would end or break it, so they are percent-escaped as browsers do.
std::string escape_multipart_file_name(std::string_view name);

} // namespace vd
