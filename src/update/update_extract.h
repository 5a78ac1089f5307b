// Safe extraction of an update package. Every entry name is checked before
// anything is written, by the rules of both Windows and POSIX whatever the
// host: no absolute names, no "..", no drive or stream ":" anywhere, no
// device names (CON, NUL, COM1, ...), no part ending in a dot or a blank, no
// control characters, and no entry marked as a link. Each entry is then
// written to the path built from its checked parts, verified once more to
// lie inside the extraction folder; no link is ever created.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct zip;

namespace vd {

// The parts of an entry name ("\" read as "/", empty parts dropped): an
// empty list for a name without parts (skipped), nullopt for an illegal one.
std::optional<QStringList> update_entry_parts(const QString& name);

struct UpdateEntry {
    qint64 index = 0;
    QStringList parts;
    bool folder = false;
};

struct UpdateEntryWalk {
    QList<UpdateEntry> entries;
    QString error; // the member's message; entries are empty then
};

// Checks every entry of `archive`; the first illegal one fails the walk.
UpdateEntryWalk walk_update_entries(zip* archive);

// Writes the walked entries below `extract_dir` (which exists). Empty on
// success, else the member's message.
QString extract_update_entries(zip* archive, const UpdateEntryWalk& walk, const QString& extract_dir);

} // namespace vd
