/*
 * Builds, in memory, a self-signed P-256 certificate authority and a server certificate that it
 * signs, and returns both with the server key and the authority as PEM text. make_tls_material
 * fixes the order: it makes both keys, then the authority, which is its own issuer and signer,
 * then the server certificate. The server certificate takes its issuer name and authority key
 * identifier from the authority. Any failing step returns the TlsMaterial with all its members
 * left empty, so callers test the pointers.
 */
#include "sandbox/tls_material.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vd::sandbox {
namespace {

// Seven days; notBefore is also set one hour back, so a client whose clock runs slightly behind
// still accepts the certificate.
constexpr long VALIDITY_SECONDS = 7L * 24 * 3600;

std::shared_ptr<EVP_PKEY> make_key()
{
    // EVP_EC_gen returns null on failure; the shared_ptr then holds null, which make_tls_material
    // checks.
    return std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

bool add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Both issuer and subject are given, so that "hash" and "keyid:always" can read the
    // certificate's own public key and the issuer's subject key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // The local extension is freed here whether or not adding it succeeded.
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

std::shared_ptr<X509> make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                                       bool authority)
{
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    if (!certificate)
        return nullptr;
    X509* cert = certificate.get();
    // Value 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive when it is encoded as an ASN.1
    // INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), VALIDITY_SECONDS);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Verdalune sandbox"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    // With no issuer, the certificate names and extends itself, giving a self-signed root;
    // issuer_key must then be the certificate's own key.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    bool ok = true;
    if (authority) {
        // pathlen:0 lets this authority sign only end-entity certificates, never further
        // authorities.
        ok = ok && add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && add_extension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        ok = ok && add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // keyid:always needs the signer's subject key identifier, which the authority certificate
        // gets from its own "hash" extension.
        ok = ok && add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    // A failed extension or signature returns null, and the shared_ptr deleter frees the
    // half-built certificate.
    if (!ok || X509_sign(cert, issuer_key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

std::string to_pem(X509* certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO owns data, so it is copied into the string before the BIO is freed at scope
    // end.
    return std::string(data, static_cast<size_t>(size));
}

} // namespace

TlsMaterial make_tls_material()
{
    TlsMaterial material;
    const std::shared_ptr<EVP_PKEY> ca_key = make_key();
    const std::shared_ptr<EVP_PKEY> server_key = make_key();
    if (!ca_key || !server_key)
        return material;
    std::shared_ptr<X509> ca = make_certificate("Verdalune sandbox CA", ca_key.get(), nullptr, ca_key.get(), true);
    if (!ca)
        return material;
    std::shared_ptr<X509> server = make_certificate("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), false);
    if (!server)
        return material;
    // ca_pem is filled only after both certificates succeeded; every earlier return leaves all
    // four members empty.
    material.ca_pem = to_pem(ca.get());
    material.ca_certificate = std::move(ca);
    material.server_certificate = std::move(server);
    // server_key is const, so it is copied, and the two owners share one key.
    material.server_key = server_key;
    return material;
}

} // namespace vd::sandbox
