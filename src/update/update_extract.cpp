/*
 * Checks and unpacks an update archive in two passes. walk_update_entries reads every entry name,
 * splits it with update_entry_parts and refuses the whole archive at the first illegal or
 * link-marked entry, so nothing is written for a bad package. extract_update_entries then rebuilds
 * each destination with destination_inside and creates folders or streams files through
 * write_entry, stopping at the first failure with a message ready for display.
 */
#include "update/update_extract.h"

#include "app/logging.h"
#include "common/zip_archive.h"
#include "update/update_errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace vd {

namespace {

// Files are copied in 256 KiB chunks, so memory use does not grow with the entry's size.
constexpr qint64 WRITE_CHUNK = qint64{256} * 1024;
constexpr zip_uint32_t UNIX_FILE_TYPE_MASK = 0170000;
constexpr zip_uint32_t UNIX_SYMBOLIC_LINK = 0120000;
constexpr zip_uint32_t DOS_REPARSE_POINT = 0x400;

// Names Windows reserves for devices, with or without an extension.
bool is_device_name(const QString& part)
{
    // Only the text before the first dot counts, with trailing blanks dropped: "nul.txt" and "CON
    // .log" both give a device stem.
    QString stem = part.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(stem))
        return true;
    // Numbered ports need exactly four characters: "COM3" matches, "COM10" and "COM0" do not;
    // three further code points are also accepted as the digit.
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar last = stem.back();
    return (last >= QLatin1Char('1') && last <= QLatin1Char('9')) || last == QChar(0x00B9) || last == QChar(0x00B2) ||
           last == QChar(0x00B3);
}

bool is_legal_part(const QString& part)
{
    if (part == QLatin1String("..") || part.contains(QLatin1Char(':')))
        return false;
    // This also refuses a lone "." part, so "./a.txt" is illegal rather than skipped.
    if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : part) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return !is_device_name(part);
}

bool is_marked_as_link(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // When the attributes cannot be read the entry is not treated as a link.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0)
        return false;
    // Unix archivers keep the file mode in the upper 16 bits; its type field must equal the
    // symbolic-link type.
    if (system == ZIP_OPSYS_UNIX)
        return ((attributes >> 16) & UNIX_FILE_TYPE_MASK) == UNIX_SYMBOLIC_LINK;
    if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS || system == ZIP_OPSYS_VFAT)
        return (attributes & DOS_REPARSE_POINT) != 0;
    return false;
}

// The checked destination, or "" when it would leave `root` after cleaning.
QString destination_inside(const QString& root, const QStringList& parts)
{
    const QString clean_root = QDir::cleanPath(root);
    // Example: root "/tmp/ext/" and parts a, b give "/tmp/ext/a/b"; a path equal to the root
    // itself fails the prefix test.
    const QString path = QDir::cleanPath(clean_root + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    return path.startsWith(clean_root + QLatin1Char('/')) ? path : QString();
}

QString write_entry(zip_t* archive, const UpdateEntry& entry, const QString& path)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(entry.index), 0, &stat) < 0)
        return QString::fromUtf8(zip_strerror(archive));
    // Without a recorded size the cap falls back to 1 << 40 bytes; with one, an entry that yields
    // more bytes fails.
    const qint64 cap = (stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(stat.size) : (qint64{1} << 40);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    ZipMemberStream stream(archive, entry.index, cap, WRITE_CHUNK);
    while (!stream.at_end()) {
        const QByteArray chunk = stream.read_chunk();
        if (!chunk.isEmpty() && file.write(chunk) != chunk.size())
            return file.errorString();
    }
    if (stream.over_cap())
        return QStringLiteral("entry longer than its recorded size");
    if (!stream.error().isEmpty())
        return stream.error();
    // After the last write reached the file, or closing would stamp it anew.
    if (!file.flush())
        return file.errorString();
    if (stat.valid & ZIP_STAT_MTIME)
        file.setFileTime(QDateTime::fromSecsSinceEpoch(stat.mtime), QFileDevice::FileModificationTime);
    return {};
}

} // namespace

std::optional<QStringList> update_entry_parts(const QString& name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Checked after backslashes become slashes, so "\server\share" counts as absolute too.
    if (path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Empty parts vanish, so "a//b/" gives a, b and a bare "" gives an empty list.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!is_legal_part(part))
            return std::nullopt;
    }
    return parts;
}

UpdateEntryWalk walk_update_entries(zip_t* archive)
{
    UpdateEntryWalk walk;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        const std::optional<QStringList> parts = update_entry_parts(name);
        // A name the library cannot return is refused like an illegal one; the warning then logs
        // an empty name.
        if (!raw || !parts || is_marked_as_link(archive, static_cast<zip_uint64_t>(index))) {
            log_warning(QStringLiteral("Update package entry refused: %1").arg(name));
            return {{}, QString::fromUtf8(UPDATE_ILLEGAL_PATH_MESSAGE)};
        }
        if (parts->isEmpty())
            continue;
        // The folder flag comes from the raw name's trailing separator, which splitting would have
        // removed.
        const bool folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        walk.entries.append({index, *parts, folder});
    }
    return walk;
}

QString extract_update_entries(zip_t* archive, const UpdateEntryWalk& walk, const QString& extract_dir)
{
    for (const UpdateEntry& entry : walk.entries) {
        // Rebuilt from the parts again so a path leaving extract_dir is refused even after
        // walking.
        const QString path = destination_inside(extract_dir, entry.parts);
        if (path.isEmpty())
            return QString::fromUtf8(UPDATE_ILLEGAL_PATH_MESSAGE);
        const QString error = entry.folder ? (QDir().mkpath(path) ? QString() : QStringLiteral("无法创建文件夹"))
                                           : write_entry(archive, entry, path);
        if (!error.isEmpty()) {
            log_warning(QStringLiteral("Update package entry %1 not extracted: %2")
                            .arg(entry.parts.join(QLatin1Char('/')), error));
            return QStringLiteral("更新包解压失败：%1").arg(error);
        }
    }
    return {};
}

} // namespace vd
