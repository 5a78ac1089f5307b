// The stand-in's own reader of multipart/form-data bodies (RFC 7578). It
// keeps every header of every part exactly as sent, so that tests can see
// what a client put into a part, not only the name, file name and type that
// a general-purpose server library keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::sandbox {

struct FormPart {
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string name;                                          // from Content-Disposition
    std::optional<std::string> file_name;                      // its "filename", when given
    std::string content;

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

// The boundary parameter of a "multipart/form-data" content type; empty
// when the type is another or names none.
std::string multipart_boundary(std::string_view content_type);

// The parts of a body under `boundary`; nullopt when the body is not a
// well-formed form: a missing or unterminated delimiter, a header line
// without a colon, or a part without a form-data disposition and name.
std::optional<std::vector<FormPart>> parse_multipart_form(std::string_view boundary, std::string_view body);

} // namespace vd::sandbox
