/*
 * Matches requests to handlers and prepares their inputs. RouteTable keeps routes in registration
 * order, and match returns the first whose method and pattern fit, with the "{name}" segments
 * filled from match_pattern. decode_request_body turns the raw body into JSON, first decrypting it
 * when the request is marked encrypted. parse_query splits and percent-decodes the query string
 * into the map that ApiRequest::query_value reads.
 */
#include "sandbox/routes.h"

#include "service/payload_cipher.h"

#include <QByteArray>

namespace vd::sandbox {

// A missing parameter and one present with an empty value both give an empty string.
std::string ApiRequest::query_value(const std::string& name) const
{
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

void RouteTable::add(std::string method, std::string pattern, bool needs_token, RouteHandler handler)
{
    // Registration order is match priority, so a literal path must be added before a "{name}"
    // pattern that would also match it.
    m_routes.push_back({std::move(method), std::move(pattern), needs_token, std::move(handler)});
}

// Methods compare exactly, case included. params is cleared before each try, so a failed partial
// match leaves nothing behind, and no match leaves it empty.
const Route* RouteTable::match(std::string_view method, std::string_view path,
                               std::map<std::string, std::string>& params) const
{
    for (const Route& route : m_routes) {
        params.clear();
        if (route.method == method && match_pattern(route.pattern, path, params))
            return &route;
    }
    params.clear();
    return nullptr;
}

// Walks both strings one '/'-segment at a time. "/task/{id}" against "/task/7" sets id=7. "/task/"
// fails against "/task/{id}" because placeholders need a non-empty segment, and "/a" against "/a/"
// fails on the extra slash.
bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params)
{
    while (!pattern.empty() || !path.empty()) {
        if (pattern.empty() || path.empty() || pattern.front() != '/' || path.front() != '/')
            return false;
        pattern.remove_prefix(1);
        path.remove_prefix(1);
        const size_t pattern_end = pattern.find('/');
        const size_t path_end = path.find('/');
        const std::string_view pattern_segment = pattern.substr(0, pattern_end);
        const std::string_view path_segment = path.substr(0, path_end);
        if (pattern_segment.size() >= 2 && pattern_segment.front() == '{' && pattern_segment.back() == '}') {
            if (path_segment.empty())
                return false;
            params[std::string(pattern_segment.substr(1, pattern_segment.size() - 2))] = std::string(path_segment);
        } else if (pattern_segment != path_segment) {
            return false;
        }
        pattern.remove_prefix(pattern_segment.size());
        path.remove_prefix(path_segment.size());
    }
    return true;
}

std::optional<Json> decode_request_body(std::string_view body, bool encrypted, const QString& request_key)
{
    // An empty body is null JSON even when it is marked encrypted.
    if (body.empty())
        return Json();
    if (encrypted)
        return decrypt_payload(body, request_key);
    return parse_json(body);
}

std::map<std::string, std::string> parse_query(std::string_view query)
{
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        // Splits on '&' and skips empty pairs, so "a=1&&b" works. A pair without '=' gets an empty
        // value.
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        const auto decode = [](std::string_view text) {
            QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
            // '+' becomes a space before percent-decoding, so a literal plus must arrive as %2B:
            // "q=a+b%2B" gives "a b+".
            bytes.replace('+', ' ');
            return QByteArray::fromPercentEncoding(bytes).toStdString();
        };
        out[decode(pair.substr(0, equals))] =
            equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
    }
    return out;
}

} // namespace vd::sandbox
