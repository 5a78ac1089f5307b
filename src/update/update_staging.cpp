/*
 * Finds the program folder inside an extracted package and copies it into the prepared folder that
 * the update script installs from. A package root is a folder holding a real _internal folder and
 * at least one .exe file. find_update_package_root looks at the extract folder, then its direct
 * children, then deeper levels, passing over __MACOSX. prepare_update_package empties the prepared
 * folder, copies the root without its __MACOSX item, checks the copy again and renames a single
 * exe to the running program's name when needed.
 */
#include "update/update_staging.h"

#include "app/logging.h"
#include "update/update_errors.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace vd {

namespace {

const QString MACOSX_FOLDER = QStringLiteral("__MACOSX");
const QString INTERNAL_FOLDER = QStringLiteral("_internal");

// Built from UTF-16 on Windows and from Qt's file-name encoding elsewhere, so names that are not
// ASCII reach std::filesystem unchanged.
fs::path to_path(const QString& text)
{
#if defined(Q_OS_WIN)
    return fs::path(text.toStdWString());
#else
    return fs::path(QFile::encodeName(text).toStdString());
#endif
}

QString from_error(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// A symbolic link does not count even when it points at a file; the suffix check ignores case, so
// "App.EXE" counts.
bool is_exe_file(const QFileInfo& info)
{
    return info.isFile() && !info.isSymLink() && info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
}

QStringList exe_files_in(const QString& folder)
{
    QStringList names;
    // Hidden and system files are included and the list is sorted by name, so exes.first() is the
    // first exe in name order.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (is_exe_file(info))
            names << info.fileName();
    }
    return names;
}

QStringList subfolders_by_name(const QString& folder)
{
    // Links to folders are left out, so the search never follows a link out of the extract folder.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

// Searches depth-first in name order. When `folder` has an _internal child and qualifies, it is
// returned, unless it is itself named __MACOSX; otherwise each child is searched in turn, __MACOSX
// children included.
std::optional<QString> root_below(const QString& folder)
{
    for (const QString& name : subfolders_by_name(folder)) {
        const QString child = QDir(folder).filePath(name);
        if (name == INTERNAL_FOLDER && QFileInfo(folder).fileName() != MACOSX_FOLDER && is_update_package_root(folder))
            return folder;
        if (std::optional<QString> found = root_below(child))
            return found;
    }
    return std::nullopt;
}

// Copies a folder's content with the files' time stamps, leaving out an
// item named `skip` at this level. Only folders and regular files are
// copied: an extraction never creates anything else.
QString copy_tree(const fs::path& from, const fs::path& to, const QString& skip = {})
{
    // The skipped name is compared only at this level; the nested calls pass no skip.
    const fs::path skipped = to_path(skip);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
        if (!skip.isEmpty() && entry.path().filename() == skipped)
            continue;
        const fs::path target = to / entry.path().filename();
        // symlink_status reads the entry itself and does not follow it, so a link falls into the
        // last branch and stops the copy with the illegal-path message.
        const fs::file_status status = entry.symlink_status(error);
        if (error)
            return from_error(error);
        if (fs::is_directory(status)) {
            // create_directory returns false with no error when the folder already exists, and
            // that case is accepted.
            if (!fs::create_directory(target, error) && error)
                return from_error(error);
            if (QString failed = copy_tree(entry.path(), target); !failed.isEmpty())
                return failed;
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
            if (!error)
                fs::last_write_time(target, fs::last_write_time(entry.path(), error), error);
            if (error)
                return from_error(error);
        } else {
            return QString::fromUtf8(UPDATE_ILLEGAL_PATH_MESSAGE);
        }
    }
    // A folder that cannot be opened yields no entries, and its error is returned here.
    return error ? from_error(error) : QString();
}

} // namespace

bool is_update_package_root(const QString& folder)
{
    const QFileInfo internal(QDir(folder).filePath(INTERNAL_FOLDER));
    return internal.isDir() && !internal.isSymLink() && !exe_files_in(folder).isEmpty();
}

// Direct children are tried before deeper levels, so a root one level down wins over a deeper one
// that comes earlier in name order.
std::optional<QString> find_update_package_root(const QString& extract_dir)
{
    if (is_update_package_root(extract_dir))
        return extract_dir;
    for (const QString& name : subfolders_by_name(extract_dir)) {
        const QString child = QDir(extract_dir).filePath(name);
        if (name != MACOSX_FOLDER && is_update_package_root(child))
            return child;
    }
    return root_below(extract_dir);
}

// remove_all on a missing folder is not an error, so this also creates the folder the first time;
// creation is skipped when the removal failed.
QString recreate_empty_folder(const QString& folder)
{
    std::error_code error;
    fs::remove_all(to_path(folder), error);
    if (!error)
        fs::create_directories(to_path(folder), error);
    return error ? from_error(error) : QString();
}

QString prepare_update_package(const QString& package_root, const QString& prepared_dir, const QString& target_dir,
                               const QString& exe_name)
{
    if (const QString error = recreate_empty_folder(prepared_dir); !error.isEmpty())
        return QStringLiteral("无法准备更新文件夹：%1").arg(error);
    // __MACOSX is left out only at the root. The illegal-path message is passed on unwrapped, and
    // other copy errors get the copy-failure prefix.
    if (const QString failed = copy_tree(to_path(package_root), to_path(prepared_dir), MACOSX_FOLDER);
        !failed.isEmpty()) {
        return failed == QString::fromUtf8(UPDATE_ILLEGAL_PATH_MESSAGE) ? failed
                                                                       : QStringLiteral("无法复制更新文件：%1").arg(failed);
    }

    const QFileInfo internal(QDir(prepared_dir).filePath(INTERNAL_FOLDER));
    if (!internal.isDir())
        return QStringLiteral("更新包缺少 _internal 目录。");
    const QStringList exes = exe_files_in(prepared_dir);
    if (exes.isEmpty())
        return QStringLiteral("更新包缺少桌面端 exe。");
    // A rename is needed only when no file has the running program's name; exactly one exe is
    // renamed, so the update script finds ExeName in the source folder.
    const QString program = QDir(prepared_dir).filePath(exe_name);
    if (!QFileInfo::exists(program)) {
        // Several programs and none under the running name: renaming one
        // would let the archive's order choose what starts after the update.
        if (exes.size() > 1)
            return QStringLiteral("更新包中有多个 exe，无法确定要启动的程序，已停止安装。");
        if (!QFile::rename(QDir(prepared_dir).filePath(exes.first()), program))
            return QStringLiteral("无法重命名更新包中的程序文件。");
        log_info(QStringLiteral("Update package program %1 renamed to %2").arg(exes.first(), exe_name));
    }
    // Checked last, so a missing program folder is reported only after the package itself has
    // passed every check.
    if (!QFileInfo(target_dir).isDir())
        return QStringLiteral("当前程序目录不存在，无法安装更新。");
    return {};
}

} // namespace vd
