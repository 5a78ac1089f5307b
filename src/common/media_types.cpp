/*
 * Holds the shared result-extension lists and finds the lower-cased extension of a URL or path.
 * Only the first non-blank value is read, even when that value has no extension.
 */
#include "common/media_types.h"

#include <algorithm>

namespace vd {

const QStringList RESULT_IMAGE_EXTENSIONS = {
    QStringLiteral(".bmp"), QStringLiteral(".gif"), QStringLiteral(".tif"),  QStringLiteral(".jpeg"),
    QStringLiteral(".tiff"), QStringLiteral(".webp"), QStringLiteral(".jpg"), QStringLiteral(".png"),
};

const QStringList RESULT_VIDEO_EXTENSIONS = {
    QStringLiteral(".avi"), QStringLiteral(".m4v"),  QStringLiteral(".mkv"),
    QStringLiteral(".mov"), QStringLiteral(".webm"), QStringLiteral(".mp4"),
};

QString extract_file_extension(std::initializer_list<QString> values)
{
    for (const QString& value : values) {
        QString text = value.trimmed();
        if (text.isEmpty())
            continue;
        // The query and fragment are cut first, so a dot inside them, as in "a.mp4?v=1.2", is not
        // read as the extension; both slash kinds end a path component.
        text = text.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
        const qsizetype slash = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
        const QString name = text.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Leading dots name a hidden file (".env", "..a"), not an extension.
        qsizetype leading_dots = 0;
        while (leading_dots < name.size() && name.at(leading_dots) == QLatin1Char('.'))
            ++leading_dots;
        // With no dot at all, dot is -1 and falls below leading_dots, so "readme" and ".env" both
        // give empty text.
        if (dot < leading_dots)
            return {};
        return name.mid(dot).toLower();
    }
    return {};
}

} // namespace vd
