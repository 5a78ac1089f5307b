#include "sheets/member_xml.h"

#include "common/zip_archive.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace vd {

namespace {

constexpr qint64 MAX_MEMBER_BYTES = XML_MEMBER_MAX_MIB * 1024 * 1024;

// Expat joins a namespace URI and a local name with this byte. It never
// occurs in UTF-8, so no URI can hold it (expat would refuse one that did)
// and the split below is always unambiguous.
constexpr XML_Char NAMESPACE_SEPARATOR = '\xff';

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// One parse: the expat callbacks, which check the limits, hand the rest to
// the content handler and turn anything that must end the parse into a
// stop of the parser plus what to report once XML_Parse has returned.
// Nothing is thrown through expat's own frames.
class MemberParse {
public:
    MemberParse(const char* member_name, XmlContentHandler& handler)
        : m_member(QString::fromUtf8(member_name)), m_handler(handler),
          m_parser(XML_ParserCreateNS(nullptr, NAMESPACE_SEPARATOR))
    {
        if (!m_parser) {
            throw std::bad_alloc();
        }
        XML_Parser parser = m_parser.get();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &MemberParse::on_start, &MemberParse::on_end);
        XML_SetCharacterDataHandler(parser, &MemberParse::on_characters);
        XML_SetStartDoctypeDeclHandler(parser, &MemberParse::on_doctype);
        // A declaration cannot come without a document type, which already
        // stops the parse; refusing here too keeps that true whatever the
        // order of expat's callbacks.
        XML_SetEntityDeclHandler(parser, &MemberParse::on_entity_declaration);
        // No external entity handler is set, so expat never loads one.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    QString run(zip_t* archive, zip_int64_t index)
    {
        ZipMemberStream stream(archive, index, MAX_MEMBER_BYTES);
        for (;;) {
            const QByteArray chunk = stream.read_chunk();
            if (stream.over_cap()) {
                return QStringLiteral("Excel 文件中的“%1”过大（解压后超过 %2 MiB）")
                    .arg(m_member)
                    .arg(XML_MEMBER_MAX_MIB);
            }
            if (!stream.error().isEmpty()) {
                return QStringLiteral("无法读取 Excel 文件中的“%1”：%2").arg(m_member, stream.error());
            }
            const bool last = chunk.isEmpty();
            if (XML_Parse(m_parser.get(), chunk.constData(), static_cast<int>(chunk.size()), last) != XML_STATUS_OK) {
                return failure();
            }
            if (last) {
                return {};
            }
        }
    }

private:
    static MemberParse& self(void* data) { return *static_cast<MemberParse*>(data); }

    // Expat may still report the rest of the current token after a stop
    // (the end of an empty element, for one); none of it counts.
    bool stopped() const { return !m_error.isEmpty() || m_exception; }

    static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        MemberParse& parse = self(data);
        if (parse.stopped()) {
            return;
        }
        if (++parse.m_depth > XML_MAX_DEPTH) {
            parse.stop_with(parse.xml_error(QStringLiteral("元素嵌套超过 %1 层").arg(XML_MAX_DEPTH)));
            return;
        }
        const std::string_view qualified(name);
        const std::size_t separator = qualified.rfind(NAMESPACE_SEPARATOR);
        const std::string_view uri =
            separator == std::string_view::npos ? std::string_view() : qualified.substr(0, separator);
        const std::string_view local =
            separator == std::string_view::npos ? qualified : qualified.substr(separator + 1);
        parse.guarded([&] { parse.m_handler.start_element(uri, local, attributes); });
    }

    static void XMLCALL on_end(void* data, const XML_Char*)
    {
        MemberParse& parse = self(data);
        if (parse.stopped()) {
            return;
        }
        --parse.m_depth;
        parse.guarded([&] { parse.m_handler.end_element(); });
    }

    static void XMLCALL on_characters(void* data, const XML_Char* text, int length)
    {
        MemberParse& parse = self(data);
        if (parse.stopped()) {
            return;
        }
        parse.guarded([&] { parse.m_handler.characters(std::string_view(text, static_cast<std::size_t>(length))); });
    }

    static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self(data).refuse_document_type();
    }

    static void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                              const XML_Char*, const XML_Char*, const XML_Char*)
    {
        self(data).refuse_document_type();
    }

    void refuse_document_type()
    {
        if (!stopped()) {
            stop_with(QStringLiteral("Excel 文件中的“%1”含有文档类型声明，为安全起见不予读取").arg(m_member));
        }
    }

    template <typename Call> void guarded(Call&& call)
    {
        try {
            call();
        } catch (...) {
            m_exception = std::current_exception();
            XML_StopParser(m_parser.get(), XML_FALSE);
        }
    }

    void stop_with(QString message)
    {
        m_error = std::move(message);
        XML_StopParser(m_parser.get(), XML_FALSE);
    }

    QString failure() const
    {
        if (m_exception) {
            std::rethrow_exception(m_exception);
        }
        if (!m_error.isEmpty()) {
            return m_error;
        }
        const XML_Error code = XML_GetErrorCode(m_parser.get());
        if (code == XML_ERROR_NO_MEMORY) {
            throw std::bad_alloc();
        }
        return xml_error(QString::fromUtf8(XML_ErrorString(code)));
    }

    QString xml_error(const QString& detail) const
    {
        return QStringLiteral("Excel 文件中的“%1”不是有效的 XML（第 %2 行第 %3 列：%4）")
            .arg(m_member)
            .arg(XML_GetCurrentLineNumber(m_parser.get()))
            .arg(XML_GetCurrentColumnNumber(m_parser.get()))
            .arg(detail);
    }

    QString m_member;
    XmlContentHandler& m_handler;
    ParserHandle m_parser;
    int m_depth = 0;
    QString m_error;
    std::exception_ptr m_exception;
};

} // namespace

std::string_view xml_attribute(const char* const* attributes, std::string_view name)
{
    for (const char* const* at = attributes; at[0]; at += 2) {
        if (name == at[0]) {
            return at[1];
        }
    }
    return {};
}

QString parse_member_xml(zip_t* archive, zip_int64_t index, const char* member_name, XmlContentHandler& handler)
{
    return MemberParse(member_name, handler).run(archive, index);
}

} // namespace vd
