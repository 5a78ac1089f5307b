// The update script: a PowerShell script that waits for the running program
// to exit, copies the staged program folder over the installed one and
// starts the new program. Its text is fixed ASCII, the same bytes for every
// installation: the folders, the program name and the process id reach it
// only as parameters, never spliced into the code.
#pragma once

#include <QString>
#include <QStringList>

namespace vd {

struct UpdateInstallation;

// The script's text.
const QByteArray& update_script_text();

// Writes the script as "apply_update.ps1" into `work_dir`, replacing an
// older one. The script's path, or an UpdateError.
QString write_update_script(const QString& work_dir);

// PowerShell by its absolute path in Windows' system folder: started by bare
// name, Windows would look in the program's own folder first.
QString powershell_program(const QString& system_folder);

// The arguments that run `script` for `installation` and wait for `pid`.
QStringList update_script_arguments(const QString& script, const UpdateInstallation& installation, qint64 pid);

} // namespace vd
