// Finding the program folder inside an extracted update package and staging
// a complete copy of it that the update script copies over the installed
// program.
#pragma once

#include <QString>

#include <optional>

namespace vd {

// A folder holding an "_internal" folder and at least one ".exe" file (any
// case) is a program folder.
bool is_update_package_root(const QString& folder);

// The extraction folder itself, else each folder directly inside it (by
// name, "__MACOSX" skipped), else the parent of any "_internal" folder below
// it that is a program folder not named "__MACOSX". nullopt when none is.
std::optional<QString> find_update_package_root(const QString& extract_dir);

// Recreates `prepared_dir` as a copy of `package_root` ("__MACOSX" left
// out, files with their time stamps) and gives the program file the running
// program's name `exe_name` when it has another one. Empty on success, else
// the member's message.
QString prepare_update_package(const QString& package_root, const QString& prepared_dir, const QString& target_dir,
                               const QString& exe_name);

// Deletes `folder` with its content (a link is removed, never followed) and
// creates it empty. Empty on success, else the system's reason.
QString recreate_empty_folder(const QString& folder);

} // namespace vd
