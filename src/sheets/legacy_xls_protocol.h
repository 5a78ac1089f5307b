// What the legacy workbook reader process writes to its standard output, and
// the strict reading of it. Internal to the sheets library and its reader
// program.
//
// The stream is the magic bytes, then rows as they are read, then either an
// end record carrying the row count or a failure record (rows before a
// failure are dropped). Numbers are 32-bit little-endian. The reading side
// treats the stream as outside input: the reader process runs a library
// that hostile files can confuse, so anything but a well-formed stream of
// trimmed UTF-8 rows within the format's limits is refused.
#pragma once

#include "sheets/spreadsheet.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace vd {

// Why the reader process could not read a workbook. The numbers travel in
// the stream; the texts are chosen by the reading side.
enum class LegacyXlsReason : quint8 {
    FileNotFound = 1,
    OutOfMemory = 2,
    NotAWorkbook = 3,
    UnknownCharset = 4,
    Damaged = 5, // detail: the library's error code
    Encrypted = 6,
    TooManyCells = 7,
};

struct LegacyXlsFailure {
    LegacyXlsReason reason = LegacyXlsReason::Damaged;
    qint32 detail = 0;
};

QByteArray legacy_xls_stream_start();
QByteArray legacy_xls_row_record(const QStringList& row);
QByteArray legacy_xls_end_record(quint32 row_count);
QByteArray legacy_xls_failure_record(const LegacyXlsFailure& failure);

struct LegacyXlsStream {
    RowTable rows;
    std::optional<LegacyXlsFailure> failure;
};

// The rows or the failure that `bytes` report, or nothing when the stream
// is not exactly what a reader process writes: no magic, a cut or unknown
// record, bytes after the end, text that is not UTF-8 or not trimmed, a
// row without text, more rows, columns or cells than a legacy sheet holds,
// an end record that miscounts.
std::optional<LegacyXlsStream> parse_legacy_xls_stream(QByteArrayView bytes);

} // namespace vd
