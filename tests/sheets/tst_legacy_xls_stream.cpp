// The strict reading of what the legacy workbook reader writes back: every
// stream the reader can write reads back exactly, anything else is refused.
#include "sheets/legacy_xls_protocol.h"

#include <QTest>
#include <QtEndian>

using vd::LegacyXlsReason;
using vd::RowTable;

namespace {

// Built from the library's own writers: the start header, one row record per row, then an end
// record carrying the row count.
QByteArray stream_of(const RowTable& rows)
{
    QByteArray bytes = vd::legacy_xls_stream_start();
    for (const QStringList& row : rows) {
        bytes += vd::legacy_xls_row_record(row);
    }
    return bytes + vd::legacy_xls_end_record(static_cast<quint32>(rows.size()));
}

// Least significant byte first, so 1 becomes 01 00 00 00.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A row record written by hand, so that its cells can be anything.
QByteArray raw_row(const QList<QByteArray>& cells)
{
    // The tag R, a cell count, then each cell as its byte length and bytes; {"a"} gives 1 + 4 + 4
    // + 1 = 10 bytes.
    QByteArray bytes = "R" + u32(static_cast<quint32>(cells.size()));
    for (const QByteArray& cell : cells) {
        bytes += u32(static_cast<quint32>(cell.size())) + cell;
    }
    return bytes;
}

} // namespace

class TestLegacyXlsStream : public QObject {
    Q_OBJECT

private slots:
    void reads_what_the_reader_writes_data();
    void reads_what_the_reader_writes();
    void reads_a_failure_and_drops_the_rows_before_it();
    void refuses_anything_else_data();
    void refuses_anything_else();
};

void TestLegacyXlsStream::reads_what_the_reader_writes_data()
{
    QTest::addColumn<RowTable>("rows");
    // The smallest valid stream is the start header followed by an end record counting zero rows.
    QTest::newRow("no rows") << RowTable{};
    // Empty cells pass as long as the row holds some text; four-byte UTF-8 and a newline inside a
    // cell must come back unchanged.
    QTest::newRow("texts, empty cells, four-byte characters")
        << RowTable{{"模型", "", "12"}, {"", QStringLiteral("🐱 猫")}, {"a\nb"}};
    // The widest row accepted: all cells empty but the last. One more cell is refused below.
    QTest::newRow("a full-width row") << RowTable{[] {
        QStringList row(vd::LEGACY_XLS_MAX_COLUMNS);
        row.last() = QStringLiteral("last");
        return row;
    }()};
}

void TestLegacyXlsStream::reads_what_the_reader_writes()
{
    QFETCH(RowTable, rows);
    const std::optional<vd::LegacyXlsStream> stream = vd::parse_legacy_xls_stream(stream_of(rows));
    QVERIFY(stream);
    QVERIFY(!stream->failure);
    QCOMPARE(stream->rows, rows);
}

void TestLegacyXlsStream::reads_a_failure_and_drops_the_rows_before_it()
{
    // No end record follows the failure. The row read before it is dropped, and the negative
    // detail is kept as written.
    const QByteArray bytes = vd::legacy_xls_stream_start() + vd::legacy_xls_row_record({"read before"}) +
                             vd::legacy_xls_failure_record({LegacyXlsReason::Damaged, -7});
    const std::optional<vd::LegacyXlsStream> stream = vd::parse_legacy_xls_stream(bytes);
    QVERIFY(stream);
    QVERIFY(stream->rows.isEmpty());
    QVERIFY(stream->failure);
    QCOMPARE(stream->failure->reason, LegacyXlsReason::Damaged);
    QCOMPARE(stream->failure->detail, -7);
}

void TestLegacyXlsStream::refuses_anything_else_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray start = vd::legacy_xls_stream_start();
    const QByteArray good = stream_of({{"a", "b"}});
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("other magic") << QByteArray("VXLS\x02", 5) + vd::legacy_xls_end_record(0);
    // These two rows take the end record to be five bytes long: chopping five removes it whole,
    // and chopping two leaves part of it.
    QTest::newRow("no end") << good.chopped(5);
    QTest::newRow("cut inside the end") << good.chopped(2);
    QTest::newRow("bytes after the end") << good + "x";
    // One row, but the end record claims two.
    QTest::newRow("end miscounts") << start + raw_row({"a"}) + vd::legacy_xls_end_record(2);
    QTest::newRow("unknown record") << start + "Z" + vd::legacy_xls_end_record(0);
    // A failure record is F, then a reason and a detail of four bytes each; 99 is not a reason the
    // parser knows.
    QTest::newRow("unknown failure reason") << start + "F" + u32(99) + u32(0);
    QTest::newRow("bytes after a failure")
        << start + vd::legacy_xls_failure_record({LegacyXlsReason::Encrypted, 0}) + "E";
    QTest::newRow("row without cells") << start + raw_row({}) + vd::legacy_xls_end_record(1);
    // The count matches, yet a row whose cells are all empty is refused, as is a row with no
    // cells.
    QTest::newRow("row of empty cells") << start + raw_row({"", ""}) + vd::legacy_xls_end_record(1);
    QTest::newRow("more columns than a sheet has") << [&] {
        QList<QByteArray> cells(vd::LEGACY_XLS_MAX_COLUMNS + 1);
        // Only the first cell has text, so the width alone is at fault.
        cells[0] = "x";
        return start + raw_row(cells) + vd::legacy_xls_end_record(1);
    }();
    QTest::newRow("more rows than a sheet has") << [&] {
        QByteArray bytes = start;
        // The loop runs LEGACY_XLS_MAX_ROWS + 1 times and the end record agrees, so only the
        // number of rows is wrong.
        for (int i = 0; i <= vd::LEGACY_XLS_MAX_ROWS; ++i) {
            bytes += raw_row({"x"});
        }
        return bytes + vd::legacy_xls_end_record(vd::LEGACY_XLS_MAX_ROWS + 1);
    }();
    // The length claims 0xFFFFFFFF bytes with one left, so lengths and counts must be measured
    // against what remains of the stream.
    QTest::newRow("cell longer than the stream") << start + "R" + u32(1) + u32(0xFFFFFFFF) + "x";
    QTest::newRow("cell count beyond the stream") << start + "R" + u32(200) + u32(1) + "x";
    QTest::newRow("invalid UTF-8") << start + raw_row({"\xC3\x28"}) + vd::legacy_xls_end_record(1);
    QTest::newRow("encoded surrogate") << start + raw_row({"\xED\xA0\x80"}) + vd::legacy_xls_end_record(1);
    QTest::newRow("overlong encoding") << start + raw_row({"\xC0\xAF"}) + vd::legacy_xls_end_record(1);
    // Cells must arrive already trimmed: a leading space or a trailing ideographic space is
    // refused here, not trimmed.
    QTest::newRow("untrimmed cell") << start + raw_row({" x"}) + vd::legacy_xls_end_record(1);
    QTest::newRow("cell ending in an ideographic space")
        << start + raw_row({"x\xE3\x80\x80"}) + vd::legacy_xls_end_record(1);
}

void TestLegacyXlsStream::refuses_anything_else()
{
    QFETCH(QByteArray, bytes);
    // Every refusal is the same empty optional, with no reason attached.
    QVERIFY(!vd::parse_legacy_xls_stream(bytes));
}

QTEST_GUILESS_MAIN(TestLegacyXlsStream)
#include "tst_legacy_xls_stream.moc"
