/*
 * Creates folders with their parents and, outside Windows, narrows a folder to owner read, write
 * and search and a file to owner read and write through Qt's permission call. On Windows the
 * folder call only creates, and the file call only checks that the path is a regular file.
 */
#include "app/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vd {
namespace {

constexpr QFileDevice::Permissions OWNER_ONLY_FOLDER =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OWNER_ONLY_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool make_private_folder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
#if defined(Q_OS_WIN)
    return true;
#else
    return QFile::setPermissions(path, OWNER_ONLY_FOLDER);
#endif
}

bool make_private_file(const QString& path)
{
#if defined(Q_OS_WIN)
    return QFileInfo(path).isFile();
#else
    return QFile::setPermissions(path, OWNER_ONLY_FILE);
#endif
}

} // namespace vd
