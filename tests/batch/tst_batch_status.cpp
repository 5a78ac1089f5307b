// Status polling of batch stages: the lite-then-full round trip against the
// stand-in, and what one status item does to a stage.
#include "batch/batch_payload.h"
#include "batch/batch_status.h"
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"
#include "tests/support/sandbox_fixture.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;
using vd::test::SandboxFixture;

namespace {

// Builds an image task that is already running and holds a record id, so status polling treats it
// as live. Progress defaults to 10 so the progress rows have a starting value to rise from or
// hold.
BatchTask running_image(qint64 id, qint64 record, int progress = 10)
{
    BatchTask task(id, u"nanoBanana"_s, u"nano-banana-fast"_s, u"1:1"_s, u"山间清晨"_s);
    task.status = u"running"_s;
    task.record_id = record;
    task.progress = progress;
    return task;
}

// Submits one image task per prompt and returns them running with their records.
QList<BatchTask> submit(VerdaluneApiClient& client, const QStringList& prompts)
{
    // Local ids are assigned 1, 2, 3, … in prompt order, matching the indices that
    // apply_batch_submission later maps the answer back to.
    QList<BatchTask> tasks;
    QList<qint64> ids;
    Json payloads = Json::array();
    const auto catalogue = current_model_catalogue();
    for (const QString& prompt : prompts) {
        BatchTask task(tasks.size() + 1, u"nanoBanana"_s, u"nano-banana-fast"_s, u"1:1"_s, prompt);
        // The extra source means a main-stage success can be checked to put its result in front of
        // this URL in the video stage's sources.
        task.image_to_video_extra_source_urls = {u"https://cdn.example/extra.png"_s};
        // Marking the stage as submitting first matches the state apply_batch_submission expects.
        // As the submission tests show, it also moves any earlier record id into old_record_ids.
        mark_batch_stage_submitting(task, u"main"_s);
        payloads.push_back(build_batch_payload(task, u"main"_s, *catalogue, {}));
        ids.append(task.local_id);
        tasks.append(task);
    }
    apply_batch_submission(tasks, ids, u"main"_s, client.batch_generate(payloads));
    return tasks;
}

// Collects every id that was posted as a JSON array to the given path, across all journaled
// requests and in request order. Bodies that are not arrays are skipped, so the result shows
// exactly which records each status call named.
std::vector<qint64> posted_ids(const SandboxFixture& sandbox, const char* path)
{
    std::vector<qint64> ids;
    for (const auto& entry : sandbox.requests_to(SandboxFixture::api_path(path))) {
        if (entry.json && entry.json->is_array())
            for (const Json& id : *entry.json)
                ids.push_back(id.get<qint64>());
    }
    return ids;
}

} // namespace

class BatchStatusTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_model_catalogue(); }

    // Null and numbers yield an empty string, and text is trimmed. Lists are searched in order,
    // skipping empty strings and nulls and descending into nested lists. Maps are searched in a
    // key order fixed by the function, not by the JSON: "resultUrl" wins over "url" though it
    // appears later. A key whose value holds nothing falls through to the next key.
    void first_result_url_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << u"null"_s << QString();
        QTest::newRow("text trimmed") << u"\" https://a/x.png \""_s << u"https://a/x.png"_s;
        QTest::newRow("list skips empties") << uR"(["", null, ["https://a/1.png"]])"_s << u"https://a/1.png"_s;
        QTest::newRow("map in key order") << uR"({"url":"https://a/u.png","resultUrl":["https://a/r.png"]})"_s
                                          << u"https://a/r.png"_s;
        QTest::newRow("map with empty first key")
            << uR"({"s3Urls":[],"originalUrl":{"videoUrl":"https://a/v.mp4"}})"_s << u"https://a/v.mp4"_s;
        QTest::newRow("number") << u"5"_s << QString();
    }

    void first_result_url()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(vd::first_result_url(Json::parse(to_utf8(value))), expected);
    }

    // Each row gives the stage's status and progress before, one status item, and the expected
    // status, progress, result URL and error after. just_succeeded is the return value, true only
    // when the stage moves into success from another status.
    void apply_status_item_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("progress_before");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("just_succeeded");

        QTest::newRow("running progress rises")
            << u"running"_s << 10 << uR"({"id":1,"status":0,"progress":40})"_s << u"running"_s << 40 << QString()
            << QString() << false;
        // The string "20" is read as a number but is below the current 40, so progress stays at
        // 40.
        QTest::newRow("progress never falls")
            << u"running"_s << 40 << uR"({"id":1,"status":0,"progress":"20"})"_s << u"running"_s << 40 << QString()
            << QString() << false;
        QTest::newRow("retry message shown")
            << u"running"_s << 10 << uR"({"id":1,"status":5,"retryMessage":"重试中"})"_s << u"running"_s << 10
            << QString() << u"重试中"_s << false;
        // A finished item with no URL sets progress to exactly 95, even lowering it from 99. The
        // never-falls rule of the row above does not protect this case.
        QTest::newRow("finished without URL is exactly 95")
            << u"running"_s << 99 << uR"({"id":1,"status":1,"progress":100})"_s << u"running"_s << 95 << QString()
            << QString() << false;
        QTest::newRow("finished with s3Urls")
            << u"submitting"_s << 3 << uR"({"id":1,"status":2,"s3Urls":["https://a/r.png"]})"_s << u"success"_s
            << 100 << u"https://a/r.png"_s << QString() << true;
        QTest::newRow("finished with resultUrl")
            << u"running"_s << 95 << uR"({"id":1,"status":3,"resultUrl":"https://a/f.png"})"_s << u"success"_s
            << 100 << u"https://a/f.png"_s << QString() << true;
        // The stage is updated again, but it was already a success, so nothing new is reported.
        QTest::newRow("already success is not new")
            << u"success"_s << 100 << uR"({"id":1,"status":2,"s3Urls":"https://a/r.png"})"_s << u"success"_s << 100
            << u"https://a/r.png"_s << QString() << false;
        QTest::newRow("failed with message")
            << u"running"_s << 30 << uR"({"id":1,"status":4,"errorMessage":"审核未通过"})"_s << u"failed"_s << 30
            << QString() << u"审核未通过"_s << false;
        // With no error message in the item, the stage gets a fixed default error text.
        QTest::newRow("failed without message")
            << u"running"_s << 30 << uR"({"id":1,"status":"4"})"_s << u"failed"_s << 30 << QString()
            << u"生成失败"_s << false;
    }

    void apply_status_item()
    {
        QFETCH(QString, before);
        QFETCH(int, progress_before);
        QFETCH(QString, item);
        QFETCH(QString, status);
        QFETCH(int, progress);
        QFETCH(QString, url);
        QFETCH(QString, error);
        QFETCH(bool, just_succeeded);
        // Every row runs once against the main fields and once against the video_* fields, proving
        // that both stages follow the same rules.
        for (const QString& target : {u"main"_s, u"video"_s}) {
            BatchTask task = running_image(1, 1, progress_before);
            task.status = before;
            task.video_status = before;
            task.video_progress = progress_before;
            task.image_to_video_extra_source_urls = {u"https://a/extra.png"_s};
            const bool video = target == u"video"_s;
            QCOMPARE(vd::apply_status_item(task, Json::parse(to_utf8(item)), target), just_succeeded);
            QCOMPARE(video ? task.video_status : task.status, status);
            QCOMPARE(video ? task.video_progress : task.progress, progress);
            QCOMPARE(video ? task.video_error : task.error, error);
            if (status == u"success"_s) {
                QCOMPARE(video ? task.video_result_url : task.result_url, url);
                // The result is cached under the stage's parameters.
                QVERIFY(task.result_snapshots.find(batch_result_signature(task, target)));
                // Only a main-stage success feeds the video stage: its result URL comes first,
                // followed by the extra sources.
                if (!video)
                    QCOMPARE(task.video_source_urls, (QStringList{url, u"https://a/extra.png"_s}));
            }
        }
    }

    // One round trip: the lite call with every id, the full call only for
    // finished records whose lite item names no URL.
    void poll_against_the_service()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        // The bracketed markers in the prompts steer how the sandbox service answers for each
        // record.
        QList<BatchTask> tasks =
            submit(*client, {u"普通"_s, u"晚到 [lateurl]"_s, u"无结果 [nourl]"_s, u"失败 [fail]"_s});
        const std::vector<qint64> ids = batch_status_record_ids(tasks);
        // One id per running record, returned in ascending order.
        QCOMPARE(ids.size(), size_t(4));
        QVERIFY(std::is_sorted(ids.begin(), ids.end()));

        // Round 1 posts all four ids to the lite call. The full call is then made for tasks 1 and
        // 2, whose finished lite items carry no URL, and new successes appear. After that only
        // task 2 is still running, so round 2 posts just its id to both calls and finds nothing
        // new.
        for (int round = 1; round <= 2; ++round) {
            // Clearing the journal makes posted_ids see only this round's requests.
            sandbox.server().clear_journal();
            const Json items = fetch_batch_status_items(*client, batch_status_record_ids(tasks));
            QCOMPARE(posted_ids(sandbox, "/member/generation-record/batch-status-lite"), batch_status_record_ids(tasks));
            std::vector<qint64> expected_full{*tasks[2].record_id};
            if (round == 1)
                expected_full.insert(expected_full.begin(), *tasks[1].record_id);
            QCOMPARE(posted_ids(sandbox, "/member/generation-record/batch-status"), expected_full);
            const StatusApplyOutcome outcome = apply_batch_status_items(tasks, items);
            QCOMPARE(outcome.new_success, round == 1);
        }
        QCOMPARE(tasks[0].status, u"success"_s);
        QVERIFY(tasks[0].result_url.endsWith(u".png"_s));
        QCOMPARE(tasks[1].status, u"success"_s);
        QVERIFY(!tasks[1].result_url.isEmpty());
        QCOMPARE(tasks[2].status, u"running"_s);
        // A record that finishes but never yields a URL stays running at 95 and keeps being
        // polled.
        QCOMPARE(tasks[2].progress, 95);
        QCOMPARE(tasks[3].status, u"failed"_s);
        QVERIFY(!tasks[3].error.isEmpty());
        // Only the record without a URL is still watched.
        QCOMPARE(batch_status_record_ids(tasks), std::vector<qint64>{*tasks[2].record_id});
        // Task 2 is the only reason a record counts as active; once it is removed, only success
        // and failed tasks are left.
        QVERIFY(has_active_record(tasks));
        tasks.removeAt(2);
        QVERIFY(!has_active_record(tasks));
    }

    void retry_message_while_running()
    {
        sandbox::SandboxOptions options;
        // A long running time keeps both records unfinished through the poll, so the lite answer
        // is the only one needed.
        options.running_seconds = 600;
        SandboxFixture sandbox(options);
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        QList<BatchTask> tasks = submit(*client, {u"重试 [retry]"_s, u"平常"_s});
        QTest::qWait(50);
        const Json items = fetch_batch_status_items(*client, batch_status_record_ids(tasks));
        // No record has finished, so the full status call is never made.
        QVERIFY(sandbox.requests_to(SandboxFixture::api_path("/member/generation-record/batch-status")).empty());
        apply_batch_status_items(tasks, items);
        QCOMPARE(tasks[0].status, u"running"_s);
        // The retry message is stored in error while the status stays running; the ordinary task
        // gets no error.
        QVERIFY(!tasks[0].error.isEmpty());
        QCOMPARE(tasks[1].error, QString());
    }

    // The poll job digests the signatures from its copy of the list; applied
    // with them, the tasks end exactly as when they are digested here, with
    // the main result already among the video stage's sources.
    void signatures_from_a_copy_match()
    {
        QList<BatchTask> tasks{running_image(1, 11), running_image(2, 12), running_image(3, 13),
                               running_image(4, 14)};
        tasks[0].image_to_video_extra_source_urls = {u"https://a/extra.png"_s};
        // Task 2's main record 12 and its video record 21 both finish in this same set of items.
        tasks[1].video_status = u"running"_s; // both stages finish in the same round
        tasks[1].video_record_id = 21;
        tasks[1].image_to_video_prompt = u"镜头推进"_s;
        // Task 3 is a video task with duration 0, so its signature comes from the catalogue's
        // default video model.
        tasks[2].model_type = u"video"_s;
        tasks[2].model = current_model_catalogue()->default_model_for_type(u"video"_s);
        tasks[2].duration = 0;
        tasks[3].status = u"success"_s; // polled again: cached again, not new
        tasks[3].result_url = u"https://a/old.png"_s;
        const Json items = Json::parse("[{\"id\":11,\"status\":2,\"s3Urls\":[\"https://a/1.png\"]},"
                                       " {\"id\":12,\"status\":1,\"resultUrl\":\"https://a/2.png\"},"
                                       " {\"id\":21,\"status\":3,\"videoUrl\":\"https://a/2.mp4\"},"
                                       " {\"id\":13,\"status\":2,\"url\":\"https://a/3.mp4\"},"
                                       " {\"id\":14,\"status\":2,\"url\":\"https://a/4.png\"},"
                                       " {\"id\":99,\"status\":2,\"url\":\"https://a/x.png\"}]");

        // One entry per task that holds a matching record, four in all; the item for id 99 matches
        // none. Task 1 has no video stage, so its video signature is empty. Task 2's video stage
        // succeeds through record 21.
        const StatusSignatures signatures = status_success_signatures(tasks, items, *current_model_catalogue());
        QCOMPARE(signatures.size(), 4);
        QVERIFY(signatures.value(1).video.isEmpty());
        QVERIFY(signatures.value(2).video.startsWith(u"video:"_s));

        QList<BatchTask> digested_here = tasks;
        const StatusApplyOutcome expected = apply_batch_status_items(digested_here, items);
        const StatusApplyOutcome outcome = apply_batch_status_items(tasks, items, &signatures);
        // Whole tasks are compared, result snapshots included, so the precomputed signatures must
        // cache results under exactly the keys the inline digest uses.
        QCOMPARE(tasks, digested_here);
        QCOMPARE(outcome.touched_ids, expected.touched_ids);
        QCOMPARE(outcome.new_success, expected.new_success);
        // The video snapshot's signature is computed after the main result was added to the video
        // sources, and it still matches the cached entry.
        QVERIFY(tasks[1].result_snapshots.find(batch_result_signature(tasks[1], u"video"_s)));
    }

    // Items for records no task holds are ignored; a later duplicate wins.
    void items_match_by_record_id()
    {
        QList<BatchTask> tasks{running_image(1, 11), running_image(2, 12)};
        tasks[1].video_status = u"running"_s;
        tasks[1].video_record_id = 13;
        const Json items = Json::parse("[{\"id\":99,\"status\":2,\"url\":\"https://a/x.png\"}, \"not an item\","
                                       " {\"id\":\"12\",\"status\":0,\"progress\":30},"
                                       " {\"id\":12,\"status\":0,\"progress\":60}, {\"id\":13,\"status\":4}]");
        // Id 99 is unknown and the text entry is not an object, so both are skipped. The string id
        // "12" matches task 2, and the later progress 60 for the same id overrides 30. Record 13
        // is task 2's video record, so its failure lands on video_status. Task 2 is listed only
        // once in touched_ids.
        const StatusApplyOutcome outcome = apply_batch_status_items(tasks, items);
        QCOMPARE(outcome.touched_ids, QList<qint64>{2});
        QCOMPARE(tasks[0].progress, 10);
        QCOMPARE(tasks[1].progress, 60);
        QCOMPARE(tasks[1].video_status, u"failed"_s);
    }
};

// No GUI is needed, so the test runs under a core application only.
QTEST_GUILESS_MAIN(BatchStatusTest)
#include "tst_batch_status.moc"
