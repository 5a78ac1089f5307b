// The stand-in's request parsing: the route match of a path, the query
// text, the (possibly encrypted) body and the same body as a multipart form
// under the boundary of a content type given in place of the query. Input:
// one flag byte (encrypted or not), then "path\nquery\nbody".
#include "sandbox/multipart_form.h"
#include "sandbox/routes.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const QString REQUEST_KEY = QStringLiteral("38502719460318275649021837465019");

const vd::sandbox::RouteTable& routes()
{
    static const vd::sandbox::RouteTable table = [] {
        vd::sandbox::RouteTable built;
        vd::sandbox::register_member_routes(built);
        vd::sandbox::register_generation_routes(built);
        vd::sandbox::register_commerce_routes(built);
        vd::sandbox::register_library_routes(built);
        return built;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool encrypted = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t first = rest.find('\n');
    const std::string_view path = rest.substr(0, first);
    rest.remove_prefix(first == std::string_view::npos ? rest.size() : first + 1);
    const size_t second = rest.find('\n');
    const std::string_view query = rest.substr(0, second);
    rest.remove_prefix(second == std::string_view::npos ? rest.size() : second + 1);

    std::map<std::string, std::string> params;
    for (const char* method : {"GET", "POST", "DELETE"})
        (void)routes().match(method, path, params);
    (void)vd::sandbox::parse_query(query);
    (void)vd::sandbox::decode_request_body(rest, encrypted, REQUEST_KEY);
    const std::string boundary = vd::sandbox::multipart_boundary(query);
    if (const auto parts = vd::sandbox::parse_multipart_form(boundary.empty() ? "b" : boundary, rest)) {
        for (const vd::sandbox::FormPart& part : *parts)
            (void)part.header("Content-Type");
    }
    return 0;
}
