/*
 * Publishes one demo release for six platforms. A single ZIP is built once and hashed with
 * SHA-256. Each platform then gets that package under its own name, beside a pretty-printed JSON
 * manifest with version, URL, digest, platform and notes. The win-x64 manifest is also stored as
 * latest.json.
 */
#include "sandbox/update_files.h"

#include "common/json.h"
#include "common/zip_archive.h"
#include "sandbox/sandbox_server.h"

#include <QCryptographicHash>

namespace vd::sandbox {

void publish_demo_update(SandboxServer& server, const std::string& version)
{
    QString error;
    const QByteArray package = build_zip_archive(
        {{"Verdalune/Verdalune.exe", QByteArray("demo program ") + QByteArray::fromStdString(version)},
         {"Verdalune/_internal/README.txt", QByteArray("demo libraries\n")}},
        &error);
    const std::string digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex().toStdString();
    for (const char* platform : {"win-x64", "win-arm64", "macos-x64", "macos-arm64", "linux-x64", "linux-arm64"}) {
        // Only macOS names end in .dmg, yet every name gets the same ZIP bytes, so one digest fits
        // all six.
        const bool mac = std::string(platform).rfind("macos-", 0) == 0;
        const std::string package_name =
            "Verdalune-" + version + "-" + platform + (mac ? ".dmg" : ".zip");
        server.put_update_file(package_name, package.toStdString());
        Json manifest = Json::object();
        manifest["version"] = version;
        // The URL is relative: the package's own name, beside the manifest.
        manifest["url"] = package_name;
        manifest["sha256"] = "sha256:" + digest;
        manifest["platform"] = platform;
        manifest["notes"] = "演示版本 " + version + "：批量任务表加载更快；\n修复了若干已知问题。";
        const std::string text = write_json(manifest, JsonStyle::Pretty);
        server.put_update_file(std::string("latest-") + platform + ".json", text);
        if (std::string(platform) == "win-x64")
            server.put_update_file("latest.json", text);
    }
}

} // namespace vd::sandbox
