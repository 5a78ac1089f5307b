// The points purchase's readers and texts: every formatter over the value
// kinds the service sends, the package, order and card-period readers with
// their filters and orderings, order lookup and the resumption rule.
#include "common/json_coerce.h"
#include "recharge/recharge_records.h"
#include "recharge/recharge_tables.h"

#include <QTest>

using namespace vd;
using namespace vd::recharge;

namespace {

// Parses a JSON literal from a test row and aborts the whole test process through qFatal if it
// does not parse, so a typo in a row fails loudly instead of reaching the code under test as an
// empty or null value.
Json json(const char* text)
{
    const std::optional<Json> parsed = parse_json(text);
    if (!parsed)
        qFatal("bad JSON in a test row: %s", text);
    return *parsed;
}

// Builds the expected text for an epoch instant in the machine's local zone, using the same
// display format the formatter uses, so the numeric timestamp rows pass whatever zone the tests
// run in.
QString local_text(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(QLatin1String(DISPLAY_DATETIME_FORMAT));
}

// Turns package ids into text so that ordering checks can compare numeric ids and string ids such
// as "3" and "x" in a single list.
QStringList ids_of(const std::vector<RechargePackage>& packages)
{
    QStringList ids;
    for (const RechargePackage& package : packages)
        ids << json_to_text(package.id);
    return ids;
}

} // namespace

class TestRechargeRecords : public QObject {
    Q_OBJECT
private slots:
    void int_value_data();
    void int_value();
    void money_and_points_texts_data();
    void money_and_points_texts();
    void datetime_texts_data();
    void datetime_texts();
    void bonus_rate_data();
    void bonus_rate();
    void card_offers_add_up();
    void packages_are_filtered_and_ordered();
    void package_fields_fall_back();
    void orders_read_either_key_and_sort_newest_first();
    void card_records_sort_and_name_themselves();
    void find_order_falls_back_to_id();
    void recoverable_orders_data();
    void recoverable_orders();
};

// Each row is a JSON literal, a fallback, and the result _int_value must return. Text is trimmed,
// fractions truncate toward zero, and booleans map to 1 and 0. Null, non-numeric text, lists and
// anything outside the signed 64-bit range yield the fallback.
void TestRechargeRecords::int_value_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("fallback");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << "42" << qint64(0) << qint64(42);
    QTest::newRow("text with a fraction truncates") << "\"12.9\"" << qint64(0) << qint64(12);
    QTest::newRow("negative real truncates toward zero") << "-3.7" << qint64(0) << qint64(-3);
    QTest::newRow("padded text") << "\" 42 \"" << qint64(0) << qint64(42);
    QTest::newRow("true") << "true" << qint64(0) << qint64(1);
    QTest::newRow("false") << "false" << qint64(9) << qint64(0);
    QTest::newRow("null") << "null" << qint64(-1) << qint64(-1);
    QTest::newRow("not a number") << "\"abc\"" << qint64(7) << qint64(7);
    QTest::newRow("a list") << "[1]" << qint64(7) << qint64(7);
    // 2^63 - 1 is the largest accepted value. The next row, 2^63, and the following text and real
    // rows all overflow, so they must return the fallback rather than wrap or saturate.
    QTest::newRow("largest 64-bit") << "9223372036854775807" << qint64(0) << qint64(9223372036854775807LL);
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << qint64(-1) << qint64(-1);
    QTest::newRow("beyond 64 bits as text") << "\"99999999999999999999\"" << qint64(-1) << qint64(-1);
    QTest::newRow("huge real") << "1e30" << qint64(-1) << qint64(-1);
}

void TestRechargeRecords::int_value()
{
    QFETCH(QString, value);
    QFETCH(qint64, fallback);
    QFETCH(qint64, expected);
    QCOMPARE(_int_value(json(value.toUtf8().constData()), fallback), expected);
}

// Rows name one of three formatters: points, money (an amount in cents shown with two decimals) or
// card price (the same as money, but dropping ".00" for whole amounts). The formatter column picks
// which one the test slot calls.
void TestRechargeRecords::money_and_points_texts_data()
{
    QTest::addColumn<QString>("formatter");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Points with no readable value show "--". This differs from money and card price, which fall
    // back to a zero amount.
    QTest::newRow("points absent") << "points"
                                   << "null"
                                   << "--";
    QTest::newRow("points unreadable") << "points"
                                       << "\"x\""
                                       << "--";
    QTest::newRow("points whole") << "points"
                                  << "12240"
                                  << "12,240";
    QTest::newRow("points millions") << "points"
                                     << "1234567"
                                     << "1,234,567";
    // Reals keep at most two decimals, with trailing zeros removed. So 10.10 gives 10.1, 12.0
    // gives 12, and -1234.567 rounds to -1,234.57.
    QTest::newRow("points real") << "points"
                                 << "1234.5"
                                 << "1,234.5";
    QTest::newRow("points trailing zero") << "points"
                                          << "10.10"
                                          << "10.1";
    QTest::newRow("points whole real") << "points"
                                       << "12.0"
                                       << "12";
    QTest::newRow("points text zero") << "points"
                                      << "\"0\""
                                      << "0";
    QTest::newRow("points negative") << "points"
                                     << "-1234"
                                     << "-1,234";
    QTest::newRow("points negative real") << "points"
                                          << "-1234.567"
                                          << "-1,234.57";
    // -0.001 rounds to zero and must print as "0", not "-0".
    QTest::newRow("points tiny negative") << "points"
                                          << "-0.001"
                                          << "0";
    // 2^53 + 1 is the smallest integer a double cannot hold exactly. Getting the last digit right
    // shows that integers are formatted without passing through floating point.
    QTest::newRow("points large integer stays exact") << "points"
                                                      << "9007199254740993"
                                                      << "9,007,199,254,740,993";
    // Money divides cents by 100 with two fixed decimals, for example 6800 to ¥68.00 and 5 to
    // ¥0.05. Numeric text is read like a number.
    QTest::newRow("money") << "money"
                           << "6800"
                           << "¥68.00";
    QTest::newRow("money cents") << "money"
                                 << "5"
                                 << "¥0.05";
    QTest::newRow("money text") << "money"
                                << "\"12345\""
                                << "¥123.45";
    QTest::newRow("money unreadable") << "money"
                                      << "\"abc\""
                                      << "¥0.00";
    QTest::newRow("money absent") << "money"
                                  << "null"
                                  << "¥0.00";
    // Unlike points, money has no thousands separators. 189900000 cents prints as ¥1899000.00.
    QTest::newRow("money no thousands separator") << "money"
                                                  << "189900000"
                                                  << "¥1899000.00";
    // The minus sign comes after the currency symbol. The 64-bit minimum row checks that negating
    // or dividing the most negative value does not overflow.
    QTest::newRow("money negative") << "money"
                                    << "-5"
                                    << "¥-0.05";
    QTest::newRow("money 64-bit edge") << "money"
                                       << "-9223372036854775808"
                                       << "¥-92233720368547758.08";
    // Card prices drop the decimals only when the cents are zero. 12345 keeps ".45", and 12350
    // keeps both digits as ".50" instead of trimming to ".5".
    QTest::newRow("card price whole") << "card"
                                      << "6800"
                                      << "¥68";
    QTest::newRow("card price year") << "card"
                                     << "417800"
                                     << "¥4178";
    QTest::newRow("card price fraction") << "card"
                                         << "12345"
                                         << "¥123.45";
    QTest::newRow("card price tens of cents") << "card"
                                              << "12350"
                                              << "¥123.50";
    QTest::newRow("card price unreadable") << "card"
                                           << "\"--\""
                                           << "¥0";
}

void TestRechargeRecords::money_and_points_texts()
{
    QFETCH(QString, formatter);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const Json input = json(value.toUtf8().constData());
    if (formatter == QLatin1String("points"))
        QCOMPARE(format_points(input), expected);
    else if (formatter == QLatin1String("money"))
        QCOMPARE(format_money(input), expected);
    else
        QCOMPARE(format_card_price(input), expected);
}

// Empty and blank values give an empty string. Numbers up to 10^11 are epoch seconds, larger ones
// milliseconds, and reals are truncated first. Digit text is read like a number.
void TestRechargeRecords::datetime_texts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << "null" << QString();
    QTest::newRow("empty text") << "\"\"" << QString();
    QTest::newRow("blank text") << "\"   \"" << QString();
    QTest::newRow("seconds") << "1714550400" << local_text(1714550400000LL);
    QTest::newRow("real seconds truncate") << "1714550400.9" << local_text(1714550400000LL);
    QTest::newRow("milliseconds") << "1714550400123" << local_text(1714550400123LL);
    // The boundary is inclusive. 100000000000 is still read as seconds, while one more is read as
    // milliseconds.
    QTest::newRow("10^11 is seconds") << "100000000000" << local_text(100000000000LL * 1000);
    QTest::newRow("10^11 + 1 is milliseconds") << "100000000001" << local_text(100000000001LL);
    QTest::newRow("ten-digit text is seconds") << "\"1714550400\"" << local_text(1714550400000LL);
    // Values that cannot become a four-digit-year date are returned as their raw digits rather
    // than formatted. This covers digit text beyond 64 bits and a number far past year 9999.
    QTest::newRow("digit text beyond 64 bits") << "\"99999999999999999999\""
                                               << "99999999999999999999";
    QTest::newRow("number beyond four-digit years") << "9000000000000000000"
                                                    << "9000000000000000000";
    // Lists of three to six numbers are date parts, zero-padded into the display layout with
    // missing time parts set to zero. Parts past the sixth are dropped, and values are not
    // range-checked, so [99, 13, 40] still formats.
    QTest::newRow("list of three") << "[2024, 5, 1]"
                                   << "2024-05-01 00:00:00";
    QTest::newRow("list of six") << "[2024, 12, 31, 23, 5, 9]"
                                 << "2024-12-31 23:05:09";
    QTest::newRow("list parts beyond six ignored") << "[2024, 5, 1, 9, 8, 7, 123]"
                                                   << "2024-05-01 09:08:07";
    QTest::newRow("list values not checked") << "[99, 13, 40]"
                                             << "0099-13-40 00:00:00";
    // A two-element list is not a date. It comes back as compact JSON text.
    QTest::newRow("list of two is text") << "[2024, 5]"
                                         << "[2024,5]";
    // ISO text keeps its own wall-clock time and drops the zone and milliseconds. Neither the
    // +08:00 row nor the Z row is converted to local time.
    QTest::newRow("iso with zone") << "\"2024-05-01T16:00:00.000+08:00\""
                                   << "2024-05-01 16:00:00";
    QTest::newRow("iso utc") << "\"2024-05-01T08:00:00Z\""
                             << "2024-05-01 08:00:00";
    QTest::newRow("plain text") << "\" 2024-05-01 16:00:00 \""
                                << "2024-05-01 16:00:00";
    QTest::newRow("16 characters unchanged") << "\"2024-05-01 16:00\""
                                             << "2024-05-01 16:00";
    // Text that is not a recognised date is trimmed and cut to 19 characters, the length of the
    // display layout.
    QTest::newRow("other text cut at 19") << "\"tomorrow at noon, local time\""
                                          << "tomorrow at noon, l";
    // Twenty emoji come back as nineteen. The cut counts whole code points, so it never splits a
    // UTF-16 surrogate pair in half.
    QTest::newRow("19 characters keep a surrogate pair whole") << "\"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀\""
                                                               << "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀";
}

void TestRechargeRecords::datetime_texts()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(format_recharge_datetime(json(value.toUtf8().constData())), expected);
}

// A package's own bonus rate is used when set. Otherwise the rate is bonus × 100 / points, rounded
// half to even, and it is 0 when either input is 0.
void TestRechargeRecords::bonus_rate_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("points");
    QTest::addColumn<qint64>("bonus");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("own rate") << qint64(10) << qint64(100) << qint64(50) << qint64(10);
    QTest::newRow("derived") << qint64(0) << qint64(50) << qint64(25) << qint64(50);
    // 1 × 100 / 3 = 33.3, which gives 33, and 2 × 100 / 3 = 66.7, which gives 67. The half-to-even
    // rows are 2.5 to 2, 1.5 to 2 and 0.5 to 0.
    QTest::newRow("derived rounds down") << qint64(0) << qint64(3) << qint64(1) << qint64(33);
    QTest::newRow("derived rounds up") << qint64(0) << qint64(3) << qint64(2) << qint64(67);
    QTest::newRow("half to even, down") << qint64(0) << qint64(40) << qint64(1) << qint64(2);
    QTest::newRow("half to even, up") << qint64(0) << qint64(200) << qint64(3) << qint64(2);
    QTest::newRow("half to even at zero") << qint64(0) << qint64(200) << qint64(1) << qint64(0);
    QTest::newRow("no bonus points") << qint64(0) << qint64(100) << qint64(0) << qint64(0);
    QTest::newRow("no points") << qint64(0) << qint64(0) << qint64(5) << qint64(0);
    // A negative own rate comes back unchanged here, with no bonus points to derive a rate from.
    QTest::newRow("negative rate, no bonus") << qint64(-5) << qint64(100) << qint64(0) << qint64(-5);
    // 2^62 bonus points times 100 would overflow 64 bits, yet the rate must still come out as 100.
    // So the division has to avoid forming that product.
    QTest::newRow("huge bonus") << qint64(0) << qint64(4611686018427387904LL) << qint64(4611686018427387904LL)
                                << qint64(100);
}

void TestRechargeRecords::bonus_rate()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, points);
    QFETCH(qint64, bonus);
    QFETCH(qint64, expected);
    RechargePackage package;
    package.bonus_rate = rate;
    package.points = points;
    package.bonus_points = bonus;
    QCOMPARE(package_bonus_rate(package), expected);
}

// Checks that each fixed card offer's derived figures agree with its base ones. The saving is
// original minus price, and the bonus is base × rate / 100 in integer division. The total is base
// plus bonus, and the per-release points are the total divided by that card's release count.
void TestRechargeRecords::card_offers_add_up()
{
    QCOMPARE(MEMBER_CARD_PACKAGES.size(), size_t(3));
    // Release counts per card in table order. They are paired with the type codes below, which are
    // not in ascending order.
    const int releases[] = {1, 3, 12};
    const int types[] = {1, 3, 2};
    for (size_t i = 0; i < MEMBER_CARD_PACKAGES.size(); ++i) {
        const MemberCardPackage& card = MEMBER_CARD_PACKAGES[i];
        QCOMPARE(card.type, types[i]);
        QCOMPARE(card.saving_amount, card.original_amount - card.amount);
        QCOMPARE(card.bonus_points, card.base_points * card.bonus_rate / 100);
        QCOMPARE(card.total_points, card.base_points + card.bonus_points);
        QCOMPARE(card.period_points, card.total_points / releases[i]);
        // Each release text must quote the per-release points exactly as format_points prints
        // them, thousands separators included.
        QVERIFY(card.release_text.contains(format_points(card.period_points)));
        QCOMPARE(card.features.count(QStringLiteral("    ")), 1);
    }
    // For the third card, 417780 points over 12 releases gives 34815 per release, and that
    // division is exact.
    QCOMPARE(MEMBER_CARD_PACKAGES[2].total_points, qint64(417780));
    QCOMPARE(MEMBER_CARD_PACKAGES[2].period_points, qint64(34815));
    // Upgrades follow table order rather than type number. Type 1 can move to 3 or 2, type 3 only
    // to 2, and type 2 or an unknown type has no targets.
    QCOMPARE(upgrade_targets(1), (std::vector<int>{3, 2}));
    QCOMPARE(upgrade_targets(3), (std::vector<int>{2}));
    QVERIFY(upgrade_targets(2).empty());
    QVERIFY(upgrade_targets(0).empty());
    QVERIFY(!find_member_card_package(0));
}

// Packages with a status of 0 or 2, as a number or as text, are dropped, while a missing status is
// kept. Entries without a non-empty id, and entries that are not maps, are dropped too.
void TestRechargeRecords::packages_are_filtered_and_ordered()
{
    const Json payload = json(R"({"list": [
        {"id": 5, "sort": 2, "status": 1},
        {"id": 4, "sort": 2},
        {"id": "3", "sort": 1, "status": "1"},
        {"id": 9, "sort": 1, "status": 0},
        {"id": 8, "sort": 1, "status": 2},
        {"id": 7, "sort": 1, "status": "0"},
        {"id": "", "sort": 0},
        {"sort": 0},
        "not a map",
        {"id": 1},
        {"id": "x", "sort": 2},
        {"id": 2, "sort": "two"}
    ], "data": [{"id": 100}]})");
    // Equal sort: numeric id order, an unreadable id counting as 999999;
    // unreadable sort counts as 999999 too and keeps the service's order.
    QCOMPARE(ids_of(normalise_recharge_packages(payload)), (QStringList{"3", "4", "5", "x", "1", "2"}));
    // A top-level "data" list or a bare array is read as well. Above, "list" took precedence,
    // since package 100 under "data" did not appear.
    QCOMPARE(ids_of(normalise_recharge_packages(json(R"({"data": [{"id": 100}]})"))), QStringList{"100"});
    QCOMPARE(ids_of(normalise_recharge_packages(json(R"([{"id": 100}])"))), QStringList{"100"});
    // A "list" that is not an array, or a payload that is just a string, gives no packages rather
    // than an error.
    QVERIFY(normalise_recharge_packages(json(R"({"list": {"id": 1}})")).empty());
    QVERIFY(normalise_recharge_packages(json(R"("list")")).empty());
}

// A blank name gets the default package name and numeric text amounts are read. A missing total
// becomes points plus bonus, 100 + 25 = 125, and a missing sort becomes 999999.
void TestRechargeRecords::package_fields_fall_back()
{
    const std::vector<RechargePackage> packages = normalise_recharge_packages(json(R"([
        {"id": 1, "name": "  ", "amount": "990", "points": 100, "bonusPoints": 25, "remark": " 限时 "},
        {"id": 2, "name": "标准", "points": 100, "bonusPoints": 25, "totalPoints": 999, "bonusRate": "20"}
    ])"));
    QCOMPARE(packages.size(), size_t(2));
    QCOMPARE(packages[0].name, QStringLiteral("充值套餐"));
    QCOMPARE(packages[0].amount, qint64(990));
    QCOMPARE(packages[0].total_points, qint64(125));
    QCOMPARE(packages[0].sort, qint64(999999));
    QCOMPARE(packages[0].remark, QStringLiteral("限时"));
    // A supplied total of 999 is kept even though it disagrees with 100 + 25. A text bonus rate is
    // read as a number.
    QCOMPARE(packages[1].total_points, qint64(999));
    QCOMPARE(packages[1].bonus_rate, qint64(20));
}

// Ids come from "orderId" or "id". A readable "totalAmount" wins over "amount", while an
// unreadable one falls back to it. Non-map entries such as 7 are dropped, which leaves four
// orders.
void TestRechargeRecords::orders_read_either_key_and_sort_newest_first()
{
    const std::vector<RechargeOrder> orders = normalise_recharge_orders(json(R"({"list": [
        {"orderId": "77", "outTradeNo": 12345, "amount": 990, "createTime": "2024-05-01 10:00:00",
         "codeUrl": "  weixin://a  ", "status": "0", "expireTime": 1714550400000},
        {"id": 78, "totalAmount": "bad", "amount": 4900, "createTime": "", "status": null},
        {"id": 79, "totalAmount": 19900, "amount": 1, "createTime": "2024-05-02 10:00:00", "status": 1,
         "payTime": [2024, 5, 2, 10, 1, 2]},
        {"id": 80, "createTime": "2024-05-01 10:00:00", "status": 3},
        7
    ]})"));
    // Orders sort by creation time, newest first. Orders with an empty time go last.
    QCOMPARE(orders.size(), size_t(4));
    QCOMPARE(json_to_text(orders[0].id), QStringLiteral("79"));
    QCOMPARE(orders[0].amount, qint64(19900));
    // The pay time list is formatted like any other date value, while the expiry below keeps its
    // raw text.
    QCOMPARE(orders[0].paid_at, QStringLiteral("2024-05-02 10:01:02"));
    QCOMPARE(json_to_text(orders[1].id), QStringLiteral("77")); // equal times keep the service's order
    QCOMPARE(orders[1].out_trade_no, QStringLiteral("12345"));
    // The payment link is trimmed of surrounding spaces.
    QCOMPARE(orders[1].code_url, QStringLiteral("weixin://a"));
    QCOMPARE(orders[1].status, qint64(0));
    QCOMPARE(orders[1].expire_time, QStringLiteral("1714550400000")); // raw, not reformatted
    QCOMPARE(json_to_text(orders[2].id), QStringLiteral("80"));
    QCOMPARE(json_to_text(orders[3].id), QStringLiteral("78")); // no time: last
    QCOMPARE(orders[3].amount, qint64(4900));
    // A null status reads as -1. A missing trade number becomes an empty string, not "null".
    QCOMPARE(orders[3].status, qint64(-1));
    QCOMPARE(orders[3].out_trade_no, QString());
    // A null total with no amount at all gives 0.
    QCOMPARE(normalise_recharge_order(json(R"({"totalAmount": null})")).amount, qint64(0));
}

// Card period records sort by start time, newest first, with higher id first on equal start times.
// Text id "2" compares numerically with 3, and records without a start time go last.
void TestRechargeRecords::card_records_sort_and_name_themselves()
{
    const std::vector<MemberCardRecord> records = normalise_member_card_records(json(R"([
        {"id": 1, "cardType": 3, "periodIndex": 1, "startTime": "2024-01-01 00:00:00", "status": 2},
        {"id": 3, "cardType": 3, "periodIndex": 3, "startTime": "2024-03-01 00:00:00", "status": 1,
         "statusName": "生效中", "cardTypeName": "季卡"},
        {"id": "2", "cardType": 3, "periodIndex": 2, "startTime": "2024-03-01 00:00:00", "status": 3},
        {"id": 4, "cardType": 9, "status": 7}
    ])"));
    QCOMPARE(records.size(), size_t(4));
    QCOMPARE(records[0].period_index, qint64(3));
    // Names supplied by the service are kept. Otherwise names come from built-in tables keyed by
    // card type and status.
    QCOMPARE(records[0].card_type_name, QStringLiteral("季卡"));
    QCOMPARE(records[0].status_name, QStringLiteral("生效中"));
    QCOMPARE(records[1].period_index, qint64(2)); // same start: higher id first
    // Status 3 and status 2 map to different built-in names. Card type 3 gets its own built-in
    // name when none is supplied.
    QCOMPARE(records[1].status_name, QStringLiteral("已结算"));
    QCOMPARE(records[2].card_type_name, QStringLiteral("季套餐积分"));
    QCOMPARE(records[2].status_name, QStringLiteral("已过期"));
    // An unknown card type (9) and an unknown status (7) get the generic fallback names. A missing
    // start time becomes an empty string.
    QCOMPARE(records[3].card_type_name, QStringLiteral("周期积分套餐"));
    QCOMPARE(records[3].status_name, QStringLiteral("未知"));
    QCOMPARE(records[3].start_time, QString());
}

// A matching trade number wins over the id. Asking for id 3 with trade number "A" returns order 1,
// the first order carrying "A".
void TestRechargeRecords::find_order_falls_back_to_id()
{
    const std::vector<RechargeOrder> orders = normalise_recharge_orders(
        json(R"([{"id": 1, "outTradeNo": "A"}, {"id": "2", "outTradeNo": "B"}, {"id": 3, "outTradeNo": "A"}])"));
    QCOMPARE(json_to_text(find_recharge_order(orders, Json(3), QStringLiteral("A"))->id), QStringLiteral("1"));
    // With no trade number match, ids compare as text. Numeric 2 finds the stored "2", and text
    // "3" finds the stored 3.
    QCOMPARE(json_to_text(find_recharge_order(orders, Json(2), QStringLiteral("Z"))->id), QStringLiteral("2"));
    QCOMPARE(json_to_text(find_recharge_order(orders, Json("3"), QString())->id), QStringLiteral("3"));
    // A null or empty id with an unmatched trade number finds nothing, so an empty id never
    // matches by accident.
    QVERIFY(!find_recharge_order(orders, Json(), QStringLiteral("Z")));
    QVERIFY(!find_recharge_order(orders, Json(""), QStringLiteral("Z")));
    QVERIFY(!find_recharge_order(orders, Json(9), QString()));
}

// An order can be resumed only with status 0 and a non-blank payment link, and only if its expiry
// is blank, later than now, or unparseable.
void TestRechargeRecords::recoverable_orders_data()
{
    // A fixed UTC instant keeps every expiry comparison independent of the real clock.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-01T12:00:00Z"), Qt::ISODate);
    const QString local_format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code_url");
    QTest::addColumn<QString>("expire_time");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("expected");
    QTest::newRow("no expiry") << 0 << "weixin://x" << "" << now << true;
    QTest::newRow("blank expiry") << 0 << "weixin://x" << "  " << now << true;
    QTest::newRow("no link") << 0 << "" << "" << now << false;
    QTest::newRow("paid") << 1 << "weixin://x" << "" << now << false;
    QTest::newRow("unreadable status") << -1 << "weixin://x" << "" << now << false;
    // Expiries without a zone are read in local time, so these rows convert the fixed instant to
    // local time before formatting it.
    QTest::newRow("local, a minute ago") << 0 << "weixin://x" << now.addSecs(-60).toLocalTime().toString(local_format)
                                         << now << false;
    QTest::newRow("local, in a minute") << 0 << "weixin://x" << now.addSecs(60).toLocalTime().toString(local_format)
                                        << now << true;
    QTest::newRow("local with T") << 0 << "weixin://x"
                                  << now.addSecs(60).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                  << now << true;
    QTest::newRow("utc, a minute ago") << 0 << "weixin://x" << "2026-01-01T11:59:00Z" << now << false;
    QTest::newRow("utc, in a minute") << 0 << "weixin://x" << "2026-01-01T12:01:00.000Z" << now << true;
    // 20:01 at +08:00 is 12:01 UTC, one minute after now. In the next row, 20:59 at +10:00 is
    // 10:59 UTC, already past.
    QTest::newRow("offset, in a minute") << 0 << "weixin://x" << "2026-01-01 20:01:00+08:00" << now << true;
    QTest::newRow("offset, a minute ago") << 0 << "weixin://x" << "2026-01-01T20:59:00+10:00" << now << false;
    QTest::newRow("microseconds") << 0 << "weixin://x" << "2026-01-01T12:00:30.123456Z" << now << true;
    // A date alone counts as already past when it is before today.
    QTest::newRow("date only, yesterday") << 0 << "weixin://x" << "2025-12-30" << now << false;
    // Text that does not parse as a date, such as 30 February, epoch milliseconds or
    // slash-separated dates, is treated as not expired, so the order stays resumable.
    QTest::newRow("impossible date does not parse") << 0 << "weixin://x" << "2025-02-30 10:00:00" << now << true;
    QTest::newRow("epoch milliseconds do not parse") << 0 << "weixin://x" << "1514764800000" << now << true;
    QTest::newRow("other layout does not parse") << 0 << "weixin://x" << "2025/01/01 00:00" << now << true;
}

// Builds an order from only the fields the resumption rule reads and checks the rule against the
// row's fixed now.
void TestRechargeRecords::recoverable_orders()
{
    QFETCH(int, status);
    QFETCH(QString, code_url);
    QFETCH(QString, expire_time);
    QFETCH(QDateTime, now);
    QFETCH(bool, expected);
    RechargeOrder order;
    order.status = status;
    order.code_url = code_url;
    order.expire_time = expire_time;
    QCOMPARE(is_recoverable_pending_order(order, now), expected);
}

QTEST_GUILESS_MAIN(TestRechargeRecords)
#include "tst_recharge_records.moc"
