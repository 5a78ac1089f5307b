// The results export read back with our own reader: the column mapping, and
// the spreadsheet format's limits the writer keeps.
#include "batch/batch_task.h"
#include "sheets/batch_export.h"
#include "sheets/spreadsheet.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using vd::BatchTask;

class TestBatchExport : public QObject {
    Q_OBJECT
private slots:
    void column_mapping_read_back();
    void long_texts_are_cut_and_counted();
    void sheet_names_data();
    void sheet_names();
    void too_many_rows_are_refused();
    void failed_write_keeps_the_earlier_file();
};

void TestBatchExport::column_mapping_read_back()
{
    // The prompt starts with "=", and the read-back expects it unchanged as text.
    BatchTask image(12, u"nanoBanana"_s, u"nano-banana-pro"_s, u"16:9"_s, u"=cmd|' /c calc'!A0"_s);
    image.image_size = u"2K"_s;
    image.video_resolution = u"720p"_s;
    image.urls = {u"https://a/1.png"_s, u"C:\\pics\\2.png"_s, u"3.png"_s};
    image.status = u"success"_s;
    image.result_url = u"https://r/x.png"_s;
    image.video_result_url = u"https://r/x.mp4"_s;
    // The read-back expects the exact digits, which a value stored as a double would not give.
    image.record_id = 9007199254740993; // beyond a double's exact integers
    BatchTask video(3, u"video"_s, u"sora-2"_s, u"9:16"_s, u"海边"_s);
    video.duration = 15;
    video.video_resolution = u"1080p"_s;
    video.status = u"mystery"_s;
    BatchTask odd(4, u"other"_s, u"m"_s, QString(), QString());
    odd.duration = 0;

    QTemporaryDir dir;
    const QString path = dir.filePath(u"out/results.xlsx"_s);
    const vd::SheetWriteResult written = vd::write_batch_results(path, {image, video, odd});
    QVERIFY2(written.ok(), qPrintable(written.error));
    QCOMPARE(written.cut_cells, 0);
    const vd::RowTableResult read = vd::read_xlsx_rows(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows.size(), 4);
    // The first row holds the 12 column titles in this order; every later row has 12 cells.
    QCOMPARE(read.rows[0],
             (QStringList{u"序号"_s, u"生成类型"_s, u"模型"_s, u"比例"_s, u"时长"_s, u"输出大小"_s, u"提示词"_s,
                          u"参考图"_s, u"结果URL"_s, u"图生视频URL"_s, u"状态"_s, u"记录ID"_s}));
    // nanoBanana is shown as the word for image and success as the word for completed, the
    // reference images are joined by commas, and the duration column shows 10 although
    // image.duration was never set.
    QCOMPARE(read.rows[1],
             (QStringList{u"12"_s, u"图片"_s, u"nano-banana-pro"_s, u"16:9"_s, u"10"_s, u"2K"_s,
                          u"=cmd|' /c calc'!A0"_s, u"https://a/1.png,C:\\pics\\2.png,3.png"_s, u"https://r/x.png"_s,
                          u"https://r/x.mp4"_s, u"已完成"_s, u"9007199254740993"_s}));
    // For the video row the size column takes video_resolution; an unknown status is written as it
    // is, and the empty URL and record id cells stay empty.
    QCOMPARE(read.rows[2], (QStringList{u"3"_s, u"视频"_s, u"sora-2"_s, u"9:16"_s, u"15"_s, u"1080p"_s, u"海边"_s,
                                        QString(), QString(), QString(), u"mystery"_s, QString()}));
    // Trailing empty cells are present as empty texts.
    QCOMPARE(read.rows[3].size(), 12);
    // An unknown model type is written as it is instead of being mapped to a word.
    QCOMPARE(read.rows[3][1], u"other"_s);
    // A duration of 0 is written as an empty cell rather than as the number 0.
    QVERIFY(read.rows[3][4].isEmpty());
}

void TestBatchExport::long_texts_are_cut_and_counted()
{
    // The emoji is a surrogate pair whose second half would be char number limit + 1; the expected
    // cell has limit - 1 chars, so the cut drops the whole pair instead of keeping half of it.
    QString prompt = QString(vd::EXCEL_MAX_CELL_CHARS - 1, u'a') + u"😀tail"_s; // the pair straddles the limit
    BatchTask a(1, u"nanoBanana"_s, u"m"_s, u"1:1"_s, prompt);
    // A text of exactly the limit is written whole and does not count as cut.
    BatchTask b(2, u"nanoBanana"_s, u"m"_s, u"1:1"_s, QString(vd::EXCEL_MAX_CELL_CHARS, u'b'));
    a.result_url = QString(40000, u'u');
    QTemporaryDir dir;
    const QString path = dir.filePath(u"long.xlsx"_s);
    const vd::SheetWriteResult written = vd::write_batch_results(path, {a, b});
    QVERIFY(written.ok());
    // Two cells are counted as cut: a's prompt and a's 40000-character result URL.
    QCOMPARE(written.cut_cells, 2);
    const vd::RowTableResult read = vd::read_xlsx_rows(path);
    QCOMPARE(read.rows[1][6], QString(vd::EXCEL_MAX_CELL_CHARS - 1, u'a'));
    QCOMPARE(read.rows[1][8].size(), vd::EXCEL_MAX_CELL_CHARS);
    QCOMPARE(read.rows[2][6].size(), vd::EXCEL_MAX_CELL_CHARS);
}

void TestBatchExport::sheet_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default") << QString::fromUtf8(vd::DEFAULT_XLSX_SHEET_NAME) << true;
    // The 31-character limit counts characters: 31 emoji (62 UTF-16 units) pass, while 32 plain
    // characters fail.
    QTest::newRow("31 characters") << QString(31, u'名') << true;
    QTest::newRow("32 characters") << QString(32, u'x') << false;
    QTest::newRow("31 emoji") << QString::fromUtf8("😀").repeated(31) << true;
    QTest::newRow("empty") << QString() << false;
    // Each of these seven characters is refused anywhere in a name.
    for (const char* bad : {"a[b", "a]b", "a:b", "a*b", "a?b", "a/b", "a\\b"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    // An apostrophe is refused only at the end of the name.
    QTest::newRow("apostrophe at the end") << u"结果'"_s << false;
    QTest::newRow("apostrophe inside") << u"it's"_s << true;
}

void TestBatchExport::sheet_names()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(vd::sheet_name_problem(name).isEmpty(), valid);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"n.xlsx"_s);
    // A refused name makes the write fail before any file is created, so the file exists only for
    // valid names.
    QCOMPARE(vd::write_xlsx_rows(path, {{u"x"_s}}, name).ok(), valid);
    QCOMPARE(QFile::exists(path), valid);
}

void TestBatchExport::too_many_rows_are_refused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rows.xlsx"_s);
    // The rows are empty; only their count, one over EXCEL_MAX_ROWS, matters.
    const QList<QVariantList> rows(vd::EXCEL_MAX_ROWS + 1);
    const vd::SheetWriteResult result = vd::write_xlsx_rows(path, rows);
    QVERIFY(!result.ok());
    // The error names the row limit of the format, and no file is left behind.
    QVERIFY(result.error.contains(u"1048576"_s));
    QVERIFY(!QFile::exists(path));
}

void TestBatchExport::failed_write_keeps_the_earlier_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"results.xlsx"_s);
    const BatchTask task(1, u"nanoBanana"_s, u"m"_s, u"1:1"_s, u"p"_s);
    QVERIFY(vd::write_batch_results(path, {task}).ok());
    // The bytes of the first export are kept so the file can be compared after the failed write.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The folder refuses new files: the replacement cannot be made.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const vd::SheetWriteResult result = vd::write_batch_results(path, {task, task});
    // The permissions are restored before any check so that QTemporaryDir can remove the folder
    // even when a check fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Some users, such as an administrator, can still write into the folder; the test is skipped
    // then because no failure can be produced.
    if (result.ok())
        QSKIP("this user can write into a read-only folder");
    // The error names the target file, and the earlier export must still be there byte for byte.
    QVERIFY(result.error.contains(u"results.xlsx"_s));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

QTEST_GUILESS_MAIN(TestBatchExport)
#include "tst_batch_export.moc"
