// The legacy .xls path: the committed fixture (see fixtures/make_legacy_xls.py)
// read through the reader program, the library's own failures, and readers
// that crash, hang, flood or talk nonsense, which must leave this process
// reading on.
#include "sheets/legacy_xls.h"
#include "sheets/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using vd::RowTable;

namespace {

// Fixtures and fuzz inputs are read from the source tree named by VERDALUNE_TEST_SOURCE_DIR, not
// from the build directory; the forward slash works with Qt's file classes on every platform.
QString source_path(const QString& relative)
{
    return qEnvironmentVariable("VERDALUNE_TEST_SOURCE_DIR") + QLatin1Char('/') + relative;
}

QString fixture_path()
{
    return source_path(QStringLiteral("tests/sheets/fixtures/legacy.xls"));
}

// Returns an empty array when the file can't be opened, so a missing fixture reaches the caller as
// empty bytes rather than as an error.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opens and every byte is written; an empty array writes zero of zero
// bytes and still succeeds, which the "empty" row of fails_cleanly relies on.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The exact table the committed fixture must read back as. Every reading test compares against it
// whole, so the fixture and this table change together.
const RowTable FIXTURE_ROWS{{"模型", "提示词", "数量"}, {"m1", "一只猫", "12"}, {"padded", "2.5", "3"}};

// The fixture with its first sheet's dimensions raised to the format's
// largest, 65536 rows by 256 columns: the library then sets up room for
// every one of those cells before it reads any.
QByteArray largest_dimensions_workbook()
{
    QByteArray bytes = read_file(fixture_path());
    const QByteArray record("\x00\x02\x0e\x00", 4); // DIMENSIONS, 14 bytes
    // indexOf takes the first match of the record header, and that first match is treated as the
    // first sheet's record.
    const qsizetype at = bytes.indexOf(record);
    // An empty result fails the QVERIFY(!bytes.isEmpty()) in survives_hostile_workbooks, so a
    // fixture without the record stops the test instead of letting it run with nothing to read.
    if (at < 0) {
        return {};
    }
    // Points just past the four-byte header, at the fourteen-byte body; the body's last two bytes
    // are left as they are.
    char* data = bytes.data() + at + record.size();
    qToLittleEndian<quint32>(0, data);         // first row
    // With these bounds the sheet claims 65536 × 256 = 16,777,216 cells.
    qToLittleEndian<quint32>(65536, data + 4); // last row + 1
    qToLittleEndian<quint16>(0, data + 8);     // first column
    qToLittleEndian<quint16>(256, data + 10);  // last column + 1
    return bytes;
}

// GCC signals AddressSanitizer with __SANITIZE_ADDRESS__ and Clang through
// __has_feature(address_sanitizer); any other build gets false, and the memory-limit row is then
// added.
bool built_with_address_sanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace

// QtTest runs the private slots in declaration order; each _data slot fills the table that its
// same-named test then runs once per row.
class TestLegacyXls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_the_first_sheet();
    void reads_from_a_chinese_folder_with_an_upper_case_suffix();
    void fails_cleanly_data();
    void fails_cleanly();
    void survives_hostile_workbooks_data();
    void survives_hostile_workbooks();
    void survives_a_misbehaving_reader_data();
    void survives_a_misbehaving_reader();
    void reports_a_missing_reader();

private:
    // Kept so that tests which point the library at another program can put this one back for the
    // tests after them.
    QString m_reader;
};

void TestLegacyXls::initTestCase()
{
    m_reader = QStringLiteral(VD_XLS_READER_PROGRAM);
    // A single library-wide setting, so it must be in place before the first .xls read.
    vd::set_legacy_xls_reader_program(m_reader);
}

void TestLegacyXls::reads_the_first_sheet()
{
    // Going through the general read_xlsx_rows shows that an .xls file is handed on to the reader
    // program.
    const vd::RowTableResult result = vd::read_xlsx_rows(fixture_path());
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows, FIXTURE_ROWS);
}

void TestLegacyXls::reads_from_a_chinese_folder_with_an_upper_case_suffix()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("旧版 表格"));
    QVERIFY(QDir().mkpath(folder));
    // The space and Chinese characters in the folder, and the upper-case suffix, must pass through
    // to the reader untouched.
    const QString copy = folder + QStringLiteral("/任务.XLS");
    QVERIFY(QFile::copy(fixture_path(), copy));
    const vd::RowTableResult result = vd::read_xlsx_rows(copy);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows, FIXTURE_ROWS);
}

void TestLegacyXls::fails_cleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message_part");
    // The first two rows expect the message to name 坏.xls in quotes and go on after a full-width
    // colon; the last two check only the shared prefix.
    QTest::newRow("not a workbook") << QByteArray("plain text, not BIFF")
                                    << QStringLiteral("无法读取旧版 Excel 文件“坏.xls”：");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("无法读取旧版 Excel 文件“坏.xls”：");
    QTest::newRow("xlsx renamed") << QByteArray("PK\x03\x04\x14\x00\x00\x00")
                                  << QStringLiteral("无法读取旧版 Excel 文件");
    const QByteArray good = read_file(fixture_path());
    QTest::newRow("cut in half") << good.left(good.size() / 2) << QStringLiteral("无法读取旧版 Excel 文件");
}

void TestLegacyXls::fails_cleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message_part);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("坏.xls"));
    QVERIFY(write_file(path, bytes));
    const vd::RowTableResult result = vd::read_xlsx_rows(path);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(message_part), qPrintable(result.error));

    // A file never created in the same folder must give the open-file message, not the
    // legacy-reading one.
    const vd::RowTableResult missing = vd::read_xlsx_rows(dir.filePath(QStringLiteral("缺失.xls")));
    QVERIFY2(missing.error.startsWith(QStringLiteral("无法打开文件“缺失.xls”：")), qPrintable(missing.error));
}

void TestLegacyXls::survives_hostile_workbooks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("time_limit_ms");
    QTest::addColumn<int>("memory_limit_mib");
    // An empty message_part, as in the first row, is contained in every error, so that row is held
    // only by the two prefixes checked in survives_hostile_workbooks.
    QTest::addColumn<QString>("message_part");

    // Found by fuzzing: the library reads past a buffer on its stack while
    // converting a string. The reader may die of it or report a damaged
    // file; either way the read fails here and nothing else happens.
    QTest::newRow("library stack over-read")
        << read_file(source_path(QStringLiteral("fuzz/sheets_xls/library_crashes/freexl_iconv_stack_overread.xls")))
        << 30'000 << 1024 << QString();
    if (!built_with_address_sanitizer()) {
        QTest::newRow("memory limit") << largest_dimensions_workbook() << 30'000 << 128
                                      << QStringLiteral("Excel 读取失败：读取所需内存超过 128 MiB 的上限");
    }
    // The same workbook, now with 1024 MiB of memory and 100 ms of time, must stop on time first;
    // 100 ms shows in the message as 0.1 秒.
    QTest::newRow("time limit") << largest_dimensions_workbook() << 100 << 1024
                                << QStringLiteral("Excel 读取失败：读取超过 0.1 秒仍未完成");
}

void TestLegacyXls::survives_hostile_workbooks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, time_limit_ms);
    QFETCH(int, memory_limit_mib);
    QFETCH(QString, message_part);
    // Empty bytes mean the fuzz file was absent or largest_dimensions_workbook found no record.
    QVERIFY(!bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("恶意.xls"));
    QVERIFY(write_file(path, bytes));

    vd::LegacyXlsLimits limits;
    limits.time_limit_ms = time_limit_ms;
    limits.memory_limit_mib = memory_limit_mib;
    // Fields of LegacyXlsLimits not set above keep their defaults.
    const vd::RowTableResult result = vd::read_legacy_xls_rows(path, limits);
    QVERIFY(!result.ok());
    QVERIFY(result.rows.isEmpty());
    QVERIFY2(result.error.contains(message_part), qPrintable(result.error));
    // The two accepted prefixes are the reader-failure message and the cannot-read message naming
    // 恶意.xls.
    QVERIFY2(result.error.startsWith(QStringLiteral("Excel 读取失败：")) ||
                 result.error.startsWith(QStringLiteral("无法读取旧版 Excel 文件“恶意.xls”：")),
             qPrintable(result.error));

    // And the next workbook reads as ever.
    QCOMPARE(vd::read_xlsx_rows(fixture_path()).rows, FIXTURE_ROWS);
}

void TestLegacyXls::survives_a_misbehaving_reader_data()
{
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("time_limit_ms");
    // Only the hang needs the time limit; every other case ends on its own,
    // well within a limit that a loaded or instrumented build never reaches.
    constexpr int SLOW_READER_MS = 20000;
    // Messages are compared whole. The hang row's 500 ms becomes 0.5 秒 in its text, and the
    // failure-status row carries exit code 7 into its message.
    QTest::newRow("crash") << "crash.xls"
                           << QStringLiteral("Excel 读取失败：解析组件意外退出，文件可能已损坏或被恶意构造")
                           << SLOW_READER_MS;
    QTest::newRow("failure status") << "exit.xls" << QStringLiteral("Excel 读取失败：解析组件异常结束（退出码 7）")
                                    << SLOW_READER_MS;
    QTest::newRow("garbage") << "garbage.xls" << QStringLiteral("Excel 读取失败：解析组件返回了无法识别的结果")
                             << SLOW_READER_MS;
    // Garbled, cut and empty output all end in the same unrecognized-result message.
    QTest::newRow("cut stream") << "cut.xls" << QStringLiteral("Excel 读取失败：解析组件返回了无法识别的结果")
                                << SLOW_READER_MS;
    QTest::newRow("no output") << "quiet.xls" << QStringLiteral("Excel 读取失败：解析组件返回了无法识别的结果")
                               << SLOW_READER_MS;
    QTest::newRow("hang") << "hang.xls" << QStringLiteral("Excel 读取失败：读取超过 0.5 秒仍未完成，文件可能已损坏")
                          << 500;
    // 1 MiB is the output_limit_bytes of 1024 × 1024 = 1,048,576 that
    // survives_a_misbehaving_reader sets.
    QTest::newRow("endless output") << "flood.xls" << QStringLiteral("Excel 读取失败：解析结果超过 1 MiB 的上限")
                                    << SLOW_READER_MS;
}

void TestLegacyXls::survives_a_misbehaving_reader()
{
    QFETCH(QString, file_name);
    QFETCH(QString, error);
    QFETCH(int, time_limit_ms);
    QTemporaryDir dir;
    const QString path = dir.filePath(file_name);
    // Every row copies the same fixture, so the file name is the only thing that differs between
    // rows.
    QVERIFY(QFile::copy(fixture_path(), path));

    // Points the library at VD_XLS_READER_STAND_IN for this one read.
    vd::set_legacy_xls_reader_program(QStringLiteral(VD_XLS_READER_STAND_IN));
    vd::LegacyXlsLimits limits;
    limits.time_limit_ms = time_limit_ms;
    limits.output_limit_bytes = 1024 * 1024;
    const vd::RowTableResult result = vd::read_legacy_xls_rows(path, limits);
    // Restored before any check, because a failing QCOMPARE returns from the function at once and
    // would leave the other program set for every later test.
    vd::set_legacy_xls_reader_program(m_reader);
    QCOMPARE(result.error, error);
    QVERIFY(result.rows.isEmpty());
}

void TestLegacyXls::reports_a_missing_reader()
{
    QTemporaryDir dir;
    // A name inside a new, empty temporary folder, so the program cannot exist.
    vd::set_legacy_xls_reader_program(dir.filePath(QStringLiteral("verdalune-xls-reader")));
    const vd::RowTableResult result = vd::read_xlsx_rows(fixture_path());
    // Restored before the comparison, for the same reason as in survives_a_misbehaving_reader.
    vd::set_legacy_xls_reader_program(m_reader);
    QCOMPARE(result.error, QStringLiteral("缺少旧版 Excel 解析组件，请重新安装或更新桌面端"));
}

// The .moc include after this builds the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestLegacyXls)
#include "tst_legacy_xls.moc"
