// Fetching the update manifest: one GET per manifest address, in order,
// over HTTPS only (a redirect to plain http is refused, since the manifest's
// digest is the package's only integrity check). Runs on a plain thread.
#pragma once

#include "update/update_manifest.h"

#include <atomic>
#include <memory>

namespace vd {

namespace net {
class TrustPolicy;
}

struct ManifestFetchOptions {
    QString update_base_url;
    QString platform;
    // nullptr: the configured trust policy.
    std::shared_ptr<const net::TrustPolicy> trust;
    const std::atomic<bool>* abort_flag = nullptr;
    int timeout_ms = 15000;
};

// "VerdaluneDesktopUpdater/{version}".
QString update_user_agent();

// The normalised manifest of the first address that answers. Only a 404 of
// an address that is not the last one moves on to the next; every other
// failure ends the fetch with its message.
ManifestCheck fetch_update_manifest(const ManifestFetchOptions& options);

} // namespace vd
