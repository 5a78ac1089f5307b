/*
 * Derives every folder and file path the program uses from a PlatformEnvironment snapshot. The
 * data and cache folders follow each platform's convention, the log folder sits under the data
 * folder except on macOS, and the named files are joined onto those three.
 * PlatformEnvironment::current reads the compile-time platform and the environment variables, and
 * runtime_paths does this once in a function-local static, so a later change of the environment
 * does not move the folders. Nothing here creates a folder; the functions only build strings.
 */
#include "app/runtime_paths.h"

#include "app/constants.h"

#include <QDir>

namespace vd {
namespace {

QString join(const QString& folder, const QString& name)
{
    // Avoids a doubled separator: "C:\\Data\\" plus "x" gives "C:\\Data\\x", and "/home/u" plus
    // "x" gives "/home/u/x"; a trailing backslash counts because Windows variables use it.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString app_dir_name() { return QString::fromLatin1(APP_DIR_NAME); }

QString root_or_home(const QString& root, const QString& home_fallback)
{
    // An unset variable reads as empty, so it falls back; for example, with XDG_DATA_HOME unset
    // and home "/home/u", the data folder becomes "/home/u/.local/share/" plus the app folder
    // name.
    return root.isEmpty() ? home_fallback : root;
}

} // namespace

PlatformEnvironment PlatformEnvironment::current()
{
    PlatformEnvironment env;
#if defined(Q_OS_WIN)
    env.platform = Platform::Windows;
#elif defined(Q_OS_MACOS)
    env.platform = Platform::MacOS;
#else
    env.platform = Platform::Other;
#endif
    env.home = QDir::homePath();
    env.local_app_data = qEnvironmentVariable("LOCALAPPDATA");
    env.xdg_data_home = qEnvironmentVariable("XDG_DATA_HOME");
    env.xdg_cache_home = qEnvironmentVariable("XDG_CACHE_HOME");
    return env;
}

QString platform_app_data_dir(const PlatformEnvironment& env)
{
    switch (env.platform) {
    case Platform::Windows:
        return join(root_or_home(env.local_app_data, env.home), app_dir_name());
    case Platform::MacOS:
        return join(join(env.home, QStringLiteral("Library/Application Support")), app_dir_name());
    case Platform::Other:
        break;
    }
    return join(root_or_home(env.xdg_data_home, join(env.home, QStringLiteral(".local/share"))), app_dir_name());
}

QString platform_cache_dir(const PlatformEnvironment& env)
{
    switch (env.platform) {
    case Platform::Windows:
        // On Windows the cache shares the data folder, so the preview cache ends up under
        // LOCALAPPDATA as well.
        return platform_app_data_dir(env);
    case Platform::MacOS:
        return join(join(env.home, QStringLiteral("Library/Caches")), app_dir_name());
    case Platform::Other:
        break;
    }
    return join(root_or_home(env.xdg_cache_home, join(env.home, QStringLiteral(".cache"))), app_dir_name());
}

QString platform_log_dir(const QString& app_data_dir, const PlatformEnvironment& env)
{
    // macOS logs go under ~/Library/Logs instead of the data folder; on the other platforms the
    // log folder is "logs" inside the data folder.
    if (env.platform == Platform::MacOS)
        return join(join(env.home, QStringLiteral("Library/Logs")), app_dir_name());
    return join(app_data_dir, QStringLiteral("logs"));
}

RuntimePaths RuntimePaths::for_environment(const PlatformEnvironment& env)
{
    RuntimePaths paths;
    paths.app_data_dir = platform_app_data_dir(env);
    paths.cache_dir = platform_cache_dir(env);
    paths.log_dir = platform_log_dir(paths.app_data_dir, env);
    paths.log_file = join(paths.log_dir, QString::fromLatin1(APP_LOG_FILE_NAME));
    paths.fatal_log_file = join(paths.log_dir, QString::fromLatin1(APP_FATAL_LOG_FILE_NAME));
    paths.batch_generate_log_file = join(paths.log_dir, QString::fromLatin1(BATCH_GENERATE_LOG_FILE_NAME));
    paths.batch_tasks_file = join(paths.app_data_dir, QString::fromLatin1(BATCH_TASKS_FILE_NAME));
    paths.update_work_dir = join(paths.app_data_dir, QString::fromLatin1(UPDATE_WORK_DIR_NAME));
    paths.preview_cache_dir = join(paths.cache_dir, QString::fromLatin1(PREVIEW_CACHE_DIR_NAME));
    return paths;
}

const RuntimePaths& runtime_paths()
{
    // Computed on the first call, with thread-safe construction; every later call returns the same
    // object.
    static const RuntimePaths paths = RuntimePaths::for_environment(PlatformEnvironment::current());
    return paths;
}

} // namespace vd
