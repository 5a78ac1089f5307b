// Result signatures (their digested text is fixed: stored signatures must
// keep matching) and the cache / restore rules of result snapshots.
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a pro image task with size 2K and one reference URL. Fixtures 0 and 2 and the snapshot
// tests start from these exact values.
BatchTask image_task(const QString& prompt)
{
    BatchTask task(1, u"nanoBanana"_s, u"nano-banana-pro"_s, u"portrait"_s, prompt);
    task.image_size = u"2K"_s;
    task.urls = {u"https://example.com/a.png"_s};
    return task;
}

// Marks the main stage as finished with the given record and URL, then caches it under the main
// target the way a finished generation would.
void finish_main(BatchTask& task, qint64 record, const QString& url)
{
    task.status = u"success"_s;
    task.record_id = record;
    task.result_url = url;
    task.progress = 100;
    cache_task_result_snapshot(task, u"main"_s);
}

// What an edit of a result-relevant field does: cache, change, restore.
template <typename Change> void edit(BatchTask& task, Change change)
{
    // Caching first stores the current result under the old signature. Restoring after the change
    // looks up the new signature and resets the stage to pending when nothing matches.
    cache_task_result_snapshots(task);
    change(task);
    restore_task_result_snapshots(task);
}

} // namespace

class ResultSnapshotsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_model_catalogue(); }

    void signatures_data()
    {
        // Each row names a fixture, the stage to sign and the expected text. That text is the
        // target, a colon and a fixed 40-digit hex digest.
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("signature");
        QTest::newRow("reference vector") << 0 << u"main"_s << u"main:a83b550910cce826cf130cdc6e8956d805623e34"_s;
        QTest::newRow("escapes, trims and the image limit")
            << 1 << u"main"_s << u"main:ae6b6c6a30505f29d820ecd9d595366e3b95ff35"_s;
        QTest::newRow("video stage from the result")
            << 2 << u"video"_s << u"video:819121ef79b38a3e59d8f1e74204345f537bac99"_s;
        QTest::newRow("video task defaults") << 3 << u"main"_s << u"main:a075b87d38c8fbcdb222949603f4924f980d082f"_s;
    }
    void signatures()
    {
        QFETCH(int, fixture);
        QFETCH(QString, target);
        QFETCH(QString, signature);
        BatchTask task;
        switch (fixture) {
        case 0:
            task = image_task(u"一只猫"_s);
            break;
        case 1:
            // The aspect ratio is empty. Six urls are given: the first has surrounding spaces and
            // the second is empty. The prompt mixes quotes, a backslash, control characters and an
            // emoji, padded with spaces.
            task = BatchTask(2, u"nanoBanana"_s, u"nano-banana-fast"_s, QString(), QString());
            task.prompt = u"  say \"hi\"\\\n\t\u0001\u001f\u007f\U0001F600 end  "_s;
            task.urls = {u" https://x/1.png "_s, QString(), u"b"_s, u"c"_s, u"d"_s, u"e"_s};
            task.first_frame_url = u" f "_s;
            task.video_urls = {u"ignored"_s};
            break;
        case 2:
            // This prompt carries backspace, form feed, carriage return and a slash. It is signed
            // for the video target, together with the result URL and the extra sources.
            task = image_task(u"猫\b\f\r/"_s);
            task.result_url = u"https://r/1.png"_s;
            task.image_to_video_extra_source_urls = {u"https://e/2.png"_s};
            task.image_to_video_resolution = u"hd"_s;
            break;
        default:
            // A video task that also carries image-only fields, with duration 0 and resolution
            // FHD.
            task = BatchTask(3, u"video"_s, u"ray"_s, u"9:16"_s, u"é"_s);
            task.duration = 0;
            task.video_resolution = u"FHD"_s;
            task.image_size = u"2K"_s;
            task.urls = {u"u1"_s, u"u2"_s, u"u3"_s};
            break;
        }
        QCOMPARE(batch_result_signature(task, target), signature);
    }

    void prompt_edited_back_restores_its_result()
    {
        BatchTask task = image_task(u"一只猫"_s);
        finish_main(task, 41, u"https://r/cat.png"_s);
        task.image_to_video_extra_source_urls = {u"https://e/x.png"_s};

        // No snapshot matches the new prompt, so the main stage drops back to pending with no
        // record, no URL and progress 0.
        edit(task, [](BatchTask& t) { t.prompt = u"一只狗"_s; });
        QCOMPARE(task.status, u"pending"_s);
        QVERIFY(!task.record_id);
        QVERIFY(task.result_url.isEmpty());
        QCOMPARE(task.progress, 0);

        edit(task, [](BatchTask& t) { t.prompt = u"一只猫"_s; });
        QCOMPARE(task.status, u"success"_s);
        QCOMPARE(task.record_id, std::optional<qint64>(41));
        QCOMPARE(task.result_url, u"https://r/cat.png"_s);
        QCOMPARE(task.result_type, u"nanoBanana"_s);
        QCOMPARE(task.progress, 100);
        // The restored video sources are the restored result URL followed by the extra source
        // urls.
        QCOMPARE(task.video_source_urls, (QStringList{u"https://r/cat.png"_s, u"https://e/x.png"_s}));
    }

    void video_stage_follows_its_parameters()
    {
        BatchTask task = image_task(u"一只猫"_s);
        finish_main(task, 41, u"https://r/cat.png"_s);
        task.video_source_urls = {u"https://r/cat.png"_s};
        task.video_status = u"success"_s;
        task.video_record_id = 77;
        task.video_result_url = u"https://r/cat.mp4"_s;
        cache_task_result_snapshot(task, u"video"_s);
        // One snapshot per target, main and video.
        QCOMPARE(task.result_snapshots.size(), 2);

        // Only the video signature includes the image-to-video model, so the main stage keeps its
        // success.
        edit(task, [](BatchTask& t) { t.image_to_video_model = u"ray"_s; });
        QCOMPARE(task.status, u"success"_s); // the main stage did not change
        QCOMPARE(task.video_status, u"pending"_s);
        QVERIFY(!task.video_record_id);

        edit(task, [](BatchTask& t) { t.image_to_video_model.clear(); });
        QCOMPARE(task.video_status, u"success"_s);
        QCOMPARE(task.video_record_id, std::optional<qint64>(77));
        QCOMPARE(task.video_progress, 100);

        // A video task never holds an image-to-video result.
        task.model_type = u"video"_s;
        // Once the task is a video task, restoring the video target returns false and leaves the
        // video status pending.
        QVERIFY(!restore_task_result_snapshot(task, u"video"_s));
        QCOMPARE(task.video_status, u"pending"_s);
    }

    void cache_only_successes_and_remove_current()
    {
        BatchTask task = image_task(u"p"_s);
        task.status = u"success"_s; // but no URL
        cache_task_result_snapshots(task);
        // A success without a result URL is not cached.
        QVERIFY(task.result_snapshots.isEmpty());

        finish_main(task, 5, u"https://r/1.png"_s);
        task.progress = 0;
        task.record_id = 6;
        // The cached entry takes the new record 6 but stores progress 100, not the task's current
        // 0.
        cache_task_result_snapshot(task, u"main"_s); // same signature: replaced in place
        QCOMPARE(task.result_snapshots.size(), 1);
        const ResultSnapshot* snapshot = task.result_snapshots.find(batch_result_signature(task, u"main"_s));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->record_id, std::optional<qint64>(6));
        QCOMPARE(snapshot->progress, 100);
        QCOMPARE(snapshot->target, u"main"_s);

        QVERIFY(remove_task_result_snapshot(task, u"main"_s));
        QVERIFY(!remove_task_result_snapshot(task, u"main"_s));
        QVERIFY(!restore_task_result_snapshot(task, u"main"_s));
        // Removing works once. A restore that then finds no snapshot resets the main status from
        // success to pending.
        QCOMPARE(task.status, u"pending"_s);
    }
};

QTEST_GUILESS_MAIN(ResultSnapshotsTest)
#include "tst_result_snapshots.moc"
