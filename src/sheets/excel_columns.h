// Finding a task sheet's columns by header aliases.
//
// Headers and aliases are compared as header keys: trimmed, lower-cased and
// stripped of spaces, tabs, line breaks, brackets of both widths, "-", "_"
// and colons. An exact match anywhere wins over a containment match; among
// equals the leftmost column wins, whatever the order of the aliases.
#pragma once

#include <QString>
#include <QStringList>

namespace vd {

QString normalize_excel_header_key(const QString& value);

// The index of the column whose header matches one of `aliases`, or -1.
int find_excel_column(const QStringList& header_row, const QStringList& aliases);

// A required column's trimmed cell: by alias, else at `fallback_index`.
QString excel_value(const QStringList& row, const QStringList& header_row, int fallback_index,
                    const QStringList& aliases);

// An optional column's trimmed cell: by alias only; the fallback position
// counts only when the header row is empty.
QString excel_optional_value(const QStringList& row, const QStringList& header_row, int fallback_index,
                             const QStringList& aliases);

} // namespace vd
