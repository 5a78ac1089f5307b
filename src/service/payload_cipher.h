// The payload cipher the service speaks: AES-256-ECB with PKCS#7 padding,
// keyed by the UTF-8 bytes of a 32-character setting, carried as standard
// Base64. ECB is the service's choice, not ours; it is kept because the
// service accepts nothing else. Keys are never logged or put into messages.
#pragma once

#include "common/json.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vd {

// A text payload is taken unchanged; anything else is written as compact
// JSON (no blanks, keys in the caller's order, non-ASCII as is). Returns the
// Base64 text of the cipher bytes. An unusable key (not 32 bytes) gives an
// empty text, which no service accepts.
std::string encrypt_payload(const Json& payload, const QString& key);
std::string encrypt_payload(const Json& payload); // the request key

// Base64 (characters outside the alphabet skipped), decrypt, strict PKCS#7,
// strict UTF-8, JSON of any kind. nullopt on any failure.
std::optional<Json> decrypt_payload(std::string_view text, const QString& key);
std::optional<Json> decrypt_payload(std::string_view text); // the response key

// The building blocks, shared with the local stand-in service.
std::string aes_ecb_encrypt(std::string_view plain, const QString& key);
std::optional<std::string> aes_ecb_decrypt(std::string_view cipher, const QString& key);
std::string base64_encode(std::string_view bytes);
// Decodes standard Base64, skipping every character outside the alphabet and
// stopping at the first "=". nullopt when the data bits do not end cleanly.
std::optional<std::string> base64_decode_lenient(std::string_view text);

} // namespace vd
