// The update manifest: the small JSON document the update server publishes
// per platform, checked strictly before anything acts on it, and the
// addresses it is fetched from.
#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vd {

struct UpdateManifest {
    QString version;
    QString url;    // absolute http(s) URL of the package
    QString sha256; // 64 lower-case hexadecimal characters
    QString platform;
    QString package_type;
    QString notes;
    bool force = false; // carried, never acted on
};

struct ManifestCheck {
    std::optional<UpdateManifest> manifest;
    QString error; // the member's message when there is no manifest
};

// Checks and normalises a manifest for `platform`; a relative `url` is
// resolved against `update_base_url`. The first failing check gives its
// message.
ManifestCheck normalize_update_manifest(const Json& data, const QString& platform, const QString& update_base_url);

// The digest as a manifest may write it: trimmed, lower case, every
// "sha256:" and every blank removed.
QString normalize_sha256_text(const QString& text);

// "latest-{platform}.json" under the root, and for "win-x64" only the older
// "latest.json" after it.
QStringList update_manifest_urls(const QString& update_base_url, const QString& platform);

// `url` with a fresh query member "t={stamp}-{token}": the stamp is
// `now_ms` (UTC milliseconds), the token the first 8 hexadecimal characters
// of SHA-1("{stamp}-{pid}").
QString cachebust_url(const QString& url, qint64 now_ms, qint64 pid);
// The same with the current time and this process's id.
QString cachebust_url(const QString& url);

} // namespace vd
