/*
 * Turns a result's raw name into a file name that the common file systems accept, and picks a free
 * path for it. sanitize_file_name removes forbidden and format characters, folds blank runs into
 * one underscore, trims the ends, and hands the result to fit_file_name, which cuts first by code
 * points and then by encoded size. numbered_file_name puts a padded index in front of a sanitised
 * name. next_available_target then appends _2, _3, ... until the name is free on disk and, when a
 * set is passed, not yet used in the run, and it records the lower-cased choice in that set.
 */
#include "download/download_names.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vd {
namespace {

// A file name is limited to 255 bytes on the usual Linux and macOS file
// systems (255 UTF-16 units on NTFS). The partial file adds ".part" and a
// free name may add "_NNNNN".
constexpr qsizetype NAME_LIMIT_UNITS = 255 - 5 - 6;
#if defined(Q_OS_WIN)
// On Windows the limit counts UTF-16 units, so the QString length is the measure.
qsizetype encoded_size(const QString& name)
{
    return name.size();
}
#else
// Elsewhere the limit counts bytes, so "é" costs two, not one.
qsizetype encoded_size(const QString& name)
{
    return name.toUtf8().size();
}
#endif

bool is_removed_char(char32_t c)
{
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return c < 0x20 || QChar::category(c) == QChar::Other_Format;
    }
}

bool is_windows_reserved(const QString& stem)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"));
    // Only a whole stem matches after upper-casing: "con" is caught, "console" is not. Callers
    // pass the text before the last dot, so "aux.txt" is caught as well.
    return reserved.match(stem.toUpper()).hasMatch();
}

QString strip_ends(const QString& text)
{
    const auto is_strippable = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_');
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_strippable(text.at(begin)))
        ++begin;
    while (end > begin && is_strippable(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Index just past `count` code points of `text` (never inside a surrogate pair).
qsizetype code_point_end(const QString& text, qsizetype count)
{
    qsizetype at = 0;
    // When `count` exceeds the code points present, the loop stops at text.size(), so the whole
    // text is kept.
    for (qsizetype n = 0; n < count && at < text.size(); ++n)
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) ? 2 : 1;
    return at;
}

} // namespace

QString fit_file_name(const QString& name, int max_chars)
{
    QString fitted = name.left(code_point_end(name, max_chars));
    // The code-point cut may still be too long once encoded: 180 three-byte characters are 540
    // bytes. Characters are then dropped from the end, a whole surrogate pair at a time, until the
    // name fits in 244 units.
    while (!fitted.isEmpty() && encoded_size(fitted) > NAME_LIMIT_UNITS) {
        const bool pair =
            fitted.size() >= 2 && fitted.back().isLowSurrogate() && fitted.at(fitted.size() - 2).isHighSurrogate();
        fitted.chop(pair ? 2 : 1);
    }
    return fitted;
}

QString sanitize_file_name(const QString& name)
{
    // The "download" fallback is chosen before trimming, so a name of only spaces reaches the
    // empty check further down instead.
    const QString trimmed = (name.isEmpty() ? QStringLiteral("download") : name).trimmed();
    QString kept;
    kept.reserve(trimmed.size());
    for (const char32_t c : trimmed.toUcs4()) {
        if (!is_removed_char(c))
            kept += QString::fromUcs4(&c, 1);
    }
    QString collapsed;
    collapsed.reserve(kept.size());
    bool in_space = false;
    for (const QChar c : kept) {
        if (c.isSpace()) {
            if (!in_space)
                collapsed += QLatin1Char('_');
            in_space = true;
        } else {
            collapsed += c;
            in_space = false;
        }
    }
    QString result = strip_ends(collapsed);
    if (result.isEmpty())
        result = QStringLiteral("download");
    const qsizetype dot = result.lastIndexOf(QLatin1Char('.'));
    if (is_windows_reserved(dot < 0 ? result : result.left(dot)))
        result.prepend(QStringLiteral("download_"));
    return fit_file_name(result);
}

QString numbered_file_name(int index, int total, const QString& name)
{
    // Example: a total of 1234 gives a width of 4, so index 7 with "a b" becomes "0007_a_b". A
    // total of 0 is treated as 1 and gets width 3.
    const int width = std::max<int>(3, static_cast<int>(QString::number(std::max(total, 1)).size()));
    return fit_file_name(QStringLiteral("%1_%2").arg(index, width, 10, QLatin1Char('0')).arg(sanitize_file_name(name)));
}

namespace {

bool path_taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString next_available_target(const QString& target, QSet<QString>* used_names)
{
    QSet<QString> local;
    QSet<QString>& used = used_names ? *used_names : local;
    const QFileInfo info(target);
    const QString folder = info.path();
    const QString name = info.fileName();
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name like ".bashrc" keeps its dot in the stem, which gives ".bashrc_2" rather than
    // "_2.bashrc".
    if (dot <= 0)
        dot = name.size(); // no extension, or only a leading dot
    const QString stem = name.left(dot);
    const QString extension = name.mid(dot);

    QString candidate = name;
    for (int n = 2;; ++n) {
        // The set holds lower-cased names, so "A.png" and "a.png" from one run do not share a file
        // on a case-insensitive file system.
        if (!used.contains(candidate.toLower()) && !path_taken(folder + QLatin1Char('/') + candidate))
            break;
        candidate = stem + QLatin1Char('_') + QString::number(n) + extension;
    }
    used.insert(candidate.toLower());
    return folder + QLatin1Char('/') + candidate;
}

QString next_local_file_path(const QString& path)
{
    return next_available_target(path);
}

} // namespace vd
