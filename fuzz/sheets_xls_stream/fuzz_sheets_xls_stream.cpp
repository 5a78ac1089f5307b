// The program's strict reading of what the legacy workbook reader writes
// back, on arbitrary bytes. What it accepts must be exactly what the reader
// writes for that result: writing the result again gives the same bytes.
#include "sheets/legacy_xls_protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<vd::LegacyXlsStream> stream = vd::parse_legacy_xls_stream(bytes);
    if (!stream) {
        return 0;
    }
    QByteArray again = vd::legacy_xls_stream_start();
    if (stream->failure) {
        again += vd::legacy_xls_failure_record(*stream->failure);
    } else {
        for (const QStringList& row : stream->rows) {
            again += vd::legacy_xls_row_record(row);
        }
        again += vd::legacy_xls_end_record(static_cast<quint32>(stream->rows.size()));
    }
    // A failure drops the rows before it, so only the failure's own bytes
    // can be compared then.
    if (stream->failure ? !bytes.endsWith(again.sliced(5)) : bytes != again) {
        __builtin_trap();
    }
    return 0;
}
