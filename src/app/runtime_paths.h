// The per-platform folders in which the program keeps its data, cache and
// logs. The computation takes the platform and the environment as input so
// that every platform's rule can be exercised anywhere; the process-wide
// values are computed once, at start, and never change afterwards.
#pragma once

#include <QString>

namespace vd {

enum class Platform { Windows, MacOS, Other };

struct PlatformEnvironment {
    Platform platform = Platform::Other;
    QString home;
    QString local_app_data; // LOCALAPPDATA
    QString xdg_data_home;  // XDG_DATA_HOME
    QString xdg_cache_home; // XDG_CACHE_HOME

    // The running system and the process's environment right now.
    static PlatformEnvironment current();
};

QString platform_app_data_dir(const PlatformEnvironment& env);
QString platform_cache_dir(const PlatformEnvironment& env);
QString platform_log_dir(const QString& app_data_dir, const PlatformEnvironment& env);

struct RuntimePaths {
    QString app_data_dir;
    QString cache_dir;
    QString log_dir;
    QString log_file;                // desktop.log
    QString fatal_log_file;          // fatal.log
    QString batch_generate_log_file; // batch-generate.log
    QString batch_tasks_file;        // batch-tasks.json
    QString update_work_dir;         // updates
    QString preview_cache_dir;       // preview-cache

    static RuntimePaths for_environment(const PlatformEnvironment& env);
};

// The process's folders, computed from the environment on the first call.
const RuntimePaths& runtime_paths();

} // namespace vd
