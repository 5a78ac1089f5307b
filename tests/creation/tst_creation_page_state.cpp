// The creation page's bookkeeping without widgets: the snapshots kept in
// the settings, the composed texts, the default name of a saved work and
// the asset library's selection.
#include "creation/creation_page_state.h"
#include "creation/creation_values.h"

#include <QTest>

using vd::Json;
using namespace vd::creation;

class TestCreationPageState : public QObject {
    Q_OBJECT
private slots:
    void snapshots_keep_the_last_eighty();
    void settings_texts();
    void summary_and_cost();
    void default_file_name_data();
    void default_file_name();
    void mention_insertion();
    void polish_answers();
    void paging_helpers();
};

// Writes 100 snapshots under keys 1000 to 1099, then overwrites 1000. All 100 stay in memory, but
// saved() returns only 80 of them, 1020 to 1099. The overwritten 1000 is among those left out,
// while find() still returns its new value.
void TestCreationPageState::snapshots_keep_the_last_eighty()
{
    SnapshotStore store;
    for (int index = 0; index < 100; ++index)
        store.set(QString::number(1000 + index), Json{{"task", {{"prompt", index}}}, {"mode", "image"}});
    // An overwrite changes the value but not the entry's place, which is why "1000" is still cut
    // from the saved 80.
    store.set(QStringLiteral("1000"), Json{{"task", "replaced"}, {"mode", "video"}}); // keeps its first place
    QCOMPARE(store.size(), 100);
    const Json saved = store.saved();
    QCOMPARE(saved.size(), size_t(80));
    QCOMPARE(saved.begin().key(), std::string("1020"));
    QVERIFY(!saved.contains("1000"));
    QVERIFY(saved.contains("1099"));
    QCOMPARE(text(store.find(QStringLiteral("1000"))["task"]), QStringLiteral("replaced"));

    SnapshotStore loaded;
    // Loading the saved object brings back exactly its 80 entries.
    loaded.load(saved);
    QCOMPARE(loaded.size(), 80);
    loaded.remove(QStringLiteral("1050"));
    QVERIFY(!loaded.contains(QStringLiteral("1050")));
    // After the remove 79 entries are left, and load() with a non-object clears them all instead
    // of keeping them.
    loaded.load(Json::array()); // not an object: nothing
    QCOMPARE(loaded.size(), 0);
}

void TestCreationPageState::settings_texts()
{
    // Bad JSON, a JSON array and an empty string all give an empty object, so callers always
    // receive a map.
    QVERIFY(parse_settings_object(QStringLiteral("not json")) == Json::object());
    QVERIFY(parse_settings_object(QStringLiteral("[1,2]")) == Json::object());
    QVERIFY(parse_settings_object(QString()) == Json::object());
    const Json draft{{"prompt", "雪山"}, {"count", 2}};
    // The text is compact with no spaces and keeps the Chinese characters unescaped, and parsing
    // it gives back an equal draft.
    QCOMPARE(settings_json_text(draft), QStringLiteral("{\"prompt\":\"雪山\",\"count\":2}"));
    QVERIFY(parse_settings_object(settings_json_text(draft)) == draft);
}

void TestCreationPageState::summary_and_cost()
{
    CreationModel model;
    model.kind = QStringLiteral("video");
    model.label = QStringLiteral("SORA2");
    // The summary joins a kind label, the model's label, the count as "x3" and the points, with a
    // middle dot between the parts.
    QCOMPARE(configuration_summary(QStringLiteral("video"), &model, 3, 62.5),
             QStringLiteral("视频 · SORA2 · x3 · 62.5 积分"));
    // A null model puts a loading text where the label goes instead of failing.
    QCOMPARE(configuration_summary(QStringLiteral("image"), nullptr, 2, 0), QStringLiteral("图片 · 模型加载中 · x2 · 0 积分"));
    // Zero cost shows dashes in place of a number. A large cost keeps six significant digits with
    // an exponent, so 1234567 becomes 1.23457e+06.
    QCOMPARE(cost_text(0), QStringLiteral("预计 -- 积分"));
    QCOMPARE(cost_text(1234567), QStringLiteral("预计 1.23457e+06 积分"));
}

void TestCreationPageState::default_file_name_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // The suffix is taken from the URL path with the query left out, so "1.webp?x=1" gives
    // ".webp".
    QTest::newRow("image url") << "880001" << "https://h.test/r/1.webp?x=1" << "image" << "Verdalune-880001.webp";
    // With no suffix in the URL the kind decides, and video falls back to ".mp4".
    QTest::newRow("video without suffix") << "880002" << "https://h.test/r/v" << "video" << "Verdalune-880002.mp4";
    // A suffix outside the accepted set, here ".exe", is replaced by ".png" for an image.
    QTest::newRow("unknown suffix") << "7" << "https://h.test/r/a.exe" << "image" << "Verdalune-7.png";
    // Dots and slashes are stripped from the id, so "../../x/7" becomes "x7" and the name stays a
    // plain file name.
    QTest::newRow("hostile id") << "../../x/7" << "https://h.test/r/a.png" << "image" << "Verdalune-x7.png";
    // An empty id is replaced by "creation", and the suffix is lower-cased, so ".MOV" becomes
    // ".mov".
    QTest::newRow("no id") << "" << "https://h.test/r/a.MOV" << "video" << "Verdalune-creation.mov";
}

void TestCreationPageState::default_file_name()
{
    QFETCH(QString, id);
    QFETCH(QString, url);
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QCOMPARE(default_work_file_name(id, url, kind), name);
}

void TestCreationPageState::mention_insertion()
{
    // The name comes from "name" first, then "displayName", and otherwise from a fixed fallback
    // label.
    QCOMPARE(mention_name(Json{{"name", "cat.png"}}), QStringLiteral("cat.png"));
    QCOMPARE(mention_name(Json{{"displayName", "狗"}}), QStringLiteral("狗"));
    QCOMPARE(mention_name(Json::object()), QStringLiteral("参考图"));
    // When the text already ends in "@", only the name is added. Otherwise "@" and the name are
    // appended with no space before them. Both forms end with one trailing space.
    QCOMPARE(insert_mention(QStringLiteral("画 @"), QStringLiteral("cat.png")), QStringLiteral("画 @cat.png "));
    QCOMPARE(insert_mention(QStringLiteral("画"), QStringLiteral("cat.png")), QStringLiteral("画@cat.png "));
}

void TestCreationPageState::polish_answers()
{
    // The polished text is found in a top-level "polishedPrompt", in a nested "data.result", or as
    // a bare string answer.
    QCOMPARE(polished_prompt(Json{{"polishedPrompt", "好"}}), QStringLiteral("好"));
    QCOMPARE(polished_prompt(Json{{"data", {{"result", "结果"}}}}), QStringLiteral("结果"));
    QCOMPARE(polished_prompt(Json("纯文本")), QStringLiteral("纯文本"));
    const Json failed{{"status", "failed"}, {"error", "提示词不能为空"}};
    // A failed status gives no prompt at all. The failure text is the answer's "error", or a fixed
    // retry message when the answer has none.
    QCOMPARE(polished_prompt(failed), QString());
    QCOMPARE(polish_failure_text(failed), QStringLiteral("提示词不能为空"));
    QCOMPARE(polish_failure_text(Json::object()), QStringLiteral("改写失败，请重试"));
}

void TestCreationPageState::paging_helpers()
{
    // The rows show a floor of 24, a first argument of 3 giving 72, a second argument of 100
    // lifting the result to 100, and a ceiling of 1200.
    QCOMPARE(consistency_budget(0, 0), 24);
    QCOMPARE(consistency_budget(3, 10), 72);
    QCOMPARE(consistency_budget(2, 100), 100);
    QCOMPARE(consistency_budget(80, 5000), 1200);
    // Text that is not an integer is dropped. 9007199254740993 lies above 2^53 and survives
    // exactly, which a pass through double would not allow.
    QCOMPARE(numeric_ids({QStringLiteral("12"), QStringLiteral("abc"), QStringLiteral("9007199254740993")}),
             (std::vector<qint64>{12, 9007199254740993LL}));
}

QTEST_MAIN(TestCreationPageState)
#include "tst_creation_page_state.moc"
