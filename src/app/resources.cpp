/*
 * Finds the folder that holds the shipped assets and builds absolute paths under it. resource_root
 * takes the running executable's folder from executable_dir; resource_root_candidates lists that
 * folder, its ../share/verdalune neighbour and the source tree; choose_resource_root keeps the
 * first one holding an assets folder. The result is cached in a function-local static, so later
 * changes on disk are not seen. The icon and video lookups check that a file exists before
 * returning its path.
 */
#include "app/resources.h"

#include "app/build_config.h"
#include "app/constants.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#endif

namespace vd {
namespace {

// The folder of the running executable, without a QCoreApplication (the
// self-test runs before one exists).
QString executable_dir()
{
#if defined(Q_OS_WIN)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    // The returned length excludes the terminator, so the path is built from exactly the
    // characters written.
    return QFileInfo(QString::fromWCharArray(buffer, static_cast<qsizetype>(length))).absolutePath();
#elif defined(Q_OS_MACOS)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0)
        return {};
    return QFileInfo(QString::fromLocal8Bit(buffer)).canonicalPath();
#else
    // /proc/self/exe links to the running binary; canonicalPath follows the link, so a symlinked
    // launcher still leads to the real install folder.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
}

} // namespace

QStringList resource_root_candidates(const QString& executable_dir, const QString& source_dir)
{
    QStringList candidates;
    if (!executable_dir.isEmpty()) {
        candidates << QDir::cleanPath(executable_dir);
        candidates << QDir::cleanPath(executable_dir + QStringLiteral("/../share/verdalune"));
    }
    candidates << QDir::cleanPath(source_dir);
    return candidates;
}

QString choose_resource_root(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate + QStringLiteral("/assets")).isDir())
            return candidate;
    }
    // With no match the last candidate, the source tree, is used, so paths still resolve there
    // even without assets; an empty list gives an empty root.
    return candidates.isEmpty() ? QString() : candidates.last();
}

const QString& resource_root()
{
    static const QString root = choose_resource_root(
        resource_root_candidates(executable_dir(), QString::fromUtf8(build_config::SOURCE_DIR)));
    return root;
}

QString resource_path_in(const QString& root, const QString& name)
{
    return QDir(root).absoluteFilePath(name);
}

QString resource_path(const QString& name) { return resource_path_in(resource_root(), name); }

QString find_brand_icon(const QString& root)
{
    for (const char* name : {BRAND_ICON_ASSET, BRAND_LOGO_FALLBACK}) {
        const QString path = resource_path_in(root, QString::fromLatin1(name));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString brand_icon_path() { return find_brand_icon(resource_root()); }

QString login_video_path()
{
    const QString asset = resource_path(QString::fromLatin1(LOGIN_ANIMATION_VIDEO_ASSET));
    if (QFileInfo(asset).isFile())
        return asset;
    const QString fallback = qEnvironmentVariable(LOGIN_VIDEO_PATH_ENV);
    // An unset or empty variable both count as missing and give the never-existing name.
    return fallback.isEmpty() ? QString::fromLatin1(MISSING_LOGIN_VIDEO) : fallback;
}

} // namespace vd
