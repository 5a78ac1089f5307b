/*
 * Maps a system and machine name to the update server's platform identifier and answers
 * per-platform questions by checking prefixes of that identifier.
 */
#include "update/update_platform.h"

#include <QList>
#include <QSysInfo>

#include <utility>

namespace vd {

namespace {

// Expects a name that is already trimmed and lower case, so both "winnt" and "windows" match.
bool is_windows(const QString& system)
{
    return system.startsWith(QLatin1String("win"));
}

} // namespace

QString update_platform_for(const QString& system, const QString& machine)
{
    const QString lower_system = system.trimmed().toLower();
    const QString lower_machine = machine.trimmed().toLower();
    // Only "arm64" and "aarch64" count as ARM; on the three known systems any other machine name,
    // including an empty one, becomes x64.
    const bool arm = lower_machine == QLatin1String("arm64") || lower_machine == QLatin1String("aarch64");
    const QLatin1String arch = arm ? QLatin1String("arm64") : QLatin1String("x64");
    if (is_windows(lower_system))
        return QStringLiteral("win-") + arch;
    if (lower_system == QLatin1String("darwin") || lower_system == QLatin1String("macos"))
        return QStringLiteral("macos-") + arch;
    if (lower_system == QLatin1String("linux"))
        return QStringLiteral("linux-") + arch;
    // An unknown system keeps its own names, so "freebsd" with an empty machine gives
    // "freebsd-unknown".
    return lower_system + QLatin1Char('-') + (lower_machine.isEmpty() ? QStringLiteral("unknown") : lower_machine);
}

QString current_update_platform()
{
    // Worked out on the first call and reused afterwards; C++ initialises a static local only
    // once, even across threads.
    static const QString platform = update_platform_for(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture());
    return platform;
}

QString platform_display_name(const QString& platform)
{
    static const QList<std::pair<QLatin1String, QLatin1String>> names = {
        {QLatin1String("win-x64"), QLatin1String("Windows x64")},
        {QLatin1String("win-arm64"), QLatin1String("Windows ARM64")},
        {QLatin1String("macos-x64"), QLatin1String("macOS Intel")},
        {QLatin1String("macos-arm64"), QLatin1String("macOS Apple Silicon")},
        {QLatin1String("linux-x64"), QLatin1String("Linux x64")},
        {QLatin1String("linux-arm64"), QLatin1String("Linux ARM64")},
    };
    for (const auto& [identifier, name] : names) {
        if (platform == identifier)
            return name;
    }
    return platform;
}

QString update_package_type_for_platform(const QString& platform)
{
    return platform.startsWith(QLatin1String("macos-")) ? QStringLiteral("dmg") : QStringLiteral("zip");
}

bool supports_online_self_update(const QString& platform)
{
    return platform.startsWith(QLatin1String("win-"));
}

QString infer_update_package_type(const QString& url)
{
    // The query is dropped before matching, so "a/b.ZIP?x=1" gives "zip" while "a/b.zip.txt" gives
    // "".
    const QString path = url.section(QLatin1Char('?'), 0, 0).toLower();
    for (const char* type : {"dmg", "pkg", "zip"}) {
        if (path.endsWith(QLatin1Char('.') + QLatin1String(type)))
            return QLatin1String(type);
    }
    return {};
}

} // namespace vd
