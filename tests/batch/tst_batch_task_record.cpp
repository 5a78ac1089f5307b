// The task record and its file document: reading entries, the document's
// layout and what a save and a load give back.
#include "batch/task_file.h"
#include "catalogue/model_catalogue.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Holds the keys every usable entry in the row table carries, without braces, so rows can append
// extra keys. The spaces around the prompt check that it is trimmed.
const char* const MINIMAL = "\"local_id\":3,\"model_type\":\"video\",\"model\":\"ray\",\"aspect_ratio\":\"16:9\","
                            "\"prompt\":\" 海边 \"";

// Fills nearly every field with values the writer must handle: quotes and a newline in the prompt,
// a record id that must stay an exact integer, a backslash path and non-ASCII text. The two
// snapshots are inserted video first, so written order can be checked against key order.
BatchTask full_task()
{
    BatchTask task(9, u"nanoBanana"_s, u"nano-banana-pro"_s, u"1:1"_s, u"一只\"猫\"\n第二行"_s);
    task.selected = true;
    task.image_size = u"4K"_s;
    task.status = u"success"_s;
    task.record_id = 9007199254740993; // beyond double precision
    task.result_url = u"https://r/猫.png"_s;
    task.result_type = u"nanoBanana"_s;
    task.progress = 100;
    task.urls = {u"C:\\图片\\a.png"_s, u"https://a/b.png"_s};
    task.video_status = u"running"_s;
    task.video_record_id = 12;
    task.video_progress = 40;
    task.image_to_video_duration = 15;
    task.video_source_urls = {u"https://r/猫.png"_s};
    task.old_record_ids = {1, 2};
    ResultSnapshot snapshot;
    snapshot.target = u"main"_s;
    snapshot.record_id = 8;
    snapshot.result_url = u"https://r/old.png"_s;
    snapshot.result_type = u"nanoBanana"_s;
    task.result_snapshots.insert(u"video:bbb"_s, ResultSnapshot{u"video"_s, u"success"_s, 5, u"v"_s, {}, {}, 100});
    task.result_snapshots.insert(u"main:aaa"_s, snapshot);
    return task;
}

} // namespace

class BatchTaskRecordTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_model_catalogue(); }

    // Each row names one field to show as text. status and video_status are shown as
    // "status/progress", and model as "model/ratio".
    void entry_rules_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // An empty extra adds no comma, so the minimal rows give exactly the MINIMAL object in
        // braces.
        const auto with = [](const char* extra) {
            QByteArray entry = QByteArray("{") + MINIMAL;
            if (*extra)
                entry += QByteArray(",") + extra;
            return entry + '}';
        };
        QTest::newRow("minimal gets defaults") << with("") << true << u"status"_s << u"pending/0"_s;
        QTest::newRow("prompt trimmed") << with("") << true << u"prompt"_s << u"海边"_s;
        // A duration of 0 or null on ray takes 5, and the text "15" is read as the number 15.
        QTest::newRow("duration 0 on ray") << with("\"duration\":0") << true << u"duration"_s << u"5"_s;
        QTest::newRow("duration null on ray") << with("\"duration\":null") << true << u"duration"_s << u"5"_s;
        QTest::newRow("duration as text") << with("\"duration\":\"15\"") << true << u"duration"_s << u"15"_s;
        // Running without a record_id falls back to pending with progress 0. Waiting with record 7
        // keeps both its status and progress 60. The submitting video stage follows the same rule
        // when it has no video record.
        QTest::newRow("running without record")
            << with("\"status\":\"running\",\"progress\":60") << true << u"status"_s << u"pending/0"_s;
        QTest::newRow("waiting with record stays")
            << with("\"status\":\"waiting\",\"record_id\":7,\"progress\":60") << true << u"status"_s << u"waiting/60"_s;
        QTest::newRow("video stage submitting without record")
            << with("\"video_status\":\"submitting\",\"video_progress\":3") << true << u"video_status"_s
            << u"pending/0"_s;
        // null counts as absent, so status and generate_audio take their defaults. A string where
        // a list belongs gives an empty list, and an unknown key is ignored.
        QTest::newRow("null text is the default")
            << with("\"error\":null,\"status\":null") << true << u"status"_s << u"pending/0"_s;
        QTest::newRow("null flag is the default")
            << with("\"generate_audio\":null") << true << u"generate_audio"_s << u"true"_s;
        QTest::newRow("list not a list") << with("\"urls\":\"a.png\"") << true << u"urls"_s << QString();
        QTest::newRow("extra key ignored") << with("\"colour\":\"blue\"") << true << u"status"_s << u"pending/0"_s;
        // A video entry with empty model and ratio takes sora-2 and 9:16.
        QTest::newRow("empty model and ratio take defaults")
            << QByteArray("{\"local_id\":3,\"model_type\":\"video\",\"model\":\"\",\"aspect_ratio\":\"\","
                          "\"prompt\":\"x\"}")
            << true << u"model"_s << u"sora-2/9:16"_s;
        // A non-numeric record id, or an object where text belongs, makes the entry unusable
        // instead of defaulted.
        QTest::newRow("unreadable record id") << with("\"record_id\":\"abc\"") << false << QString() << QString();
        QTest::newRow("object as text") << with("\"error\":{\"a\":1}") << false << QString() << QString();
    }
    void entry_rules()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, usable);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // parse_json's result is dereferenced, so every row is written as well-formed JSON and
        // only batch_task_from_dict decides usability.
        const std::optional<BatchTask> task = batch_task_from_dict(*parse_json(entry.toStdString()));
        QCOMPARE(task.has_value(), usable);
        if (!usable)
            return;
        QString shown;
        if (field == u"status")
            shown = task->status + u'/' + QString::number(task->progress);
        else if (field == u"video_status")
            shown = task->video_status + u'/' + QString::number(task->video_progress);
        else if (field == u"prompt")
            shown = task->prompt;
        else if (field == u"duration")
            shown = QString::number(task->duration);
        else if (field == u"generate_audio")
            shown = task->generate_audio ? u"true"_s : u"false"_s;
        else if (field == u"urls")
            shown = task->urls.join(u',');
        else if (field == u"model")
            shown = task->model + u'/' + task->aspect_ratio;
        QCOMPARE(shown, value);
    }

    // An entry needs a prompt key and a positive local_id. 0, null and -4 are rejected even with
    // the other keys present, and an array is not an entry at all.
    void unusable_entries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no prompt") << QByteArray(
            R"({"local_id":1,"model_type":"video","model":"ray","aspect_ratio":"9:16"})");
        QTest::newRow("local id 0") << QByteArray(
            R"({"local_id":0,"model_type":"","model":"","aspect_ratio":"","prompt":""})");
        QTest::newRow("local id null") << QByteArray(
            R"({"local_id":null,"model_type":"","model":"","aspect_ratio":"","prompt":""})");
        QTest::newRow("negative id") << QByteArray(
            R"({"local_id":-4,"model_type":"","model":"","aspect_ratio":"","prompt":""})");
        QTest::newRow("not an object") << QByteArray("[1,2]");
    }
    void unusable_entries()
    {
        QFETCH(QByteArray, entry);
        QVERIFY(!batch_task_from_dict(*parse_json(entry.toStdString())));
    }

    // The writer indents by two spaces and opens with version, nextBatchTaskId, savedAt and tasks,
    // then task keys in a fixed order starting at local_id. Quotes and newlines in the prompt are
    // escaped, and the large record id is written digit for digit.
    void document_keeps_field_order_and_raw_text()
    {
        const std::string text = serialize_task_file({full_task()}, 10, u"2026-12-15 10:00:00"_s);
        QVERIFY(text.starts_with(
            "{\n  \"version\": 1,\n  \"nextBatchTaskId\": 10,\n  \"savedAt\": \"2026-12-15 10:00:00\",\n"
            "  \"tasks\": [\n    {\n      \"local_id\": 9,\n      \"model_type\": \"nanoBanana\",\n"));
        QVERIFY(text.find("\"prompt\": \"一只\\\"猫\\\"\\n第二行\"") != std::string::npos);
        QVERIFY(text.find("\"record_id\": 9007199254740993") != std::string::npos);
        // An unset image_to_video_model is still written, as an empty string directly before
        // image_to_video_aspect_ratio.
        QVERIFY(text.find("\"image_to_video_model\": \"\",\n      \"image_to_video_aspect_ratio\"") !=
                std::string::npos);
        // Snapshots keep their insertion order; only main ones carry a type.
        const auto video_key = text.find("\"video:bbb\"");
        const auto main_key = text.find("\"main:aaa\"");
        QVERIFY(video_key < main_key);
        // The first result_type after the video key lies past the main key, which shows the video
        // snapshot was written without one.
        QCOMPARE(text.find("\"result_type\"", video_key) > main_key, true);

        // The check relies on items() returning keys in written order. There are 37 keys, from
        // local_id to result_snapshots, with video_status at index 21.
        QStringList keys;
        const Json task = (*parse_json(text))["tasks"][0];
        for (const auto& [key, value] : task.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys.first(), u"local_id"_s);
        QCOMPARE(keys.last(), u"result_snapshots"_s);
        QCOMPARE(keys.size(), 37);
        QCOMPARE(keys.indexOf(u"video_status"_s), 21);
    }

    // The second task moves duration, resolution and generate_audio away from their defaults. The
    // whole list, compared with BatchTask equality, and the counter 12 must come back unchanged.
    void round_trip_gives_the_same_tasks()
    {
        BatchTask second(4, u"video"_s, u"rayhdr"_s, u"16:9"_s, u"浪"_s);
        second.duration = 15;
        second.video_resolution = u"1080p"_s;
        second.generate_audio = false;
        const QList<BatchTask> tasks{full_task(), second};
        const TaskFileParse parsed = parse_task_file(serialize_task_file(tasks, 12, u"x"_s));
        QVERIFY(parsed.contents);
        QCOMPARE(parsed.contents->tasks, tasks);
        QCOMPARE(parsed.contents->next_batch_task_id, 12);
    }

    // The loaded counter is the larger of the saved nextBatchTaskId and the highest local_id plus
    // one. With task 9 a saved 5 becomes 10, while a saved 50 stays. A numeric string counts, and
    // a missing or non-numeric counter with no tasks gives 1.
    void next_id_rules_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<qint64>("next");
        const QByteArray task9 =
            R"({"local_id":9,"model_type":"video","model":"ray","aspect_ratio":"9:16","prompt":"a"})";
        QTest::newRow("largest id wins") << QByteArray(R"({"nextBatchTaskId":5,"tasks":[)" + task9 + "]}")
                                         << qint64(10);
        QTest::newRow("saved counter wins")
            << QByteArray(R"({"nextBatchTaskId":50,"tasks":[)" + task9 + "]}") << qint64(50);
        QTest::newRow("counter as text") << QByteArray(R"({"nextBatchTaskId":"20","tasks":[]})") << qint64(20);
        QTest::newRow("counter not numeric") << QByteArray(R"({"nextBatchTaskId":"x"})") << qint64(1);
        QTest::newRow("empty object") << QByteArray("{}") << qint64(1);
    }
    void next_id_rules()
    {
        QFETCH(QByteArray, document);
        QFETCH(qint64, next);
        const TaskFileParse parsed = parse_task_file(document.toStdString());
        QVERIFY(parsed.contents);
        QCOMPARE(parsed.contents->next_batch_task_id, next);
    }

    // Each of these fails the whole load, leaving no contents and a non-empty error rather than an
    // empty task list.
    void unreadable_documents_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("not json") << QByteArray("{\"tasks\": [");
        QTest::newRow("bad utf-8") << QByteArray("{\"savedAt\":\"\xff\xfe\"}");
        QTest::newRow("top level list") << QByteArray("[]");
        QTest::newRow("tasks not a list") << QByteArray(R"({"tasks":{"1":{}}})");
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadable_documents()
    {
        QFETCH(QByteArray, document);
        const TaskFileParse parsed = parse_task_file(document.toStdString());
        QVERIFY(!parsed.contents);
        QVERIFY(!parsed.error.isEmpty());
    }

    // The entry missing required keys and the bare number 7 are dropped and counted, yet the load
    // still succeeds. The surviving entry with empty type, model and ratio takes nanoBanana,
    // nano-banana-fast and portrait.
    void bad_entries_are_dropped_and_counted()
    {
        const TaskFileParse parsed = parse_task_file(
            R"({"tasks":[{"local_id":1},7,{"local_id":2,"model_type":"","model":"","aspect_ratio":"","prompt":"ok"}]})");
        QVERIFY(parsed.contents);
        QCOMPARE(parsed.contents->tasks.size(), 1);
        QCOMPARE(parsed.contents->dropped_entries, 2);
        const BatchTask& task = parsed.contents->tasks.first();
        QCOMPARE(task.model_type, u"nanoBanana"_s);
        QCOMPARE(task.model, u"nano-banana-fast"_s);
        QCOMPARE(task.aspect_ratio, u"portrait"_s);
        QCOMPARE(task.duration, 5); // an image model has no video meta: the first of the plain durations
    }
};

QTEST_GUILESS_MAIN(BatchTaskRecordTest)
#include "tst_batch_task_record.moc"
