// File names of downloaded results: made safe for every file system, numbered
// in list order, and never colliding with a file that exists or with another
// file of the same run.
#pragma once

#include <QSet>
#include <QString>

namespace vd {

inline constexpr int MAX_FILE_NAME_CHARS = 180;

// Characters removed: < > : " / \ | ? * and U+0000..U+001F, plus Unicode
// format characters (a right-to-left override can disguise an extension).
// Blank runs become "_", blanks, dots and underscores are stripped from the
// ends, "download" stands in for nothing, Windows device names get a
// "download_" prefix, and the result is cut to 180 characters and to what
// fits the file system's name limit together with ".part" and "_N".
QString sanitize_file_name(const QString& name);

// "{index}_{sanitised name}", the index zero-padded to max(3, digits of total).
QString numbered_file_name(int index, int total, const QString& name);

// The first of target, "{stem}_2{ext}", "{stem}_3{ext}", ... that neither
// exists nor is (case-insensitively) in `used_names`; records the choice there.
QString next_available_target(const QString& target, QSet<QString>* used_names = nullptr);

// `path` itself when nothing is there, else "{stem}_2{suffix}", "{stem}_3{suffix}", ...
// beside it, the first with nothing there. A dangling symbolic link counts as
// taken: writing through it would create a file wherever it points.
QString next_local_file_path(const QString& path);

// Cuts `name` to at most `max_chars` characters (code points) and, encoded
// for the file system, at most the bytes that leave room for the suffixes.
QString fit_file_name(const QString& name, int max_chars = MAX_FILE_NAME_CHARS);

} // namespace vd
