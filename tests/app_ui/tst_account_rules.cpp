// The rules behind the top bar's account texts and the job message channel:
// which service fields hold points, how they add up and print, how a member
// is named, and where a worker message goes.
#include "app/user_points.h"
#include "app/worker_messages.h"

#include <QTest>

using vd::Json;

// Registers std::optional<double> with Qt's meta-type system, which QTest::addColumn and QFETCH
// need before formats_points_data can carry it as a column type.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Dereferences the parse result with no check, so every text handed in must be valid JSON. All
// texts in these tables are, including "[]", "null" and "{}".
Json parse(const char* text)
{
    return *vd::parse_json(text);
}

// Turns a resolved amount into its printed text, so the tables can state amounts as strings. "--"
// stands for an absent amount, as the "absent" row of formats_points_data shows.
QString show(const std::optional<double>& value)
{
    return vd::format_user_points(value);
}

} // namespace

// QtTest pairs each slot ending in _data with the slot of the same name without that suffix. It
// runs the plain slot once for every row the _data slot adds.
class TestAccountRules : public QObject {
    Q_OBJECT
private slots:
    void resolves_points_data();
    void resolves_points();
    void card_failure_leaves_only_permanent_points();
    void formats_points_data();
    void formats_points();
    void formats_points_given_as_json();
    void names_the_account_data();
    void names_the_account();
    void reads_the_login_user_id_data();
    void reads_the_login_user_id();
    void points_display_data();
    void points_display();
    void routes_worker_messages_data();
    void routes_worker_messages();
};

// The user and card columns hold the JSON texts of the two service answers. The last three columns
// hold the printed total, the permanent amount and the card amount.
void TestAccountRules::resolves_points_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("permanent");
    QTest::addColumn<QString>("card_points");

    // The permanent amount comes from the user's "point" and the card amount from
    // "remainingPoints" while hasCard is true. The total is 5000 + 1200 = 6200.
    QTest::newRow("point and remainingPoints") << R"({"point":5000})"
                                               << R"({"hasCard":true,"remainingPoints":1200})"
                                               << "6200"
                                               << "5000"
                                               << "1200";
    // A null "point" is passed over and "points" is tried next. Numeric text counts, so "12.50"
    // reads as 12.5. The empty card object gives no card amount, so the total is just the
    // permanent 12.5.
    QTest::newRow("null point, text points") << R"({"point":null,"points":"12.50"})"
                                             << "{}"
                                             << "12.5"
                                             << "12.5"
                                             << "--";
    // An empty string, non-numeric text and an array are each passed over in turn, until "credits"
    // supplies 7.
    QTest::newRow("empty and junk skipped") << R"({"point":"","points":"abc","balance":[1],"credits":7})"
                                            << "{}"
                                            << "7"
                                            << "7"
                                            << "--";
    // A JSON true is not read as 1. The lookup moves past "point" to "points" and takes 3.
    QTest::newRow("booleans are no amounts") << R"({"point":true,"points":3})"
                                             << "{}"
                                             << "3"
                                             << "3"
                                             << "--";
    // A boolean false in hasCard makes the card amount absent even though remainingPoints says
    // 300. The total is then only the permanent 10.
    QTest::newRow("hasCard false ignores remaining") << R"({"point":10})"
                                                     << R"({"hasCard":false,"remainingPoints":300})"
                                                     << "10"
                                                     << "10"
                                                     << "--";
    // Only a JSON boolean false turns the card off; the text "false" does not. The snake_case key
    // "remaining_points" is read, and its text "40" counts. An absent permanent side is left out
    // of the sum, so the total is 40 rather than "--".
    QTest::newRow("hasCard text is not false") << R"({})"
                                               << R"({"hasCard":"false","remaining_points":"40"})"
                                               << "40"
                                               << "--"
                                               << "40";
    // A null "remaining_points" is passed over. "point" (8) then wins over "points" (9), so within
    // the card answer "point" is tried before "points".
    QTest::newRow("card key order") << R"({})"
                                    << R"({"points":9,"point":8,"remaining_points":null})"
                                    << "8"
                                    << "--"
                                    << "8";
    // hasCard true with no amount key still gives no card amount. The total is absent only because
    // both sides are.
    QTest::newRow("nothing known") << R"({"nickname":"x"})"
                                   << R"({"hasCard":true})"
                                   << "--"
                                   << "--"
                                   << "--";
    // Answers that are not JSON objects give no amounts on either side instead of failing.
    QTest::newRow("not objects") << "[]"
                                 << "null"
                                 << "--"
                                 << "--"
                                 << "--";
    // Zero is a known amount and prints "0", unlike an absent one, which prints "--".
    QTest::newRow("zero is known") << R"({"point":0})"
                                   << "{}"
                                   << "0"
                                   << "0"
                                   << "--";
    // In double arithmetic 0.1 + 0.2 is 0.30000000000000004. Printing rounds to two decimals and
    // drops trailing zeros, which gives "0.3".
    QTest::newRow("sum with decimals") << R"({"point":0.1})"
                                       << R"({"remainingPoints":0.2})"
                                       << "0.3"
                                       << "0.1"
                                       << "0.2";
}

// Uses the default card_failed argument, so the card answer is trusted whenever hasCard allows it.
void TestAccountRules::resolves_points()
{
    QFETCH(QString, user);
    QFETCH(QString, card);
    const vd::UserPoints points =
        vd::resolve_user_points(parse(user.toUtf8().constData()), parse(card.toUtf8().constData()));
    QTEST(show(points.total), "total");
    QTEST(show(points.permanent), "permanent");
    QTEST(show(points.card), "card_points");
}

// With card_failed true, the card answer's remainingPoints of 9 is ignored. The card amount stays
// empty and the total is only the permanent 5.
void TestAccountRules::card_failure_leaves_only_permanent_points()
{
    const vd::UserPoints points = vd::resolve_user_points(parse(R"({"point":5})"), parse(R"({"remainingPoints":9})"),
                                                          /*card_failed=*/true);
    QCOMPARE(show(points.total), QStringLiteral("5"));
    QVERIFY(!points.card);
}

void TestAccountRules::formats_points_data()
{
    QTest::addColumn<std::optional<double>>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << std::optional<double>() << "--";
    // Whole values print with no decimal point, whether the double was built from the int 12 or
    // from 12.0.
    QTest::newRow("whole") << std::optional<double>(12) << "12";
    QTest::newRow("whole as double") << std::optional<double>(12.0) << "12";
    QTest::newRow("one decimal") << std::optional<double>(12.5) << "12.5";
    // 3.456 rounds to two decimals, giving 3.46. The "one decimal" row shows that a trailing zero
    // is dropped, so 12.5 prints as "12.5", not "12.50".
    QTest::newRow("rounded to two") << std::optional<double>(3.456) << "3.46";
    // 2.999 rounds to 3.00. The zeros and the point are then dropped, so it prints "3".
    QTest::newRow("rounds up to whole") << std::optional<double>(2.999) << "3";
    QTest::newRow("negative") << std::optional<double>(-1.25) << "-1.25";
    // -0.001 rounds to -0.00, which prints as "0" with no minus sign.
    QTest::newRow("tiny negative") << std::optional<double>(-0.001) << "0";
    // 123456789012 is beyond 32-bit range, and 1e16 would take exponent notation under a
    // shortest-form printer. Both still print as plain digits with no group separators.
    QTest::newRow("large whole") << std::optional<double>(123456789012.0) << "123456789012";
    QTest::newRow("no grouping or exponent") << std::optional<double>(1e16) << "10000000000000000";
}

void TestAccountRules::formats_points()
{
    QFETCH(std::optional<double>, value);
    QTEST(vd::format_user_points(value), "shown");
}

// This overload takes a JSON value. The string "7.10" prints as 7.1, non-numeric text and null
// give "--", and the number 12.0 prints as 12.
void TestAccountRules::formats_points_given_as_json()
{
    QCOMPARE(vd::format_user_points(parse(R"("7.10")")), QStringLiteral("7.1"));
    QCOMPARE(vd::format_user_points(parse(R"("abc")")), QStringLiteral("--"));
    QCOMPARE(vd::format_user_points(parse("null")), QStringLiteral("--"));
    QCOMPARE(vd::format_user_points(parse("12.0")), QStringLiteral("12"));
}

void TestAccountRules::names_the_account_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown");
    // The nickname is trimmed of surrounding spaces, then " #" and the id are appended.
    QTest::newRow("nickname and id") << R"({"nickname":" 小明 ","id":7})"
                                     << "小明 #7";
    // A nickname of spaces only counts as missing, so the mobile number takes its place.
    QTest::newRow("mobile when no nickname") << R"({"nickname":"  ","mobile":"13800000000","id":7})"
                                             << "13800000000 #7";
    // With an id and neither nickname nor mobile, a fixed label takes the name's place before
    // "#7".
    QTest::newRow("id only") << R"({"id":7})"
                             << "已登录 #7";
    QTest::newRow("name only") << R"({"nickname":"小明"})"
                               << "小明";
    // An id of 0 counts as no id, so the " #…" part is left off.
    QTest::newRow("zero id is none") << R"({"nickname":"小明","id":0})"
                                     << "小明";
    // An id sent as text is read as well.
    QTest::newRow("id as text") << R"({"id":"42"})"
                                << "已登录 #42";
    // 9223372036854775807 is the largest signed 64-bit value and still prints. 2^64-1 and 2^63 are
    // beyond it and count as no id. With no name either, the 2^63 row gives an empty text.
    QTest::newRow("largest 64-bit id") << R"({"nickname":"小明","id":9223372036854775807})"
                                       << "小明 #9223372036854775807";
    QTest::newRow("id beyond 64 signed bits is none") << R"({"nickname":"小明","id":18446744073709551615})"
                                                      << "小明";
    QTest::newRow("id of 2^63 alone") << R"({"id":9223372036854775808})"
                                      << "";
    // With no nickname, mobile or id, or with a non-object answer, the account text is empty.
    QTest::newRow("nothing") << R"({"avatar":""})"
                             << "";
    QTest::newRow("not an object") << "null"
                                   << "";
}

void TestAccountRules::names_the_account()
{
    QFETCH(QString, user);
    QTEST(vd::user_account_display(parse(user.toUtf8().constData())), "shown");
}

void TestAccountRules::reads_the_login_user_id_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number") << R"({"userId":10001})" << "10001";
    QTest::newRow("largest 64-bit id") << R"({"userId":9223372036854775807})" << "9223372036854775807";
    // An id above the signed 64-bit maximum gives an empty text; it is never wrapped to a negative
    // number. A negative value sent as -5 is kept as it is.
    QTest::newRow("2^63 is none, not negative") << R"({"userId":9223372036854775808})" << "";
    QTest::newRow("2^64-1 is none, not -1") << R"({"userId":18446744073709551615})" << "";
    QTest::newRow("negative stays as sent") << R"({"userId":-5})" << "-5";
    // A string userId is trimmed, and non-numeric text such as "u-77" is kept rather than
    // rejected.
    QTest::newRow("text trimmed") << R"({"userId":" u-77 "})" << "u-77";
    // A null userId, a missing key and a non-object answer all give an empty id.
    QTest::newRow("null") << R"({"userId":null})" << "";
    QTest::newRow("missing") << R"({"accessToken":"a"})" << "";
    QTest::newRow("not an object") << "[1]" << "";
}

void TestAccountRules::reads_the_login_user_id()
{
    QFETCH(QString, result);
    QTEST(vd::login_user_id(parse(result.toUtf8().constData())), "shown");
}

void TestAccountRules::points_display_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("card");
    // An empty card_error means the card request succeeded. Any other text is the card request's
    // error message.
    QTest::addColumn<QString>("card_error");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("breakdown");
    QTest::addColumn<QString>("tooltip");

    // The total is the sum 5000 + 1200. The breakdown and the tooltip list the same two parts with
    // different separators.
    QTest::newRow("both known") << R"({"point":5000})"
                                << R"({"hasCard":true,"remainingPoints":1200})"
                                << ""
                                << "总积分 6200"
                                << "永久积分 5000  ·  会员卡限时积分 1200"
                                << "永久积分：5000；会员卡限时积分：1200";
    // resolve_user_points leaves the card amount absent when hasCard is false. Even so, the
    // breakdown shows 0 rather than "--" and the tooltip adds a suffix. points_display therefore
    // reads hasCard from the card JSON itself, which is why it takes card_json as its own
    // argument.
    QTest::newRow("no card") << R"({"point":10})"
                             << R"({"hasCard":false,"remainingPoints":300})"
                             << ""
                             << "总积分 10"
                             << "永久积分 10  ·  会员卡限时积分 0"
                             << "永久积分：10；会员卡限时积分：0（尚未开通）";
    // When there is a card error, the breakdown shows "--" for the card. The tooltip replaces the
    // card amount with a fixed lead-in followed by the error text.
    QTest::newRow("card request failed") << R"({"point":10})"
                                         << "{}"
                                         << "网络请求失败"
                                         << "总积分 10"
                                         << "永久积分 10  ·  会员卡限时积分 --"
                                         << "永久积分：10；会员卡积分刷新失败：网络请求失败";
    // With no amounts at all, every part prints "--" and the tooltip falls back to a fixed general
    // text.
    QTest::newRow("nothing known") << "{}"
                                   << "{}"
                                   << ""
                                   << "总积分 --"
                                   << "永久积分 --  ·  会员卡限时积分 --"
                                   << "当前账号积分";
}

void TestAccountRules::points_display()
{
    QFETCH(QString, user);
    QFETCH(QString, card);
    QFETCH(QString, card_error);
    const Json user_json = parse(user.toUtf8().constData());
    const Json card_json = parse(card.toUtf8().constData());
    // An empty column text becomes nullopt, so points_display cannot tell "no error" apart from an
    // error given as an empty message.
    const std::optional<QString> error = card_error.isEmpty() ? std::nullopt : std::optional<QString>(card_error);
    // error.has_value() is passed as card_failed, so the resolved amounts and the display agree on
    // whether the card request failed.
    const vd::PointsDisplay display =
        vd::points_display(vd::resolve_user_points(user_json, card_json, error.has_value()), card_json, error);
    QTEST(display.total_text, "total");
    QTEST(display.breakdown_text, "breakdown");
    QTEST(display.tooltip, "tooltip");
}

void TestAccountRules::routes_worker_messages_data()
{
    QTest::addColumn<QString>("text");
    // The expected channel is stored and compared as an int; routes_worker_messages casts the
    // result the same way.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("payload");
    using vd::WorkerChannel;
    // Only the first colon after the prefix separates it from the payload. Later colons stay in
    // the payload.
    QTest::newRow("batch log keeps later colons")
        << "__batch_log__:提交:完成" << int(WorkerChannel::BatchLog) << "提交:完成";
    QTest::newRow("rewrite event") << R"(__batch_rewrite_event__:{"a":1})" << int(WorkerChannel::BatchRewriteEvent)
                                   << R"({"a":1})";
    QTest::newRow("batch download event")
        << "__batch_download_event__:x" << int(WorkerChannel::BatchDownloadEvent) << "x";
    // A prefix with its colon and nothing after it still selects UpdateEvent, with an empty
    // payload.
    QTest::newRow("update event") << "__update_event__:" << int(WorkerChannel::UpdateEvent) << "";
    QTest::newRow("download event") << R"(__download_event__:{"type":"progress"})" << int(WorkerChannel::DownloadEvent)
                                    << R"({"type":"progress"})";
    // A line with no known prefix goes to the Log channel with its text unchanged.
    QTest::newRow("plain line") << "开始下载：3 个文件" << int(WorkerChannel::Log) << "开始下载：3 个文件";
    // A prefix is matched only at the start of the text. Here the whole text stays a Log line.
    QTest::newRow("prefix not at start") << "x__batch_log__:y" << int(WorkerChannel::Log) << "x__batch_log__:y";
    // A prefix without its colon is not matched, so the bare prefix text is logged as it is.
    QTest::newRow("prefix without colon") << "__batch_log__" << int(WorkerChannel::Log) << "__batch_log__";
}

void TestAccountRules::routes_worker_messages()
{
    QFETCH(QString, text);
    const vd::RoutedWorkerMessage routed = vd::route_worker_message(text);
    QTEST(int(routed.channel), "channel");
    QTEST(routed.payload, "payload");
}

// Builds only a QCoreApplication, because these rules create no widgets.
QTEST_GUILESS_MAIN(TestAccountRules)
#include "tst_account_rules.moc"
