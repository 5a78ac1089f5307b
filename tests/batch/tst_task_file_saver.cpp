// Background saves of the task file: one write at a time, the newest
// snapshot wins, and flushing on close leaves the last list on disk.
#include "batch/task_file_saver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each prompt is repeated 20 times so that big task counts make slow writes. nextBatchTaskId is
// task_count + 1, so the file shows which snapshot landed last.
TaskFileSnapshot snapshot_of(const QString& path, int task_count, quint64 revision)
{
    TaskFileSnapshot snapshot;
    snapshot.file_path = path;
    snapshot.revision = revision;
    snapshot.next_batch_task_id = task_count + 1;
    snapshot.saved_at = u"2026-01-01 00:00:00"_s;
    for (int id = 1; id <= task_count; ++id)
        snapshot.tasks.append(
            BatchTask(id, u"nanoBanana"_s, u"nano-banana-fast"_s, u"1:1"_s, u"任务 %1"_s.arg(id).repeated(20)));
    return snapshot;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TaskFileSaverTest : public QObject {
    Q_OBJECT

private slots:
    void newest_snapshot_wins_and_writes_never_overlap()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"batch-tasks.json"_s);
        TaskFileSaver saver;
        QList<quint64> revisions;
        connect(&saver, &TaskFileSaver::saved, this,
                [&](const TaskFileSnapshot& snapshot, const TaskFileSaveResult& result) {
                    QVERIFY(result.ok);
                    revisions.append(snapshot.revision);
                });
        // A large first write keeps the saver busy while the others queue.
        saver.save(snapshot_of(path, 3000, 1));
        // Revisions 2 to 5 arrive while the first write is still running.
        for (quint64 revision = 2; revision <= 5; ++revision)
            saver.save(snapshot_of(path, static_cast<int>(revision), revision));
        QVERIFY(saver.is_busy());
        // QTRY_VERIFY runs the event loop, so the saved signals are delivered while it waits.
        QTRY_VERIFY(!saver.is_busy());
        // The first write, then only the newest of those that waited.
        QCOMPARE(revisions.front(), quint64(1));
        QCOMPARE(revisions.back(), quint64(5));
        // Snapshots that wait behind newer ones may be dropped, so fewer than five signals arrive.
        QVERIFY(revisions.size() <= 3);
        QVERIFY(std::is_sorted(revisions.begin(), revisions.end()));
        // 6 is 5 + 1, so revision 5 was the last one written.
        QVERIFY(read_file(path).contains("\"nextBatchTaskId\": 6"));
        QVERIFY(!QFile::exists(path + u".tmp"_s));
    }

    void flush_writes_everything_before_returning()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"batch-tasks.json"_s);
        TaskFileSaver saver;
        QSignalSpy spy(&saver, &TaskFileSaver::saved);
        saver.save(snapshot_of(path, 2000, 1));
        saver.save(snapshot_of(path, 7, 2));
        // flush blocks until both writes are done and their signals delivered, so the spy already
        // holds two calls.
        saver.flush();
        QVERIFY(!saver.is_busy());
        QCOMPARE(spy.size(), 2);
        QVERIFY(read_file(path).contains("\"nextBatchTaskId\": 8"));
        // Nothing is delivered twice afterwards.
        QTest::qWait(20);
        QCOMPARE(spy.size(), 2);
    }

    void failure_is_reported()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A regular file named "file" sits where the save needs a folder, so the write cannot
        // succeed.
        QFile blocker(dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TaskFileSaver saver;
        QSignalSpy spy(&saver, &TaskFileSaver::saved);
        saver.save(snapshot_of(dir.filePath(u"file/batch-tasks.json"_s), 1, 1));
        QTRY_COMPARE(spy.size(), 1);
        // Argument 1 of the saved signal is the TaskFileSaveResult.
        QVERIFY(!spy.front().at(1).value<TaskFileSaveResult>().ok);
    }
};

QTEST_GUILESS_MAIN(TaskFileSaverTest)
#include "tst_task_file_saver.moc"
