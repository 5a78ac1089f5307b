// The task table's state rules: the row state, the retry of each stage (and
// what it refuses), the image-to-video candidates and the parameters an
// image-to-video submission gives each task.
#include "batch/batch_retry.h"
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a fresh image task with local id 7 and the prompt 一只猫. The image-to-video tests fall back
// to this prompt as the main prompt.
BatchTask image_task()
{
    BatchTask task(7, u"nanoBanana"_s, u"nano-banana-fast"_s, u"portrait"_s, u"一只猫"_s);
    return task;
}

// Builds a finished picture whose video sources are the result followed by the extra address. The
// retry tests check that this list is cleared, and the parameter tests check that it is rebuilt in
// the same order.
BatchTask finished_image()
{
    BatchTask task = image_task();
    task.status = u"success"_s;
    task.record_id = 501;
    task.result_url = u"https://files.example/r.png"_s;
    task.result_type = u"nanoBanana"_s;
    task.progress = 100;
    task.image_to_video_extra_source_urls = {u"https://files.example/extra.png"_s};
    task.video_source_urls = {task.result_url, task.image_to_video_extra_source_urls.first()};
    return task;
}

} // namespace

class BatchRetryTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_model_catalogue(); }

    // A failure in either stage wins over everything else. Waiting, submitting and running all
    // show as running. Success in either stage shows as success.
    void visual_state_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("video_status");
        QTest::addColumn<QString>("state");
        QTest::newRow("new") << u"pending"_s << u"pending"_s << u"pending"_s;
        QTest::newRow("failed beats running") << u"running"_s << u"failed"_s << u"failed"_s;
        QTest::newRow("video failed after success") << u"success"_s << u"failed"_s << u"failed"_s;
        QTest::newRow("waiting is active") << u"waiting"_s << u"pending"_s << u"running"_s;
        QTest::newRow("video submitting after success") << u"success"_s << u"submitting"_s << u"running"_s;
        QTest::newRow("success") << u"success"_s << u"pending"_s << u"success"_s;
        QTest::newRow("video success alone") << u"pending"_s << u"success"_s << u"success"_s;
    }
    void visual_state()
    {
        QFETCH(QString, status);
        QFETCH(QString, video_status);
        QFETCH(QString, state);
        BatchTask task = image_task();
        task.status = status;
        task.video_status = video_status;
        QCOMPARE(batch_task_visual_state(task), state);
    }

    // A main retry is refused only while the main stage is active, so a finished main can be run
    // again. A video retry needs a main result address, is refused while the video is active, and
    // is allowed while the main stage runs.
    void retry_refusals_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("video_status");
        QTest::addColumn<bool>("has_result");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("refusal");
        const int none = int(RetryRefusal::None);
        const int active = int(RetryRefusal::StageActive);
        const int missing = int(RetryRefusal::MissingImageResult);
        QTest::newRow("failed main") << u"failed"_s << u"pending"_s << false << u"main"_s << none;
        QTest::newRow("running main") << u"running"_s << u"pending"_s << false << u"main"_s << active;
        QTest::newRow("waiting main") << u"waiting"_s << u"pending"_s << false << u"main"_s << active;
        QTest::newRow("submitting main") << u"submitting"_s << u"pending"_s << false << u"main"_s << active;
        QTest::newRow("finished main again") << u"success"_s << u"pending"_s << true << u"main"_s << none;
        QTest::newRow("video without a picture") << u"failed"_s << u"failed"_s << false << u"video"_s << missing;
        QTest::newRow("failed video") << u"success"_s << u"failed"_s << true << u"video"_s << none;
        QTest::newRow("running video") << u"success"_s << u"running"_s << true << u"video"_s << active;
        QTest::newRow("video while main runs") << u"running"_s << u"failed"_s << true << u"video"_s << none;
    }
    void retry_refusals()
    {
        QFETCH(QString, status);
        QFETCH(QString, video_status);
        QFETCH(bool, has_result);
        QFETCH(QString, target);
        QFETCH(int, refusal);
        BatchTask task = image_task();
        task.status = status;
        task.video_status = video_status;
        // The address is set only when the row asks for it, because the video check reads
        // result_url.
        if (has_result)
            task.result_url = u"https://files.example/r.png"_s;
        QCOMPARE(int(batch_retry_refusal(task, target)), refusal);
    }

    // Record 501 is appended after the existing 400. Result, result type, error and progress are
    // cleared, and the video sources built from the old picture are dropped. The video stage and
    // the cached snapshots are left alone.
    void retry_main_resets_only_the_main_stage()
    {
        BatchTask task = finished_image();
        task.status = u"failed"_s;
        task.error = u"内容违规"_s;
        task.video_status = u"success"_s;
        task.video_record_id = 601;
        task.video_result_url = u"https://files.example/v.mp4"_s;
        task.old_record_ids = {400};
        cache_task_result_snapshots(task);
        const ResultSnapshots snapshots = task.result_snapshots;

        reset_batch_stage_for_retry(task, u"main"_s);
        QCOMPARE(task.status, u"pending"_s);
        QVERIFY(!task.record_id);
        QCOMPARE(task.old_record_ids, (QList<qint64>{400, 501}));
        QVERIFY(task.result_url.isEmpty() && task.result_type.isEmpty() && task.error.isEmpty());
        QCOMPARE(task.progress, 0);
        QVERIFY(task.video_source_urls.isEmpty());
        QCOMPARE(task.video_result_url, u"https://files.example/v.mp4"_s);
        QCOMPARE(task.result_snapshots, snapshots);

        // A video-type task keeps its source list. With no record id, nothing goes into
        // old_record_ids.
        BatchTask video = image_task();
        video.model_type = u"video"_s;
        video.video_source_urls = {u"kept"_s};
        reset_batch_stage_for_retry(video, u"main"_s);
        QCOMPARE(video.video_source_urls, QStringList{u"kept"_s});
        QVERIFY(video.old_record_ids.isEmpty());
    }

    // Record 601 moves to old_record_ids while the video stage returns to pending with no error,
    // result or progress. The main stage keeps its success and record 501.
    void retry_video_resets_only_the_video_stage()
    {
        BatchTask task = finished_image();
        task.video_status = u"failed"_s;
        task.video_record_id = 601;
        task.video_error = u"超时"_s;
        task.video_progress = 40;
        reset_batch_stage_for_retry(task, u"video"_s);
        QCOMPARE(task.video_status, u"pending"_s);
        QVERIFY(!task.video_record_id);
        QVERIFY(task.video_error.isEmpty() && task.video_result_url.isEmpty());
        QCOMPARE(task.video_progress, 0);
        QCOMPARE(task.old_record_ids, QList<qint64>{601});
        QCOMPARE(task.status, u"success"_s);
        QCOMPARE(task.record_id, std::optional<qint64>(501));
    }

    // A candidate must be an image task that succeeded with a result address and whose video stage
    // is pending, failed or waiting. Running or submitting disqualifies it.
    void image_to_video_candidates_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("has_result");
        QTest::addColumn<QString>("video_status");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("finished picture") << u"nanoBanana"_s << u"success"_s << true << u"pending"_s << true;
        QTest::newRow("video failed before") << u"nanoBanana"_s << u"success"_s << true << u"failed"_s << true;
        QTest::newRow("video waiting") << u"nanoBanana"_s << u"success"_s << true << u"waiting"_s << true;
        QTest::newRow("video running") << u"nanoBanana"_s << u"success"_s << true << u"running"_s << false;
        QTest::newRow("video submitting") << u"nanoBanana"_s << u"success"_s << true << u"submitting"_s << false;
        QTest::newRow("success without URL") << u"nanoBanana"_s << u"success"_s << false << u"pending"_s << false;
        QTest::newRow("video task") << u"video"_s << u"success"_s << true << u"pending"_s << false;
        QTest::newRow("not finished") << u"nanoBanana"_s << u"running"_s << true << u"pending"_s << false;
    }
    void image_to_video_candidates()
    {
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(bool, has_result);
        QFETCH(QString, video_status);
        QFETCH(bool, candidate);
        BatchTask task = image_task();
        task.model_type = type;
        task.status = status;
        task.video_status = video_status;
        if (has_result)
            task.result_url = u"https://files.example/r.png"_s;
        QCOMPARE(is_image_to_video_candidate(task), candidate);
    }

    // With no set, the task's own values are used; when it has none, it gets the built-in defaults
    // and the main prompt. A full set replaces everything. An empty set still gives the model
    // defaults, even over the own model "ray", and keeps only the own prompt, falling back to the
    // main prompt.
    void image_to_video_parameters_data()
    {
        // 0: the tasks' own values; 1: a full parameter set; 2: an empty set.
        QTest::addColumn<int>("set_kind");
        QTest::addColumn<bool>("own_values");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("prompt");
        // Built-in defaults: sora-2, its first ratio, 10 seconds.
        const QString sora_ratio = default_ratio_for_model(u"video"_s, u"sora-2"_s);
        QTest::newRow("own values") << 0 << true << u"ray"_s << u"16:9"_s << qint64(15) << u"1080p"_s
                                    << u"镜头推进"_s;
        QTest::newRow("own, nothing set: defaults and the main prompt")
            << 0 << false << u"sora-2"_s << sora_ratio << qint64(10) << QString() << u"一只猫"_s;
        QTest::newRow("one set over own values")
            << 1 << true << u"rayhdr"_s << u"9:16"_s << qint64(5) << u"720p"_s << u"统一提示"_s;
        QTest::newRow("one empty set: own prompt, model defaults")
            << 2 << true << u"sora-2"_s << sora_ratio << qint64(10) << QString() << u"镜头推进"_s;
        QTest::newRow("one empty set, no own prompt: the main prompt")
            << 2 << false << u"sora-2"_s << sora_ratio << qint64(10) << QString() << u"一只猫"_s;
    }
    void image_to_video_parameters()
    {
        QFETCH(int, set_kind);
        QFETCH(bool, own_values);
        QFETCH(QString, model);
        QFETCH(QString, ratio);
        QFETCH(qint64, duration);
        QFETCH(QString, resolution);
        QFETCH(QString, prompt);
        BatchTask task = finished_image();
        // The list is cleared so the comparison below shows that applying the parameters rebuilds
        // it as the result followed by the extra address.
        task.video_source_urls.clear();
        if (own_values) {
            task.image_to_video_model = u"ray"_s;
            task.image_to_video_aspect_ratio = u"16:9"_s;
            task.image_to_video_duration = 15;
            task.image_to_video_resolution = u"1080p"_s;
            task.image_to_video_prompt = u"镜头推进"_s;
        }
        std::optional<ImageToVideoParameters> set;
        if (set_kind == 1)
            set = ImageToVideoParameters{u"rayhdr"_s, u"9:16"_s, 5, u"720p"_s, u"统一提示"_s};
        else if (set_kind == 2)
            set = ImageToVideoParameters{};
        apply_image_to_video_parameters(task, set, *current_model_catalogue());
        QCOMPARE(task.image_to_video_model, model);
        QCOMPARE(task.image_to_video_aspect_ratio, ratio);
        QCOMPARE(task.image_to_video_duration, std::optional<qint64>(duration));
        QCOMPARE(task.image_to_video_resolution, resolution);
        QCOMPARE(task.image_to_video_prompt, prompt);
        QCOMPARE(task.video_source_urls,
                 (QStringList{u"https://files.example/r.png"_s, u"https://files.example/extra.png"_s}));
        // The main result was cached before the parameters changed.
        QVERIFY(task.result_snapshots.find(batch_result_signature(task, u"main"_s)));
    }

    // Image-to-video from the spreadsheet is enabled only when every task has the ready flag. An
    // empty list is not enabled.
    void excel_enabling()
    {
        BatchTask ready = finished_image();
        ready.excel_image_to_video_ready = true;
        BatchTask typed = finished_image();
        QVERIFY(all_excel_image_to_video_ready({ready, ready}));
        QVERIFY(!all_excel_image_to_video_ready({ready, typed}));
        QVERIFY(!all_excel_image_to_video_ready({}));
    }
};

QTEST_GUILESS_MAIN(BatchRetryTest)
#include "tst_batch_retry.moc"
