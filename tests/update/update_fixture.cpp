/*
 * Builds ZIP archives in memory with libzip, and writes, lists and hashes files on disk for the
 * update tests. make_package produces the bytes that the sandbox server serves, while write_tree,
 * files_below and sha256_hex stage folders and check what a run left in them.
 */
#include "tests/update/update_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace vd::test {

QByteArray make_package(const QList<PackageEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // A growable memory source; zip_source_keep adds a reference so the source outlives zip_close
    // and can be read back afterwards.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // keep holds each entry's bytes because zip_source_buffer with freep 0 does not copy them, and
    // libzip reads them only at zip_close.
    QList<QByteArray> keep;
    for (const PackageEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        // A trailing slash marks a folder entry, which has no data.
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep << entry.data;
            zip_source_t* data = zip_source_buffer(archive, keep.last().constData(), keep.last().size(), 0);
            index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        if (index < 0)
            qFatal("libzip refused %s: %s", name.constData(), zip_strerror(archive));
        // 0120777 is the Unix symbolic-link file type with 0777 permissions, shifted into the
        // upper 16 bits of the external attributes.
        if (entry.link)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, zip_uint32_t{0120777} << 16);
        if (entry.mtime > 0)
            zip_file_set_mtime(archive, index, static_cast<time_t>(entry.mtime), 0);
    }
    zip_close(archive);
    zip_stat_t stat;
    // After zip_close the buffer source holds the finished archive; its size comes from stat, and
    // the bytes are read in one call.
    zip_source_stat(target, &stat);
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    zip_source_open(target);
    zip_source_read(target, bytes.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

QList<PackageEntry> program_entries(const QString& prefix, const QString& exe_name)
{
    return {{prefix + exe_name, QByteArray("MZ new program")},
            {prefix + QStringLiteral("_internal/core.dll"), QByteArray("core library")},
            {prefix + QStringLiteral("_internal/data/app.txt"), QByteArray("data"), false, 1500000000}};
}

bool write_tree(const QString& folder, const QList<PackageEntry>& entries)
{
    for (const PackageEntry& entry : entries) {
        const QString path = QDir(folder).filePath(entry.name);
        if (entry.name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        // A failure to create the parent folder shows up when open fails.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.data) != entry.data.size())
            return false;
        // Flushed before the time is set, so a buffered write at close cannot move the
        // modification time again.
        file.flush();
        if (entry.mtime > 0)
            file.setFileTime(QDateTime::fromSecsSinceEpoch(entry.mtime), QFileDevice::FileModificationTime);
    }
    return true;
}

QStringList files_below(const QString& folder)
{
    QStringList files;
    // Hidden and system files are listed too, so nothing left in a folder goes unseen; folders
    // themselves are not listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString sha256_hex(const QByteArray& bytes)
{
    // Lower-case hex; callers upper-case it where they need to.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace vd::test
