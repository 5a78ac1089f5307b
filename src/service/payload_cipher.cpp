/*
 * Turns JSON payloads into Base64 text of AES-256-ECB cipher bytes and back, using OpenSSL's EVP
 * interface. Encryption sends a text payload as it is, or any other payload as compact JSON,
 * through aes_ecb_encrypt and then base64_encode. Decryption runs base64_decode_lenient, then
 * aes_ecb_decrypt with its own padding check, then parse_json. The one-argument overloads read the
 * request or response key from app_config() on every call. Each cipher call holds its EVP context
 * in a unique_ptr, so the context is freed on every return path.
 */
#include "service/payload_cipher.h"

#include "app/config.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace vd {
namespace {

// Key length for AES-256 in bytes. key_bytes compares it against the UTF-8 size, not the character
// count, so 32 characters that include a non-ASCII one are too many bytes and are refused.
constexpr int AES_KEY_BYTES = 32;
// AES block size. The encrypt buffer gets one extra block of room for padding, and decrypt insists
// on a whole number of blocks.
constexpr size_t AES_BLOCK = 16;

// Lets unique_ptr release an EVP context with EVP_CIPHER_CTX_free.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Gives nullopt unless the UTF-8 form has exactly 32 bytes. For example, 31 ASCII characters plus
// one two-byte character make 33 bytes and are refused. The cipher functions turn that nullopt
// into an empty string or nullopt.
std::optional<std::array<unsigned char, AES_KEY_BYTES>> key_bytes(const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    if (utf8.size() != AES_KEY_BYTES)
        return std::nullopt;
    std::array<unsigned char, AES_KEY_BYTES> bytes{};
    std::copy(utf8.begin(), utf8.end(), bytes.begin());
    return bytes;
}

// Reinterprets the view's bytes as unsigned char for the OpenSSL calls, without copying.
const unsigned char* as_bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Returns the 6-bit value of a standard Base64 character, or -1 for any character outside that
// alphabet.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// Returns an empty string on a bad key, a failed context or any OpenSSL failure, so callers test
// for emptiness. OpenSSL's default PKCS#7 padding stays on, so the output is always at least one
// whole block: 5 plain bytes give 16, and 16 give 32.
std::string aes_ecb_encrypt(std::string_view plain, const QString& key)
{
    const auto raw_key = key_bytes(key);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!raw_key || !context)
        return {};
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, raw_key->data(), nullptr) != 1)
        return {};
    // Padding adds at most one block, so plain size plus 16 holds the output of both Update and
    // Final.
    std::string out(plain.size() + AES_BLOCK, '\0');
    int written = 0;
    int final_written = 0;
    auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptUpdate(context.get(), out_bytes, &written, as_bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out_bytes + written, &final_written) != 1)
        return {};
    // Trims the spare room down to the bytes actually written.
    out.resize(static_cast<size_t>(written + final_written));
    return out;
}

// Rejects a bad key, an empty cipher, or one that is not a multiple of 16 bytes before any OpenSSL
// work.
std::optional<std::string> aes_ecb_decrypt(std::string_view cipher, const QString& key)
{
    const auto raw_key = key_bytes(key);
    if (!raw_key || cipher.empty() || cipher.size() % AES_BLOCK != 0)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, raw_key->data(), nullptr) != 1)
        return std::nullopt;
    // Padding is checked here rather than by OpenSSL so that every byte of
    // the last block is verified, not only the count.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    // With OpenSSL padding turned off, the output is never longer than the input.
    std::string out(cipher.size(), '\0');
    int written = 0;
    int final_written = 0;
    auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_DecryptUpdate(context.get(), out_bytes, &written, as_bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out_bytes + written, &final_written) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + final_written));
    // The last byte is the pad count. It must be between 1 and 16 and no larger than the data. For
    // example, 32 bytes ending in four 0x04 bytes leave 28.
    const auto pad = static_cast<unsigned char>(out.back());
    if (pad == 0 || pad > AES_BLOCK || pad > out.size())
        return std::nullopt;
    // Every pad byte must equal the count, otherwise the whole decrypt fails.
    for (size_t i = out.size() - pad; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) != pad)
            return std::nullopt;
    }
    out.resize(out.size() - pad);
    return out;
}

// Standard Base64 with '=' padding; empty input gives empty text. Each started 3-byte group yields
// 4 characters, so 5 bytes give 8 characters.
std::string base64_encode(std::string_view bytes)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Packs three bytes into a 24-bit number and emits four 6-bit alphabet indices, most
    // significant first.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=".
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Adds 6 bits per alphabet character and emits a byte whenever 8 or more are held. Unsigned
// wraparound of buffer only drops bits that were already emitted. Example: three characters make
// 18 bits, which give two bytes with 2 bits left, and that is accepted. Five characters make 30
// bits, which give three bytes with 6 bits left, and that is rejected.
std::optional<std::string> base64_decode_lenient(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const int value = base64_value(c);
        if (value < 0)
            continue;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // A lone trailing character (6 bits) cannot encode a byte.
    if (bits >= 6)
        return std::nullopt;
    return out;
}

// A text payload is encrypted as its raw text, not as a quoted JSON string. An empty cipher result
// (bad key) passes through as empty text.
std::string encrypt_payload(const Json& payload, const QString& key)
{
    const std::string plain =
        payload.is_string() ? payload.get<std::string>() : write_json(payload, JsonStyle::Compact);
    const std::string cipher = aes_ecb_encrypt(plain, key);
    return cipher.empty() ? std::string() : base64_encode(cipher);
}

// Reads the request key from the configuration on every call, so a changed setting applies at
// once.
std::string encrypt_payload(const Json& payload)
{
    return encrypt_payload(payload, app_config().request_key);
}

// The stages run in a fixed order: Base64, then AES with the padding check, then JSON. The first
// stage that fails gives nullopt.
std::optional<Json> decrypt_payload(std::string_view text, const QString& key)
{
    const std::optional<std::string> cipher = base64_decode_lenient(text);
    if (!cipher)
        return std::nullopt;
    const std::optional<std::string> plain = aes_ecb_decrypt(*cipher, key);
    if (!plain)
        return std::nullopt;
    // parse_json refuses ill-formed UTF-8, which makes the decoding strict.
    return parse_json(*plain);
}

// Uses the configured response key, read on each call.
std::optional<Json> decrypt_payload(std::string_view text)
{
    return decrypt_payload(text, app_config().response_key);
}

} // namespace vd
