/*
 * Resolves the batch download folder from settings, falling back to one under the home folder, and
 * expands a leading "~" in paths.
 */
#include "app/settings_keys.h"

#include <QDir>
#include <QSettings>

namespace vd {

QString default_batch_download_dir()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads/verdalune-batch"));
}

QString stored_batch_download_dir(const QSettings& settings)
{
    // A whitespace-only stored value counts as unset, so "  " gives the default.
    const QString stored = settings.value(QLatin1String(BATCH_DOWNLOAD_DIR_KEY)).toString().trimmed();
    return stored.isEmpty() ? default_batch_download_dir() : stored;
}

QString expand_home_folder(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // "~/x" becomes home + "/x" by dropping only the "~"; "~user/x" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace vd
