/*
 * Data-driven checks of vd::format_bytes: each row pairs a byte count with the exact text
 * expected, and formats() fetches the row and compares the two.
 */
#include "common/byte_format.h"

#include <QTest>

class TestByteFormat : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
};

void TestByteFormat::formats_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 B");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("just below a KB") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("one KB") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("one and a half KB") << qint64(1536) << QStringLiteral("1.5 KB");
    // 5 MB plus 300 KB is 5,550,080 bytes, and 5,550,080 / 1,048,576 is about 5.29, which is shown
    // with one decimal as 5.3 MB.
    QTest::newRow("MB") << qint64(5 * 1024 * 1024 + 300 * 1024) << QStringLiteral("5.3 MB");
    QTest::newRow("GB") << qint64(3) * 1024 * 1024 * 1024 << QStringLiteral("3.0 GB");
    // GB is the top unit, so 2048 GB is not carried up. The qint64 cast binds first, so the
    // product does not overflow int.
    QTest::newRow("GB is the largest unit") << qint64(2048) * 1024 * 1024 * 1024 << QStringLiteral("2048.0 GB");
}

void TestByteFormat::formats()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(vd::format_bytes(bytes), expected);
}

QTEST_APPLESS_MAIN(TestByteFormat)
#include "tst_byte_format.moc"
