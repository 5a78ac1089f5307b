// The bulk actions' rules: which tasks each operation takes for a list with
// every kind of state, what a bulk retry, a regeneration and the clearing
// operations change, and the counts behind the panel's buttons.
#include "batch/batch_bulk_actions.h"
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

using Ids = QList<qint64>;

// Builds one task for the state tables below. An "image" type gives the nanoBanana model type and
// the nano-banana-fast model; any other type gives video and ray. The default video stage is
// pending.
BatchTask task(qint64 id, const QString& type, const QString& status, const QString& video_status = u"pending"_s)
{
    const bool image = type == u"image";
    // The prompt "提示 <id>" is checked again elsewhere, for example "提示 7" for the running task
    // after a refused clear.
    BatchTask t(id, image ? u"nanoBanana"_s : u"video"_s, image ? u"nano-banana-fast"_s : u"ray"_s, {},
                u"提示 %1"_s.arg(id));
    t.status = status;
    t.video_status = video_status;
    // Only a successful stage gets a remote result address, so every other state leaves result_url
    // empty. A successful image gets a .png address and a successful video task gets a .mp4
    // address.
    if (status == u"success")
        t.result_url = image ? u"https://files.example/%1.png"_s.arg(id) : u"https://files.example/%1.mp4"_s.arg(id);
    if (video_status == u"success")
        t.video_result_url = u"https://files.example/v%1.mp4"_s.arg(id);
    return t;
}

// One task of every state that matters, in list order.
QList<BatchTask> every_state(const Ids& checked)
{
    // The expected id lists in the data rows depend on these exact ids and this order. Results
    // come back in list order whatever order the checks were given in, so checking {3, 5, 7, 1}
    // yields {1, 3, 5}.
    QList<BatchTask> tasks{
        task(1, u"image"_s, u"pending"_s),
        task(2, u"image"_s, u"pending"_s),
        task(3, u"image"_s, u"success"_s),
        task(4, u"image"_s, u"success"_s, u"failed"_s),
        task(5, u"image"_s, u"failed"_s),
        task(6, u"video"_s, u"success"_s),
        task(7, u"image"_s, u"running"_s),
        task(8, u"image"_s, u"submitting"_s),
        task(9, u"image"_s, u"success"_s, u"running"_s),
        task(10, u"video"_s, u"failed"_s),
        task(11, u"image"_s, u"waiting"_s),
        task(12, u"image"_s, u"success"_s),
        task(13, u"image"_s, u"failed"_s, u"running"_s),
    };
    // Index 11 is task 12. It stays a success and still counts among completed tasks to clear.
    // With nothing checked, the download count of 4 (3, 4, 6 and 9) leaves it out.
    tasks[11].result_url = u"/home/member/picture.png"_s; // a local result from an import
    // A task is checked only when its local id is in the given list, so an empty list leaves every
    // task unchecked.
    for (BatchTask& t : tasks)
        t.selected = checked.contains(t.local_id);
    return tasks;
}

} // namespace

class BatchBulkActionsTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a reset catalogue, so model defaults read by the code under test do
    // not carry over from one test to the next.
    void init() { reset_model_catalogue(); }

    // With nothing checked, each operation picks from the whole list. Main retry takes the failed
    // main stages (5, 10, 13). Video retry takes 4, whose video failed after its picture
    // succeeded. Failed deletion takes 4, 5 and 10 but not 13, whose video is still running.
    // Rewrite takes the pending tasks 1 and 2.
    void selections_data()
    {
        QTest::addColumn<Ids>("checked");
        QTest::addColumn<Ids>("retry_main");
        QTest::addColumn<Ids>("retry_video");
        QTest::addColumn<Ids>("delete_failed");
        QTest::addColumn<Ids>("rewrite");
        QTest::newRow("nothing checked: failed tasks, failed videos, pending prompts")
            << Ids{} << Ids{5, 10, 13} << Ids{4} << Ids{4, 5, 10} << Ids{1, 2};
        // Once something is checked, only checked tasks count and the video group stays empty.
        // Running task 7 is dropped from every list, and of the checked tasks only 5 is failed.
        QTest::newRow("checked: every finished or pending one, no video group")
            << Ids{3, 5, 7, 1} << Ids{1, 3, 5} << Ids{} << Ids{5} << Ids{1, 3, 5};
        // Task 9 has a running video but a finished picture, so it is retried but not deleted.
        // Task 4's failed video makes it deletable.
        QTest::newRow("checked task with a running video is retried, not deleted")
            << Ids{4, 9} << Ids{4, 9} << Ids{} << Ids{4} << Ids{4, 9};
        QTest::newRow("checked active ones only") << Ids{7, 8} << Ids{} << Ids{} << Ids{} << Ids{};
        // Waiting task 11 is the only rewrite target. Running 7 and submitting 8 appear in no
        // list.
        QTest::newRow("waiting is rewritten, running and submitting are not")
            << Ids{7, 8, 11} << Ids{} << Ids{} << Ids{} << Ids{11};
    }
    void selections()
    {
        QFETCH(Ids, checked);
        QFETCH(Ids, retry_main);
        QFETCH(Ids, retry_video);
        QFETCH(Ids, delete_failed);
        QFETCH(Ids, rewrite);
        const QList<BatchTask> tasks = every_state(checked);
        const RetryGroups groups = batch_retry_target_groups(tasks);
        QCOMPARE(groups.main, retry_main);
        QCOMPARE(groups.video, retry_video);
        QCOMPARE(failed_tasks_to_delete(tasks), delete_failed);
        QCOMPARE(batch_rewrite_target_tasks(tasks), rewrite);
        // Checks never change these two.
        QCOMPARE(completed_tasks_to_clear(tasks), (Ids{3, 4, 6, 12}));
        // Every task except running task 7 is a candidate; submitting task 8 is included.
        QCOMPARE(batch_regenerate_candidates(tasks), (Ids{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}));
        // Only the pending status counts, so waiting task 11 is not listed.
        QCOMPARE(pending_batch_tasks(tasks), (Ids{1, 2}));
    }

    // With nothing checked: retry shown 4 is three main targets plus one video target. Delete
    // failed 3 is tasks 4, 5 and 10. Pending 2 is tasks 1 and 2, and completed 4 matches the clear
    // list above.
    void counts_data()
    {
        QTest::addColumn<Ids>("checked");
        QTest::addColumn<QList<int>>("numbers");
        // images, videos, image-to-video, retry shown, retry targets,
        // delete failed, downloads, rewrite, pending, completed
        QTest::newRow("nothing checked") << Ids{} << QList<int>{0, 0, 0, 4, 4, 3, 4, 2, 2, 4};
        // Retry 2 matches the main retry of a checked pending task and a checked finished task.
        // Delete failed is 0 because neither checked task failed. The one download is task 3's
        // result, since task 1 has none.
        QTest::newRow("one success and one pending checked") << Ids{1, 3} << QList<int>{1, 0, 1, 2, 2, 0, 1, 2, 2, 4};
        // The two downloads are video task 6's result and task 9's finished picture. Task 9's
        // running video adds nothing.
        QTest::newRow("checked video task and running video") << Ids{6, 9} << QList<int>{0, 0, 0, 2, 2, 0, 2, 2, 2, 4};
    }
    void counts()
    {
        QFETCH(Ids, checked);
        QFETCH(QList<int>, numbers);
        const BatchActionCounts c = batch_action_counts(every_state(checked));
        const QList<int> got{c.generate_images, c.generate_videos, c.image_to_video, c.retry_shown, c.retry_targets,
                             c.delete_failed,   c.downloads,       c.rewrite,        c.pending,     c.clear_completed};
        QCOMPARE(got, numbers);
        QCOMPARE(c.checked, int(checked.size()));
        // The list holds tasks that are neither running nor submitting, so regeneration is
        // possible.
        QVERIFY(c.can_regenerate);
        QCOMPARE(c.all_pending_checked, false);
        // Only when exactly the pending tasks 1 and 2 are checked does all_pending_checked become
        // true.
        QVERIFY(batch_action_counts(every_state({1, 2})).all_pending_checked);
    }

    // When every task is running or submitting, regeneration is disabled, even though the
    // submitting task stays a candidate.
    void regenerate_needs_a_task_that_is_not_busy()
    {
        QList<BatchTask> tasks{task(1, u"image"_s, u"running"_s), task(2, u"image"_s, u"submitting"_s)};
        QVERIFY(!batch_action_counts(tasks).can_regenerate);
        // The submitting one is still a candidate: it may be stuck.
        QCOMPARE(batch_regenerate_candidates(tasks), Ids{2});
    }

    // A bulk main retry moves record_id into old_record_ids, clears the error, marks the task
    // checked and puts the main stage back to pending.
    void bulk_retry_and_regenerate_resets()
    {
        BatchTask failed = task(5, u"image"_s, u"failed"_s);
        failed.record_id = 55;
        failed.error = u"内容违规"_s;
        reset_for_bulk_retry(failed, u"main"_s);
        QCOMPARE(failed.status, u"pending"_s);
        QCOMPARE(failed.old_record_ids, Ids{55});
        QVERIFY(!failed.record_id && failed.error.isEmpty() && failed.selected);

        // A video retry moves video_record_id (44) into old_record_ids and resets only the video
        // status; the main success stays.
        BatchTask video = task(4, u"image"_s, u"success"_s, u"failed"_s);
        video.video_record_id = 44;
        reset_for_bulk_retry(video, u"video"_s);
        QCOMPARE(video.video_status, u"pending"_s);
        QCOMPARE(video.status, u"success"_s);
        QCOMPARE(video.old_record_ids, Ids{44});

        BatchTask done = task(3, u"image"_s, u"success"_s, u"success"_s);
        done.record_id = 33;
        done.result_type = u"nanoBanana"_s;
        // The result is cached first, so the test can then show that regeneration discards the
        // snapshot for the current parameters.
        cache_task_result_snapshots(done);
        // Unlike a bulk retry, regeneration leaves old_record_ids empty. It keeps result_type and
        // the video stage, clears the main result and marks the task checked.
        reset_for_regenerate(done);
        QCOMPARE(done.status, u"pending"_s);
        QVERIFY(done.result_url.isEmpty() && !done.record_id && done.selected);
        QVERIFY(done.old_record_ids.isEmpty());
        QCOMPARE(done.result_type, u"nanoBanana"_s);
        QCOMPARE(done.video_status, u"success"_s);
        // The cached result of these parameters is gone: a restore stays pending.
        QVERIFY(!restore_task_result_snapshot(done, u"main"_s));
    }

    // Clearing prompts on a finished task empties both prompts and returns the main stage to
    // pending. Clearing a running task returns false and changes nothing, including its record id.
    void clearing_keeps_tasks_with_an_active_stage()
    {
        BatchTask done = task(3, u"image"_s, u"success"_s);
        done.image_to_video_prompt = u"镜头推进"_s;
        done.urls = {u"https://files.example/ref.png"_s};
        QVERIFY(clear_task_prompts(done));
        QVERIFY(done.prompt.isEmpty() && done.image_to_video_prompt.isEmpty());
        // The result belongs to the old prompt: it waits in the snapshots.
        QCOMPARE(done.status, u"pending"_s);
        done.prompt = u"提示 3"_s;
        // Putting the old prompt back reproduces the cached parameters, so the snapshot restores
        // the result.
        QVERIFY(restore_task_result_snapshot(done, u"main"_s));

        // Clearing reference images on the same finished task succeeds and empties its urls.
        QVERIFY(clear_task_reference_images(done));
        QVERIFY(done.urls.isEmpty());

        BatchTask running = task(7, u"image"_s, u"running"_s);
        running.record_id = 70;
        QVERIFY(!clear_task_prompts(running));
        QVERIFY(!clear_task_reference_images(running));
        QCOMPARE(running.prompt, u"提示 7"_s);
        QCOMPARE(running.record_id, std::optional<qint64>(70));
    }
};

QTEST_MAIN(BatchBulkActionsTest)
#include "tst_batch_bulk_actions.moc"
