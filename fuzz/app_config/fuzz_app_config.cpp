// The configuration override file is read from a path named in the
// environment: any bytes there must give either the applied values or a
// refusal that leaves the configuration exactly as it was.
#include "app/config.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vd::AppConfig original = vd::AppConfig::built_in();
    vd::AppConfig config = original;
    const QString error = vd::apply_config_override(config, document);
    if (!error.isEmpty()) {
        const bool unchanged = config.api_base_url == original.api_base_url
                               && config.request_key == original.request_key
                               && config.response_key == original.response_key
                               && config.update_base_url == original.update_base_url
                               && config.tls_ca_file == original.tls_ca_file;
        if (!unchanged)
            std::abort();
    } else if (config.request_key.size() != 32 || config.response_key.size() != 32) {
        std::abort();
    }
    return 0;
}
