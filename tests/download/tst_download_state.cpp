// The download state store: rows written and replaced, completed files found
// in groups, and URLs that are only ever data.
#include "download/download_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDownloadState : public QObject {
    Q_OBJECT
private slots:
    void marks_and_replaces_rows();
    void finds_only_existing_completed_files();
    void looks_up_in_groups_of_400();
    void creates_missing_folders();
    void claim_releases_other_unfinished_rows();
};

// Creates or truncates the file at path and writes content; empty content leaves a zero-byte file.
static void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestDownloadState::marks_and_replaces_rows()
{
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral(".verdalune_downloads.db")));
    // The URL carries quotes and SQL text; reading the row back by the same string shows it was
    // stored as plain data.
    const QString url = QStringLiteral("https://h/a.png?x='); DROP TABLE downloads; --");
    QVERIFY(state.mark(url, QStringLiteral("/t/a.png"), QStringLiteral("downloading"), 10));
    // A second mark for the same URL replaces the whole row: target, status, byte count and error
    // all come from the latest call.
    QVERIFY(state.mark(url, QStringLiteral("/t/b.png"), QStringLiteral("failed"), 20, QStringLiteral("资源连接失败")));
    const auto row = state.row(url);
    QVERIFY(row);
    QCOMPARE(row->target_path, QStringLiteral("/t/b.png"));
    QCOMPARE(row->status, QStringLiteral("failed"));
    QCOMPARE(row->bytes_downloaded, qint64(20));
    QCOMPARE(row->error, QStringLiteral("资源连接失败"));
    QVERIFY(state.mark(url, QStringLiteral("/t/b.png"), QStringLiteral("success"), 30));
    // Marking without an error clears the stored one.
    QCOMPARE(state.row(url)->error, QString(""));
    // An unknown URL yields an empty result.
    QVERIFY(!state.row(QStringLiteral("https://h/other")));
}

void TestDownloadState::finds_only_existing_completed_files()
{
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral(".verdalune_downloads.db")));
    write_file(dir.filePath(QStringLiteral("done.png")), "png");
    write_file(dir.filePath(QStringLiteral("empty.png")), QByteArray());
    write_file(dir.filePath(QStringLiteral("failed.png")), "x");
    state.mark(QStringLiteral("u-done"), dir.filePath(QStringLiteral("done.png")), QStringLiteral("success"), 3);
    state.mark(QStringLiteral("u-empty"), dir.filePath(QStringLiteral("empty.png")), QStringLiteral("success"), 0);
    state.mark(QStringLiteral("u-gone"), dir.filePath(QStringLiteral("gone.png")), QStringLiteral("success"), 5);
    state.mark(QStringLiteral("u-failed"), dir.filePath(QStringLiteral("failed.png")), QStringLiteral("failed"), 1);

    // Only u-done qualifies: u-empty's file has zero bytes, u-gone's file does not exist and
    // u-failed is not a success; the padded, repeated and empty URLs add no further entries.
    const auto found = state.successful_existing_paths({QStringLiteral(" u-done "), QStringLiteral("u-done"),
                                                        QStringLiteral("u-empty"), QStringLiteral("u-gone"),
                                                        QStringLiteral("u-failed"), QString()});
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.value(QStringLiteral("u-done")), dir.filePath(QStringLiteral("done.png")));
}

void TestDownloadState::looks_up_in_groups_of_400()
{
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    QStringList urls;
    for (int i = 0; i < 1000; ++i) {
        urls << QStringLiteral("https://h/%1.png").arg(i);
        if (i % 100 == 0) {
            const QString path = dir.filePath(QStringLiteral("%1.png").arg(i));
            write_file(path, "data");
            state.mark(urls.last(), path, QStringLiteral("success"), 4);
        }
    }
    // 1000 URLs in groups of 400 take three queries, 400, 400 and 200; every hundredth URL, 0 to
    // 900, has a file, so 10 are found.
    const auto found = state.successful_existing_paths(urls);
    QCOMPARE(state.lookup_queries(), 3);
    QCOMPARE(found.size(), 10);
}

void TestDownloadState::creates_missing_folders()
{
    QTemporaryDir dir;
    // The folders a/b do not exist yet; the first mark must create them along with the database
    // file.
    vd::DownloadState state(dir.filePath(QStringLiteral("a/b/.verdalune_downloads.db")));
    QVERIFY(state.mark(QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("downloading")));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a/b/.verdalune_downloads.db"))));
}

void TestDownloadState::claim_releases_other_unfinished_rows()
{
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    const QString target = QStringLiteral("/t/002_image.bin");
    state.mark(QStringLiteral("u-failed"), target, QStringLiteral("failed"), 70, QStringLiteral("资源下载请求失败"));
    // Same target as above but in different letter case, left unfinished as after a crash.
    state.mark(QStringLiteral("u-crashed"), QStringLiteral("/t/002_IMAGE.bin"), QStringLiteral("downloading"), 9);
    state.mark(QStringLiteral("u-done"), target, QStringLiteral("success"), 100);
    state.mark(QStringLiteral("u-other"), QStringLiteral("/t/003_image.bin"), QStringLiteral("failed"), 5);

    // Claiming sets the new URL's row to downloading at the target with the given byte count.
    QVERIFY(state.claim(QStringLiteral("u-new"), target, 0));
    QCOMPARE(state.row(QStringLiteral("u-new"))->status, QStringLiteral("downloading"));
    QCOMPARE(state.row(QStringLiteral("u-new"))->target_path, target);
    // The partial file is no longer theirs to resume.
    for (const char* released : {"u-failed", "u-crashed"}) {
        const auto row = state.row(QString::fromLatin1(released));
        QVERIFY(row);
        QCOMPARE(row->target_path, QString(""));
        QCOMPARE(row->bytes_downloaded, qint64(0));
        QVERIFY(row->status != QLatin1String("success"));
    }
    // A finished row for the same target and a row for another target are left as they were.
    QCOMPARE(state.row(QStringLiteral("u-done"))->target_path, target);
    QCOMPARE(state.row(QStringLiteral("u-other"))->target_path, QStringLiteral("/t/003_image.bin"));

    // Claiming again for the owner keeps its row and touches no one else.
    QVERIFY(state.claim(QStringLiteral("u-new"), target, 40));
    // The owner's row takes the new byte count, 40.
    QCOMPARE(state.row(QStringLiteral("u-new"))->bytes_downloaded, qint64(40));
    QCOMPARE(state.row(QStringLiteral("u-done"))->status, QStringLiteral("success"));
}

QTEST_APPLESS_MAIN(TestDownloadState)
#include "tst_download_state.moc"
