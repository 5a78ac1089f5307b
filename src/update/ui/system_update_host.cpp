/*
 * Implements UpdateHost for the running process: the platform string from current_update_platform,
 * this program's path and process id, the Windows system directory, detached launching of a helper
 * program, and quitting the application. Off Windows the system folder is always an empty string,
 * which callers take to mean there is no system folder.
 */
#include "update/ui/system_update_host.h"

#include "update/update_platform.h"

#include <QApplication>
#include <QProcess>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace vd {

QString SystemUpdateHost::platform() const
{
    return current_update_platform();
}

QString SystemUpdateHost::program_path() const
{
    return QCoreApplication::applicationFilePath();
}

qint64 SystemUpdateHost::process_id() const
{
    return QCoreApplication::applicationPid();
}

QString SystemUpdateHost::system_folder() const
{
#if defined(Q_OS_WIN)
    // The buffer has room for MAX_PATH characters plus the terminator. GetSystemDirectoryW returns
    // 0 on failure, or the size it would need when the buffer is too small, which is larger than
    // MAX_PATH; both cases give an empty string.
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    return QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
#else
    return {};
#endif
}

bool SystemUpdateHost::start_detached(const QString& program, const QStringList& arguments, const QString& working_dir,
                                      QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(working_dir);
#if defined(Q_OS_WIN)
    // A console program started from a window program would open a console
    // window of its own.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        // Removes the flags that would give the child a console of its own or detach it from one,
        // then adds CREATE_NO_WINDOW so a console child runs without showing a window.
        args->flags &= ~static_cast<DWORD>(CREATE_NEW_CONSOLE | DETACHED_PROCESS);
        args->flags |= CREATE_NO_WINDOW;
    });
#endif
    // The configured QProcess starts the child with this program, arguments, working folder and
    // flag modifier, and the child outlives this local object. On failure the message is written
    // through error, so callers must pass a non-null pointer.
    if (process.startDetached())
        return true;
    *error = process.errorString();
    return false;
}

void SystemUpdateHost::quit_application()
{
    // Closing the windows first runs their close handlers, which save the
    // batch task list.
    QApplication::closeAllWindows();
    // Runs after closeAllWindows so the windows' close handlers have already run before the event
    // loop is told to exit.
    QCoreApplication::quit();
}

} // namespace vd
