// The one XML layer of the spreadsheet reader: expat over an archive member
// streamed out of libzip in chunks, with namespace processing, so neither
// the compressed nor the uncompressed XML is held whole. Internal to the
// sheets library.
//
// The member is refused rather than read when it is larger than its cap,
// nests elements too deeply or carries a document type declaration (so no
// entity, internal or external, is ever declared or expanded).
#pragma once

#include <QString>

#include <zip.h>

#include <string_view>

namespace vd {

// Uncompressed bytes one member may hold.
inline constexpr qint64 XML_MEMBER_MAX_MIB = 100;
// Elements open at once, the root included.
inline constexpr int XML_MAX_DEPTH = 256;

// What the parser reports, in document order. Names, attribute values and
// text are UTF-8 and valid only during the call; text comes in pieces of
// any size, so a handler accumulates it. A handler may throw: the parse
// stops at once and the exception leaves parse_member_xml.
class XmlContentHandler {
public:
    // `namespace_uri` is empty for an element in no namespace. `attributes`
    // is expat's null-terminated list of name, value, name, value...
    virtual void start_element(std::string_view namespace_uri, std::string_view local_name,
                               const char* const* attributes) = 0;
    virtual void end_element() = 0;
    virtual void characters(std::string_view text) = 0;

protected:
    ~XmlContentHandler() = default;
};

// The value of the unprefixed attribute `name`, or an empty view.
std::string_view xml_attribute(const char* const* attributes, std::string_view name);

// Parses archive member `index`, named `member_name` in messages, into
// `handler`. Returns the reason the member is unusable as one sentence, or
// an empty string once the whole document was read. Running out of memory
// throws std::bad_alloc.
QString parse_member_xml(zip_t* archive, zip_int64_t index, const char* member_name, XmlContentHandler& handler);

} // namespace vd
