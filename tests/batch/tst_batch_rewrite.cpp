// The bulk prompt rewrite's rules: the items and their request, how an
// answer is read, and the progress panel's state for each event.
#include "batch/batch_rewrite.h"
#include "catalogue/model_catalogue.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

class BatchRewriteTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the shared model catalogue before every test function, so no case sees models that an
    // earlier case left in it.
    void init() { reset_model_catalogue(); }

    void items_skip_empty_prompts()
    {
        const QList<BatchTask> tasks{BatchTask(1, u"nanoBanana"_s, u"nano-banana-fast"_s, {}, u"  一只猫 "_s),
                                     BatchTask(2, u"video"_s, u"ray"_s, {}, u"  "_s),
                                     BatchTask(3, u"video"_s, u"ray"_s, {}, u"海浪"_s)};
        // The wanted ids come in the order 3, 2, 1, 99. Items follow that order. Task 2's prompt
        // is only spaces, so it is dropped, and 99 matches no task. Two items remain: task 3
        // first, then task 1 with its prompt trimmed and its type "nanoBanana" reported as
        // "image".
        const QList<RewriteItem> items = batch_rewrite_items(tasks, {3, 2, 1, 99});
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).local_id, 3);
        QCOMPARE(items.at(0).type, u"video"_s);
        QCOMPARE(items.at(1).prompt, u"一只猫"_s);
        QCOMPARE(items.at(1).type, u"image"_s);
        // The body is compared as serialized text, so key order and the fixed language, channel
        // and sourcePage values all count as part of what the service gets.
        QCOMPARE(write_json(rewrite_request_body(items.at(1))),
                 std::string(
                     R"({"prompt":"一只猫","type":"image","language":"zh","channel":1,"sourcePage":"BatchGenerate"})"));
    }

    // The answer may be wrapped in "data" or come bare, and its status is compared without regard
    // to case. A non-success status fails with the answer's error. An empty polishedPrompt fails
    // with "msg", and an answer with neither falls back to a fixed error text.
    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text");
        QTest::newRow("data object") << uR"({"data":{"polishedPrompt":"新","status":"success"}})"_s << true << u"新"_s;
        QTest::newRow("bare answer without status") << uR"({"polishedPrompt":"新"})"_s << true << u"新"_s;
        QTest::newRow("status in capitals") << uR"({"polishedPrompt":"新","status":"SUCCESS"})"_s << true << u"新"_s;
        QTest::newRow("refused with error")
            << uR"({"polishedPrompt":"新","status":"FAILED","error":"违规"})"_s << false << u"违规"_s;
        QTest::newRow("empty result with msg") << uR"({"polishedPrompt":"","msg":"忙"})"_s << false << u"忙"_s;
        QTest::newRow("nothing usable") << uR"({"data":[]})"_s << false << u"改写失败"_s;
    }
    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(QString, text);
        // The local id passed in, 4, is echoed into the result whatever the answer holds.
        const RewriteItemResult result = read_rewrite_answer(4, *parse_json(to_utf8(answer)));
        QCOMPARE(result.local_id, 4);
        QCOMPARE(result.success, success);
        QCOMPARE(success ? result.prompt : result.error, text);
    }

    // The percentage is done*100/total, rounded down: 1/3 gives 33, 2/3 gives 66, and 199/200
    // gives 99, so a running event never reaches 100. The last row has no total, so the remembered
    // 5 from progress() is used and done 9 is clamped to 5, giving 100.
    void progress_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("caption");
        QTest::newRow("running names the task")
            << rewrite_event_json(1, 3, u"running"_s, 12) << 33 << u"批量改写中 33% · 已完成 1 / 3 · 正在处理任务 12"_s;
        QTest::newRow("failed item") << rewrite_event_json(2, 3, u"failed"_s, 12) << 66
                                     << u"批量改写中 66% · 已处理 2 / 3 · 当前任务失败"_s;
        QTest::newRow("success") << rewrite_event_json(3, 3, u"success"_s, 12) << 100
                                 << u"批量改写中 100% · 已处理 3 / 3"_s;
        QTest::newRow("running never shows 100")
            << uR"({"done":199,"total":200,"status":"running"})"_s << 99 << u"批量改写中 99% · 已完成 199 / 200"_s;
        QTest::newRow("remembered total, done clamped")
            << uR"({"done":9,"status":"success"})"_s << 100 << u"批量改写中 100% · 已处理 5 / 5"_s;
    }
    void progress()
    {
        QFETCH(QString, event);
        QFETCH(int, percent);
        QFETCH(QString, caption);
        // The 5 is the total remembered from earlier events; it is used only when an event carries
        // no total of its own.
        const std::optional<RewriteProgressView> view = rewrite_progress_view(event, 5);
        QVERIFY(view);
        QCOMPARE(view->percent, percent);
        QCOMPARE(view->caption, caption);
    }

    void malformed_events_are_ignored()
    {
        // Text that is not JSON, a JSON array, or an object with no done or status field each give
        // no view at all, rather than a zeroed one.
        QVERIFY(!rewrite_progress_view(u"not json"_s, 3));
        QVERIFY(!rewrite_progress_view(u"[1,2]"_s, 3));
        QVERIFY(!rewrite_progress_view(uR"({"total":3})"_s, 3));
    }

    void finish_caption()
    {
        QCOMPARE(rewrite_finish_caption({2, 1, 2, 3}), u"批量改写完成 · 已处理 3 / 3 · 成功 2，跳过 2，失败 1"_s);
    }
};

// QTEST_MAIN creates a full application object, unlike the GUI-less main used by the status and
// submission tests.
QTEST_MAIN(BatchRewriteTest)
#include "tst_batch_rewrite.moc"
