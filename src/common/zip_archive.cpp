/*
 * Wraps libzip so that archives and sources are freed through unique_ptr deleters. Readers open an
 * archive from a buffer or a file, and ZipMemberStream then reads one member in capped chunks
 * until at_end. build_zip_archive writes its members into a growable memory source and copies the
 * bytes out after closing. Errors come back as libzip's text through the caller's QString, which
 * is written only on failure.
 */
#include "common/zip_archive.h"

#include <QFile>

#include <algorithm>

namespace vd {

namespace {

// zlib's own default. libzip would pick level 9, which on worksheet XML costs
// about three times the time for a file a few per cent smaller.
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

QString zip_error_text(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

struct ZipSourceFree {
    // Frees a source the code still owns; once an archive has taken a source, the handle must be
    // released instead.
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSourceHandle = std::unique_ptr<zip_source_t, ZipSourceFree>;

} // namespace

ZipReadHandle open_zip_buffer(const void* data, qint64 size, QString* error)
{
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The buffer is not copied and not freed by libzip (freep is 0), so the caller's data must
    // stay alive as long as the archive.
    ZipSourceHandle source(zip_source_buffer_create(data, static_cast<zip_uint64_t>(size), 0, &zip_error));
    ZipReadHandle archive;
    if (source) {
        archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &zip_error));
        if (archive) {
            (void)source.release(); // the archive owns it now
        }
    }
    // Covers both a failed source and a failed open; zip_error holds whichever call set it.
    if (!archive) {
        *error = zip_error_text(&zip_error);
    }
    zip_error_fini(&zip_error);
    return archive;
}

ZipReadHandle open_zip_file(const QString& path, QString* error)
{
    int code = 0;
    ZipReadHandle archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t zip_error;
        // zip_open reports only an integer code, which is turned into a zip_error to get its text.
        zip_error_init_with_code(&zip_error, code);
        *error = zip_error_text(&zip_error);
        zip_error_fini(&zip_error);
    }
    return archive;
}

ZipMemberStream::ZipMemberStream(zip_t* archive, zip_int64_t index, qint64 cap, qint64 chunk_size)
    : m_cap(cap), m_chunk_size(std::max<qint64>(1, chunk_size))
{
    m_file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    // A member that cannot be opened leaves the stream at its end, so read_chunk returns empty and
    // error() says why.
    if (!m_file) {
        m_error = zip_error_text(zip_get_error(archive));
        m_at_end = true;
    }
}

ZipMemberStream::~ZipMemberStream()
{
    if (m_file) {
        zip_fclose(m_file);
    }
}

QByteArray ZipMemberStream::read_chunk()
{
    if (m_at_end) {
        return {};
    }
    // One byte beyond the cap tells a member of exactly `cap` bytes from a
    // longer one.
    const qint64 wanted = std::min(m_chunk_size, m_cap - m_total + 1);
    // Example: a cap of 100 with a chunk size of 64 asks for 64 and then 37; a 100-byte member
    // yields 36 and then a zero read that ends the stream, while a longer one yields 37, passes
    // 100 and sets over_cap.
    QByteArray chunk(wanted, Qt::Uninitialized);
    const zip_int64_t got = zip_fread(m_file, chunk.data(), static_cast<zip_uint64_t>(wanted));
    if (got < 0) {
        m_error = zip_error_text(zip_file_get_error(m_file));
        m_at_end = true;
        return {};
    }
    if (got == 0) {
        m_at_end = true;
        return {};
    }
    m_total += got;
    // The bytes past the cap are dropped rather than returned, so a caller never receives more
    // than cap bytes.
    if (m_total > m_cap) {
        m_over_cap = true;
        m_at_end = true;
        return {};
    }
    chunk.truncate(got);
    return chunk;
}

QByteArray build_zip_archive(const QList<ZipMemberData>& members, QString* error)
{
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    QByteArray result;
    // A zero-length buffer source that the archive grows as it writes.
    ZipSourceHandle target(zip_source_buffer_create(nullptr, 0, 0, &zip_error));
    if (!target) {
        *error = zip_error_text(&zip_error);
        zip_error_fini(&zip_error);
        return {};
    }
    zip_error_fini(&zip_error);
    // The archive frees its source on close; keep ours to read the bytes.
    zip_source_keep(target.get());
    // With a null error pointer, an open failure is read from the target source instead.
    zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, nullptr);
    if (!archive) {
        *error = zip_error_text(zip_source_error(target.get()));
        zip_source_free(target.get()); // drop the extra reference
        return {};
    }
    for (const ZipMemberData& member : members) {
        zip_source_t* data =
            zip_source_buffer(archive, member.data.constData(), static_cast<zip_uint64_t>(member.data.size()), 0);
        const zip_int64_t index = data ? zip_file_add(archive, member.name, data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) {
                zip_source_free(data);
            }
            *error = zip_error_text(zip_get_error(archive));
            zip_discard(archive);
            return {};
        }
        // Compression is set per member after adding it, because it needs the index that
        // zip_file_add returns.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, DEFLATE_LEVEL);
    }
    // Writing happens only at zip_close; after it succeeds the archive has let go of target, which
    // still holds the reference taken by zip_source_keep.
    if (zip_close(archive) < 0) {
        *error = zip_error_text(zip_get_error(archive));
        zip_discard(archive);
        return {};
    }
    zip_stat_t stat;
    // The finished archive is read back whole with one stat, one open and one read of the source.
    if (zip_source_stat(target.get(), &stat) < 0 || zip_source_open(target.get()) < 0) {
        *error = zip_error_text(zip_source_error(target.get()));
        return {};
    }
    result.resize(static_cast<qsizetype>(stat.size));
    const zip_int64_t got = zip_source_read(target.get(), result.data(), stat.size);
    zip_source_close(target.get());
    if (got != static_cast<zip_int64_t>(stat.size)) {
        *error = zip_error_text(zip_source_error(target.get()));
        return {};
    }
    return result;
}

} // namespace vd
