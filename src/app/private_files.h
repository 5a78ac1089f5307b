// Our folders and files hold tokens' neighbours (the member's logs, task
// list and settings): on Linux and macOS they are readable by their owner
// only, folders 0700 and files 0600, whatever the umask. On Windows the
// per-user folders already keep other users out; these do nothing there.
#pragma once

#include <QString>

namespace vd {

// Creates `path` with its missing parents and makes it 0700 (its parents
// keep their rights). False when it cannot be created or restricted.
bool make_private_folder(const QString& path);

// Makes an existing file 0600. False when that failed.
bool make_private_file(const QString& path);

// The rights a new file of ours is created with (0600).
inline constexpr int PRIVATE_FILE_MODE = 0600;

} // namespace vd
