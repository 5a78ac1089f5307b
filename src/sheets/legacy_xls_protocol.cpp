/*
 * Encodes and strictly decodes the byte stream that the legacy reader process writes to the
 * program. The writing side builds each record from a one-byte tag followed by little-endian
 * 32-bit numbers. parse_legacy_xls_stream walks the same layout with StreamReader, and every take
 * is bounds-checked, so a short stream fails instead of reading past its end. Exactly one end or
 * failure record is accepted, and it must end the buffer. Rows are refused unless they are valid
 * UTF-8, already trimmed, hold text, and stay within the legacy sheet limits and
 * SHEET_MAX_TOTAL_CELLS.
 */
#include "sheets/legacy_xls_protocol.h"

#include "sheets/sheet_text.h"

#include <QStringDecoder>
#include <QtEndian>

namespace vd {

namespace {

constexpr char MAGIC[] = {'V', 'X', 'L', 'S', '\x01'};
constexpr char ROW_TAG = 'R';
constexpr char END_TAG = 'E';
constexpr char FAILURE_TAG = 'F';

void append_u32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

class StreamReader {
public:
    explicit StreamReader(QByteArrayView bytes) : m_bytes(bytes) {}

    // Used to refuse any bytes that follow an end or failure record.
    bool at_end() const { return m_pos == m_bytes.size(); }

    bool take(qsizetype count, QByteArrayView* out)
    {
        // The count is compared with the bytes remaining rather than adding it to m_pos, so a huge
        // count cannot overflow. A negative count is refused.
        if (count < 0 || m_bytes.size() - m_pos < count) {
            return false;
        }
        *out = m_bytes.sliced(m_pos, count);
        m_pos += count;
        return true;
    }

    bool take_u32(quint32* value)
    {
        QByteArrayView bytes;
        if (!take(4, &bytes)) {
            return false;
        }
        *value = qFromLittleEndian<quint32>(bytes.data());
        return true;
    }

    bool take_tag(char* tag)
    {
        QByteArrayView bytes;
        if (!take(1, &bytes)) {
            return false;
        }
        *tag = bytes.front();
        return true;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

std::optional<QString> strict_utf8(QByteArrayView bytes)
{
    // Stateless with the initial byte order mark kept: every cell is decoded
    // on its own, exactly as written.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The reasons are numbered 1 to 7 without gaps, so a range check is enough. A reason added after
// TooManyCells must move this upper bound.
bool known_reason(quint32 value)
{
    return value >= static_cast<quint32>(LegacyXlsReason::FileNotFound) &&
           value <= static_cast<quint32>(LegacyXlsReason::TooManyCells);
}

} // namespace

QByteArray legacy_xls_stream_start()
{
    return QByteArray(MAGIC, sizeof MAGIC);
}

QByteArray legacy_xls_row_record(const QStringList& row)
{
    // A row record holds the tag, the cell count, then each cell as a byte length followed by its
    // UTF-8 bytes. For example, {"a","é"} becomes 'R', 02 00 00 00, 01 00 00 00 'a', 02 00 00 00
    // C3 A9, 16 bytes in all.
    QByteArray out(1, ROW_TAG);
    append_u32(out, static_cast<quint32>(row.size()));
    for (const QString& cell : row) {
        const QByteArray utf8 = cell.toUtf8();
        append_u32(out, static_cast<quint32>(utf8.size()));
        out.append(utf8);
    }
    return out;
}

QByteArray legacy_xls_end_record(quint32 row_count)
{
    QByteArray out(1, END_TAG);
    append_u32(out, row_count);
    return out;
}

QByteArray legacy_xls_failure_record(const LegacyXlsFailure& failure)
{
    QByteArray out(1, FAILURE_TAG);
    append_u32(out, static_cast<quint32>(failure.reason));
    // The signed detail travels as an unsigned number and is cast back when parsed, so a code of
    // -1 is sent as FF FF FF FF and read as -1.
    append_u32(out, static_cast<quint32>(failure.detail));
    return out;
}

std::optional<LegacyXlsStream> parse_legacy_xls_stream(QByteArrayView bytes)
{
    StreamReader reader(bytes);
    QByteArrayView magic;
    if (!reader.take(sizeof MAGIC, &magic) || magic != QByteArrayView(MAGIC, sizeof MAGIC)) {
        return std::nullopt;
    }
    LegacyXlsStream stream;
    qsizetype total_cells = 0;
    for (;;) {
        char tag = 0;
        if (!reader.take_tag(&tag)) {
            return std::nullopt;
        }
        if (tag == END_TAG) {
            quint32 count = 0;
            // The end record must count exactly the rows parsed, and it must be the last byte of
            // the buffer.
            if (!reader.take_u32(&count) || count != static_cast<quint32>(stream.rows.size()) || !reader.at_end()) {
                return std::nullopt;
            }
            return stream;
        }
        if (tag == FAILURE_TAG) {
            quint32 reason = 0;
            quint32 detail = 0;
            // A failure record discards any rows parsed before it, so the caller sees either rows
            // or a failure, never both.
            if (!reader.take_u32(&reason) || !reader.take_u32(&detail) || !known_reason(reason) || !reader.at_end()) {
                return std::nullopt;
            }
            return LegacyXlsStream{{},
                                   LegacyXlsFailure{static_cast<LegacyXlsReason>(reason), static_cast<qint32>(detail)}};
        }
        quint32 cell_count = 0;
        // Refuses an unknown tag, a row without cells, more cells than a legacy sheet has columns,
        // and any row beyond LEGACY_XLS_MAX_ROWS. The row check runs before the row is added, so
        // no more than that many rows are kept.
        if (tag != ROW_TAG || !reader.take_u32(&cell_count) || cell_count == 0 ||
            cell_count > static_cast<quint32>(LEGACY_XLS_MAX_COLUMNS) || stream.rows.size() >= LEGACY_XLS_MAX_ROWS) {
            return std::nullopt;
        }
        // The claimed cell count is added to the total before any cell is read, so an inflated
        // count is refused before reserve allocates for it.
        total_cells += cell_count;
        if (total_cells > SHEET_MAX_TOTAL_CELLS) {
            return std::nullopt;
        }
        QStringList row;
        row.reserve(cell_count);
        bool has_text = false;
        for (quint32 i = 0; i < cell_count; ++i) {
            quint32 length = 0;
            QByteArrayView utf8;
            if (!reader.take_u32(&length) || !reader.take(static_cast<qsizetype>(length), &utf8)) {
                return std::nullopt;
            }
            std::optional<QString> text = strict_utf8(utf8);
            // A cell whose trimmed form is shorter than itself was not trimmed by the reader, and
            // the whole stream is refused.
            if (!text || trim_sheet_text(*text).size() != text->size()) {
                return std::nullopt;
            }
            has_text = has_text || !text->isEmpty();
            row.append(std::move(*text));
        }
        // A row of empty cells is refused, because the reader skips blank rows and never writes
        // one.
        if (!has_text) {
            return std::nullopt;
        }
        stream.rows.append(std::move(row));
    }
}

} // namespace vd
