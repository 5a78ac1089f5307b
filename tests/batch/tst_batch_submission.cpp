// Submitting batch tasks against the stand-in: the request body as the
// service receives it, the reference check that runs before any upload, and
// the answer mapped back to the tasks by index and by echoed ids.
#include "batch/batch_log.h"
#include "batch/batch_payload.h"
#include "batch/batch_task_store.h"
#include "batch/model_sync.h"
#include "catalogue/model_catalogue.h"
#include "tests/support/sandbox_fixture.h"

#include <QFile>
#include <QTextStream>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;
using vd::test::SandboxFixture;

using TaskSetup = std::function<void(BatchTask&, const QString& dir)>;
// Registering the std::function type lets each data row carry its own task setup as a column
// value.
Q_DECLARE_METATYPE(TaskSetup)

namespace {

// Creates or truncates the file and resizes it to exactly size bytes, zero-filled. The reference
// check still accepts such a .png, so these files need no real image data.
void write_file(const QString& path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(size));
}

// Image tasks default to nano-banana-pro, a 1:1 ratio and a fixed prompt.
BatchTask image_task(qint64 id, const QString& model = u"nano-banana-pro"_s)
{
    return BatchTask(id, u"nanoBanana"_s, model, u"1:1"_s, u"山间清晨"_s);
}

// Video tasks start at 16:9 with a duration of 10.
BatchTask video_task(qint64 id, const QString& model)
{
    BatchTask task(id, u"video"_s, model, u"16:9"_s, u"城市夜景"_s);
    task.duration = 10;
    return task;
}

// Serializes to compact JSON text, so expected bodies can be compared as whole strings.
QString compact(const Json& value)
{
    return from_utf8(write_json(value));
}

} // namespace

class BatchSubmissionTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole class; initTestCase fills it with the reference files
    // used by every test.
    QTemporaryDir m_dir;

    // Sends one payload through the client and returns the task object the
    // stand-in received.
    Json sent_payload(SandboxFixture& sandbox, VerdaluneApiClient& client, const BatchTask& task, const QString& target)
    {
        const auto catalogue = current_model_catalogue();
        // The uploader captures the client by reference, so it must not outlive this call.
        const ReferenceUploader upload = [&client](const QString& path) { return client.upload_file(path); };
        client.batch_generate(Json::array({build_batch_payload(task, target, *catalogue, upload)}));
        const auto sent = sandbox.requests_to(SandboxFixture::api_path("/member/generation-record/batch-generate"));
        // Anything other than exactly one batch-generate request with a JSON body returns null
        // Json, so the comparison in the caller fails.
        if (sent.size() != 1 || !sent.front().json)
            return Json();
        // Returns the first entry of the "tasks" array the sandbox received.
        return sent.front().json->value("tasks", Json::array()).at(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        write_file(m_dir.filePath(u"ref.png"_s), 64);
        // limit.jpg is exactly MAX_REFERENCE_IMAGE_SIZE and over.jpg is one byte more; the
        // reference_check rows show the limit is inclusive.
        write_file(m_dir.filePath(u"limit.jpg"_s), MAX_REFERENCE_IMAGE_SIZE);
        write_file(m_dir.filePath(u"over.jpg"_s), MAX_REFERENCE_IMAGE_SIZE + 1);
        write_file(m_dir.filePath(u"notes.txt"_s), 10);
    }

    void init() { reset_model_catalogue(); }

    // Bodies are compared whole and in order, so key order, empty arrays and absent keys all
    // matter. The local id is echoed as a string under three keys.
    void payload_as_received_data()
    {
        QTest::addColumn<TaskSetup>("setup");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");

        // imageSize is sent only because the task sets one; the next row sends no such key.
        QTest::newRow("image with size and one reference URL")
            << TaskSetup([](BatchTask& t, const QString&) {
                   t = image_task(3);
                   t.aspect_ratio = u"portrait"_s;
                   t.image_size = u"2K"_s;
                   t.urls = {u"https://cdn.example/a.png"_s};
               })
            << u"main"_s
            << uR"({"localTaskId":"3","clientTaskId":"3","requestTaskId":"3","model":"nano-banana-pro","modelType":"nanoBanana","prompt":"山间清晨","aspectRatio":"portrait","sourcePage":"BatchGenerate","channel":1,"urls":["https://cdn.example/a.png"],"videoUrls":[],"firstFrameUrl":"","lastFrameUrl":"","imageSize":"2K"})"_s;
        QTest::newRow("image without size sends no imageSize")
            << TaskSetup([](BatchTask& t, const QString&) { t = image_task(4, u"nano-banana-fast"_s); }) << u"main"_s
            << uR"({"localTaskId":"4","clientTaskId":"4","requestTaskId":"4","model":"nano-banana-fast","modelType":"nanoBanana","prompt":"山间清晨","aspectRatio":"1:1","sourcePage":"BatchGenerate","channel":1,"urls":[],"videoUrls":[],"firstFrameUrl":"","lastFrameUrl":""})"_s;
        // The resolution "1080P" is sent lowercased as "quality", and sora-2 adds generateAudio
        // true.
        QTest::newRow("sora-2 sends its sound switch and the quality")
            << TaskSetup([](BatchTask& t, const QString&) {
                   t = video_task(5, u"sora-2"_s);
                   t.video_resolution = u"1080P"_s;
               })
            << u"main"_s
            << uR"({"localTaskId":"5","clientTaskId":"5","requestTaskId":"5","model":"sora-2","modelType":"video","prompt":"城市夜景","aspectRatio":"16:9","sourcePage":"BatchGenerate","channel":1,"urls":[],"videoUrls":[],"firstFrameUrl":"","lastFrameUrl":"","duration":10,"quality":"1080p","generateAudio":true})"_s;
        // This model takes its one reference as firstFrameUrl, and urls is sent empty.
        QTest::newRow("first-frame model with one reference sends it as the first frame")
            << TaskSetup([](BatchTask& t, const QString&) {
                   t = video_task(6, u"veo3.1-fast"_s);
                   t.duration = 8;
                   t.urls = {u"https://cdn.example/f.png"_s};
               })
            << u"main"_s
            << uR"({"localTaskId":"6","clientTaskId":"6","requestTaskId":"6","model":"veo3.1-fast","modelType":"video","prompt":"城市夜景","aspectRatio":"16:9","sourcePage":"BatchGenerate","channel":1,"urls":[],"videoUrls":[],"firstFrameUrl":"https://cdn.example/f.png","lastFrameUrl":"","duration":8})"_s;
        QTest::newRow("a last frame alone is not sent")
            << TaskSetup([](BatchTask& t, const QString&) {
                   t = image_task(7, u"nano-banana-fast"_s);
                   t.last_frame_url = u"https://cdn.example/last.png"_s;
               })
            << u"main"_s
            << uR"({"localTaskId":"7","clientTaskId":"7","requestTaskId":"7","model":"nano-banana-fast","modelType":"nanoBanana","prompt":"山间清晨","aspectRatio":"1:1","sourcePage":"BatchGenerate","channel":1,"urls":[],"videoUrls":[],"firstFrameUrl":"","lastFrameUrl":""})"_s;
        // Explicit frames replace the reference pictures entirely, and the first frame's spaces
        // are trimmed.
        QTest::newRow("frames win over reference pictures")
            << TaskSetup([](BatchTask& t, const QString&) {
                   t = image_task(8, u"nano-banana-fast"_s);
                   t.urls = {u"https://cdn.example/r.png"_s};
                   t.first_frame_url = u" https://cdn.example/first.png "_s;
                   t.last_frame_url = u"https://cdn.example/last.png"_s;
               })
            << u"main"_s
            << uR"({"localTaskId":"8","clientTaskId":"8","requestTaskId":"8","model":"nano-banana-fast","modelType":"nanoBanana","prompt":"山间清晨","aspectRatio":"1:1","sourcePage":"BatchGenerate","channel":1,"urls":[],"videoUrls":[],"firstFrameUrl":"https://cdn.example/first.png","lastFrameUrl":"https://cdn.example/last.png"})"_s;
        // The video stage takes its model, duration and quality from the image_to_video_* fields.
        // The empty prompt becomes a default text, the stage sends 9:16 though the task is 1:1,
        // and the main result becomes the first frame.
        QTest::newRow("image-to-video on a first-frame model with only the result")
            << TaskSetup([](BatchTask& t, const QString&) {
                   t = image_task(9);
                   t.prompt.clear();
                   t.status = u"success"_s;
                   t.result_url = u"https://cdn.example/result.png"_s;
                   t.image_to_video_model = u"veo3.1-fast"_s;
                   t.image_to_video_duration = 8;
                   t.image_to_video_resolution = u"720p"_s;
               })
            << u"video"_s
            << uR"({"localTaskId":"9","clientTaskId":"9","requestTaskId":"9","model":"veo3.1-fast","modelType":"video","prompt":"根据图片生成视频","aspectRatio":"9:16","sourcePage":"BatchGenerate","channel":1,"urls":[],"videoUrls":[],"firstFrameUrl":"https://cdn.example/result.png","lastFrameUrl":"","duration":8,"quality":"720p"})"_s;
    }

    void payload_as_received()
    {
        QFETCH(TaskSetup, setup);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        BatchTask task;
        // The setups ignore the directory path; only the task they fill matters.
        setup(task, m_dir.path());
        QCOMPARE(compact(sent_payload(sandbox, *client, task, target)), expected);
    }

    // Local pictures are uploaded once per use, in order; the URL the upload
    // answers is what the service receives.
    void local_references_are_uploaded_in_order()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        BatchTask task = image_task(11);
        task.status = u"success"_s;
        task.result_url = u"https://cdn.example/result.png"_s;
        task.image_to_video_model = u"sora-2"_s;
        task.image_to_video_extra_source_urls = {m_dir.filePath(u"ref.png"_s)};
        const auto catalogue = current_model_catalogue();
        // The test needs sora-2 to accept at least two images, so the extra source is not cut off
        // by the model's limit.
        if (catalogue->max_images_for_model(u"video"_s, u"sora-2"_s) < 2)
            QSKIP("sora-2 takes one image in this catalogue");
        const Json sent = sent_payload(sandbox, *client, task, u"video"_s);
        const auto uploads = sandbox.requests_to(SandboxFixture::api_path("/infra/upload"));
        // The main result is already a URL, so only the local extra source is uploaded, and urls
        // holds the result followed by the uploaded file's URL.
        QCOMPARE(uploads.size(), size_t(1));
        QCOMPARE(sent["urls"].size(), size_t(2));
        QCOMPARE(sent["urls"][0].get<std::string>(), std::string("https://cdn.example/result.png"));
        QVERIFY(is_url(from_utf8(sent["urls"][1].get<std::string>())));
    }

    void reference_check_data()
    {
        QTest::addColumn<QString>("value");
        // A leading "!" means the value is used as given. Values that are neither URLs nor "a cat"
        // are joined to the temporary directory.
        QTest::addColumn<QString>("expected"); // "{path}" stands for the value

        // The upper-case scheme still counts as a URL, so no file check is made.
        QTest::newRow("URL") << u"HTTPS://cdn.example/a.png"_s << QString();
        QTest::newRow("plain text goes as it is") << u"a cat"_s << QString();
        QTest::newRow("picture") << u"ref.png"_s << QString();
        QTest::newRow("exactly 10 MiB") << u"limit.jpg"_s << QString();
        QTest::newRow("one byte more") << u"over.jpg"_s << u"图片大小不能超过10MB：{path}"_s;
        QTest::newRow("not a picture") << u"notes.txt"_s << u"请选择图片文件：{path}"_s;
        QTest::newRow("missing file") << u"gone.png"_s << u"参考图片不存在：{path}"_s;
        // A Windows-style absolute path that does not exist here is reported as missing.
        QTest::newRow("drive letter") << u"!C:\\pics\\a.png"_s << u"参考图片不存在：{path}"_s;
        QTest::newRow("folder") << u"."_s << u"参考图片不存在：{path}"_s;
    }

    // A group stops on its first unusable reference before anything is sent.
    void reference_check()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QString reference = value;
        if (value.startsWith(u'!'))
            reference = value.mid(1);
        else if (!is_url(value) && value != u"a cat"_s)
            reference = m_dir.filePath(value);
        // The first task has no references, so any message must come from the second task's second
        // reference; the first reference is a good URL.
        BatchTask clean = image_task(1, u"nano-banana-fast"_s);
        BatchTask task = image_task(2, u"nano-banana-fast"_s);
        task.urls = {u"https://cdn.example/ok.png"_s, reference};
        const QString message = check_group_references({clean, task}, u"main"_s, *current_model_catalogue());
        // "{path}" in the expected text is replaced with the reference exactly as the task held
        // it.
        QCOMPARE(message, QString(expected).replace(u"{path}"_s, reference));

        // The same value as a first frame, and as an extra source of the
        // image-to-video stage.
        task.urls.clear();
        task.first_frame_url = reference;
        // The same value must give the same message when used as a first frame.
        QCOMPARE(check_group_references({task}, u"main"_s, *current_model_catalogue()), message);
        task.first_frame_url.clear();
        task.result_url = u"https://cdn.example/result.png"_s;
        task.image_to_video_model = u"sora-2"_s;
        task.image_to_video_extra_source_urls = {reference};
        // As an extra source of the video stage it is checked only if sora-2 takes two images, or
        // it would fall past the limit.
        if (current_model_catalogue()->max_images_for_model(u"video"_s, u"sora-2"_s) >= 2)
            QCOMPARE(check_group_references({task}, u"video"_s, *current_model_catalogue()), message);
    }

    // References beyond the model's limit are neither uploaded nor checked.
    void reference_check_stops_at_the_model_limit()
    {
        BatchTask task = video_task(1, u"veo3.1-pro"_s);
        task.urls = {u"https://cdn.example/a.png"_s, u"/nowhere/b.png"_s};
        const auto catalogue = current_model_catalogue();
        // veo3.1-pro takes one image, so the nonexistent second path is never looked at and the
        // check passes.
        QCOMPARE(catalogue->max_images_for_model(u"video"_s, u"veo3.1-pro"_s), 1);
        QCOMPARE(check_group_references({task}, u"main"_s, *catalogue), QString());
    }

    // The stand-in answers last first, with or without "index", and refuses
    // tasks marked for it; every stage lands on its own task.
    void answer_maps_to_tasks_data()
    {
        QTest::addColumn<bool>("without_index");
        QTest::newRow("by index") << false;
        QTest::newRow("by echoed ids") << true;
    }

    void answer_maps_to_tasks()
    {
        QFETCH(bool, without_index);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        QList<BatchTask> tasks;
        // The " [noindex]" marker makes the sandbox answer without "index", so tasks must be
        // matched by the echoed ids instead.
        const QString marker = without_index ? u" [noindex]"_s : QString();
        for (const auto& [id, prompt] : {std::pair{21, u"第一"_s}, std::pair{22, u"第二 [refuse]"_s},
                                         std::pair{23, u"第三 [refuse-bare]"_s}, std::pair{24, u"第四"_s}}) {
            BatchTask task = image_task(id, u"nano-banana-fast"_s);
            task.prompt = prompt + marker;
            // Marking the task as submitting moves this earlier record into old_record_ids and
            // clears record_id, as the next checks confirm.
            task.record_id = 900 + id; // an earlier result's record
            mark_batch_stage_submitting(task, u"main"_s);
            tasks.append(task);
        }
        QCOMPARE(tasks[0].old_record_ids, QList<qint64>{921});
        QVERIFY(!tasks[0].record_id);
        Json payloads = Json::array();
        const auto catalogue = current_model_catalogue();
        for (const BatchTask& task : tasks)
            payloads.push_back(build_batch_payload(task, u"main"_s, *catalogue, {}));
        const Json answer = client->batch_generate(payloads);

        // A task deleted while the request ran is skipped.
        QList<BatchTask> list = tasks;
        // Task 24 is removed but its id stays in the submitted list. Its answer entry still counts
        // toward success_count, yet it is absent from touched_ids, which lists only the tasks
        // still present.
        list.removeAt(3);
        const BatchSubmitOutcome outcome = apply_batch_submission(list, {21, 22, 23, 24}, u"main"_s, answer);
        QCOMPARE(outcome.success_count, 2);
        QCOMPARE(outcome.fail_count, 2);
        QCOMPARE(outcome.touched_ids, (QList<qint64>{21, 22, 23}));
        QCOMPARE(list[0].status, u"running"_s);
        // A successful submission leaves the task running at progress 10 with the record the
        // service created.
        QCOMPARE(list[0].progress, 10);
        QVERIFY(list[0].record_id.has_value());
        const auto generated = sandbox.state().generation(*list[0].record_id);
        QVERIFY(generated);
        // The sandbox stored the prompt exactly as sent, marker included.
        QCOMPARE(generated->prompt, to_utf8(list[0].prompt));
        QCOMPARE(list[1].status, u"failed"_s);
        // A refusal with a message gets a specific error text; the bare refusal gets the generic
        // submission-failed text.
        QCOMPARE(list[1].error, u"内容安全检查未通过，已拒绝提交"_s);
        QCOMPARE(list[2].status, u"failed"_s);
        QCOMPARE(list[2].error, u"提交失败"_s);
    }

    void answer_without_entry_leaves_task_unpolled()
    {
        QList<BatchTask> list{image_task(1), image_task(2), image_task(3)};
        for (BatchTask& task : list) {
            task.record_id = 50 + task.local_id;
            mark_batch_stage_submitting(task, u"main"_s);
        }
        // Entries are matched by localTaskId as a number or clientTaskId as a string. success may
        // be true or 1, and recordId a string or a number. Task 2 has no entry.
        const Json answer = Json::parse(R"({"code":0,"data":{"results":[
            {"localTaskId":3,"success":true,"recordId":"703"},
            {"clientTaskId":"1","success":1,"recordId":701}],"successCount":"2"}})");
        const BatchSubmitOutcome outcome = apply_batch_submission(list, {1, 2, 3}, u"main"_s, answer);
        QCOMPARE(outcome.success_count, 2);
        QCOMPARE(list[0].record_id, std::optional<qint64>(701));
        QCOMPARE(list[2].record_id, std::optional<qint64>(703));
        // With no entry, task 2 moves from submitting (progress 3) to running at 5. It has no
        // record id to poll, and its earlier record 52 stays in old_record_ids.
        QCOMPARE(list[1].status, u"running"_s);
        QCOMPARE(list[1].progress, 5);
        QVERIFY(!list[1].record_id);
        QCOMPARE(list[1].old_record_ids, QList<qint64>{52});
    }

    // The counts are how many image and video models were synced. Missing kinds are named in
    // image-then-video order. The video target needs only video models. A model the catalogue no
    // longer offers fails even when both counts are present.
    void model_check_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("image_count");
        QTest::addColumn<int>("video_count");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("message");

        QTest::newRow("image group, no image models")
            << QStringList{u"nanoBanana"_s} << u"main"_s << 0 << 3 << QString()
            << u"网页端最新图片模型未同步成功，请刷新后重试。"_s;
        QTest::newRow("mixed group, none synced")
            << QStringList{u"video"_s, u"nanoBanana"_s} << u"main"_s << 0 << 0 << QString()
            << u"网页端最新图片模型、视频模型未同步成功，请刷新后重试。"_s;
        QTest::newRow("image-to-video needs video models")
            << QStringList{u"nanoBanana"_s} << u"video"_s << 3 << 0 << QString()
            << u"网页端最新视频模型未同步成功，请刷新后重试。"_s;
        QTest::newRow("model withdrawn") << QStringList{u"nanoBanana"_s} << u"main"_s << 3 << 3
                                         << u"withdrawn-model"_s
                                         << u"当前任务模型已被网页端移除或关闭，请刷新模型后重新选择。"_s;
        QTest::newRow("withdrawn image-to-video model")
            << QStringList{u"nanoBanana"_s} << u"video"_s << 3 << 3 << u"withdrawn-model"_s
            << u"当前任务模型已被网页端移除或关闭，请刷新模型后重新选择。"_s;
        QTest::newRow("all offered") << QStringList{u"nanoBanana"_s, u"video"_s} << u"main"_s << 3 << 3 << QString()
                                     << QString();
    }

    void model_check()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, target);
        QFETCH(int, image_count);
        QFETCH(int, video_count);
        QFETCH(QString, model);
        QFETCH(QString, message);
        QList<BatchTask> tasks;
        for (const QString& type : types) {
            BatchTask task = type == u"video"_s ? video_task(tasks.size() + 1, u"sora-2"_s)
                                                : image_task(tasks.size() + 1, u"nano-banana-fast"_s);
            if (!model.isEmpty())
                (target == u"video"_s ? task.image_to_video_model : task.model) = model;
            tasks.append(task);
        }
        const auto problem = ensure_remote_models_available_for_tasks(tasks, target, {image_count, video_count},
                                                                      *current_model_catalogue());
        QCOMPARE(problem ? problem->message : QString(), message);
    }

    // A sync against the service, then one whose first fetch fails: the
    // counts and the catalogue stay as the good sync left them.
    void model_sync_from_the_service()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A fresh store in a temporary directory, so the only task is the pending one added below.
        BatchTaskStore store(dir.filePath(u"batch-tasks.json"_s));
        store.load_batch_tasks_from_disk();
        BatchTask pending = image_task(store.take_next_batch_task_id(), u"withdrawn-model"_s);
        store.prepend_batch_tasks({pending});
        const BatchLog log(dir.filePath(u"batch-generate.log"_s));
        RemoteModelCounts counts;

        const ModelSyncResult synced =
            on_remote_model_options_loaded(fetch_remote_model_dicts(*client), false, store, counts, log);
        QVERIFY(synced.synced);
        QVERIFY(synced.tasks_changed);
        QVERIFY(counts.image > 0 && counts.video > 0);
        // A successful sync replaces the withdrawn model with the catalogue's default for
        // nanoBanana, which is why tasks_changed is true.
        QCOMPARE(store.tasks().front().model, current_model_catalogue()->default_model_for_type(u"nanoBanana"_s));

        sandbox::Fault fault;
        fault.status = 500;
        sandbox.server().set_fault(SandboxFixture::api_path("/system/dict-data/type"), fault);
        const RemoteModelDicts failed = fetch_remote_model_dicts(*client);
        QVERIFY(!failed.error.isEmpty());
        // The journal is not cleared between the two syncs, so this count of three covers requests
        // from both fetches.
        QCOMPARE(sandbox.requests_to(SandboxFixture::api_path("/system/dict-data/type")).size(), size_t(3));
        const RemoteModelCounts before = counts;
        // A failed fetch reports no sync and leaves the counts as the good sync set them.
        QVERIFY(!on_remote_model_options_loaded(failed, false, store, counts, log).synced);
        QCOMPARE(counts.image, before.image);
        QFile file(log.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(u"已同步后台模型配置：图片模型 "_s));
        // Both outcomes are appended to the same log file, the failure line carrying the fetch's
        // error text.
        QVERIFY(text.contains(u"模型配置同步失败，已使用本地默认配置："_s + failed.error));
    }

    void failed_group_offers_retry()
    {
        BatchTask task = image_task(1);
        task.status = u"success"_s;
        task.video_status = u"success"_s;
        task.video_record_id = 77;
        // Submitting the video stage sets it to progress 3 and moves its earlier record 77 into
        // old_record_ids.
        mark_batch_stage_submitting(task, u"video"_s);
        QCOMPARE(task.video_status, u"submitting"_s);
        QCOMPARE(task.video_progress, 3);
        QCOMPARE(task.old_record_ids, QList<qint64>{77});
        mark_batch_stage_failed(task, u"video"_s, u"上传失败"_s);
        QCOMPARE(task.video_status, u"failed"_s);
        QCOMPARE(task.video_error, u"上传失败"_s);
        // A failure touches only the video stage; the main stage stays a success, so only the
        // failed stage needs to be sent again.
        QCOMPARE(task.status, u"success"_s);
    }
};

// No GUI is needed, so the test runs under a core application only.
QTEST_GUILESS_MAIN(BatchSubmissionTest)
#include "tst_batch_submission.moc"
