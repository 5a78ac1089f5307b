// Release version rules of the update check: versions are compared part by
// part as whole numbers, ignoring a leading "v" and anything after a part's
// leading digits ("1.2.3-beta" is 1.2.3).
#pragma once

#include "app/version.h"

#include <QString>
#include <QStringList>

namespace vd {

// The version's parts as canonical decimal texts (no leading zeros, "0" for
// zero), trailing zero parts dropped, at least one part. Texts rather than
// machine numbers, so that a part of any length compares exactly instead of
// overflowing.
QStringList parse_version_parts(const QString& text);

// <0, 0 or >0 as `a` is older than, equal to or newer than `b` (the shorter
// list padded with zeros).
int compare_version_parts(const QStringList& a, const QStringList& b);

bool is_newer_version(const QString& remote, const QString& current = QLatin1String(APP_VERSION));

// True when `remote` is not empty and names another release than `current`
// (the server offers an older one, or a newer one).
bool is_version_mismatch(const QString& remote, const QString& current = QLatin1String(APP_VERSION));

// Release notes on one line: white space runs (line breaks too) become one
// blank, ends trimmed, cut to 260 characters plus "..." when longer.
QString update_notes_for_display(const QString& notes);

} // namespace vd
