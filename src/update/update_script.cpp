/*
 * Holds the PowerShell update script as a compiled-in constant and supplies what the window needs
 * to run it. write_update_script stores the text with QSaveFile, and powershell_program builds the
 * executable's path from the system folder. update_script_arguments passes the folders, program
 * name and process id as named parameters that match the script's param block. The script waits up
 * to 90 seconds for that process to exit, checks the staged folder, moves each replaced item into
 * a backup, copies the new items and rolls back when any step fails.
 */
#include "update/update_script.h"

#include "update/update_errors.h"
#include "update/update_package.h"

#include <QDir>
#include <QSaveFile>

namespace vd {

namespace {

// A fixed name, so each write replaces the script left by an earlier update.
constexpr char SCRIPT_FILE_NAME[] = "apply_update.ps1";

// Runs after the program has quit; its own failures reach nobody, so it
// checks everything before it changes anything and puts the old program
// back when a step fails.
constexpr char SCRIPT[] = R"ps1(# Replaces the installed program folder with a prepared copy once the
# running program has exited, then starts the new program.
#
# Nothing is changed before every check has passed. Each replaced item of the
# program folder is first moved into a backup folder inside it; if any step
# fails, the new copies are removed, the backup is moved back and the old
# program is started again. If the old program has not exited after 90
# seconds, nothing is changed at all.
param(
    [Parameter(Mandatory = $true)][string]$SourceDir,
    [Parameter(Mandatory = $true)][string]$TargetDir,
    [Parameter(Mandatory = $true)][string]$ExeName,
    [Parameter(Mandatory = $true)][int]$ParentPid
)

$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 2.0
$startedAt = [DateTime]::UtcNow

$SourceDir = [System.IO.Path]::GetFullPath($SourceDir)
$TargetDir = [System.IO.Path]::GetFullPath($TargetDir)
$separators = [char[]]@([System.IO.Path]::DirectorySeparatorChar, [System.IO.Path]::AltDirectorySeparatorChar)
$targetPrefix = $TargetDir.TrimEnd($separators) + [System.IO.Path]::DirectorySeparatorChar
if ($ExeName -ne [System.IO.Path]::GetFileName($ExeName) -or $ExeName -eq '') {
    throw 'Unsafe ExeName'
}
$exePath = [System.IO.Path]::GetFullPath((Join-Path $TargetDir $ExeName))

function Test-SamePath([string]$a, [string]$b) {
    return [string]::Equals($a, $b, [System.StringComparison]::OrdinalIgnoreCase)
}

# The old program still runs while a process with its id runs from its path
# (an id reused by another program does not count). A path that cannot be
# read counts as the old program.
function Test-OldProgramRunning {
    $process = Get-Process -Id $ParentPid -ErrorAction SilentlyContinue
    if ($null -eq $process) {
        return $false
    }
    $path = $null
    try {
        $path = $process.Path
    } catch {
        $path = $null
    }
    if ([string]::IsNullOrEmpty($path)) {
        return $true
    }
    return (Test-SamePath ([System.IO.Path]::GetFullPath($path)) $exePath)
}

while (Test-OldProgramRunning) {
    if (([DateTime]::UtcNow - $startedAt).TotalSeconds -ge 90) {
        throw 'Old program still running'
    }
    Start-Sleep -Milliseconds 500
}
Start-Sleep -Milliseconds 600

if (-not (Test-Path -LiteralPath $SourceDir -PathType Container)) {
    throw 'SourceDir missing'
}
if (-not (Test-Path -LiteralPath (Join-Path $SourceDir '_internal') -PathType Container)) {
    throw 'Package missing _internal'
}
if (-not (Test-Path -LiteralPath $TargetDir -PathType Container)) {
    throw 'TargetDir missing'
}
if (-not (Test-Path -LiteralPath (Join-Path $SourceDir $ExeName) -PathType Leaf)) {
    throw 'Updated exe missing'
}

$backupName = '.update-backup-' + $ParentPid + '-' + $startedAt.Ticks
$backupDir = Join-Path $TargetDir $backupName
if (Test-Path -LiteralPath $backupDir) {
    throw 'Backup folder exists'
}
$plan = @()
foreach ($item in @(Get-ChildItem -LiteralPath $SourceDir -Force)) {
    $destination = [System.IO.Path]::GetFullPath((Join-Path $TargetDir $item.Name))
    if (-not $destination.StartsWith($targetPrefix, [System.StringComparison]::OrdinalIgnoreCase)) {
        throw 'Unsafe destination'
    }
    if (Test-SamePath $item.Name $backupName) {
        throw 'Unsafe destination'
    }
    $plan += New-Object PSObject -Property @{
        Source = $item.FullName
        Destination = $destination
        Backup = (Join-Path $backupDir $item.Name)
    }
}

$moved = @()
$copied = @()
[void][System.IO.Directory]::CreateDirectory($backupDir)
try {
    foreach ($entry in $plan) {
        if (Test-Path -LiteralPath $entry.Destination) {
            Move-Item -LiteralPath $entry.Destination -Destination $entry.Backup
            $moved += $entry
        }
        $copied += $entry
        Copy-Item -LiteralPath $entry.Source -Destination $entry.Destination -Recurse -Force
    }
    if (-not (Test-Path -LiteralPath $exePath -PathType Leaf)) {
        throw 'Updated exe missing'
    }
} catch {
    $failure = $_
    foreach ($entry in $copied) {
        if (Test-Path -LiteralPath $entry.Destination) {
            Remove-Item -LiteralPath $entry.Destination -Recurse -Force -ErrorAction Continue
        }
    }
    foreach ($entry in $moved) {
        Move-Item -LiteralPath $entry.Backup -Destination $entry.Destination -ErrorAction Continue
    }
    if (@(Get-ChildItem -LiteralPath $backupDir -Force).Count -eq 0) {
        Remove-Item -LiteralPath $backupDir -Recurse -Force -ErrorAction Continue
    }
    if (Test-Path -LiteralPath $exePath -PathType Leaf) {
        Start-Process -FilePath $exePath -WorkingDirectory $TargetDir
    }
    throw $failure
}

Remove-Item -LiteralPath $backupDir -Recurse -Force -ErrorAction Continue
Start-Process -FilePath $exePath -WorkingDirectory $TargetDir
)ps1";

} // namespace

// Subtracting one leaves out the terminating null. fromRawData wraps the constant without copying
// it, which holds because SCRIPT lives as long as the program.
const QByteArray& update_script_text()
{
    static const QByteArray text = QByteArray::fromRawData(SCRIPT, sizeof(SCRIPT) - 1);
    return text;
}

// mkpath runs first, so a missing work folder is created. QSaveFile writes to a temporary file and
// replaces the target only on commit, so a failed write leaves any older script in place. Any
// failing step throws with the file's error text.
QString write_update_script(const QString& work_dir)
{
    const QString path = QDir(work_dir).filePath(QLatin1String(SCRIPT_FILE_NAME));
    QSaveFile file(path);
    if (!QDir().mkpath(work_dir) || !file.open(QIODevice::WriteOnly) || file.write(update_script_text()) < 0 ||
        !file.commit())
        throw UpdateError(QStringLiteral("无法写入更新脚本：%1").arg(file.errorString()));
    return path;
}

// Trailing slashes and backslashes are removed before appending. For example,
// "C:\Windows\System32\" gives "C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe".
QString powershell_program(const QString& system_folder)
{
    QString folder = system_folder;
    while (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}

// -NoProfile keeps profile scripts out of the run, and Bypass lets the script run under any
// execution policy; the arguments after -File and the script go to the script's parameters. Paths
// get native separators, while the exe name is passed as given and the script rejects it if it has
// a folder part.
QStringList update_script_arguments(const QString& script, const UpdateInstallation& installation, qint64 pid)
{
    return {QStringLiteral("-NoProfile"),
            QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),
            QStringLiteral("-File"),
            QDir::toNativeSeparators(script),
            QStringLiteral("-SourceDir"),
            QDir::toNativeSeparators(installation.source_dir),
            QStringLiteral("-TargetDir"),
            QDir::toNativeSeparators(installation.target_dir),
            QStringLiteral("-ExeName"),
            installation.exe_name,
            QStringLiteral("-ParentPid"),
            QString::number(pid)};
}

} // namespace vd
