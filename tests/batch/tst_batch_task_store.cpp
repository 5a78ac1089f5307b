// The batch list's store: loading and saving the task file, poll ids, the
// unreadable-file backup, skipped saves, logout, the batch log, and the list
// after a catalogue sync.
#include "batch/batch_log.h"
#include "batch/batch_task_store.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_dicts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <thread>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives back the whole file, or an empty array when the file cannot be opened, so a missing file
// compares as empty content instead of stopping the test.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate keeps an earlier, longer file from leaving trailing bytes. QVERIFY and QCOMPARE only
// return from this helper, so the calling test goes on after a failure here.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Holds three entries. Id 9 is running with record 301. Id 4 is running without a main record_id
// but with video record 302. Id 2 has no prompt. The stored counter 5 is below the highest id, so
// the load test can show that the next id follows the kept ids.
const QByteArray SAVED_LIST = "{\"version\":1,\"nextBatchTaskId\":5,\"tasks\":["
                              "{\"local_id\":9,\"model_type\":\"video\",\"model\":\"ray\",\"aspect_ratio\":\"9:16\","
                              "\"prompt\":\"a\",\"status\":\"running\",\"record_id\":301},"
                              "{\"local_id\":4,\"model_type\":\"nanoBanana\",\"model\":\"nano-banana-fast\","
                              "\"aspect_ratio\":\"1:1\",\"prompt\":\"b\",\"status\":\"running\",\"progress\":50,"
                              "\"video_status\":\"waiting\",\"video_record_id\":302},"
                              "{\"local_id\":2,\"model_type\":\"video\",\"model\":\"ray\",\"aspect_ratio\":\"9:16\"}]}";

} // namespace

// Every slot starts from the fresh temporary directory that init sets up, so no test reads another
// test's task file or log.
class BatchTaskStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Puts the model catalogue back to its starting state. list_follows_a_catalogue_sync
        // changes it through apply_remote_model_dicts, and later tests rely on the unchanged
        // catalogue.
        reset_model_catalogue();
        // emplace destroys the previous QTemporaryDir, which removes the previous test's folder.
        // isValid stops the test when no folder could be made.
        QVERIFY(m_dir.emplace().isValid());
        // The task file lives in a data subfolder. The backup test lists that folder for the .bad-
        // copy.
        m_path = m_dir->filePath(u"data/batch-tasks.json"_s);
        QVERIFY(QDir().mkpath(m_dir->filePath(u"data"_s)));
    }

    void load_restores_list_counter_and_poll_ids()
    {
        write_file(m_path, SAVED_LIST);
        BatchTaskStore store(m_path);
        const TaskFileLoadResult result = store.load_batch_tasks_from_disk();
        QCOMPARE(result.outcome, TaskFileLoadResult::Outcome::Loaded);
        QCOMPARE(result.loaded_count, 2);
        QCOMPARE(result.dropped_count, 1); // the entry without a prompt
        QCOMPARE(result.batch_log_message(), u"已恢复本地批量生成任务 2 个"_s);
        QVERIFY(store.batch_tasks_loaded());
        QVERIFY(!store.batch_persistence_suspended());
        // The counter comes out as 10, one past the highest kept id 9, even though the file stored
        // 5. take_next_batch_task_id returns the current value and then moves it on to 11.
        QCOMPARE(store.next_batch_task_id(), 10);
        QCOMPARE(store.take_next_batch_task_id(), 10);
        QCOMPARE(store.next_batch_task_id(), 11);
        // Task 4 was saved as running at 50 percent but has no main record_id. Loading puts it
        // back to pending at 0. Only the record ids 301 and 302 become poll ids.
        const BatchTask* unrecorded = store.find_task(4);
        QVERIFY(unrecorded);
        QCOMPARE(unrecorded->status, u"pending"_s);
        QCOMPARE(unrecorded->progress, 0);
        QCOMPARE(store.batch_poll_ids(), (QSet<qint64>{301, 302}));
    }

    void missing_file_counts_as_loaded_empty()
    {
        BatchTaskStore store(m_path);
        const TaskFileLoadResult result = store.load_batch_tasks_from_disk();
        // NoFile still marks the list as loaded, so later saves are allowed. Unlike the other
        // outcomes, it produces no log message.
        QCOMPARE(result.outcome, TaskFileLoadResult::Outcome::NoFile);
        QVERIFY(result.batch_log_message().isEmpty());
        QVERIFY(store.batch_tasks_loaded());
        QVERIFY(store.tasks().isEmpty());
    }

    void save_skips_when_nothing_changed()
    {
        BatchTaskStore store(m_path);
        QVERIFY(!store.save_batch_tasks_to_disk(true)); // not loaded yet: never saves
        store.load_batch_tasks_from_disk();
        // On a freshly loaded empty list the first id taken is 1, which is why find_task(1) below
        // finds this task.
        store.prepend_batch_tasks(
            {BatchTask(store.take_next_batch_task_id(), u"video"_s, u"ray"_s, u"9:16"_s, u"x"_s)});
        QVERIFY(store.has_unsaved_changes());
        QVERIFY(store.save_batch_tasks_to_disk());
        // Saving writes a .tmp file beside the task file first. A finished save must leave no .tmp
        // behind.
        QVERIFY(!QFile::exists(m_path + u".tmp"_s));
        QVERIFY(!store.has_unsaved_changes());
        // With nothing changed since the last save, no snapshot is handed out. This is how a save
        // with no changes is skipped.
        QVERIFY(!store.take_save_snapshot());

        // Reading does not count as a change; an edit does.
        QCOMPARE(store.find_task(1)->prompt, u"x"_s);
        QVERIFY(!store.has_unsaved_changes());
        // update_task returns true for an id that exists and marks the list as changed. A const
        // lookup through find_task does not.
        QVERIFY(store.update_task(1, [](BatchTask& task) { task.selected = true; }));
        QVERIFY(store.has_unsaved_changes());

        store.set_batch_persistence_suspended(true);
        // Suspension blocks the save even though an edit is waiting to be written.
        QVERIFY(!store.save_batch_tasks_to_disk(true));
    }

    void snapshot_is_isolated_from_later_edits()
    {
        BatchTaskStore store(m_path);
        store.load_batch_tasks_from_disk();
        store.prepend_batch_tasks({BatchTask(1, u"video"_s, u"ray"_s, u"9:16"_s, u"before"_s)});
        const auto snapshot = store.take_save_snapshot();
        QVERIFY(snapshot);
        // The snapshot shares the list; editing afterwards copies it first.
        QVERIFY(snapshot->tasks.isSharedWith(store.tasks()));
        // Writing through mutable_tasks detaches Qt's implicitly shared list, so the snapshot
        // keeps its "before" prompt.
        store.mutable_tasks()[0].prompt = u"after"_s;
        QCOMPARE(snapshot->tasks.first().prompt, u"before"_s);

        TaskFileSaveResult result;
        // The write runs on another thread and uses only the snapshot, never the store. The join
        // finishes before result is read.
        std::thread writer([&] { result = write_task_file_snapshot(*snapshot); });
        writer.join();
        QVERIFY(result.ok);
        // The result is matched to the snapshot it belongs to, not to the store's current list.
        store.note_save_result(*snapshot, result);
        QVERIFY(store.has_unsaved_changes()); // the edit came after the snapshot
        // The search text has a space after the colon, which matches the indented JSON that the
        // writer produces.
        QVERIFY(read_file(m_path).contains("\"prompt\": \"before\""));
    }

    void interrupted_save_leaves_previous_file()
    {
        BatchTaskStore store(m_path);
        store.load_batch_tasks_from_disk();
        store.prepend_batch_tasks({BatchTask(1, u"video"_s, u"ray"_s, u"9:16"_s, u"first"_s)});
        QVERIFY(store.save_batch_tasks_to_disk());
        const QByteArray saved = read_file(m_path);

        // A save that cannot complete its temporary file must not touch the
        // real one (a folder in the way stands in for a full disk or a crash).
        QVERIFY(QDir().mkpath(m_path + u".tmp"_s));
        store.mutable_tasks()[0].prompt = u"second"_s;
        // The folder at the .tmp path makes the temporary write fail. The save then returns false
        // and the real file stays byte for byte as it was.
        QVERIFY(!store.save_batch_tasks_to_disk());
        QCOMPARE(read_file(m_path), saved);
        // The change stays pending, so the next save tries again.
        QVERIFY(store.has_unsaved_changes());

        // A stale temporary file from a crash is simply replaced next time.
        QVERIFY(QDir(m_path + u".tmp"_s).removeRecursively());
        // A cut-off JSON fragment plays a leftover temporary file. The next save overwrites it
        // instead of reading it.
        write_file(m_path + u".tmp"_s, "{\"tasks\": [{\"local_");
        QVERIFY(store.save_batch_tasks_to_disk());
        QVERIFY(read_file(m_path).contains("\"prompt\": \"second\""));
        QVERIFY(!QFile::exists(m_path + u".tmp"_s));
    }

    void unreadable_file_is_kept_before_the_first_save()
    {
        write_file(m_path, "{ this is not json");
        BatchTaskStore store(m_path);
        const TaskFileLoadResult result = store.load_batch_tasks_from_disk();
        // An Unreadable outcome still leaves an empty list marked as loaded, so the page can go on
        // working and saving.
        QCOMPARE(result.outcome, TaskFileLoadResult::Outcome::Unreadable);
        QCOMPARE(result.batch_log_message(), u"本地批量生成任务恢复失败，已从空列表启动"_s);
        QVERIFY(store.batch_tasks_loaded());
        QVERIFY(store.tasks().isEmpty());

        // The first save after an unreadable load keeps the old bytes under a .bad- name before
        // writing the new list.
        QVERIFY(store.save_batch_tasks_to_disk());
        const QStringList backups = QDir(m_dir->filePath(u"data"_s)).entryList({u"batch-tasks.json.bad-*"_s});
        QCOMPARE(backups.size(), 1);
        // The suffix is eight digits, a dash and six digits. Only the shape is checked, because
        // the time changes from run to run.
        QVERIFY(QRegularExpression(u"^batch-tasks\\.json\\.bad-\\d{8}-\\d{6}$"_s).match(backups.first()).hasMatch());
        QCOMPARE(read_file(m_dir->filePath(u"data/"_s + backups.first())), QByteArray("{ this is not json"));
        QVERIFY(read_file(m_path).contains("\"tasks\": []"));

        // Only the unreadable file is kept aside, once.
        store.prepend_batch_tasks({BatchTask(1, u"video"_s, u"ray"_s, u"9:16"_s, u"x"_s)});
        QVERIFY(store.save_batch_tasks_to_disk());
        // The second save finds no unreadable file waiting, so no second backup appears.
        QCOMPARE(QDir(m_dir->filePath(u"data"_s)).entryList({u"batch-tasks.json.bad-*"_s}).size(), 1);
    }

    void logout_keeps_file_and_login_reloads_it()
    {
        write_file(m_path, SAVED_LIST);
        BatchTaskStore store(m_path);
        store.load_batch_tasks_from_disk();
        // Unloading clears the tasks and poll ids, marks the list as not loaded and suspends
        // saving. A save after logout therefore returns false and leaves the file untouched.
        store.unload_for_logout();
        QVERIFY(store.tasks().isEmpty());
        QVERIFY(store.batch_poll_ids().isEmpty());
        QVERIFY(!store.batch_tasks_loaded());
        QVERIFY(store.batch_persistence_suspended());
        QVERIFY(!store.save_batch_tasks_to_disk(true));
        QCOMPARE(read_file(m_path), SAVED_LIST);
        // Loading again brings back the two kept tasks and lifts the suspension.
        store.load_batch_tasks_from_disk();
        QCOMPARE(store.tasks().size(), 2);
        QVERIFY(!store.batch_persistence_suspended());
    }

    void list_follows_a_catalogue_sync()
    {
        BatchTaskStore store(m_path);
        store.load_batch_tasks_from_disk();
        // The pending video task has three reference urls, duration 7 and resolution 4k. The
        // finished video has a result, and the image task has size 2K and aspect portrait. All
        // three are checked after the sync.
        BatchTask pending(1, u"video"_s, u"ray"_s, u"1:1"_s, u"a"_s);
        pending.urls = {u"u1"_s, u"u2"_s, u"u3"_s};
        pending.duration = 7;
        pending.video_resolution = u"4k"_s;
        BatchTask finished(2, u"video"_s, u"ray"_s, u"9:16"_s, u"b"_s);
        finished.status = u"success"_s;
        finished.result_url = u"https://r/v.mp4"_s;
        finished.duration = 5;
        BatchTask image(3, u"nanoBanana"_s, u"nano-banana-fast"_s, u"portrait"_s, u"c"_s);
        image.image_size = u"2K"_s;
        store.prepend_batch_tasks({pending, finished, image});
        QVERIFY(store.save_batch_tasks_to_disk());

        // The new catalogue lists one image model and two video models. Veo allows 2 images and
        // duration 8. Ray gives its durations as the text "5,10".
        apply_remote_model_dicts(
            *parse_json(R"([{"label":"Fast","value":"nano-banana-fast"}])"),
            *parse_json(R"([{"label":"Veo","value":"veo3.1-fast","remark":{"maxImages":2,"durations":[8]}},
                                                 {"label":"Ray","value":"ray","remark":{"durations":"5,10"}}])"));
        // Returns true when any task changed. Ray's duration list has no 7, so task 1 ends at 5,
        // its resolution is cleared and its urls are cut to one.
        QVERIFY(store.normalize_batch_tasks_after_model_sync());
        const BatchTask* moved = store.find_task(1);
        QCOMPARE(moved->model, u"ray"_s); // still listed: kept
        QCOMPARE(moved->aspect_ratio, u"9:16"_s);
        QCOMPARE(moved->duration, 5);
        QCOMPARE(moved->video_resolution, QString());
        QCOMPARE(moved->urls, (QStringList{u"u1"_s}));
        QCOMPARE(store.find_task(3)->image_size, QString());
        QCOMPARE(store.find_task(2)->result_url, u"https://r/v.mp4"_s);
        // A second pass finds nothing to change and returns false, so a repeated sync does not
        // mark the list as unsaved.
        QVERIFY(!store.normalize_batch_tasks_after_model_sync());

        // A pending task whose model the service dropped moves to the first
        // listed model; a finished one keeps it.
        QVERIFY(store.save_batch_tasks_to_disk());
        // An empty Json stands for the image list. The video list now holds only veo3.1-fast, so
        // pending task 1 moves there while finished task 2 keeps ray.
        apply_remote_model_dicts(Json(), *parse_json(R"([{"label":"Veo","value":"veo3.1-fast"}])"));
        QVERIFY(store.normalize_batch_tasks_after_model_sync());
        QCOMPARE(store.find_task(1)->model, u"veo3.1-fast"_s);
        QCOMPARE(store.find_task(2)->model, u"ray"_s);
        QVERIFY(!store.normalize_batch_tasks_after_model_sync());
    }

    void batch_log_has_title_and_timed_entries()
    {
        const QString path = m_dir->filePath(u"logs/batch-generate.log"_s);
        const BatchLog log(path);
        // The first append creates the log with a title line, which is why the file has one more
        // line than the entries written.
        QVERIFY(log.append_batch_log(u"已添加 3 个任务"_s));
        QVERIFY(log.append_batch_log(u"第二条"_s));
        // Several at once: each its own timed line, in order.
        QVERIFY(log.append_batch_log_lines({u"保存路径：a.png"_s, u"保存路径：b.png"_s}));
        // An empty list writes nothing and still reports success.
        QVERIFY(log.append_batch_log_lines({}));
        const QStringList lines = QString::fromUtf8(read_file(path)).split(u'\n');
        // Six lines: the title, four timed entries, and the empty piece after the final newline,
        // since every entry ends with a newline.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], u"Verdalune批量生成日志"_s);
        QVERIFY(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] 已添加 3 个任务$"_s).match(lines[1]).hasMatch());
        QVERIFY(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] 保存路径：a.png$"_s).match(lines[3]).hasMatch());
        QVERIFY(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] 保存路径：b.png$"_s).match(lines[4]).hasMatch());
        QCOMPARE(lines[5], QString());
        // Hour, minute and second are padded to two digits, so 7, 5 and 9 become [07:05:09].
        QCOMPARE(BatchLog::format_entry(QTime(7, 5, 9), u"m"_s), u"[07:05:09] m"_s);

        QString error;
        // The log's folder would be data/batch-tasks.json, and write_file makes that path a
        // regular file. The log file therefore cannot be created, ensure_batch_log_file returns
        // false and error is filled.
        const BatchLog blocked(m_dir->filePath(u"data/batch-tasks.json/x.log"_s));
        write_file(m_path, "{}");
        QVERIFY(!blocked.ensure_batch_log_file(&error));
        QVERIFY(!error.isEmpty());
    }

    void batch_log_copy_for_the_member()
    {
        const BatchLog log(m_dir->filePath(u"logs/batch-generate.log"_s));
        // The copy name carries the timestamp as eight date digits, a dash and six time digits.
        QCOMPARE(BatchLog::suggested_copy_name(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
                 u"batch-generate-log-20260102-030405.log"_s);
        const QString copy = m_dir->filePath(u"copy.log"_s);
        write_file(copy, "older copy");
        // The earlier contents of the target are replaced. The new log holds only its title line
        // and a newline.
        QVERIFY(log.copy_batch_log_to(copy)); // creates the log first when missing
        QCOMPARE(read_file(copy), QByteArray("Verdalune批量生成日志\n"));
        QString error;
        // A target folder that does not exist is not created, so the copy fails and reports an
        // error.
        QVERIFY(!log.copy_batch_log_to(m_dir->filePath(u"missing/folder/x.log"_s), &error));
        QVERIFY(!error.isEmpty());
    }

private:
    // Kept optional so that init can replace the directory before each test.
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

// The store and the log need no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(BatchTaskStoreTest)
#include "tst_batch_task_store.moc"
