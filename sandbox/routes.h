// The route table of the stand-in's API: what a handler receives and
// returns, and the registration functions of the route files.
#pragma once

#include "common/json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::sandbox {

class SandboxState;

struct ApiRequest {
    std::string method;
    std::string path; // below the API root, e.g. "/member/user/get"
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> path_params; // "{id}" segments of the pattern
    Json body;                                      // decoded body; null when there was none
    qint64 user_id = 0;                             // the bearer's member (routes that need a token)
    std::string origin;                             // "http(s)://host:port", for URLs in answers
    std::map<std::string, std::string> form_fields; // multipart uploads
    std::string upload_file_name;
    std::string upload_content;

    std::string query_value(const std::string& name) const;
};

// A handler's answer: the envelope's data, or an error code and message in
// the envelope, or a bare HTTP status.
struct ApiReply {
    int http_status = 200;
    int code = 0;
    std::string msg;
    Json data;
    bool omit_data = false;

    static ApiReply ok(Json data) { return {200, 0, "", std::move(data), false}; }
    static ApiReply error(int code, std::string msg) { return {200, code, std::move(msg), Json(), true}; }
    static ApiReply status(int http_status) { return {http_status, http_status, "", Json(), true}; }
};

using RouteHandler = std::function<ApiReply(SandboxState&, const ApiRequest&)>;

struct Route {
    std::string method;
    std::string pattern; // segments "{name}" match one non-empty segment
    bool needs_token = true;
    RouteHandler handler;
};

class RouteTable {
public:
    void add(std::string method, std::string pattern, bool needs_token, RouteHandler handler);
    // The route for a method and path, with the path's parameters.
    const Route* match(std::string_view method, std::string_view path,
                       std::map<std::string, std::string>& params) const;

private:
    std::vector<Route> m_routes;
};

// Pure helpers of the request pipeline (fuzzed).
bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params);
// The body of an API request: encrypted text (by header) or JSON; empty is
// null. nullopt when it does not decode.
std::optional<Json> decode_request_body(std::string_view body, bool encrypted, const QString& request_key);
// "a=1&b=%E4%B8%AD" into decoded pairs (later duplicates win).
std::map<std::string, std::string> parse_query(std::string_view query);

void register_member_routes(RouteTable& table);
void register_generation_routes(RouteTable& table);
void register_commerce_routes(RouteTable& table);
void register_library_routes(RouteTable& table);

} // namespace vd::sandbox
