// normalize_update_manifest over any bytes the update server could send:
// a manifest or exactly one message, never a crash; an accepted manifest
// always names an http(s) package with a 64-character lower-case digest.
#include "update/update_manifest.h"
#include "update/update_versions.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<vd::Json> document =
        vd::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document)
        return 0;
    for (const char* platform : {"win-x64", "macos-arm64"}) {
        const vd::ManifestCheck check = vd::normalize_update_manifest(
            *document, QLatin1String(platform), QStringLiteral("https://updates.example.test/desktop/"));
        if (check.manifest.has_value() == !check.error.isEmpty())
            __builtin_trap();
        if (!check.manifest)
            continue;
        const QUrl url(check.manifest->url);
        const QString scheme = url.scheme().toLower();
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty() ||
            check.manifest->sha256.size() != 64 || check.manifest->sha256 != check.manifest->sha256.toLower())
            __builtin_trap();
        (void)vd::is_newer_version(check.manifest->version);
        (void)vd::update_notes_for_display(check.manifest->notes);
    }
    return 0;
}
