// The recharge page over time against the stand-in service, inside a real
// window: package, card and upgrade purchases through payment by the
// stand-in's hooks, failures, resumption of pending orders, the poll pause,
// stale answers after logout and the back button, and how often the page
// asks the service (read from the stand-in's journal).
#include "app/ui/account_session.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "recharge/ui/recharge_page.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

using vd::RechargePage;
using vd::sandbox::SandboxServer;
using vd::test::SandboxFixture;

namespace {

const std::string USER_PATH = SandboxFixture::api_path("/member/user/get");
const std::string CARD_PATH = SandboxFixture::api_path("/member/card/info");
const std::string ORDERS_PATH = SandboxFixture::api_path("/member/recharge/order/list");
const std::string CREATE_PATH = SandboxFixture::api_path("/member/recharge/order/create/wxpay");
const std::string BUY_CARD_PATH = SandboxFixture::api_path("/member/card/buy");
const std::string CALC_PATH = SandboxFixture::api_path("/member/card/upgrade/calc");
const std::string UPGRADE_PATH = SandboxFixture::api_path("/member/card/upgrade");
const std::string RECORDS_PATH = SandboxFixture::api_path("/member/card/record/list");
const std::string PACKAGES_PATH = SandboxFixture::api_path("/member/recharge/package/list");

// Upper bound for every wait; each wait ends as soon as its condition holds, so passing runs stay
// fast.
constexpr int WAIT_MS = 10000;

// The fixture is declared first, so it is built before the window and destroyed after it; the
// window's requests never outlive the service they talk to.
struct Session {
    SandboxFixture fixture;
    std::shared_ptr<vd::test::RecordingPrompter> prompter = std::make_shared<vd::test::RecordingPrompter>();
    std::unique_ptr<vd::MainWindow> window;
    RechargePage* page = nullptr;

    // A card type other than 1 is written into demo account 10001 under the state's lock before
    // the window exists, so the very first card answer already carries it; type 0 is used below
    // for an account without a card.
    explicit Session(vd::sandbox::SandboxOptions options = {}, int member_card_type = 1) : fixture(options)
    {
        if (member_card_type != 1) {
            std::lock_guard guard(fixture.state().lock());
            fixture.state().account(10001)->card_type = member_card_type;
        }
        vd::MainWindowOptions window_options;
        window_options.prompter = prompter;
        window_options.login_video_path = QString();
        // The window builds the recharge page through this factory; the page is owned by the
        // window, and `page` is null if the cast fails.
        window_options.pages.recharge = [](vd::Workbench& workbench, QWidget* parent) -> QWidget* {
            return new RechargePage(workbench, parent);
        };
        window_options.api_base_url = fixture.server().api_base_url();
        window_options.client_options.tls_ca_file = fixture.server().ca_file();
        window_options.client_options.credential_store = fixture.store();
        window = std::make_unique<vd::MainWindow>(window_options);
        page = qobject_cast<RechargePage*>(window->workspace_page(QStringLiteral("recharge")));
    }

    const RechargePage::Widgets& ui() const { return page->widgets(); }

    // Logs in with the demo account; waits for the first points refresh.
    // The window's own 10-second refresh is stopped, so the journal counts
    // only what the page asks for.
    bool log_in(bool wait_for_card = true)
    {
        vd::LoginPage& login = *window->login_page();
        login.switch_login_method(QStringLiteral("password"));
        login.account_input()->setText(SandboxServer::demo_username());
        login.password_input()->setText(SandboxServer::demo_password());
        QTest::mouseClick(login.password_login_button(), Qt::LeftButton);
        // qWaitFor polls until the workspace shows, the points refresh is over and, unless
        // `wait_for_card` is false, the member card is known. Passing false serves tests where the
        // card endpoint fails on purpose.
        const bool in = QTest::qWaitFor(
            [this, wait_for_card] {
                return window->is_workspace_shown() && !window->account().points_refreshing() &&
                       (!wait_for_card || window->member_card_known());
            },
            WAIT_MS);
        window->account().stop_points_timer();
        return in;
    }

    // Opens the page and waits for its packages and both history lists.
    bool open()
    {
        window->open_recharge_page();
        // All three page loads and the points refresh must be over, so journal counts taken
        // afterwards see only what the test triggers.
        return QTest::qWaitFor(
            [this] {
                return !page->is_inflight(QStringLiteral("packages")) && !page->is_inflight(QStringLiteral("orders")) &&
                       !page->is_inflight(QStringLiteral("card_records")) && !window->account().points_refreshing();
            },
            WAIT_MS);
    }

    // Counts journaled requests to exactly this path, including failed and delayed ones.
    size_t count(const std::string& path) const { return fixture.requests_to(path).size(); }

    bool settled(const QString& kind) const
    {
        // A kind that never started counts as settled at once; false only after WAIT_MS with the
        // request still running.
        return QTest::qWaitFor([this, kind] { return !page->is_inflight(kind); }, WAIT_MS);
    }

    // Applies `hook` to the active order in the stand-in.
    template <typename Hook> void on_order(Hook hook)
    {
        std::lock_guard guard(fixture.state().lock());
        vd::sandbox::Order* order =
            fixture.state().order_by_trade_no(page->active_order()->order.out_trade_no.toStdString());
        QVERIFY(order);
        hook(fixture.state(), *order);
    }

    QString state_text() const { return ui().payment_state->text(); }
    // The "state" property reads "success" or "error" in the cases below.
    QString state_property() const { return ui().payment_state->property("state").toString(); }
    bool on_payment_view() const { return ui().order_stack->currentWidget() == ui().payment_view; }
};

} // namespace

class TestRechargePage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void package_order_paid_by_hook();
    void unpaid_order_ends_data();
    void unpaid_order_ends();
    void creation_failures_show_inline();
    void card_purchase_detected_from_no_card();
    void upgrade_targets_quotes_and_payment();
    void upgrade_detected_by_new_expiry();
    void closing_the_upgrade_dialog_drops_its_quote();
    void pending_order_is_resumed_on_activation();
    void expired_order_is_not_resumed();
    void walked_away_order_waits_for_reopening();
    void automatic_polls_pause_after_1200();
    void status_answer_waits_for_the_timer_data();
    void status_answer_waits_for_the_timer();
    void nothing_is_bought_before_the_card_answer();
    void answers_after_logout_are_dropped();
    void back_button_drops_a_running_card_status();
    void harder_packages_fill_the_grid();
    void history_tables_and_support_dialog();
};

// QSKIP in initTestCase skips the whole test case, so a machine that cannot bind loopback reports
// skips rather than failures.
void TestRechargePage::initTestCase()
{
    SandboxFixture probe;
    if (!probe.started())
        QSKIP("the stand-in service could not start on loopback");
}

void TestRechargePage::package_order_paid_by_hook()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    QCOMPARE(s.page->packages().size(), size_t(4));
    QCOMPARE(s.ui().summary_name->text(), QStringLiteral("体验套餐")); // the first is selected
    // Package buttons are looked up by package id as text; "12" is the second of the four.
    QPushButton* second = s.page->package_button(QStringLiteral("12"));
    QVERIFY(second);
    QTest::mouseClick(second, Qt::LeftButton);
    QCOMPARE(s.ui().summary_points->text(), QStringLiteral("5,390 积分"));
    QCOMPARE(s.ui().summary_amount->text(), QStringLiteral("¥49.00"));
    QVERIFY(second->isChecked());

    QTest::mouseClick(s.ui().pay_button, Qt::LeftButton);
    QCOMPARE(s.ui().pay_button->text(), QStringLiteral("正在创建订单…"));
    QVERIFY(!second->isEnabled());
    QVERIFY(!s.ui().method_button->isEnabled());
    QVERIFY(!s.ui().pay_button->isEnabled());
    // The list of requests stays at one create below.
    QTest::mouseClick(s.ui().pay_button, Qt::LeftButton); // disabled: no second order
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QCOMPARE(s.count(CREATE_PATH), size_t(1));
    // The created order carries the selected package's id, not the first one's.
    QCOMPARE(s.fixture.requests_to(CREATE_PATH).front().json->value("packageId", 0), 12);
    QCOMPARE(s.state_text(), QStringLiteral("等待支付"));
    QVERIFY(!s.ui().qr_label->pixmap().isNull());
    QCOMPARE(s.ui().qr_label->pixmap().width(), 236);
    QCOMPARE(s.ui().payment_amount->text(), QStringLiteral("¥49.00"));
    QCOMPARE(s.ui().payment_points->text(), QStringLiteral("到账 5,390 永久积分"));
    QVERIFY(s.ui().payment_order_no->text().startsWith(QStringLiteral("订单号：VD")));
    // Entering the payment view starts the poll timer; the status query it waits for below must
    // settle before the hook changes the order.
    QVERIFY(s.page->poll_timer().isActive());
    QVERIFY(!second->isEnabled()); // the controls stay off while the QR code shows
    QVERIFY(s.settled(QStringLiteral("status")));
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("支付结果尚未到账；页面会继续自动查询"));

    // Baselines taken before payment, so the later "+ 1" checks count only what the success itself
    // triggers.
    const size_t users = s.count(USER_PATH);
    const size_t records = s.count(RECORDS_PATH);
    s.on_order([](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) { state.pay_order(order); });
    // Every order list is slow, so the history reload that success starts is
    // still on its way when the success shows: the button must be off already.
    vd::sandbox::Fault slow;
    slow.delay_ms = 500;
    // Without `remaining`, the delay applies to every order list until clear_faults below.
    s.fixture.server().set_fault(ORDERS_PATH, slow);
    // Forces a status query now, rather than waiting for the timer.
    s.page->poll_order_status(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), QStringLiteral("充值成功"), WAIT_MS);
    QCOMPARE(s.state_property(), QStringLiteral("success"));
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("服务端已完成永久积分入账，顶部积分正在刷新"));
    QCOMPARE(s.ui().back_to_packages->text(), QStringLiteral("继续充值"));
    QVERIFY(!s.ui().refresh_button->isEnabled());
    QVERIFY(!s.page->poll_timer().isActive());
    // Both history reloads are over, and the refresh button still stays off after a success.
    QVERIFY(s.settled(QStringLiteral("card_records")));
    QVERIFY(s.settled(QStringLiteral("orders")));
    QVERIFY(!s.ui().refresh_button->isEnabled());
    s.fixture.server().clear_faults();
    // Applied a second time: no second refresh, no second history reload.
    s.page->poll_order_status(true);
    QVERIFY(s.settled(QStringLiteral("status")));
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->account().points_refreshing(), WAIT_MS);
    // A short grace period so a second points refresh or record reload, if one were sent, would
    // reach the journal before counting.
    QTest::qWait(200);
    // Two successful polls still produce exactly one points refresh and one card-record reload.
    QCOMPARE(s.count(USER_PATH), users + 1);
    QCOMPARE(s.count(RECORDS_PATH), records + 1);
    QTRY_COMPARE_WITH_TIMEOUT(s.ui().permanent_points->text(), QStringLiteral("10,390"), WAIT_MS);
    QCOMPARE(s.ui().orders_table->item(0, 4)->text(), QStringLiteral("支付成功"));

    // Leaving the success view clears the active order and gives every control back.
    QTest::mouseClick(s.ui().back_to_packages, Qt::LeftButton);
    QVERIFY(!s.on_payment_view());
    QVERIFY(!s.page->active_order());
    QVERIFY(s.ui().pay_button->isEnabled());
    QVERIFY(second->isEnabled());
}

void TestRechargePage::unpaid_order_ends_data()
{
    QTest::addColumn<QString>("hook");
    QTest::addColumn<QString>("label");
    QTest::newRow("failed") << "fail" << QStringLiteral("支付失败");
    QTest::newRow("closed") << "close" << QStringLiteral("已关闭");
}

// An order that fails or is closed ends in the error state: polling stops, no points refresh is
// sent, and manual refresh stays possible.
void TestRechargePage::unpaid_order_ends()
{
    QFETCH(QString, hook);
    QFETCH(QString, label);
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    s.page->start_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QVERIFY(s.settled(QStringLiteral("status")));
    s.on_order([&hook](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) {
        if (hook == QLatin1String("fail"))
            QVERIFY(state.fail_order(order));
        else
            QVERIFY(state.close_order(order));
    });
    const size_t users = s.count(USER_PATH);
    s.page->poll_order_status(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), label, WAIT_MS);
    QCOMPARE(s.state_property(), QStringLiteral("error"));
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("该订单未完成支付，请返回重新选择套餐"));
    QCOMPARE(s.ui().back_to_packages->text(), QStringLiteral("重新选择套餐"));
    QVERIFY(!s.page->poll_timer().isActive());
    QVERIFY(s.ui().refresh_button->isEnabled()); // "刷新状态" still queries
    QCOMPARE(s.count(USER_PATH), users);
    s.page->reset_payment();
    // Contrast with walked_away_order_waits_for_reopening: leaving a pending order records its
    // number, but leaving an ended one records nothing.
    QVERIFY(s.page->suppressed_order_no().isEmpty()); // a closed order is nothing to suppress
}

void TestRechargePage::creation_failures_show_inline()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    vd::sandbox::Fault broken;
    broken.status = 500;
    // `remaining = 1` breaks only the next create request, so later steps reach the normal
    // service.
    broken.remaining = 1;
    s.fixture.server().set_fault(CREATE_PATH, broken);
    s.page->start_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.ui().inline_error->isVisibleTo(s.page), WAIT_MS);
    QVERIFY(s.ui().inline_error->text().startsWith(QStringLiteral("创建支付订单失败：")));
    // After the failure the button shows its idle text and is enabled again, ready for another
    // try.
    QCOMPARE(s.ui().pay_button->text(), QStringLiteral("立即充值"));
    QVERIFY(s.ui().pay_button->isEnabled());

    // An answer without a payment link is no order.
    vd::sandbox::Fault no_link;
    // A codeUrl of only spaces counts as missing.
    no_link.raw_body = R"({"code":0,"msg":"","data":{"id":1,"outTradeNo":"VDX","codeUrl":"  "}})";
    no_link.content_type = "application/json";
    no_link.remaining = 1;
    s.fixture.server().set_fault(CREATE_PATH, no_link);
    s.page->start_payment();
    QTRY_COMPARE_WITH_TIMEOUT(s.ui().inline_error->text(), QStringLiteral("创建支付订单失败：服务器未返回有效支付二维码"),
                              WAIT_MS);
    QVERIFY(!s.page->active_order());

    // A link too long for any QR code counts as none.
    vd::sandbox::Fault huge_link;
    // Over 4000 characters, more than the 2,953 bytes the largest QR code can hold.
    huge_link.raw_body = R"({"code":0,"msg":"","data":{"id":1,"outTradeNo":"VDY","codeUrl":"weixin://)" +
                         std::string(4000, 'a') + R"("}})";
    huge_link.content_type = "application/json";
    huge_link.remaining = 1;
    s.fixture.server().set_fault(CREATE_PATH, huge_link);
    // Both failures show the same message, so clearing first makes the wait see the new one
    // instead of the leftover.
    s.ui().inline_error->clear();
    s.page->start_payment();
    QTRY_COMPARE_WITH_TIMEOUT(s.ui().inline_error->text(), QStringLiteral("创建支付订单失败：服务器未返回有效支付二维码"),
                              WAIT_MS);
    QVERIFY(!s.on_payment_view());
}

void TestRechargePage::card_purchase_detected_from_no_card()
{
    // Card type 0: the account starts without a member card, so the card panel shows and the
    // upgrade banner does not.
    Session s({}, 0);
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    QVERIFY(s.ui().member_card_panel->isVisibleTo(s.page));
    QVERIFY(!s.ui().upgrade_banner->isVisibleTo(s.page));
    QCOMPARE(s.ui().card_status_name->text(), QStringLiteral("尚未开通"));
    QPushButton* quarter = s.page->card_package_button(3);
    QVERIFY(quarter->isEnabled());
    // A card package button starts the purchase itself; there is no separate pay click.
    QTest::mouseClick(quarter, Qt::LeftButton);
    QCOMPARE(s.page->card_package_card(3)->property("selected").toString(), QStringLiteral("true"));
    QCOMPARE(s.page->card_package_card(1)->property("selected").toString(), QStringLiteral("false"));
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QCOMPARE(s.fixture.requests_to(BUY_CARD_PATH).front().json->value("cardType", 0), 3);
    QCOMPARE(s.ui().payment_points->text(), QStringLiteral("本期到账 13,600 套餐积分"));
    QCOMPARE(s.ui().payment_amount->text(), QStringLiteral("¥204.00"));
    QVERIFY(s.settled(QStringLiteral("status")));
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("积分套餐尚未开通；页面会继续自动查询"));
    // The card state is queried while a card order is pending.
    QVERIFY(s.count(CARD_PATH) > 0);

    s.on_order([](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) { state.pay_order(order); });
    s.page->poll_order_status(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), QStringLiteral("开通成功"), WAIT_MS);
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("服务端已开通积分套餐，顶部积分正在刷新"));
    QCOMPARE(s.ui().card_status_name->text(), QStringLiteral("季套餐积分"));
    QVERIFY(s.ui().card_status_expiry->text().startsWith(QStringLiteral("到期时间：")));
    // "到期时间：" is 5 characters, followed by a 16-character time.
    QCOMPARE(s.ui().card_status_expiry->text().size(), 5 + 16);
    QVERIFY(!s.ui().member_card_panel->isVisibleTo(s.page));
    QTRY_COMPARE_WITH_TIMEOUT(s.ui().cards_tab->text(), QStringLiteral("会员卡记录  5"), WAIT_MS);
}

void TestRechargePage::upgrade_targets_quotes_and_payment()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    QVERIFY(s.ui().upgrade_banner->isVisibleTo(s.page));
    QVERIFY(!s.ui().member_card_panel->isVisibleTo(s.page));
    QCOMPARE(s.ui().card_status_name->text(), QStringLiteral("月套餐积分"));
    QTest::mouseClick(s.ui().upgrade_button, Qt::LeftButton);
    vd::RechargeUpgradeDialog* dialog = s.page->upgrade_dialog();
    QVERIFY(dialog);
    // From a month card the targets are quarter (3) and then year (2), and the first one is
    // preselected and quoted at once.
    QCOMPARE(dialog->target_types(), (QList<int>{3, 2}));
    QVERIFY(dialog->target_button(3)->text().startsWith(QStringLiteral("季套餐\n\n¥204.00\n40,800 积分")));
    QCOMPARE(s.page->pending_upgrade_target(), std::optional<int>(3));
    QVERIFY(dialog->target_button(3)->isChecked());
    QVERIFY(s.settled(QStringLiteral("upgrade_calc")));
    // The quote is asked for by query string, not by a JSON body.
    QCOMPARE(s.fixture.requests_to(CALC_PATH).front().query, std::string("targetCardType=3"));
    QCOMPARE(dialog->detail_value(QStringLiteral("剩余积分"))->text(), QStringLiteral("1,200 / 3,000 积分"));
    QCOMPARE(dialog->status_label()->text(), QStringLiteral("升级金额以服务端当前试算结果为准"));
    QVERIFY(dialog->confirm_button()->isEnabled());

    // The quote of a target no longer chosen is dropped: the year quote shows.
    vd::sandbox::Fault slow;
    // Only the next quote is slow, so the quarter quote started by re-selecting target 3 is the
    // one that arrives late.
    slow.delay_ms = 800;
    slow.remaining = 1;
    s.fixture.server().set_fault(CALC_PATH, slow);
    s.page->select_upgrade_target(3);
    // Re-selecting clears the shown price and disables confirmation until a fresh quote arrives.
    QVERIFY(!dialog->confirm_button()->isEnabled());
    QCOMPARE(dialog->detail_value(QStringLiteral("需补差价"))->text(), QStringLiteral("--"));
    QTest::mouseClick(dialog->target_button(2), Qt::LeftButton);
    QVERIFY(s.settled(QStringLiteral("upgrade_calc")));
    // 1000 ms is longer than the 800 ms delay, so the slow answer has surely arrived by now.
    QTest::qWait(1000); // the slow quarter quote arrives and is dropped
    QCOMPARE(s.page->upgrade_quote()->value("targetCardType", 0), 2);
    QCOMPARE(dialog->detail_value(QStringLiteral("目标套餐原价"))->text(), QStringLiteral("¥1899.00"));
    const QString price = dialog->detail_value(QStringLiteral("需补差价"))->text();
    // The confirm text embeds the quoted price, and the same price then shows on the payment view.
    QCOMPARE(dialog->confirm_button()->text(), QStringLiteral("确认升级并支付 %1").arg(price));

    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QTRY_VERIFY(!s.page->upgrade_dialog());
    // The upgrade goes to the target finally chosen, year (2), not to the earlier quarter.
    QCOMPARE(s.fixture.requests_to(UPGRADE_PATH).front().json->value("targetCardType", 0), 2);
    QCOMPARE(s.ui().payment_amount->text(), price);
    QCOMPARE(s.ui().payment_points->text(), QStringLiteral("升级后首期到账 34,815 套餐积分"));
    QVERIFY(s.settled(QStringLiteral("status")));
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("积分套餐升级尚未生效；页面会继续自动查询"));
    s.on_order([](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) { state.pay_order(order); });
    s.page->poll_order_status(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), QStringLiteral("升级成功"), WAIT_MS);
    QCOMPARE(s.ui().card_status_name->text(), QStringLiteral("年套餐积分"));
    // The banner hides once the card is a year card.
    QTRY_VERIFY_WITH_TIMEOUT(!s.ui().upgrade_banner->isVisibleTo(s.page), WAIT_MS); // a year card has no target
    QVERIFY(!s.ui().member_card_panel->isVisibleTo(s.page));
}

void TestRechargePage::upgrade_detected_by_new_expiry()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    s.page->open_upgrade_dialog();
    QVERIFY(s.settled(QStringLiteral("upgrade_calc")));
    s.page->start_upgrade_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QVERIFY(s.settled(QStringLiteral("status")));
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("积分套餐升级尚未生效；页面会继续自动查询"));
    {
        // The service keeps the type but moves the expiry: that is done too.
        std::lock_guard guard(s.fixture.state().lock());
        s.fixture.state().account(10001)->card_expire = s.fixture.state().now().addDays(400);
    }
    s.page->poll_order_status(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), QStringLiteral("升级成功"), WAIT_MS);
    // The order list still says pending; the success stays.
    QVERIFY(s.settled(QStringLiteral("orders")));
    QCOMPARE(s.state_text(), QStringLiteral("升级成功"));
}

void TestRechargePage::closing_the_upgrade_dialog_drops_its_quote()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    vd::sandbox::Fault slow;
    // No `remaining`: every quote stays slow until clear_faults below.
    slow.delay_ms = 600;
    s.fixture.server().set_fault(CALC_PATH, slow);
    s.page->open_upgrade_dialog();
    QVERIFY(s.page->is_inflight(QStringLiteral("upgrade_calc")));
    s.page->upgrade_dialog()->close_button()->click();
    // Closing forgets the request and the target at once, without waiting for the answer.
    QVERIFY(!s.page->is_inflight(QStringLiteral("upgrade_calc")));
    QVERIFY(!s.page->pending_upgrade_target());
    // The request still reaches the service; only its answer is ignored.
    QTRY_COMPARE_WITH_TIMEOUT(s.count(CALC_PATH), size_t(1), WAIT_MS);
    // Longer than the 600 ms delay, so the dropped answer has arrived and had its chance to be
    // stored.
    QTest::qWait(900);
    QVERIFY(!s.page->upgrade_quote());
    // Opening it again asks afresh and shows the answer.
    s.fixture.server().clear_faults();
    s.page->open_upgrade_dialog();
    QVERIFY(s.settled(QStringLiteral("upgrade_calc")));
    QVERIFY(s.page->upgrade_quote());
}

void TestRechargePage::pending_order_is_resumed_on_activation()
{
    Session s;
    QString trade_no;
    {
        // The order exists before login, so the page must find it in the order list rather than
        // create it.
        std::lock_guard guard(s.fixture.state().lock());
        vd::sandbox::Order order;
        order.user_id = 10001;
        order.kind = "recharge";
        order.package_id = 13;
        // Amounts are in hundredths of a yuan: 19900 shows as "¥199.00", as 990 shows as "¥9.90"
        // elsewhere.
        order.amount = 19900;
        order.total_points = 23880;
        trade_no = QString::fromStdString(s.fixture.state().add_order(order).out_trade_no);
    }
    QVERIFY(s.log_in());
    // Only the page is opened, without open()'s wait for the histories, because the payment view
    // itself is what is awaited.
    s.window->open_recharge_page();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QCOMPARE(s.page->active_order()->order.out_trade_no, trade_no);
    QVERIFY(s.page->active_order()->order_kind.isEmpty()); // polled as a recharge order
    QCOMPARE(s.ui().payment_amount->text(), QStringLiteral("¥199.00"));
    QVERIFY(s.page->poll_timer().isActive());
    QVERIFY(s.settled(QStringLiteral("status")));
    QCOMPARE(s.state_text(), QStringLiteral("等待支付"));
}

void TestRechargePage::expired_order_is_not_resumed()
{
    Session s;
    {
        // The stand-in's clock lags, so it still lists the order as pending
        // although its expiry lies a minute in the past: the page decides.
        std::lock_guard guard(s.fixture.state().lock());
        s.fixture.state().advance_clock(-600);
        vd::sandbox::Order order;
        order.user_id = 10001;
        order.kind = "recharge";
        order.package_id = 11;
        order.amount = 990;
        // A 15-minute order that by the real clock expired a minute ago.
        order.created = QDateTime::currentDateTime().addSecs(-16 * 60);
        order.expires = QDateTime::currentDateTime().addSecs(-60);
        s.fixture.state().add_order(order);
    }
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    // The order still appears in the history as pending, but it is not resumed as the active
    // payment.
    QCOMPARE(s.ui().orders_table->rowCount(), 1);
    QCOMPARE(s.ui().orders_table->item(0, 4)->text(), QStringLiteral("待支付"));
    QVERIFY(!s.page->active_order());
    QVERIFY(!s.on_payment_view());
}

void TestRechargePage::walked_away_order_waits_for_reopening()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    s.page->start_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    const QString trade_no = s.page->active_order()->order.out_trade_no;
    QTest::mouseClick(s.ui().back_to_packages, Qt::LeftButton);
    // Leaving a pending order records its trade number, so later order-list loads do not resume
    // it.
    QCOMPARE(s.page->suppressed_order_no(), trade_no);
    QVERIFY(s.settled(QStringLiteral("orders")));
    QVERIFY(!s.page->active_order()); // still pending on the service, but walked away from

    // Choosing another package does not bring it back either.
    QTest::mouseClick(s.page->package_button(QStringLiteral("14")), Qt::LeftButton);
    // Forces a fresh history load, so the suppression is checked against a new order list and not
    // only the old one.
    s.page->load_history(true);
    QVERIFY(s.settled(QStringLiteral("orders")));
    QVERIFY(!s.page->active_order());

    // Leaving the page and opening it again lifts the suppression, and the same pending order is
    // resumed.
    s.window->switch_workspace_page(QStringLiteral("batch"));
    QVERIFY(!s.page->is_active());
    s.window->open_recharge_page();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QCOMPARE(s.page->active_order()->order.out_trade_no, trade_no);
}

void TestRechargePage::automatic_polls_pause_after_1200()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    s.page->start_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QVERIFY(s.settled(QStringLiteral("status")));
    // Restarting with 60 s keeps the timer from firing during the test, so only the explicit calls
    // below poll.
    s.page->poll_timer().start(60000); // only the calls below poll
    // Attempts are counted per call with false; the cap lets call 1200 still ask, and call 1201
    // neither asks nor keeps the timer running.
    s.page->set_poll_attempts(1199);
    const size_t before = s.count(ORDERS_PATH);
    s.page->poll_order_status(false); // the 1200th still asks
    QVERIFY(s.settled(QStringLiteral("status")));
    QCOMPARE(s.count(ORDERS_PATH), before + 1);
    s.page->poll_order_status(false); // the 1201st sends nothing
    QCOMPARE(s.page->poll_attempts(), 1201);
    QVERIFY(!s.page->is_inflight(QStringLiteral("status")));
    QVERIFY(!s.page->poll_timer().isActive());
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("自动查询已暂停；如已完成支付，请点击“刷新状态”"));
    // Nothing more is sent on its own once polling has paused.
    QTest::qWait(300);
    QCOMPARE(s.count(ORDERS_PATH), before + 1);

    s.on_order([](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) { state.pay_order(order); });
    // The refresh button still queries past the cap and can end in success.
    QTest::mouseClick(s.ui().refresh_button, Qt::LeftButton);
    QCOMPARE(s.ui().payment_hint->text(), QStringLiteral("正在查询支付状态…"));
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), QStringLiteral("充值成功"), WAIT_MS);
}

void TestRechargePage::status_answer_waits_for_the_timer_data()
{
    QTest::addColumn<int>("http_status");
    QTest::newRow("pending answer") << 0;
    QTest::newRow("server error") << 500;
}

void TestRechargePage::status_answer_waits_for_the_timer()
{
    QFETCH(int, http_status);
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    // A 60 s interval means any request within the next 1.5 s could only come from an immediate
    // retry.
    s.page->poll_timer().setInterval(60000);
    if (http_status) {
        vd::sandbox::Fault broken;
        broken.status = http_status;
        s.fixture.server().set_fault(ORDERS_PATH, broken);
    }
    s.page->start_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QVERIFY(s.settled(QStringLiteral("status")));
    const size_t after_first = s.count(ORDERS_PATH);
    QTest::qWait(1500);
    // Neither a pending answer nor a server error triggers an immediate retry; the next query
    // waits for the timer.
    QCOMPARE(s.count(ORDERS_PATH), after_first); // no request until the timer fires
    if (http_status)
        QVERIFY(s.ui().payment_hint->text().startsWith(QStringLiteral("暂时无法查询支付状态：")));
    QVERIFY(s.ui().refresh_button->isEnabled());

    // A refresh pressed while a poll runs asks once more when it ends.
    vd::sandbox::Fault slow;
    slow.delay_ms = 400;
    // The status stays 0 in the pending row and 500 in the error row, so the slow answers keep
    // each row's kind.
    slow.status = http_status;
    s.fixture.server().set_fault(ORDERS_PATH, slow);
    s.page->poll_order_status(false);
    // The refresh arrives while the automatic poll is still in flight, so it is queued rather than
    // sent alongside it.
    s.page->poll_order_status(true);
    QTest::qWait(1500);
    QVERIFY(s.settled(QStringLiteral("status")));
    // After a pending answer the queued refresh asks once more (+2); after a failure it is dropped
    // (+1).
    QCOMPARE(s.count(ORDERS_PATH), after_first + (http_status ? 1 : 2)); // a failure drops the refresh
}

void TestRechargePage::nothing_is_bought_before_the_card_answer()
{
    Session s({}, 0);
    vd::sandbox::Fault broken;
    broken.status = 500;
    // Both the login's card refresh and the page's own fail, so the card stays unknown.
    broken.remaining = 2; // the login's refresh and the page's
    s.fixture.server().set_fault(CARD_PATH, broken);
    QVERIFY(s.log_in(false));
    QVERIFY(s.open());
    QVERIFY(!s.window->member_card_known());
    QVERIFY(s.ui().member_card_panel->isVisibleTo(s.page)); // "no card" is shown ...
    QVERIFY(!s.page->card_package_button(1)->isEnabled()); // ... but not sold
    // Called directly, bypassing the disabled button: still no purchase request goes out.
    s.page->start_card_payment(1);
    QTest::qWait(200);
    QCOMPARE(s.count(BUY_CARD_PATH), size_t(0));

    // A third card request, past the two failures, makes the card known and unlocks the buttons.
    QVERIFY(s.window->refresh_user_points(true));
    QTRY_VERIFY_WITH_TIMEOUT(s.window->member_card_known(), WAIT_MS);
    QTRY_VERIFY(s.page->card_package_button(1)->isEnabled());
}

void TestRechargePage::answers_after_logout_are_dropped()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    vd::sandbox::Fault slow;
    slow.delay_ms = 800;
    // The delay lets logout happen while the create request is still on its way.
    s.fixture.server().set_fault(CREATE_PATH, slow);
    s.page->start_payment();
    s.window->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->is_logout_pending(), WAIT_MS);
    // Logout clears the page's points, record count and order table.
    QCOMPARE(s.ui().permanent_points->text(), QStringLiteral("--"));
    QCOMPARE(s.ui().cards_tab->text(), QStringLiteral("会员卡记录  0"));
    QCOMPARE(s.ui().orders_table->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(s.count(CREATE_PATH), size_t(1), WAIT_MS);
    // 1200 ms is longer than the 800 ms delay, so the create answer arrives after logout and is
    // ignored.
    QTest::qWait(1200); // the answer arrives, and is dropped
    QVERIFY(!s.page->active_order());
    QVERIFY(!s.on_payment_view());
    QCOMPARE(s.ui().pay_button->text(), QStringLiteral("立即充值"));
}

void TestRechargePage::back_button_drops_a_running_card_status()
{
    Session s({}, 0);
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    s.page->start_card_payment(1);
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QVERIFY(s.settled(QStringLiteral("status")));
    s.on_order([](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) { state.pay_order(order); });
    vd::sandbox::Fault slow;
    slow.delay_ms = 600;
    slow.remaining = 1;
    // Only the next card answer is slow, the one the status poll below triggers after payment.
    s.fixture.server().set_fault(CARD_PATH, slow);
    s.page->poll_order_status(true);
    QVERIFY(s.page->is_inflight(QStringLiteral("status")));
    // Back is pressed while the slow card answer is still in flight.
    QTest::mouseClick(s.ui().back_to_packages, Qt::LeftButton);
    const int rows = s.ui().cards_table->rowCount();
    // Longer than the 600 ms delay, so the dropped answer has arrived.
    QTest::qWait(1000);
    QVERIFY(!s.page->active_order());
    QVERIFY(!s.on_payment_view());
    QCOMPARE(s.ui().card_status_name->text(), QStringLiteral("尚未开通")); // the paid card's answer was dropped
    QCOMPARE(s.ui().cards_table->rowCount(), rows);
}

void TestRechargePage::harder_packages_fill_the_grid()
{
    vd::sandbox::SandboxOptions options;
    // With harder answers and their package list the service sends seven packages and uses a
    // different answer shape, which the page must still parse.
    options.harder_answers = true;
    Session s(options);
    {
        std::lock_guard guard(s.fixture.state().lock());
        s.fixture.state().set_package_items(vd::sandbox::harder_package_items());
    }
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    QCOMPARE(s.page->packages().size(), size_t(7));
    const QGridLayout* grid = s.ui().package_grid;
    int row = -1, column = -1, span = 0;
    // The same `span` receives both the row and the column span; only the position is checked.
    grid->getItemPosition(grid->indexOf(s.page->package_button(QStringLiteral("28"))), &row, &column, &span, &span);
    QCOMPARE(row, 1);
    QCOMPARE(column, 1);
    QPushButton* derived = s.page->package_button(QStringLiteral("27"));
    QStringList texts;
    for (const QLabel* label : derived->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("送50%积分")), qPrintable(texts.join(u'|')));
    QVERIFY(texts.contains(QStringLiteral("总共 4,485 积分")));
    QStringList plain;
    for (const QLabel* label : s.page->package_button(QStringLiteral("21"))->findChildren<QLabel*>())
        plain << label->text();
    QVERIFY(plain.contains(QStringLiteral("无赠送")));
    QVERIFY(plain.contains(QStringLiteral("(该套餐无赠送积分)")));

    // Text ids, orderId only, epoch times: an order still goes through.
    QTest::mouseClick(derived, Qt::LeftButton);
    s.page->start_payment();
    QTRY_VERIFY_WITH_TIMEOUT(s.on_payment_view(), WAIT_MS);
    QCOMPARE(s.ui().payment_amount->text(), QStringLiteral("¥29.90"));
    QVERIFY(s.settled(QStringLiteral("status")));
    s.on_order([](vd::sandbox::SandboxState& state, vd::sandbox::Order& order) { state.pay_order(order); });
    s.page->poll_order_status(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.state_text(), QStringLiteral("充值成功"), WAIT_MS);
    // Once the history reloads, column 1 of the newest order holds 19 characters.
    QTRY_COMPARE_WITH_TIMEOUT(s.ui().orders_table->item(0, 1)->text().size(), 19, WAIT_MS);
}

void TestRechargePage::history_tables_and_support_dialog()
{
    Session s;
    {
        std::lock_guard guard(s.fixture.state().lock());
        for (int i = 0; i < 10; ++i) {
            vd::sandbox::Order order;
            order.user_id = 10001;
            order.kind = "recharge";
            order.package_id = 11;
            order.amount = 990;
            // Ten closed orders: more than the table shows, and none of them resumable.
            order.status = vd::sandbox::ORDER_CLOSED;
            s.fixture.state().add_order(order);
        }
    }
    QVERIFY(s.log_in());
    QVERIFY(s.open());
    QCOMPARE(s.ui().orders_table->rowCount(), 8); // at most eight orders
    QCOMPARE(s.ui().orders_table->item(0, 2)->text(), QStringLiteral("¥9.90"));
    QCOMPARE(s.ui().orders_table->item(0, 4)->text(), QStringLiteral("已关闭"));
    // The card table lists every card period, and the tab's count matches it.
    QCOMPARE(s.ui().cards_table->rowCount(), 4); // every card period
    QCOMPARE(s.ui().cards_tab->text(), QStringLiteral("会员卡记录  4"));
    QCOMPARE(s.ui().cards_table->item(0, 1)->text(), QStringLiteral("第 1 期"));
    QCOMPARE(s.ui().cards_table->item(0, 4)->text(), QStringLiteral("1,200"));
    QVERIFY(s.ui().orders_tab->isChecked());
    QTest::mouseClick(s.ui().cards_tab, Qt::LeftButton);
    QCOMPARE(s.ui().history_stack->currentIndex(), 1);
    QVERIFY(!s.ui().orders_tab->isChecked());
    // An index outside the two tabs shows the orders page.
    s.page->show_history_tab(7);
    QCOMPARE(s.ui().history_stack->currentIndex(), 0);

    QTest::mouseClick(s.ui().corporate_button, Qt::LeftButton);
    QPointer<QDialog> first = s.page->support_dialog();
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("对公账户充值"));
    QTest::mouseClick(s.ui().contact_button, Qt::LeftButton);
    // The QPointer turns null once the first dialog is deleted, so opening the second support
    // dialog destroys the first rather than stacking it. QTRY waits for a deferred deletion.
    QTRY_VERIFY(!first);
    QCOMPARE(s.page->support_dialog()->windowTitle(), QStringLiteral("联系作者进入售后交流群"));
    QStringList texts;
    for (const QLabel* label : s.page->support_dialog()->findChildren<QLabel*>())
        texts << label->text();
    // The support dialog restates the currently selected package, here the first one with its
    // amount and points.
    QVERIFY2(texts.contains(QStringLiteral("当前选择：体验套餐\n充值金额：¥9.90  ·  到账积分：990")),
             qPrintable(texts.join(u'|')));
}

// QTEST_MAIN provides the full application the real window and its widgets need.
QTEST_MAIN(TestRechargePage)
#include "tst_recharge_page.moc"
