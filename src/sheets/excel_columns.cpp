/*
 * Matches a task sheet's header cells against alias lists so columns are found by name rather than
 * by position. Both headers and aliases go through normalize_excel_header_key. find_excel_column
 * checks the whole row for an exact key match before it tries containment. The two value helpers
 * turn the found index, or a fallback position, into a trimmed cell.
 */
#include "sheets/excel_columns.h"

#include "sheets/sheet_text.h"

namespace vd {

namespace {

// Both the ASCII and the full-width forms of brackets and colons are dropped, so "Size (px)" and
// "size：px" both become the key "sizepx".
bool is_ignored_header_char(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u'(':
    case u')':
    case u'（':
    case u'）':
    case u'[':
    case u']':
    case u'【':
    case u'】':
    case u'-':
    case u'_':
    case u':':
    case u'：':
        return true;
    default:
        return false;
    }
}

// Any index outside the row, including the -1 that find_excel_column returns for no match, gives
// empty text, so callers need no bounds check.
QString cell_at(const QStringList& row, int index)
{
    if (index < 0 || index >= row.size()) {
        return {};
    }
    return trim_sheet_text(row[index]);
}

} // namespace

QString normalize_excel_header_key(const QString& value)
{
    QString key = trim_sheet_text(value).toLower();
    key.removeIf(is_ignored_header_char);
    return key;
}

int find_excel_column(const QStringList& header_row, const QStringList& aliases)
{
    QStringList alias_keys;
    for (const QString& alias : aliases) {
        // An empty key would be "contained" in every header.
        if (QString key = normalize_excel_header_key(alias); !key.isEmpty()) {
            alias_keys.append(std::move(key));
        }
    }
    QStringList header_keys;
    header_keys.reserve(header_row.size());
    for (const QString& header : header_row) {
        header_keys.append(normalize_excel_header_key(header));
    }
    for (int i = 0; i < header_keys.size(); ++i) {
        if (!header_keys[i].isEmpty() && alias_keys.contains(header_keys[i])) {
            return i;
        }
    }
    // Containment is tried in both directions. The header key "prompttext" matches the alias
    // "prompt", and the header key "size" matches the alias "outputsize". The first column that
    // relates to any alias wins.
    for (int i = 0; i < header_keys.size(); ++i) {
        const QString& key = header_keys[i];
        if (key.isEmpty()) {
            continue;
        }
        for (const QString& alias : alias_keys) {
            if (key.contains(alias) || alias.contains(key)) {
                return i;
            }
        }
    }
    return -1;
}

QString excel_value(const QStringList& row, const QStringList& header_row, int fallback_index,
                    const QStringList& aliases)
{
    const int index = find_excel_column(header_row, aliases);
    // A required column falls back to its position whenever no header matches, even when a header
    // row is present.
    return cell_at(row, index >= 0 ? index : fallback_index);
}

QString excel_optional_value(const QStringList& row, const QStringList& header_row, int fallback_index,
                             const QStringList& aliases)
{
    int index = find_excel_column(header_row, aliases);
    // With a header row present, an unmatched optional column stays at -1 and reads as empty. Its
    // usual position is used only when there are no headers at all.
    if (index < 0 && header_row.isEmpty()) {
        index = fallback_index;
    }
    return cell_at(row, index);
}

} // namespace vd
