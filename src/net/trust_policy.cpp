/*
 * Reads extra certificate authorities from a PEM file once and hands them to libcurl, so that
 * every TLS context gets them on top of the system's bundle. read_authorities parses the file into
 * shared X509 pointers that the policy keeps. apply turns verification on for an easy handle and,
 * when there are extra certificates, installs add_authorities with the address of the policy's
 * vector as its data, so the policy must outlive the handle's transfers. system_only and
 * configured each keep one policy in a function-local static, made on the first call and shared by
 * every caller.
 */
#include "net/trust_policy.h"

#include "app/config.h"
#include "app/logging.h"

#include <QFile>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace vd::net {
namespace {

// A CA file is a few kilobytes; this bounds a wrong path to a huge file.
constexpr qint64 MAX_CA_FILE_BYTES = 4 * 1024 * 1024;

using Authorities = std::vector<std::shared_ptr<X509>>;

Authorities read_authorities(const QString& path)
{
    Authorities out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The read stops at the bound, so a larger file is cut there; the certificate at the cut fails
    // to parse and ends the loop with those read before it.
    const QByteArray pem = file.read(MAX_CA_FILE_BYTES);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                  BIO_free);
    // A null bio (allocation failed) skips the loop and leaves the list empty.
    while (bio) {
        // Each call takes the next PEM certificate; null at the end of the data or at a block that
        // does not parse, so nothing after a bad block is read.
        X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!certificate)
            break;
        out.emplace_back(certificate, X509_free);
    }
    // The last failed read always leaves an error on this thread's OpenSSL queue, even at a normal
    // end of data; clearing it keeps it from showing up in later OpenSSL calls.
    ERR_clear_error();
    return out;
}

// Runs for every new TLS context, after libcurl loaded the system's bundle.
CURLcode add_authorities(CURL*, void* ssl_context, void* user)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    for (const std::shared_ptr<X509>& certificate : *static_cast<const Authorities*>(user))
        X509_STORE_add_cert(store, certificate.get());
    ERR_clear_error(); // "already in the store" is no failure
    return CURLE_OK;
}

} // namespace

std::shared_ptr<const TrustPolicy> TrustPolicy::system_only()
{
    static const auto policy = std::make_shared<const TrustPolicy>();
    return policy;
}

std::shared_ptr<const TrustPolicy> TrustPolicy::with_ca_file(const QString& ca_file)
{
    if (ca_file.isEmpty())
        return system_only();
    auto policy = std::make_shared<TrustPolicy>();
    policy->m_extra = read_authorities(ca_file);
    // Empty covers a file that cannot be opened, holds no PEM certificate or fails at its first
    // one; the policy is still returned, and apply then acts like system_only.
    if (policy->m_extra.empty())
        log_warning(QStringLiteral("No certificate could be read from the configured CA file %1; only the system's "
                                   "certificate authorities are trusted")
                        .arg(ca_file));
    return policy;
}

std::shared_ptr<const TrustPolicy> TrustPolicy::configured()
{
    // The configuration is read only on the first call; a later change of tlsCaFile does not reach
    // this policy.
    static const std::shared_ptr<const TrustPolicy> policy = with_ca_file(app_config().tls_ca_file);
    return policy;
}

void TrustPolicy::apply(void* easy) const
{
    CURL* handle = static_cast<CURL*>(easy);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate's name to match the host; both options are set on every handle,
    // extras or not.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_extra.empty())
        return;
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &add_authorities);
    // The cast is needed only because the option takes a non-const pointer; add_authorities reads
    // the vector through a const pointer.
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<Authorities*>(&m_extra));
}

} // namespace vd::net
