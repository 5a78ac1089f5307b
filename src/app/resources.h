// Read-only files that ship with the program (icon, login video, support QR
// picture), found under one resource root:
//  - a packaged program keeps them beside its executable ("assets/" next to it),
//  - an installed one under <prefix>/share/verdalune,
//  - a program run from its build tree reads them from the source tree.
// The first of these folders that holds an "assets" folder is the root.
#pragma once

#include <QString>
#include <QStringList>

namespace vd {

// Candidate roots in lookup order for an executable in `executable_dir`.
QStringList resource_root_candidates(const QString& executable_dir, const QString& source_dir);

// The first candidate holding an "assets" folder; the last candidate when none does.
QString choose_resource_root(const QStringList& candidates);

// The process's resource root (computed once; needs no QCoreApplication).
const QString& resource_root();

// Absolute path of a resource given as a relative path with forward slashes.
QString resource_path(const QString& name);
QString resource_path_in(const QString& root, const QString& name);

// The brand picture: the icon asset, else "logo.jpg", else empty.
QString find_brand_icon(const QString& root);
QString brand_icon_path();

// The login showcase video: the asset when it exists, else the file named by
// VERDALUNE_LOGIN_VIDEO_PATH, else a name that never exists.
QString login_video_path();

} // namespace vd
