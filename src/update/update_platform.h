// Platform identifiers of the update server ("win-x64", "macos-arm64", ...)
// and what each one means for an update: its display name, the package type
// its manifests carry and whether the program can install a package itself.
#pragma once

#include <QString>

namespace vd {

// The identifier of a system (QSysInfo::kernelType() style short name:
// "winnt", "darwin", "linux", ...) and machine ("x86_64", "arm64", ...).
QString update_platform_for(const QString& system, const QString& machine);

// The running system's identifier, computed once.
QString current_update_platform();

// "Windows x64", "macOS Apple Silicon", ...; an unknown identifier as itself.
QString platform_display_name(const QString& platform);

// "zip" or "dmg".
QString update_package_type_for_platform(const QString& platform);

// Only Windows installs a package by itself; elsewhere the member installs
// it by hand.
bool supports_online_self_update(const QString& platform);

// "dmg", "pkg" or "zip" from the URL's path ending (before any "?"), any
// case; "" otherwise.
QString infer_update_package_type(const QString& url);

} // namespace vd
