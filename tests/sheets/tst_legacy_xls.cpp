// The legacy .xls path over the committed fixture (see fixtures/make_legacy_xls.py).
#include "sheets/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using vd::RowTable;

namespace {

QString fixture_path()
{
    return qEnvironmentVariable("VERDALUNE_TEST_SOURCE_DIR") + QStringLiteral("/tests/sheets/fixtures/legacy.xls");
}

} // namespace

class TestLegacyXls : public QObject {
    Q_OBJECT

private slots:
    void reads_the_first_sheet();
    void reads_from_a_chinese_folder_with_an_upper_case_suffix();
    void fails_cleanly_data();
    void fails_cleanly();
};

void TestLegacyXls::reads_the_first_sheet()
{
    const vd::RowTableResult result = vd::read_xlsx_rows(fixture_path());
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows, (RowTable{{"模型", "提示词", "数量"}, {"m1", "一只猫", "12"}, {"padded", "2.5", "3"}}));
}

void TestLegacyXls::reads_from_a_chinese_folder_with_an_upper_case_suffix()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("旧版 表格"));
    QVERIFY(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/任务.XLS");
    QVERIFY(QFile::copy(fixture_path(), copy));
    const vd::RowTableResult result = vd::read_xlsx_rows(copy);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows.size(), 3);
}

void TestLegacyXls::fails_cleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message_part");
    QTest::newRow("not a workbook") << QByteArray("plain text, not BIFF")
                                    << QStringLiteral("无法读取旧版 Excel 文件“坏.xls”：");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("无法读取旧版 Excel 文件“坏.xls”：");
    QTest::newRow("xlsx renamed") << QByteArray("PK\x03\x04\x14\x00\x00\x00")
                                  << QStringLiteral("无法读取旧版 Excel 文件");
    QFile fixture(fixture_path());
    const QByteArray good = fixture.open(QIODevice::ReadOnly) ? fixture.readAll() : QByteArray();
    QTest::newRow("cut in half") << good.left(good.size() / 2) << QStringLiteral("无法读取旧版 Excel 文件");
}

void TestLegacyXls::fails_cleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message_part);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("坏.xls"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const vd::RowTableResult result = vd::read_xlsx_rows(path);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(message_part), qPrintable(result.error));

    const vd::RowTableResult missing = vd::read_xlsx_rows(dir.filePath(QStringLiteral("缺失.xls")));
    QVERIFY2(missing.error.startsWith(QStringLiteral("无法打开文件“缺失.xls”：")), qPrintable(missing.error));
}

QTEST_GUILESS_MAIN(TestLegacyXls)
#include "tst_legacy_xls.moc"
