// Service answers are outside input: whatever the network hands back must
// end in a value or an ApiError, never a crash. The first byte picks the
// status class and whether the encryption header is present.
#include "service/api_error.h"
#include "service/payload_cipher.h"
#include "service/response_protocol.h"

#include <cstddef>
#include <cstdint>

namespace {

const QString RESPONSE_KEY = QStringLiteral("71946028351740296813057294618302");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    vd::HttpResponse response;
    response.status = 200 + (flags & 0x3F);
    response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (flags & 0x40)
        response.headers.emplace_back("X-Api-Encrypt", "true");
    if (flags & 0x80)
        response.headers.emplace_back("Content-Type", response.body.substr(0, 16));
    try {
        // What every operation does with an answer: the envelope, then the
        // data handed to the caller, which copies, writes and reads it.
        const vd::Json body = vd::parse_response_body(response, RESPONSE_KEY);
        vd::check_envelope(body, QStringLiteral("请求失败"));
        const vd::Json data = vd::unwrap_data(body);
        for (const auto style : {vd::JsonStyle::Compact, vd::JsonStyle::PlainBody, vd::JsonStyle::Pretty,
                                 vd::JsonStyle::SortedCompact})
            (void)vd::write_json(data, style);
        (void)vd::json_text(data);
        (void)(data == body);
    } catch (const vd::ApiError&) {
    }
    (void)vd::decrypt_payload(response.body, RESPONSE_KEY);
    (void)vd::response_summary(response);
    (void)vd::clean_public_message(vd::from_utf8(response.body));
    return 0;
}
