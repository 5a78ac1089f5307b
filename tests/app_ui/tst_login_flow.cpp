// Login, account status and logout against the local stand-in service over
// real HTTP: both login methods, refused and empty inputs, the points
// refresh and its stale answers, and what a logout clears and keeps.
#include "app/logging.h"
#include "app/resources.h"
#include "app/runtime_paths.h"
#include "app/ui/account_session.h"
#include "app/ui/log_view.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "app/ui/showcase_video_view.h"
#include "app/ui/top_bar.h"
#include "recording_page.h"
#include "recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoSink>

#include <mutex>

using vd::sandbox::SandboxServer;
using vd::test::RecordingPrompter;
using vd::test::SandboxFixture;

namespace {

// Endpoint paths on the sandbox server for user info, member card and password login. Tests use
// them to set faults and to count requests.
const std::string USER_PATH = SandboxFixture::api_path("/member/user/get");
const std::string CARD_PATH = SandboxFixture::api_path("/member/card/info");
const std::string LOGIN_PATH = SandboxFixture::api_path("/member/auth/login");

// The sandbox's on_sms_code hook writes last from the server side while the test reads it through
// take(). The mutex guards that shared QString.
struct SmsCodes {
    std::mutex lock;
    QString last;
    QString take()
    {
        std::lock_guard guard(lock);
        return last;
    }
};

struct Session {
    // Declared before fixture because the fixture's initializer passes codes to options(). Members
    // are built in declaration order.
    std::shared_ptr<SmsCodes> codes = std::make_shared<SmsCodes>();
    SandboxFixture fixture;
    QStringList journal;
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::unique_ptr<vd::MainWindow> window;

    // `video`: the login video to play (none by default).
    explicit Session(const QString& video = QString()) : fixture(options(codes))
    {
        vd::MainWindowOptions window_options;
        window_options.prompter = prompter;
        window_options.login_video_path = video;
        window_options.pages = vd::test::recording_pages(journal);
        // The window talks to the sandbox's URL, trusts its CA file and keeps tokens in the
        // fixture's credential store. The test can then inspect that store and hold or release it.
        window_options.api_base_url = fixture.server().api_base_url();
        window_options.client_options.tls_ca_file = fixture.server().ca_file();
        window_options.client_options.credential_store = fixture.store();
        window = std::make_unique<vd::MainWindow>(std::move(window_options));
        // Drops the page calls made while the window was built, so journal checks see only what
        // the test triggers.
        journal.clear();
    }

    static vd::sandbox::SandboxOptions options(const std::shared_ptr<SmsCodes>& codes)
    {
        vd::sandbox::SandboxOptions options;
        // The lambda holds its own shared_ptr to codes, keeping it alive for as long as the server
        // may call the hook.
        options.on_sms_code = [codes](const QString&, const QString& code) {
            std::lock_guard guard(codes->lock);
            codes->last = code;
        };
        return options;
    }

    vd::LoginPage& login() const { return *window->login_page(); }
    vd::TopBar& top() const { return *window->top_bar(); }

    // Switches to the password method, fills both fields and clicks. It does not wait for any
    // answer.
    void type_password_login(const QString& account, const QString& password)
    {
        login().switch_login_method(QStringLiteral("password"));
        login().account_input()->setText(account);
        login().password_input()->setText(password);
        QTest::mouseClick(login().password_login_button(), Qt::LeftButton);
    }

    // Logs out and waits until the keyring has answered and the login page shows.
    bool log_out()
    {
        // logout() returns at once. is_logout_pending stays true until the keyring has answered,
        // and this waits up to 10 s for that.
        window->logout();
        return QTest::qWaitFor([this] { return !window->is_logout_pending(); }, 10000);
    }

    // Logs in with the demo password and waits for the first points refresh.
    bool log_in()
    {
        type_password_login(SandboxServer::demo_username(), SandboxServer::demo_password());
        return QTest::qWaitFor(
            [this] {
                // Waiting for the total to leave its placeholder text means the first refresh has
                // actually landed, not just ended. The result is false after 10 s.
                return window->is_workspace_shown() && !window->account().points_refreshing() &&
                       top().points_total()->text() != QLatin1String("总积分 --");
            },
            10000);
    }
};

} // namespace

class TestLoginFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void password_login_reaches_workspace_with_points();
    void sms_login_reaches_workspace();
    void empty_inputs_warn_without_request_data();
    void empty_inputs_warn_without_request();
    void refused_login_stays_on_login_page();
    void refresh_without_login_is_refused();
    void points_answer_after_logout_is_dropped();
    void second_refresh_while_one_runs_is_refused();
    void card_failure_keeps_previous_card();
    void member_card_known_only_after_a_card_answer();
    void refresh_failure_warns_only_when_not_silent();
    void logout_clears_account_and_keeps_task_file();
    void logout_on_recharge_page_lands_on_batch();
    void closing_during_a_login_does_not_wait_for_the_service();
    void login_start_does_not_wait_for_a_silent_keyring();
    void logout_does_not_wait_for_a_silent_keyring();
    void login_button_says_so_while_the_request_runs_data();
    void login_button_says_so_while_the_request_runs();
    void login_video_is_released_while_logged_in();
};

void TestLoginFlow::initTestCase()
{
    // If the sandbox server cannot start on loopback, QSKIP in initTestCase skips every test in
    // the class.
    SandboxFixture probe;
    if (!probe.started())
        QSKIP("the stand-in service could not start on loopback");
}

void TestLoginFlow::password_login_reaches_workspace_with_points()
{
    Session s;
    QVERIFY(s.log_in());
    // The sandbox account's 5000 permanent points plus the card's 1200 give the total of 6200.
    QCOMPARE(s.top().points_total()->text(), QStringLiteral("总积分 6200"));
    QCOMPARE(s.top().points_breakdown()->text(), QStringLiteral("永久积分 5000  ·  会员卡限时积分 1200"));
    QCOMPARE(s.top().points_badge()->toolTip(), QStringLiteral("永久积分：5000；会员卡限时积分：1200"));
    QCOMPARE(s.top().status_badge()->text(), QStringLiteral("演示账号 #10001")); // the account display after refresh
    QCOMPARE(s.top().status_badge()->property("state").toString(), QStringLiteral("ok"));
    QVERIFY(s.window->log_view()->toPlainText().contains(QStringLiteral("登录成功，userId=10001")));
    // On login, batch, creation and recharge pages are told in that order. Recharge then receives
    // the balance and the member card.
    QCOMPARE(s.journal, (QStringList{"batch:on_login", "creation:on_login", "recharge:on_login",
                                     "recharge:update_balance", "recharge:update_member_card"}));
    auto* recharge = static_cast<vd::test::RecordingPage*>(s.window->workspace_page(QStringLiteral("recharge")));
    QCOMPARE(recharge->balance_total, QStringLiteral("6200"));
    QVERIFY(s.window->account().points_timer().isActive());
    // After login, points refresh on a running 10000 ms timer.
    QCOMPARE(s.window->account().points_timer().interval(), 10000);
    QVERIFY(!s.fixture.store()->entries().value(QStringLiteral("access_token")).isEmpty());
    QCOMPARE(s.window->user_info().value("point", 0), 5000);
    // The inputs keep their text after a login.
    QCOMPARE(s.login().password_input()->text(), SandboxServer::demo_password());
    QVERIFY(s.prompter->boxes.isEmpty());
}

void TestLoginFlow::sms_login_reaches_workspace()
{
    Session s;
    s.login().switch_login_method(QStringLiteral("sms"));
    // The mobile is typed with surrounding spaces, so sending the code also shows that the mobile
    // is trimmed.
    s.login().account_input()->setText(QStringLiteral(" ") + SandboxServer::demo_mobile() + QStringLiteral(" "));
    QTest::mouseClick(s.login().send_sms_button(), Qt::LeftButton);
    // The saved tokens are read first; a keyring thread that does not answer
    // is given up after 5 s, which a loaded test machine has reached.
    QTRY_COMPARE_WITH_TIMEOUT(s.prompter->boxes.size(), 1, 15000);
    QCOMPARE(s.prompter->lines(), QStringList{QStringLiteral("information|发送成功|验证码已发送，请查收短信")});
    // The countdown starts at 60 and the send button shows it. The button stays disabled after the
    // busy state ends.
    QCOMPARE(s.login().sms_countdown(), 60);
    QCOMPARE(s.login().send_sms_button()->text(), QStringLiteral("60 秒后重发"));
    QTRY_VERIFY(!s.window->is_worker_busy());
    QVERIFY(!s.login().send_sms_button()->isEnabled()); // the countdown outlasts the busy state
    QVERIFY(s.window->log_view()->toPlainText().contains(QStringLiteral("验证码发送成功，请查收短信")));

    const QString code = s.codes->take();
    QVERIFY(!code.isEmpty());
    // A trailing space on the code shows that the code is trimmed before login.
    s.login().code_input()->setText(code + QStringLiteral(" "));
    QTest::mouseClick(s.login().sms_login_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.window->is_workspace_shown(), 10000);
    QTRY_COMPARE(s.top().points_total()->text(), QStringLiteral("总积分 6200"));
    // The only box is the one from sending the code; the login itself adds none.
    QCOMPARE(s.prompter->boxes.size(), 1);
}

void TestLoginFlow::empty_inputs_warn_without_request_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("account");
    // secret fills both the password and the code field, so the same row works for either login
    // method.
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("box");
    QTest::newRow("password: no user name") << "password"
                                            << "   "
                                            << "x"
                                            << "warning|无法登录|请先填写用户名";
    QTest::newRow("password: no password") << "password"
                                           << "demo"
                                           << ""
                                           << "warning|无法登录|请填写密码";
    QTest::newRow("sms: no mobile") << "sms"
                                    << ""
                                    << "123456"
                                    << "warning|无法登录|请先填写手机号";
    QTest::newRow("sms: blank code") << "sms"
                                     << "13800000000"
                                     << "  "
                                     << "warning|无法登录|请填写验证码";
    QTest::newRow("send code: no mobile") << "send"
                                          << " "
                                          << ""
                                          << "warning|无法发送|请先填写手机号";
}

void TestLoginFlow::empty_inputs_warn_without_request()
{
    QFETCH(QString, action);
    QFETCH(QString, account);
    QFETCH(QString, secret);
    Session s;
    s.login().switch_login_method(action == QLatin1String("password") ? QStringLiteral("password")
                                                                      : QStringLiteral("sms"));
    s.login().account_input()->setText(account);
    s.login().password_input()->setText(secret);
    s.login().code_input()->setText(secret);
    if (action == QLatin1String("password"))
        QTest::mouseClick(s.login().password_login_button(), Qt::LeftButton);
    else if (action == QLatin1String("sms"))
        QTest::mouseClick(s.login().sms_login_button(), Qt::LeftButton);
    else
        QTest::mouseClick(s.login().send_sms_button(), Qt::LeftButton);
    QFETCH(QString, box);
    // The warning box is already recorded straight after the click, so the checks run before any
    // request.
    QCOMPARE(s.prompter->lines(), QStringList{box});
    QVERIFY(!s.window->is_worker_busy());
    // Waits 50 ms so that a request sent despite the check would have shown up in the server
    // journal.
    QTest::qWait(50);
    QVERIFY(s.fixture.server().journal().empty());
}

// A wrong password gives one warning box with a fixed title. Its text is not empty and never
// contains the password typed. The log shows the same text after an error prefix.
void TestLoginFlow::refused_login_stays_on_login_page()
{
    Session s;
    s.type_password_login(SandboxServer::demo_username(), QStringLiteral("wrong-password"));
    QTRY_COMPARE_WITH_TIMEOUT(s.prompter->boxes.size(), 1, 10000);
    const RecordingPrompter::Box box = s.prompter->boxes.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, QStringLiteral("操作失败"));
    QVERIFY(!box.text.isEmpty());
    QVERIFY(!box.text.contains(QStringLiteral("wrong-password")));
    QVERIFY(!s.window->is_workspace_shown());
    QVERIFY(s.window->log_view()->toPlainText().contains(QStringLiteral("错误：") + box.text));
    QCOMPARE(s.top().status_badge()->text(), QStringLiteral("未登录"));
    // The pages heard of the failure, and of no login.
    QCOMPARE(s.journal, (QStringList{"batch:on_worker_failed", "creation:on_worker_failed", "download:on_worker_failed",
                                     "recharge:on_worker_failed"}));
    // QTRY because the button is re-enabled only when the busy state clears after the failure
    // display.
    QTRY_VERIFY(s.login().password_login_button()->isEnabled());
}

void TestLoginFlow::refresh_without_login_is_refused()
{
    Session s;
    // The argument selects silent mode. Without a login, a silent refresh is refused with no box,
    // and a non-silent one is refused with a warning.
    QVERIFY(!s.window->refresh_user_points(true));
    QVERIFY(s.prompter->boxes.isEmpty());
    QVERIFY(!s.window->refresh_user_points(false));
    QCOMPARE(s.prompter->lines(), QStringList{QStringLiteral("warning|无法刷新积分|请先登录")});
}

// The user request is delayed 600 ms, and the logout happens while it is pending. The 1200 ms wait
// lets the late answer arrive, and nothing of it may reach the cleared top bar, user info or log.
void TestLoginFlow::points_answer_after_logout_is_dropped()
{
    Session s;
    QVERIFY(s.log_in());
    vd::sandbox::Fault slow;
    slow.delay_ms = 600;
    s.fixture.server().set_fault(USER_PATH, slow);
    QTest::mouseClick(s.top().refresh_button(), Qt::LeftButton);
    QCOMPARE(s.top().refresh_button()->text(), QStringLiteral("刷新中"));
    QVERIFY(!s.top().refresh_button()->isEnabled());
    QVERIFY(s.log_out());
    QTest::qWait(1200); // the delayed answer arrives in the meantime
    // Two requests were made: the refresh at login and the one that was clicked.
    QCOMPARE(s.fixture.requests_to(USER_PATH).size(), size_t(2));
    QCOMPARE(s.top().points_total()->text(), QStringLiteral("总积分 --"));
    QCOMPARE(s.top().status_badge()->text(), QStringLiteral("未登录"));
    QCOMPARE(s.top().refresh_button()->text(), QStringLiteral("刷新"));
    QVERIFY(s.window->user_info().empty());
    QVERIFY(!s.window->log_view()->toPlainText().contains(QStringLiteral("积分已刷新")));
    QVERIFY(s.prompter->boxes.isEmpty());
}

void TestLoginFlow::second_refresh_while_one_runs_is_refused()
{
    Session s;
    QVERIFY(s.log_in());
    vd::sandbox::Fault slow;
    slow.delay_ms = 300;
    s.fixture.server().set_fault(USER_PATH, slow);
    QVERIFY(s.window->refresh_user_points(false));
    // A second refresh is refused while the first is running, and the disabled button ignores the
    // click. That is why the count stays at two.
    QVERIFY(!s.window->refresh_user_points(false));
    QTest::mouseClick(s.top().refresh_button(), Qt::LeftButton); // disabled while refreshing
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->account().points_refreshing(), 5000);
    QCOMPARE(s.fixture.requests_to(USER_PATH).size(), size_t(2)); // the login's and this one
    QTRY_VERIFY(s.window->log_view()->toPlainText().contains(QStringLiteral("积分已刷新")));
}

// A 500 from the card path leaves the total at the permanent 5000 and shows "--" for the card. The
// tooltip gives a failure lead-in, and the stored card info stays as it was. No box appears
// because the user request succeeded.
void TestLoginFlow::card_failure_keeps_previous_card()
{
    Session s;
    QVERIFY(s.log_in());
    const vd::Json card_before = s.window->member_card_info();
    QCOMPARE(card_before.value("remainingPoints", 0), 1200);
    vd::sandbox::Fault broken;
    broken.status = 500;
    s.fixture.server().set_fault(CARD_PATH, broken);
    QVERIFY(s.window->refresh_user_points(false));
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->account().points_refreshing(), 5000);
    QCOMPARE(s.top().points_total()->text(), QStringLiteral("总积分 5000"));
    QCOMPARE(s.top().points_breakdown()->text(), QStringLiteral("永久积分 5000  ·  会员卡限时积分 --"));
    const QString tooltip = s.top().points_badge()->toolTip();
    QVERIFY2(tooltip.startsWith(QStringLiteral("永久积分：5000；会员卡积分刷新失败：")), qPrintable(tooltip));
    QVERIFY(s.window->member_card_info() == card_before);
    QVERIFY(s.prompter->boxes.isEmpty()); // a card failure alone is no failed refresh
}

void TestLoginFlow::member_card_known_only_after_a_card_answer()
{
    Session s;
    QVERIFY(!s.window->member_card_known());
    vd::sandbox::Fault broken;
    broken.status = 500;
    // remaining = 1 limits the fault to a single card request. The login's refresh loses its card
    // answer, and the later silent refresh gets one.
    broken.remaining = 1;
    s.fixture.server().set_fault(CARD_PATH, broken);
    QVERIFY(s.log_in()); // its refresh loses the card answer
    QVERIFY(!s.window->member_card_known());
    QVERIFY(s.window->member_card_info().empty());

    QVERIFY(s.window->refresh_user_points(true));
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->account().points_refreshing(), 5000);
    QVERIFY(s.window->member_card_known());
    QCOMPARE(s.window->member_card_info().value("cardType", 0), 1);

    QVERIFY(s.log_out());
    // Logging out clears the card-known flag again.
    QVERIFY(!s.window->member_card_known());
}

// A 401 from the user path during a silent refresh shows no box and never logs out. Only the
// tooltip changes, and the total stays 6200. A non-silent refresh then shows one box and restores
// the refresh button.
void TestLoginFlow::refresh_failure_warns_only_when_not_silent()
{
    Session s;
    QVERIFY(s.log_in());
    vd::sandbox::Fault expired;
    expired.status = 401;
    s.fixture.server().set_fault(USER_PATH, expired);

    QVERIFY(s.window->refresh_user_points(true));
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->account().points_refreshing(), 5000);
    QVERIFY(s.prompter->boxes.isEmpty());
    QVERIFY(s.window->is_workspace_shown()); // never a logout
    QVERIFY(s.top().points_badge()->toolTip().startsWith(QStringLiteral("积分刷新失败：")));
    QCOMPARE(s.top().points_total()->text(), QStringLiteral("总积分 6200")); // nothing else changes

    QVERIFY(s.window->refresh_user_points(false));
    QTRY_COMPARE_WITH_TIMEOUT(s.prompter->boxes.size(), 1, 5000);
    QCOMPARE(s.prompter->boxes.first().title, QStringLiteral("无法刷新积分"));
    QCOMPARE(s.top().refresh_button()->text(), QStringLiteral("刷新"));
    QVERIFY(s.top().refresh_button()->isEnabled());
}

void TestLoginFlow::logout_clears_account_and_keeps_task_file()
{
    // The task file is written before the session starts, so the test can check that logging out
    // leaves it in place.
    const QString task_file = vd::runtime_paths().batch_tasks_file;
    QVERIFY(QDir().mkpath(QFileInfo(task_file).absolutePath()));
    QFile file(task_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();

    Session s;
    QVERIFY(s.log_in());
    // The code field is filled here so the test can check that logout empties it.
    s.login().code_input()->setText(QStringLiteral("123456"));
    s.journal.clear();
    QTest::mouseClick(s.top().logout_button(), Qt::LeftButton);

    QTRY_VERIFY(!s.window->is_workspace_shown());
    // Logout tells the pages in the order creation, recharge, download, batch, which differs from
    // the login order.
    QCOMPARE(s.journal,
             (QStringList{"creation:on_logout", "recharge:on_logout", "download:on_logout", "batch:on_logout"}));
    // The stored tokens are gone, the client is dropped, the timer is stopped, and the badge loses
    // its text and its state property. The password and code fields are cleared while the account
    // name is kept.
    QVERIFY(s.fixture.store()->entries().isEmpty());
    QVERIFY(!s.window->client());
    QVERIFY(s.window->user_info().empty());
    QVERIFY(s.window->member_card_info().empty());
    QVERIFY(!s.window->account().points_timer().isActive());
    QCOMPARE(s.top().status_badge()->text(), QStringLiteral("未登录"));
    QCOMPARE(s.top().status_badge()->property("state").toString(), QString());
    QCOMPARE(s.top().points_total()->text(), QStringLiteral("总积分 --"));
    QCOMPARE(s.top().points_breakdown()->text(), QStringLiteral("永久积分 --  ·  会员卡限时积分 --"));
    QVERIFY(s.top().points_badge()->toolTip().isEmpty());
    QVERIFY(s.login().password_input()->text().isEmpty());
    QVERIFY(s.login().code_input()->text().isEmpty());
    QCOMPARE(s.login().account_input()->text(), SandboxServer::demo_username());
    QVERIFY(s.login().send_sms_button()->isEnabled());
    QVERIFY(QFile::exists(task_file));

    // The next login works again from the login page.
    s.prompter->boxes.clear();
    QVERIFY(s.log_in());
    QCOMPARE(s.top().points_total()->text(), QStringLiteral("总积分 6200"));
}

void TestLoginFlow::logout_on_recharge_page_lands_on_batch()
{
    Session s;
    QVERIFY(s.log_in());
    // Logging out while on the recharge page means the next login lands on batch. The second round
    // shows that other pages are kept across a logout.
    s.window->switch_workspace_page(QStringLiteral("download"));
    s.window->open_recharge_page();
    QVERIFY(s.log_out());
    QVERIFY(s.log_in());
    QCOMPARE(s.window->current_workspace_page(), QStringLiteral("batch"));

    s.window->switch_workspace_page(QStringLiteral("creation")); // other pages survive a logout
    QVERIFY(s.log_out());
    QVERIFY(s.log_in());
    QCOMPARE(s.window->current_workspace_page(), QStringLiteral("creation"));
}

void TestLoginFlow::closing_during_a_login_does_not_wait_for_the_service()
{
    QTemporaryDir dir;
    const QString log_path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(log_path));
    Session s;
    vd::sandbox::Fault stuck;
    // An 8000 ms delay keeps the login request pending longer than the window waits for its job on
    // close.
    stuck.delay_ms = 8000; // longer than the window waits for its job
    s.fixture.server().set_fault(LOGIN_PATH, stuck);
    s.window->show();
    s.type_password_login(SandboxServer::demo_username(), SandboxServer::demo_password());
    // Waits until the login request has reached the server, so the close happens while the job is
    // inside it.
    QTRY_COMPARE_WITH_TIMEOUT(s.fixture.requests_to(LOGIN_PATH).size(), size_t(1), 15000);
    QVERIFY(s.window->is_worker_busy());
    s.window->close();
    s.window.reset(); // the job must end within the window's grace period
    vd::close_runtime_log();
    QFile log(log_path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The job ends as a logged worker failure, not as a time-out of the close. No box is shown for
    // the closed window.
    QVERIFY2(text.contains(QLatin1String(" ERROR Worker Worker failed")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("did not end in time")), qPrintable(text));
    QVERIFY(s.prompter->boxes.isEmpty()); // nothing is shown for a closed window
}

namespace {

// Counts the ticks of a 50 ms timer: the window's event loop turns only if
// they keep coming while the keyring is silent.
struct Heartbeat {
    QTimer timer;
    int ticks = 0;
    Heartbeat()
    {
        // At 50 ms, one second of a free event loop gives about 20 ticks. Tests require at least
        // 10.
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
};

} // namespace

void TestLoginFlow::login_start_does_not_wait_for_a_silent_keyring()
{
    Session s;
    const auto store = s.fixture.store();
    // A stale token is stored, then the store is held. Reads and writes to the keyring stay
    // pending until release().
    store->put(QStringLiteral("access_token"), QStringLiteral("at-stale"));
    store->hold(); // a locked keyring whose prompt nobody answers
    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    s.type_password_login(SandboxServer::demo_username(), SandboxServer::demo_password());
    // While the saved tokens are being read, the login button is disabled and no login request is
    // sent.
    QVERIFY(s.login().is_reading_tokens());
    QVERIFY(!s.login().password_login_button()->isEnabled());
    QTest::qWait(1000);
    QVERIFY2(heartbeat.ticks >= 10, qPrintable(QString::number(heartbeat.ticks)));
    QVERIFY(s.fixture.requests_to(LOGIN_PATH).empty()); // the login waits for the saved tokens

    // After the time-out the login goes on as without a saved token, and the
    // workspace shows although the keyring still holds the token writes.
    QTRY_VERIFY_WITH_TIMEOUT(s.window->is_workspace_shown(), 15000);
    // The read is given up after about 5 s. The login then runs with a fresh token, while the held
    // store still holds the stale one because the writes are pending.
    QVERIFY(clock.elapsed() >= 4500);
    QVERIFY(!s.login().is_reading_tokens());
    QVERIFY(s.prompter->boxes.isEmpty());
    const QString token = s.window->client()->auth().access_token;
    QVERIFY(token.startsWith(QLatin1String("at-")) && token != QLatin1String("at-stale"));
    QCOMPARE(store->entries().value(QStringLiteral("access_token")), QStringLiteral("at-stale"));

    // The member answers the prompt: the late read changes nothing, the
    // writes that waited still count.
    store->release();
    QTRY_COMPARE(store->entries().value(QStringLiteral("access_token")), token);
    QVERIFY(!store->entries().value(QStringLiteral("refresh_token")).isEmpty());
    QTest::qWait(50);
    QCOMPARE(s.window->client()->auth().access_token, token);
}

void TestLoginFlow::logout_does_not_wait_for_a_silent_keyring()
{
    Session s;
    QVERIFY(s.log_in());
    const auto store = s.fixture.store();
    QTRY_VERIFY(!store->entries().isEmpty());
    store->hold();
    s.journal.clear();
    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(s.top().logout_button(), Qt::LeftButton);
    // The access token leaves memory at once, but the pages are told and the workspace is hidden
    // only once the keyring answers or is given up after about 5 s.
    QVERIFY(s.window->is_logout_pending());
    QVERIFY(s.window->client()->auth().access_token.isEmpty()); // out of memory at once
    QVERIFY(!s.top().logout_button()->isEnabled());
    QTest::qWait(1000);
    QVERIFY2(heartbeat.ticks >= 10, qPrintable(QString::number(heartbeat.ticks)));
    QVERIFY(s.journal.isEmpty()); // the pages hear of it after the keyring
    QVERIFY(s.window->is_workspace_shown());

    QTRY_VERIFY_WITH_TIMEOUT(!s.window->is_workspace_shown(), 15000);
    QVERIFY(clock.elapsed() >= 4500);
    QCOMPARE(s.journal,
             (QStringList{"creation:on_logout", "recharge:on_logout", "download:on_logout", "batch:on_logout"}));
    QVERIFY(!s.window->client());
    QCOMPARE(s.top().status_badge()->text(), QStringLiteral("未登录"));
    QVERIFY(s.top().logout_button()->isEnabled());
    QVERIFY(s.prompter->boxes.isEmpty());

    store->release(); // the deletes still happen once the keyring answers
    // Checked straight after release(), with no event-loop turn, so the held deletes have already
    // run by the time release() returns.
    QVERIFY(store->entries().isEmpty());
}

// The two slots defined below are declared in the class, so their later definitions still belong
// to this test object.
QTEST_MAIN(TestLoginFlow)
#include "tst_login_flow.moc"

void TestLoginFlow::login_button_says_so_while_the_request_runs_data()
{
    QTest::addColumn<QString>("method");
    // 0 keeps the normal answer, which is delayed 1500 ms like the others.
    QTest::addColumn<int>("status"); // of the delayed answer; 0: the normal one
    QTest::addColumn<bool>("logged_in");
    QTest::newRow("password, answered") << "password" << 0 << true;
    QTest::newRow("password, refused") << "password" << 500 << false;
    QTest::newRow("sms, refused") << "sms" << 500 << false;
}

void TestLoginFlow::login_button_says_so_while_the_request_runs()
{
    QFETCH(QString, method);
    QFETCH(int, status);
    QFETCH(bool, logged_in);
    Session s;
    vd::sandbox::Fault slow;
    slow.delay_ms = 1500;
    slow.status = status;
    const bool sms = method == QLatin1String("sms");
    // The fault goes on the endpoint the chosen method calls. The sms-login path is built here
    // rather than held in a constant.
    s.fixture.server().set_fault(sms ? SandboxFixture::api_path("/member/auth/sms-login") : LOGIN_PATH, slow);
    QPushButton* button = sms ? s.login().sms_login_button() : s.login().password_login_button();
    QPushButton* other = sms ? s.login().password_login_button() : s.login().sms_login_button();
    s.login().switch_login_method(method);
    s.login().account_input()->setText(sms ? SandboxServer::demo_mobile() : SandboxServer::demo_username());
    s.login().password_input()->setText(SandboxServer::demo_password());
    // Both secret fields are filled so that either method passes the empty-input checks.
    s.login().code_input()->setText(QStringLiteral("000000"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The button changes its text as soon as it is clicked, before the saved tokens are read and
    // the request starts. It keeps that text until the job ends, while the other method's button
    // keeps its normal text.
    QCOMPARE(button->text(), QStringLiteral("登录中…")); // at once, while the saved tokens are read
    QVERIFY(!button->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(s.window->is_worker_busy(), 10000); // the request runs
    QCOMPARE(button->text(), QStringLiteral("登录中…"));
    QVERIFY(!button->isEnabled());
    QCOMPARE(other->text(), QStringLiteral("登录工作台"));

    QTRY_VERIFY_WITH_TIMEOUT(!s.window->is_worker_busy(), 10000);
    QCOMPARE(s.window->is_workspace_shown(), logged_in);
    QCOMPARE(button->text(), QStringLiteral("登录工作台"));
    // A refused login shows one box and enables the button again. An answered one shows no box.
    QCOMPARE(s.prompter->boxes.size(), logged_in ? 0 : 1);
    if (!logged_in)
        QVERIFY(button->isEnabled());
}

void TestLoginFlow::login_video_is_released_while_logged_in()
{
    Session s(vd::login_video_path());
    // Counts the players, video sinks and video views under the window. Zero means the login video
    // was fully torn down.
    const auto media_objects = [&s] {
        return s.window->findChildren<QMediaPlayer*>().size() + s.window->findChildren<QVideoSink*>().size() +
               s.window->findChildren<vd::ShowcaseVideoView*>().size();
    };
    // Needs the playing state and a frame already drawn in the view named LoginVideoWidget, not
    // just a player that exists.
    const auto plays_with_frames = [&s] {
        QMediaPlayer* player = s.login().video_player();
        auto* view = s.window->findChild<vd::ShowcaseVideoView*>(QStringLiteral("LoginVideoWidget"));
        return player && player->playbackState() == QMediaPlayer::PlayingState && view &&
               !view->current_frame().isNull();
    };
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(plays_with_frames(), 10000);

    QVERIFY(s.log_in());
    QVERIFY(!s.login().video_player());
    QCOMPARE(media_objects(), 0);
    // Waits 200 ms to check that nothing rebuilds the media objects behind the workspace.
    QTest::qWait(200); // nothing builds them again behind the workspace
    QCOMPARE(media_objects(), 0);

    QVERIFY(s.log_out());
    QTRY_VERIFY_WITH_TIMEOUT(plays_with_frames(), 10000);
    // After logout, playback resumes with exactly one player, so no old player is left behind.
    QCOMPARE(s.window->findChildren<QMediaPlayer*>().size(), 1);
}
