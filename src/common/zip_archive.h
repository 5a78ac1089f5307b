// Thin RAII layer over libzip, shared by the spreadsheet code and the update
// installer: open an archive that lives in memory or in a file, stream one
// member with a size cap, and build an archive in memory.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <zip.h>

#include <memory>

namespace vd {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipReadHandle = std::unique_ptr<zip_t, ZipDiscard>;

// Opens the archive held by `data` (which must outlive the handle). On
// failure returns null and sets `error` to libzip's text.
ZipReadHandle open_zip_buffer(const void* data, qint64 size, QString* error);
// Opens the archive file at `path` read-only, checking its structure
// (ZIP_CHECKCONS); null with `error` set when that fails.
ZipReadHandle open_zip_file(const QString& path, QString* error);

// One archive member read front to back in chunks, never more than `cap`
// uncompressed bytes: a longer member ends in an error rather than growing.
// Chunks are at most `chunk_size` bytes.
class ZipMemberStream {
public:
    // Feeds the spreadsheet XML parser in small pieces; larger ones measured
    // no faster there.
    static constexpr qint64 DEFAULT_CHUNK_SIZE = qint64{64} * 1024;

    ZipMemberStream(zip_t* archive, zip_int64_t index, qint64 cap, qint64 chunk_size = DEFAULT_CHUNK_SIZE);
    ~ZipMemberStream();
    ZipMemberStream(const ZipMemberStream&) = delete;
    ZipMemberStream& operator=(const ZipMemberStream&) = delete;

    // The next chunk; empty at the end or after an error.
    QByteArray read_chunk();
    bool at_end() const { return m_at_end; }
    bool over_cap() const { return m_over_cap; }
    const QString& error() const { return m_error; }

private:
    zip_file_t* m_file = nullptr;
    qint64 m_cap = 0;
    qint64 m_chunk_size = DEFAULT_CHUNK_SIZE;
    qint64 m_total = 0;
    bool m_at_end = false;
    bool m_over_cap = false;
    QString m_error;
};

struct ZipMemberData {
    const char* name;
    QByteArray data;
};

// A DEFLATE-compressed archive of `members` in the given order, as bytes;
// empty with `error` set when libzip fails.
QByteArray build_zip_archive(const QList<ZipMemberData>& members, QString* error);

} // namespace vd
