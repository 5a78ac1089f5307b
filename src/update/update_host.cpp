/*
 * Derives the executable's folder, and counts a program as packaged when an "_internal" folder
 * sits beside the executable.
 */
#include "update/update_host.h"

#include <QDir>
#include <QFileInfo>

namespace vd {

QString program_folder(const QString& program_path)
{
    return QFileInfo(program_path).absolutePath();
}

bool is_packaged_program(const QString& program_path)
{
    return QFileInfo(QDir(program_folder(program_path)).filePath(QStringLiteral("_internal"))).isDir();
}

} // namespace vd
