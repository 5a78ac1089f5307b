// TrustPolicy: the certificate authorities a transfer of ours trusts.
//
// Always the system's authorities (libcurl's own bundle, left in place),
// plus the certificates of the configured PEM file when one is set. The file
// is read once, when the policy is made; the certificates are then added to
// every TLS context, so the extra file never replaces the system's trust.
// Immutable after construction and shared between threads.
#pragma once

#include <QString>

#include <memory>
#include <vector>

typedef struct x509_st X509;

namespace vd::net {

class TrustPolicy {
public:
    // The system's authorities only.
    static std::shared_ptr<const TrustPolicy> system_only();
    // The system's plus every certificate of the PEM file at `ca_file` (empty:
    // system only). A file that cannot be read or holds no certificate is
    // logged and leaves the system's only.
    static std::shared_ptr<const TrustPolicy> with_ca_file(const QString& ca_file);
    // The process's policy: with_ca_file of the configured `tlsCaFile`, made
    // on first use.
    static std::shared_ptr<const TrustPolicy> configured();

    // Certificates trusted beyond the system's.
    size_t extra_count() const { return m_extra.size(); }

    // Turns peer and host verification on for `easy` (a CURL*) and adds the
    // extra authorities to its TLS contexts. The policy must outlive the
    // handle's transfers.
    void apply(void* easy) const;

    TrustPolicy() = default;

private:
    std::vector<std::shared_ptr<X509>> m_extra;
};

} // namespace vd::net
