// The bulk download page's progress sums over the engine's event lines:
// the percentage with known and unknown sizes, the caption's active file,
// and lines that must be ignored.
#include "download/download_progress.h"

#include <QTest>

namespace {

QList<vd::DownloadFile> planned(int count)
{
    QList<vd::DownloadFile> files;
    for (int i = 1; i <= count; ++i)
        files.append({i, QStringLiteral("generation"), QStringLiteral("https://h/%1.png").arg(i),
                      QStringLiteral("f%1.png").arg(i), QStringLiteral("image")});
    return files;
}

QString progress_line(int file, qint64 downloaded, qint64 total)
{
    return QStringLiteral(R"({"url": "https:\/\/h/%1.png", "file_name": "00%1_f%1.png", "downloaded": %2, "total": %3, )"
                          R"("event": "file_progress"})")
        .arg(file)
        .arg(downloaded)
        .arg(total);
}

QString done_line(int file, qint64 downloaded, qint64 total, const char* outcome = "success")
{
    return QStringLiteral(R"({"url": "https:\/\/h/%1.png", "file_name": "00%1_f%1.png", "outcome": "%4", )"
                          R"("downloaded": %2, "total": %3, "event": "file_done"})")
        .arg(file)
        .arg(downloaded)
        .arg(total)
        .arg(QLatin1String(outcome));
}

} // namespace

class TestDownloadProgress : public QObject {
    Q_OBJECT
private slots:
    void percentage_data();
    void percentage();
    void caption_names_the_first_receiving_file();
    void ignores_lines_without_a_url();
    void reported_bytes_never_go_back();
};

void TestDownloadProgress::percentage_data()
{
    QTest::addColumn<int>("planned");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("completed");
    QTest::newRow("nothing yet") << 3 << QStringList() << 0 << 0;
    // Percent sums bytes over files that reported a size: 250 of 1000 plus 0 of 3000 is 250 of
    // 4000, 6.25, shown as 6.
    QTest::newRow("bytes over known sizes") << 2 << QStringList{progress_line(1, 250, 1000), progress_line(2, 0, 3000)}
                                            << 6 << 0;
    // Files that never reported a size do not weigh in.
    QTest::newRow("two of three sized and done, third not started")
        << 3 << QStringList{done_line(1, 100, 100), done_line(2, 300, 300)} << 100 << 2;
    // With no size known at all, the share of finished files is used, and a failed file counts as
    // finished: 1 of 3 is 33.
    QTest::newRow("no size known: share of files done")
        << 3 << QStringList{done_line(1, 0, 0, "failed"), progress_line(2, 10, 0)} << 33 << 1;
    // File 1 ends at 500 bytes with no size, so 500 becomes its size; with file 2 at 500 of 1500
    // that is 1000 of 2000, 50.
    QTest::newRow("done without a size takes its bytes as size")
        << 2 << QStringList{progress_line(1, 500, 0), done_line(1, 500, 0), progress_line(2, 500, 1500)} << 50 << 1;
    // 5000 bytes against a size of 1000 is capped at 100, and the file is not completed until a
    // done line arrives.
    QTest::newRow("more bytes than the size clamps")
        << 1 << QStringList{progress_line(1, 5000, 1000)} << 100 << 0;
    // A done line with no byte fields still counts the file as finished, giving 1 of 2, 50.
    QTest::newRow("pool failure line without sizes")
        << 2 << QStringList{QStringLiteral(R"({"url":"https:\/\/h/1.png","file_name":"f1.png","outcome":"failed",)"
                                           R"("event":"file_done"})")}
        << 50 << 1;
    QTest::newRow("done twice counts once") << 2 << QStringList{done_line(1, 10, 10), done_line(1, 10, 10)} << 100
                                            << 1;
}

void TestDownloadProgress::percentage()
{
    QFETCH(int, planned);
    QFETCH(QStringList, lines);
    QFETCH(int, percent);
    QFETCH(int, completed);
    vd::DownloadProgress progress;
    // The leading :: reaches the helper function, since the local int named planned hides it.
    progress.reset(::planned(planned));
    for (const QString& line : lines)
        QVERIFY(progress.apply_event(line));
    QCOMPARE(progress.percent(), percent);
    QCOMPARE(progress.completed(), completed);
    QCOMPARE(progress.total_files(), planned);
}

void TestDownloadProgress::caption_names_the_first_receiving_file()
{
    vd::DownloadProgress progress;
    progress.reset(planned(3));
    QCOMPARE(progress.caption(), QStringLiteral("下载中 0% · 已完成 0 / 3 个文件"));
    // File 3 has bytes but no size, so it adds nothing to the percentage and the caption shows its
    // 1536 bytes as 1.5 KB alone.
    progress.apply_event(progress_line(3, 1536, 0));
    QCOMPARE(progress.caption(), QStringLiteral("下载中 0% · 已完成 0 / 3 · 003_f3.png 1.5 KB"));
    // File 2 is now the only sized file, so 1024 of 2048 gives 50%.
    progress.apply_event(progress_line(2, 1024, 2048));
    // The second file comes first in the ticked order.
    QCOMPARE(progress.caption(), QStringLiteral("下载中 50% · 已完成 0 / 3 · 002_f2.png 1.0 KB / 2.0 KB"));
    progress.apply_event(done_line(2, 2048, 2048));
    // Once file 2 is done the caption moves back to file 3, the only file still receiving.
    QCOMPARE(progress.caption(), QStringLiteral("下载中 100% · 已完成 1 / 3 · 003_f3.png 1.5 KB"));
    progress.apply_event(done_line(3, 1536, 1536));
    // With no file receiving, the caption returns to the plain count form.
    QCOMPARE(progress.caption(), QStringLiteral("下载中 100% · 已完成 2 / 3 个文件"));
}

void TestDownloadProgress::ignores_lines_without_a_url()
{
    vd::DownloadProgress progress;
    progress.reset(planned(1));
    // Invalid JSON, an object without a url and a JSON array are all rejected and add no entry.
    QVERIFY(!progress.apply_event(QStringLiteral("not json")));
    QVERIFY(!progress.apply_event(QStringLiteral(R"({"downloaded": 5, "event": "file_progress"})")));
    QVERIFY(!progress.apply_event(QStringLiteral("[1,2]")));
    QCOMPARE(progress.entry_count(), 1);
    // A URL that was not planned gets an entry of its own.
    QVERIFY(progress.apply_event(QStringLiteral(R"({"url":"https:\/\/other/x.png","downloaded":1,"total":4})")));
    QCOMPARE(progress.entry_count(), 2);
    QCOMPARE(progress.total_files(), 1);
}

void TestDownloadProgress::reported_bytes_never_go_back()
{
    vd::DownloadProgress progress;
    progress.reset(planned(1));
    progress.apply_event(progress_line(1, 800, 1000));
    // The lower report is ignored, so 800 of 1000 stays and the percentage is 80.
    progress.apply_event(progress_line(1, 0, 0)); // a restarted attempt
    const vd::DownloadProgressEntry* entry = progress.entry(QStringLiteral("https://h/1.png"));
    QVERIFY(entry);
    QCOMPARE(entry->downloaded, qint64(800));
    QCOMPARE(entry->total, qint64(1000));
    QCOMPARE(progress.percent(), 80);
}

QTEST_APPLESS_MAIN(TestDownloadProgress)
#include "tst_download_progress.moc"
