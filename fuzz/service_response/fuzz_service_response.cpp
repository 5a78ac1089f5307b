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
        (void)vd::parse_response_body(response, RESPONSE_KEY);
    } catch (const vd::ApiError&) {
    }
    (void)vd::decrypt_payload(response.body, RESPONSE_KEY);
    (void)vd::response_summary(response);
    (void)vd::clean_public_message(vd::from_utf8(response.body));
    return 0;
}
