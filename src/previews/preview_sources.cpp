/*
 * Pure string and path rules for previews: keys and file names in the cache, local versus remote
 * sources, the media kind of a result, the play symbol's size, the ffmpeg input and argument list,
 * where ffmpeg is, and time formatting. Keys are SHA-1 hex of the source, with a "video:" prefix
 * for videos, so a picture and a video of one address get different files. ffmpeg_frame_input and
 * ffmpeg_frame_arguments work as a pair: the first passes only an http(s) URL or an absolute
 * "file:" path, and the second adds TLS verification only for https input.
 */
#include "previews/preview_sources.h"

#include "common/media_types.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace vd {

namespace {

QString sha1_hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

QString preview_image_key(const QString& source)
{
    return sha1_hex(source);
}

QString preview_video_key(const QString& source)
{
    return sha1_hex(QStringLiteral("video:") + source);
}

QString preview_image_file_name(const QString& key, const QString& source)
{
    // Only an extension listed in RESULT_IMAGE_EXTENSIONS is kept, so a cache name never takes an
    // arbitrary suffix from the source.
    const QString extension = extract_file_extension({source});
    return key + (RESULT_IMAGE_EXTENSIONS.contains(extension) ? extension : QStringLiteral(".png"));
}

QString preview_video_file_name(const QString& key)
{
    return key + QStringLiteral(".jpg");
}

QString preview_temporary_frame_name(const QString& key)
{
    return key + QStringLiteral(".tmp.jpg");
}

bool is_remote_source(const QString& source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString expand_home(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) keeps the separator: "~/a" gives the home folder plus "/a". "~name" is left
    // unchanged.
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString media_type_for_result(const QString& url, const QString& fallback_type)
{
    const QString extension = extract_file_extension({url});
    // A video extension or the fallback "video" wins even over a picture extension, e.g. a ".png"
    // URL with fallback "video" gives "video".
    if (RESULT_VIDEO_EXTENSIONS.contains(extension) || fallback_type == QLatin1String("video"))
        return QStringLiteral("video");
    if (RESULT_IMAGE_EXTENSIONS.contains(extension))
        return QStringLiteral("image");
    // Without a known extension only "nanoBanana" gives "image"; any other fallback, empty
    // included, gives "video".
    return fallback_type == QLatin1String("nanoBanana") ? QStringLiteral("image") : QStringLiteral("video");
}

double video_play_overlay_side(double width, double height)
{
    // Example: 80x60 gives 0.26 x 60 = 15.6, raised to 28; 360x240 gives 62.4.
    return std::max(28.0, 0.26 * std::min(width, height));
}

std::optional<QString> ffmpeg_frame_input(const QString& source)
{
    if (is_remote_source(source))
        return source;
    const QString path = expand_home(source);
    const QFileInfo info(path);
    // isFile is false for missing paths and folders; relative paths are refused, so the working
    // folder never matters.
    if (path.isEmpty() || info.isRelative() || !info.isFile())
        return std::nullopt;
    // The prefix fixes the protocol to file whatever the path's own text holds.
    return QStringLiteral("file:") + QDir::toNativeSeparators(info.absoluteFilePath());
}

QStringList ffmpeg_frame_arguments(const QString& input, const QString& output, const QString& ca_file)
{
    // -y overwrites an existing output instead of asking, which ffmpeg could not do with its input
    // on the null device.
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-protocol_whitelist"),
                          QStringLiteral("file,http,https,tcp,tls")};
    // Case-insensitive, as in is_remote_source.
    if (input.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
        arguments << QStringLiteral("-tls_verify") << QStringLiteral("1");
        if (!ca_file.isEmpty())
            arguments << QStringLiteral("-ca_file") << QDir::toNativeSeparators(ca_file);
    }
    arguments << QStringLiteral("-ss") << QStringLiteral("00:00:01") << QStringLiteral("-i") << input
              << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf")
              << QStringLiteral("scale=360:-1") << QStringLiteral("-q:v") << QStringLiteral("3") << output;
    return arguments;
}

QString find_ffmpeg_executable()
{
    // The search path comes first, so an installed ffmpeg wins over the shipped one.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!found.isEmpty())
        return found;
    // applicationDirPath needs a QCoreApplication; without one only the search path is tried.
    if (!QCoreApplication::instance())
        return {};
    const QString folder = QCoreApplication::applicationDirPath();
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    // The program's folder is tried before its "ffmpeg" subfolder.
    for (const QString& candidate : {folder + QLatin1Char('/') + name, folder + QStringLiteral("/ffmpeg/") + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

QString format_media_time(qint64 milliseconds)
{
    // Negative input counts as 0. Example: 3725999 ms is 3725 s, giving "01:02:05"; 59999 ms gives
    // "00:59".
    const qint64 total = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (hours > 0)
        return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return two(minutes) + QLatin1Char(':') + two(seconds);
}

} // namespace vd
