// The stand-in's recharge service as the page reads it, over real HTTP:
// order statuses through payment, failure, closing and expiry on the
// sandbox clock, the package list hook, card periods, and the harder answer
// shapes, all read through the page's own readers.
#include "common/json_coerce.h"
#include "recharge/recharge_records.h"
#include "tests/support/sandbox_fixture.h"

#include <QTest>

using namespace vd;
using namespace vd::recharge;
using vd::test::SandboxFixture;

namespace {

vd::sandbox::Order* order_of(SandboxFixture& fixture, const QString& out_trade_no)
{
    return fixture.state().order_by_trade_no(out_trade_no.toStdString());
}

} // namespace

// Each test builds its own SandboxFixture, so changes to orders, packages, accounts or options
// made in one test never reach the next.
class TestRechargeService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void order_statuses_data();
    void order_statuses();
    void package_hook_replaces_the_list();
    void card_purchase_adds_a_period();
    void harder_answers_read_the_same();
};

// Starts a throwaway fixture only to learn whether loopback serving works; if it cannot, QSKIP
// here skips every test in the class instead of letting each one fail.
void TestRechargeService::initTestCase()
{
    SandboxFixture probe;
    if (!probe.started())
        QSKIP("the stand-in service could not start on loopback");
}

void TestRechargeService::order_statuses_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<qint64>("status");
    QTest::addColumn<bool>("link_kept");
    QTest::newRow("pending") << "none" << qint64(0) << true;
    QTest::newRow("paid") << "pay" << qint64(1) << false;
    QTest::newRow("failed") << "fail" << qint64(2) << false;
    QTest::newRow("closed") << "close" << qint64(3) << false;
    QTest::newRow("expired on the sandbox clock") << "expire" << qint64(3) << false;
}

void TestRechargeService::order_statuses()
{
    QFETCH(QString, action);
    QFETCH(qint64, status);
    QFETCH(bool, link_kept);
    SandboxFixture fixture;
    const auto client = fixture.logged_in_client();
    // Package 12 is ordered, and the checks below pin the reader's view of a fresh order: a weixin
    // payment link, status 0, amount 4900 and 5390 total points, which together make it resumable.
    const RechargeOrder created = normalise_recharge_order(client->create_recharge_order(Json(12)));
    QVERIFY(!created.out_trade_no.isEmpty());
    QVERIFY(created.code_url.startsWith(QLatin1String("weixin://")));
    QCOMPARE(created.status, qint64(0));
    QCOMPARE(created.amount, qint64(4900));
    QCOMPARE(created.total_points, qint64(5390));
    QVERIFY(is_recoverable_pending_order(created));
    {
        // The order is changed in the shared sandbox state under its lock; the scope ends before
        // the client reads the list, so the HTTP request runs without the test holding the lock.
        std::lock_guard guard(fixture.state().lock());
        vd::sandbox::Order* order = order_of(fixture, created.out_trade_no);
        QVERIFY(order);
        // The expire branch moves the sandbox clock 15 × 60 + 1 = 901 seconds, one second past
        // fifteen minutes, and the listed order must then read as closed (3) although nothing
        // closed it directly.
        if (action == QLatin1String("pay"))
            fixture.state().pay_order(*order);
        else if (action == QLatin1String("fail"))
            QVERIFY(fixture.state().fail_order(*order));
        else if (action == QLatin1String("close"))
            QVERIFY(fixture.state().close_order(*order));
        else if (action == QLatin1String("expire"))
            fixture.state().advance_clock(15 * 60 + 1);
    }
    const std::vector<RechargeOrder> orders = normalise_recharge_orders(client->get_recharge_orders());
    // The list is searched by both id and trade number, so the row checked is the one created
    // above and not another order.
    const RechargeOrder* listed = find_recharge_order(orders, created.id, created.out_trade_no);
    QVERIFY(listed);
    QCOMPARE(listed->status, status);
    QCOMPARE(!listed->code_url.isEmpty(), link_kept);
    // A paid time is present exactly when the status is 1. For the paid row the balance must be
    // 5000 + 5390 = 10390, the account's points before plus the order's total points.
    QCOMPARE(listed->paid_at.isEmpty(), status != 1);
    if (status == 1) // the package's points were credited
        QCOMPARE(client->get_user_info().value("point", 0.0), 5000.0 + 5390.0);
}

void TestRechargeService::package_hook_replaces_the_list()
{
    SandboxFixture fixture;
    const auto client = fixture.logged_in_client();
    // The default package list has four entries; the hook then swaps in a harder list of eight raw
    // items.
    QCOMPARE(normalise_recharge_packages(client->get_recharge_packages()).size(), size_t(4));
    {
        std::lock_guard guard(fixture.state().lock());
        fixture.state().set_package_items(vd::sandbox::harder_package_items());
    }
    // The raw answer is checked before reading: eight items and none carrying totalPoints, so any
    // total the reader reports is one it derived.
    const Json raw = client->get_recharge_packages();
    QCOMPARE(raw.size(), size_t(8));
    for (const Json& item : raw)
        QVERIFY(!item.contains("totalPoints"));
    const std::vector<RechargePackage> packages = normalise_recharge_packages(raw);
    QStringList ids;
    for (const RechargePackage& package : packages)
        ids << json_to_text(package.id);
    QCOMPARE(ids, (QStringList{"21", "22", "23", "27", "24", "25", "28"})); // 26 is disabled
    // The fourth package read is id 27 with a 50 percent bonus; its total, 2990 + 1495 = 4485, is
    // the base plus half of it again.
    QCOMPARE(package_bonus_rate(packages[3]), qint64(50));
    QCOMPARE(packages[3].total_points, qint64(2990 + 1495));
    // A disabled package cannot be bought either.
    QCOMPARE(vd::test::api_error_of([&] { client->create_recharge_order(Json(26)); }),
             QStringLiteral("充值套餐不存在"));

    // The demo's hook over HTTP, without a token, puts the standard list back.
    const Json reset = fixture.client()->request("POST", QStringLiteral("/sandbox/recharge/packages"),
                                                 Json{{"preset", "default"}});
    // The reset answers with the restored list itself, back to four entries.
    QCOMPARE(reset.size(), size_t(4));
}

void TestRechargeService::card_purchase_adds_a_period()
{
    SandboxFixture fixture;
    {
        std::lock_guard guard(fixture.state().lock());
        // Account 10001 is set to card type 0 before logging in, so after the purchase its card
        // type must change to 3.
        fixture.state().account(10001)->card_type = 0;
    }
    const auto client = fixture.logged_in_client();
    const std::vector<MemberCardRecord> before = normalise_member_card_records(client->get_member_card_records());
    QCOMPARE(before.size(), size_t(4)); // three quarter releases and the month card's
    // The last record is period 1 and already expired; with the new card appearing first below,
    // the records run from newest to oldest.
    QCOMPARE(before.back().period_index, qint64(1));
    QCOMPARE(before.back().status_name, QStringLiteral("已过期"));

    // The member card purchase returns an order that the recharge order reader accepts, and paying
    // it directly in the sandbox completes it without a real payment.
    const RechargeOrder order = normalise_recharge_order(client->buy_member_card(3));
    {
        std::lock_guard guard(fixture.state().lock());
        fixture.state().pay_order(*order_of(fixture, order.out_trade_no));
    }
    const Json card = client->get_member_card_info();
    QCOMPARE(card.value("cardType", 0), 3);
    const std::vector<MemberCardRecord> after = normalise_member_card_records(client->get_member_card_records());
    // The payment adds one record, five in all, and the new one comes first with card type 3,
    // 13600 points and an in-use status.
    QCOMPARE(after.size(), size_t(5));
    QCOMPARE(after.front().card_type, qint64(3));
    QCOMPARE(after.front().total_points, qint64(13600));
    QCOMPARE(after.front().status_name, QStringLiteral("使用中"));
}

void TestRechargeService::harder_answers_read_the_same()
{
    vd::sandbox::SandboxOptions options;
    options.harder_answers = true;
    SandboxFixture fixture(options);
    const auto client = fixture.logged_in_client();
    const Json raw = client->create_recharge_order(Json(13));
    QVERIFY(!raw.contains("id"));
    QVERIFY(raw["orderId"].is_string());
    QVERIFY(!raw.contains("totalAmount"));
    QVERIFY(raw["createTime"].is_number_integer());
    const RechargeOrder created = normalise_recharge_order(raw);
    // The amount, 19900, still comes through although totalAmount is absent, and the integer
    // createTime becomes 19 characters of text.
    QCOMPARE(created.amount, qint64(19900));
    QCOMPARE(created.created_at.size(), 19);
    QVERIFY(is_recoverable_pending_order(created)); // an epoch expiry does not stop a resumption

    const std::vector<RechargeOrder> orders = normalise_recharge_orders(client->get_recharge_orders());
    // The id read from the string orderId is converted to a whole number and passed with an empty
    // trade number, so the order must be found by id alone.
    QVERIFY(find_recharge_order(orders, Json(json_to_whole(created.id).value_or(0)), QString()));

    const std::vector<RechargePackage> packages = normalise_recharge_packages(client->get_recharge_packages());
    // Under the harder shapes the first package read is id 11.
    QCOMPARE(json_to_text(packages.front().id), QStringLiteral("11"));
    const std::vector<MemberCardRecord> records = normalise_member_card_records(client->get_member_card_records());
    QCOMPARE(records.front().card_type_name, QStringLiteral("月套餐积分")); // named by the table
    QCOMPARE(records.front().status_name, QStringLiteral("使用中"));
    QCOMPARE(records.front().start_time.size(), 19);
}

QTEST_GUILESS_MAIN(TestRechargeService)
#include "tst_recharge_service.moc"
