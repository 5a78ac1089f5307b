#include "app/startup.h"

#include "app/config.h"
#include "app/crash_handler.h"
#include "app/logging.h"
#include "app/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <exception>

namespace vd {
namespace {

[[noreturn]] void on_terminate()
{
    // An exception escaped a thread or a noexcept function: log it, then let
    // abort() bring the crash handler in for the stacks.
    if (std::exception_ptr error = std::current_exception())
        log_unhandled_exception(error);
    else
        log_message(LogLevel::Critical, QStringLiteral("Terminate called without an active exception"));
    std::abort();
}

} // namespace

bool configure_runtime_logging(const RuntimePaths& paths)
{
    std::set_terminate(on_terminate);
    install_qt_message_handler();

    make_private_folder(paths.log_dir);
    if (!QFileInfo(paths.log_dir).isDir())
        return false;
    // Where the log folder lies inside the data folder (all but macOS), that
    // one is ours as well.
    if (QDir::cleanPath(QFileInfo(paths.log_dir).absolutePath()) == QDir::cleanPath(paths.app_data_dir))
        make_private_folder(paths.app_data_dir);
    if (!open_runtime_log(paths.log_file))
        return false;
    log_info(QStringLiteral("Verdalune desktop started"));
    if (const QString& error = app_config().override_error; !error.isEmpty())
        log_warning(QStringLiteral("Configuration override ignored: ") + error);
    if (const QString warning = insecure_api_root_warning(app_config()); !warning.isEmpty())
        log_warning(warning);
    return arm_crash_handler(paths.fatal_log_file);
}

} // namespace vd
