// Update packages built by the tests themselves, straight through libzip,
// so that hostile archives (absolute names, links, device names) can be
// made as an attacker would make them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vd::test {

struct PackageEntry {
    QString name;
    QByteArray data;
    bool link = false;      // marked as a symbolic link (Unix attributes)
    qint64 mtime = 0;       // seconds since 1970; 0: libzip's default
};

// A ZIP archive of `entries` in order; a name ending in "/" is a folder.
QByteArray make_package(const QList<PackageEntry>& entries);

// The entries of a tiny program folder under `prefix` ("" or "Name/"):
// the program `exe_name`, "_internal/core.dll" and "_internal/data/app.txt".
QList<PackageEntry> program_entries(const QString& prefix, const QString& exe_name = QStringLiteral("Verdalune.exe"));

// Writes `entries` as files below `folder` (for staging tests); folders for
// names ending in "/".
bool write_tree(const QString& folder, const QList<PackageEntry>& entries);

// Every file below `folder`, relative, sorted ("a/b.txt").
QStringList files_below(const QString& folder);

QString sha256_hex(const QByteArray& bytes);

} // namespace vd::test
