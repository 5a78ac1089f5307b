/*
 * Parses version texts into lists of canonical decimal part texts and orders them numerically
 * without converting to machine integers. is_newer_version and is_version_mismatch both parse both
 * sides first, so "v1.2.0" and "1.2" count as one release. Release notes are flattened and
 * shortened with the helpers of common/text.h.
 */
#include "update/update_versions.h"

#include "common/text.h"

namespace vd {

namespace {

// Length kept before "..." is appended, as counted by code_point_count.
constexpr qsizetype NOTES_DISPLAY_LIMIT = 260;

// The leading digits of a piece without their leading zeros ("0" when none).
QString leading_number(QStringView piece)
{
    // Example: "007rc" ends the digit run at 3 and skips two zeros, giving "7"; "rc1" has no
    // leading digits and gives "0".
    qsizetype end = 0;
    while (end < piece.size() && piece[end] >= QLatin1Char('0') && piece[end] <= QLatin1Char('9'))
        ++end;
    qsizetype start = 0;
    while (start < end && piece[start] == QLatin1Char('0'))
        ++start;
    return start == end ? QStringLiteral("0") : piece.mid(start, end - start).toString();
}

// Correct only for texts without leading zeros: a longer text is then the larger number ("10"
// beats "9"), and equal lengths compare digit by digit. Callers check only the sign, not -1 or 1.
int compare_numbers(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

QStringList parse_version_parts(const QString& text)
{
    QStringView trimmed = QStringView(text).trimmed();
    // Removes every leading v or V, so "vV2" parses as "2".
    while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char('v') || trimmed.front() == QLatin1Char('V')))
        trimmed = trimmed.mid(1);
    QStringList parts;
    for (QStringView piece : trimmed.split(QLatin1Char('.')))
        parts << leading_number(piece);
    // Dropping trailing zeros makes "1.2.0" and "1.2" equal lists, which the plain != in
    // is_version_mismatch depends on.
    while (!parts.isEmpty() && parts.last() == QLatin1String("0"))
        parts.removeLast();
    if (parts.isEmpty())
        parts << QStringLiteral("0");
    return parts;
}

int compare_version_parts(const QStringList& a, const QStringList& b)
{
    const qsizetype count = std::max(a.size(), b.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < count; ++i) {
        const int order = compare_numbers(i < a.size() ? a[i] : zero, i < b.size() ? b[i] : zero);
        if (order != 0)
            return order;
    }
    return 0;
}

bool is_newer_version(const QString& remote, const QString& current)
{
    return compare_version_parts(parse_version_parts(remote), parse_version_parts(current)) > 0;
}

bool is_version_mismatch(const QString& remote, const QString& current)
{
    return !remote.trimmed().isEmpty() && parse_version_parts(remote) != parse_version_parts(current);
}

QString update_notes_for_display(const QString& notes)
{
    const QString simplified = notes.simplified();
    if (code_point_count(simplified) <= NOTES_DISPLAY_LIMIT)
        return simplified;
    return left_code_points(simplified, NOTES_DISPLAY_LIMIT) + QStringLiteral("...");
}

} // namespace vd
