/*
 * Builds and unpacks ZIP archives in memory through libzip, so the sheet tests can inspect
 * packages and make their own fixtures. `make_zip` adds each entry deflated into a growable buffer
 * source and copies the finished archive out after closing it. `unzip_all` opens bytes read-only
 * with consistency checks and returns each member in index order with its data and compression
 * method. `worksheet` and `shared_strings` wrap XML fragments in minimal SpreadsheetML parts.
 */
#include "zip_fixture.h"

#include <zip.h>

QByteArray make_zip(const ZipEntries& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target) {
        return {};
    }
    // The extra reference keeps `target` alive after `zip_close` or `zip_discard` releases the
    // archive's hold, so its bytes can still be read afterwards.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    if (!archive) {
        // Opening failed and took no ownership, so both references are dropped: the one from
        // creation and the one from `zip_source_keep`.
        zip_source_free(target);
        zip_source_free(target);
        return {};
    }
    for (const ZipEntry& entry : entries) {
        // With `freep` set to 0 the source only borrows `entry.data`. The bytes are read at
        // `zip_close`, so `entries` must stay alive until then.
        zip_source_t* data = zip_source_buffer(archive, entry.data.constData(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        // Level 1 requests the fastest deflate, because the tests check the method, not the size.
        zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 1);
    }
    QByteArray bytes;
    if (zip_close(archive) == 0) {
        zip_stat_t stat;
        // After a successful close, `target` holds the whole archive, and its stat size gives the
        // length to copy out.
        zip_source_stat(target, &stat);
        bytes.resize(static_cast<qsizetype>(stat.size));
        zip_source_open(target);
        zip_source_read(target, bytes.data(), stat.size);
        zip_source_close(target);
    } else {
        // On a failed close the archive is dropped and `bytes` stays empty, so callers see an
        // empty array for any failure.
        zip_discard(archive);
    }
    zip_source_free(target);
    return bytes;
}

QList<UnzippedEntry> unzip_all(const QByteArray& bytes)
{
    QList<UnzippedEntry> entries;
    // The source borrows `bytes` without copying, so `bytes` must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, nullptr);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, nullptr) : nullptr;
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        // The buffer is sized and zero-filled from the stat first. If the member cannot be opened,
        // the entry still appears, holding zeros.
        UnzippedEntry entry{QString::fromUtf8(stat.name), QByteArray(static_cast<qsizetype>(stat.size), '\0'),
                            stat.comp_method};
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        if (file) {
            zip_fread(file, entry.data.data(), stat.size);
            zip_fclose(file);
        }
        entries.append(entry);
    }
    // Discarding the archive also releases the source, which is why no separate `zip_source_free`
    // follows.
    zip_discard(archive);
    return entries;
}

// The dimension is always A1, whatever `sheet_data_body` holds.
QByteArray worksheet(const QByteArray& sheet_data_body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<dimension ref=\"A1\"/><sheetData>" +
           sheet_data_body + "</sheetData></worksheet>";
}

QByteArray shared_strings(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           items + "</sst>";
}
