// The workspace shell without a service: page switching and its hooks, the
// recharge page's way back, the navigation's look, the settings page's
// folder, the SMS countdown, and the shared controls' geometry.
#include "app/settings_keys.h"
#include "app/ui/controls.h"
#include "app/ui/log_view.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "app/ui/settings_page.h"
#include "app/ui/side_nav.h"
#include "app/ui/top_bar.h"
#include "app/ui/widget_factories.h"
#include "recording_page.h"
#include "recording_prompter.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

using vd::test::RecordingPrompter;

namespace {

// A main window built for tests. It uses the recording prompter and, optionally, recording pages
// that append "page:hook" entries to journal.
struct Window {
    QStringList journal;
    // Shared with the window, so tests can read the message boxes and opened folders it records.
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::unique_ptr<vd::MainWindow> window;

    explicit Window(bool recording = true)
    {
        vd::MainWindowOptions options;
        options.prompter = prompter;
        options.login_video_path = QString();
        // Without this, the window keeps its own pages, which write nothing to journal.
        if (recording)
            options.pages = vd::test::recording_pages(journal);
        window = std::make_unique<vd::MainWindow>(std::move(options));
        // Construction may already call hooks; clearing the journal leaves only the calls a test
        // makes itself.
        journal.clear();
    }
    // Reads each navigation button's "active" property as a string. Recharge has no button in this
    // list, so an open recharge page marks none of them.
    QStringList active_buttons() const
    {
        QStringList out;
        for (const char* page : {"batch", "creation", "download", "settings"}) {
            if (window->side_nav()->button(QLatin1String(page))->property("active").toString() == QLatin1String("true"))
                out << QLatin1String(page);
        }
        return out;
    }
};

// A page that, when it is destroyed, tells whether the window's members it
// relies on still exist: its channel handler lives in one of them.
class WatchingPage : public QWidget {
public:
    // The handler lambda holds the only strong reference to token. m_token expires once whatever
    // stores the handler has released it.
    WatchingPage(vd::Workbench& workbench, QWidget* parent, bool& members_alive_at_end)
        : QWidget(parent), m_members_alive_at_end(members_alive_at_end)
    {
        auto token = std::make_shared<int>(0);
        m_token = token;
        workbench.set_worker_channel_handler(vd::WorkerChannel::BatchLog, [token](const QString&) {});
    }
    // The flag records whether the handler, which lives in the window's workbench, still existed
    // when this page was destroyed.
    ~WatchingPage() override { m_members_alive_at_end = !m_token.expired(); }

private:
    std::weak_ptr<int> m_token;
    bool& m_members_alive_at_end;
};

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT
private slots:
    void init();
    void starts_on_login_page_with_batch_current();
    void page_switches_call_hooks_data();
    void page_switches_call_hooks();
    void unknown_page_becomes_batch();
    void navigation_marks_the_current_page();
    void recharge_back_returns_to_page_before_first_opening();
    void recharge_back_signal_closes_the_page();
    void settings_page_dismisses_update_notice();
    void placeholder_pages_have_no_hooks();
    void close_calls_shutdown_hooks();
    void settings_folder_defaults_and_saves();
    void settings_folder_open_creates_it();
    void settings_folder_open_failure_warns();
    void settings_folder_chosen_is_stored_at_once();
    void sms_countdown_runs_from_sixty_to_free();
    void login_method_switch_sets_texts_data();
    void login_method_switch_sets_texts();
    void missing_video_shows_placeholder();
    void combo_popup_geometry_data();
    void combo_popup_geometry();
    void portrait_frame_places_content_data();
    void portrait_frame_places_content();
    void factories_set_roles_and_sizes();
    void tick_boxes_toggle_on_click();
    void log_view_keeps_the_last_lines();
    void pages_go_before_the_window_members();
    void settings_file_is_private();
};

// Runs before every test. It wipes the stored settings so one test's download folder or other
// stored values cannot leak into the next.
void TestWorkspace::init()
{
    QSettings(QLatin1String("Verdalune"), QLatin1String("DesktopDownloader")).clear();
}

void TestWorkspace::starts_on_login_page_with_batch_current()
{
    Window w;
    // A new window shows the login page, yet batch is already the current workspace page behind
    // it.
    QVERIFY(!w.window->is_workspace_shown());
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("batch"));
    QCOMPARE(w.active_buttons(), QStringList{QStringLiteral("batch")});
    QVERIFY(w.window->top_bar()->status_badge()->text() == QStringLiteral("未登录"));
    QCOMPARE(w.window->top_bar()->points_total()->text(), QStringLiteral("总积分 --"));
    // Points show "--" until an account is loaded.
    QCOMPARE(w.window->top_bar()->points_breakdown()->text(), QStringLiteral("永久积分 --  ·  会员卡限时积分 --"));
}

void TestWorkspace::page_switches_call_hooks_data()
{
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("hooks");
    // Switching to the page that is already current still calls on_activated again.
    QTest::newRow("creation twice") << QStringList{"creation", "creation"}
                                    << QStringList{"creation:on_activated", "creation:on_activated"};
    QTest::newRow("creation then download")
        << QStringList{"creation", "download"} << QStringList{"creation:on_activated", "creation:on_deactivated"};
    // Leaving recharge deactivates it before the next page is activated.
    QTest::newRow("recharge then creation")
        << QStringList{"recharge", "creation"}
        << QStringList{"recharge:on_activated", "recharge:on_deactivated", "creation:on_activated"};
    // These three pages write nothing to the journal on any of the switches.
    QTest::newRow("batch and download have no activation hooks")
        << QStringList{"download", "batch", "settings"} << QStringList{};
}

void TestWorkspace::page_switches_call_hooks()
{
    QFETCH(QStringList, pages);
    Window w;
    for (const QString& page : pages)
        w.window->switch_workspace_page(page);
    QTEST(w.journal, "hooks");
    // The last requested page is current in every row.
    QCOMPARE(w.window->current_workspace_page(), pages.last());
}

void TestWorkspace::unknown_page_becomes_batch()
{
    Window w;
    w.window->switch_workspace_page(QStringLiteral("creation"));
    // An unknown name falls back to batch, and the page that was left is still deactivated.
    w.window->switch_workspace_page(QStringLiteral("nowhere"));
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("batch"));
    QCOMPARE(w.journal.last(), QStringLiteral("creation:on_deactivated"));
}

void TestWorkspace::navigation_marks_the_current_page()
{
    Window w;
    w.window->show();
    w.window->switch_workspace_page(QStringLiteral("download"));
    QCOMPARE(w.active_buttons(), QStringList{QStringLiteral("download")});
    // The recharge page has no navigation button, so the previous mark is cleared and none is set.
    w.window->open_recharge_page();
    QCOMPARE(w.active_buttons(), QStringList{});
    // The style sheet follows the property: the active button is painted
    // with the gradient's white text, the others are not.
    w.window->switch_workspace_page(QStringLiteral("settings"));
    QPushButton* settings = w.window->side_nav()->button(QStringLiteral("settings"));
    QPushButton* batch = w.window->side_nav()->button(QStringLiteral("batch"));
    // The window must be shown so the style sheet has polished the buttons before their palettes
    // are read.
    QCOMPARE(settings->palette().color(QPalette::ButtonText), QColor(Qt::white));
    QVERIFY(batch->palette().color(QPalette::ButtonText) != QColor(Qt::white));
    // Clicking a navigation button switches.
    QTest::mouseClick(w.window->side_nav()->button(QStringLiteral("creation")), Qt::LeftButton);
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("creation"));
}

void TestWorkspace::recharge_back_returns_to_page_before_first_opening()
{
    Window w;
    w.window->switch_workspace_page(QStringLiteral("download"));
    // The second open keeps the page remembered by the first one. Download is the page that comes
    // back, and on_activated is recorded twice but on_deactivated only once.
    w.window->open_recharge_page();
    w.window->open_recharge_page();
    w.window->close_recharge_page();
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("download"));
    QCOMPARE(w.journal, (QStringList{"recharge:on_activated", "recharge:on_activated", "recharge:on_deactivated"}));

    Window fresh;
    fresh.window->close_recharge_page(); // never opened: the batch page
    QCOMPARE(fresh.window->current_workspace_page(), QStringLiteral("batch"));
}

void TestWorkspace::recharge_back_signal_closes_the_page()
{
    Window w;
    w.window->switch_workspace_page(QStringLiteral("settings"));
    QTest::mouseClick(w.window->top_bar()->recharge_button(), Qt::LeftButton);
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("recharge"));
    // The cast holds only because the recording pages were installed by Window.
    auto* recharge = static_cast<vd::test::RecordingPage*>(w.window->workspace_page(QStringLiteral("recharge")));
    // Emitting the page's own signal must close it, just as close_recharge_page does.
    emit recharge->backRequested();
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("settings"));
}

void TestWorkspace::settings_page_dismisses_update_notice()
{
    Window w;
    QLabel* dot = w.window->side_nav()->update_dot();
    QCOMPARE(dot->objectName(), QStringLiteral("SettingsUpdateDot"));
    // The dot is made visible directly, standing for an update notice; opening settings must
    // dismiss it and hide the dot.
    w.window->side_nav()->set_update_dot_visible(true);
    QVERIFY(!w.window->settings_update_notice_dismissed());
    w.window->switch_workspace_page(QStringLiteral("settings"));
    QVERIFY(w.window->settings_update_notice_dismissed());
    QVERIFY(dot->isHidden());
}

void TestWorkspace::placeholder_pages_have_no_hooks()
{
    // With the window's own pages no hooks are recorded, but the recharge round trip must still
    // return to creation.
    Window w(/*recording=*/false);
    w.window->switch_workspace_page(QStringLiteral("creation"));
    w.window->open_recharge_page();
    w.window->close_recharge_page();
    QCOMPARE(w.window->current_workspace_page(), QStringLiteral("creation"));
    // The log view sits on the download placeholder.
    QVERIFY(w.window->log_view()->isVisibleTo(w.window->workspace_page(QStringLiteral("download"))));
}

void TestWorkspace::close_calls_shutdown_hooks()
{
    Window w;
    w.window->show();
    w.window->close();
    // Closing the window must produce exactly these calls in this order, including a recharge
    // deactivation although recharge was never opened here.
    QCOMPARE(w.journal, (QStringList{"creation:shutdown", "recharge:on_deactivated", "batch:shutdown"}));
}

void TestWorkspace::settings_folder_defaults_and_saves()
{
    QSettings settings(QLatin1String("Verdalune"), QLatin1String("DesktopDownloader"));
    // An empty stored value must not be shown; the window falls back to the default folder.
    settings.setValue(QLatin1String(vd::BATCH_DOWNLOAD_DIR_KEY), QString());
    settings.sync();
    Window w;
    vd::SettingsPage* page = w.window->settings_page();
    QCOMPARE(page->path_input()->objectName(), QStringLiteral("SettingsPathInput"));
    QCOMPARE(page->path_input()->text(), vd::default_batch_download_dir()); // empty stored value: the default
    QVERIFY(page->path_input()->text().endsWith(QLatin1String("/Downloads/verdalune-batch")));

    // Surrounding spaces are trimmed before the value is stored.
    page->path_input()->setText(QStringLiteral("  /tmp/x-results  "));
    emit page->path_input()->editingFinished();
    QCOMPARE(w.window->settings().value(QLatin1String(vd::BATCH_DOWNLOAD_DIR_KEY)).toString(),
             QStringLiteral("/tmp/x-results"));

    // Clearing the input stores the default folder, while the input itself stays empty.
    page->path_input()->clear();
    emit page->path_input()->editingFinished();
    QCOMPARE(w.window->settings().value(QLatin1String(vd::BATCH_DOWNLOAD_DIR_KEY)).toString(),
             vd::default_batch_download_dir());
    QVERIFY(page->path_input()->text().isEmpty()); // the input keeps what was typed
    QCOMPARE(w.window->save_batch_download_directory(), vd::default_batch_download_dir());

    // The stored value is what the next window starts with.
    page->path_input()->setText(QStringLiteral("/srv/out"));
    emit page->path_input()->editingFinished();
    // A second window reads the value stored by the first, through the same QSettings organisation
    // and application names.
    Window next;
    QCOMPARE(next.window->settings_page()->path_input()->text(), QStringLiteral("/srv/out"));
    // The update section waits for the self-update feature.
    QCOMPARE(next.window->settings_page()->update_status()->text(), QStringLiteral("已是最新版本：v1.0.9"));
    QVERIFY(!next.window->settings_page()->install_update_button()->isEnabled());
    QVERIFY(next.window->settings_page()->update_notes()->isHidden());
}

void TestWorkspace::settings_folder_open_creates_it()
{
    QTemporaryDir dir;
    Window w;
    // Three missing levels: opening must create all of them before handing the folder to the
    // prompter.
    const QString folder = dir.filePath(QStringLiteral("a/b/c"));
    w.window->settings_page()->path_input()->setText(folder);
    w.window->settings_page()->open_batch_download_directory();
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(w.prompter->opened_folders, QStringList{folder});
    QVERIFY(w.prompter->boxes.isEmpty());

    // A leading "~/" is expanded to the home directory before the folder is opened.
    w.window->settings_page()->path_input()->setText(QStringLiteral("~/from-home"));
    w.window->settings_page()->open_batch_download_directory();
    QCOMPARE(w.prompter->opened_folders.last(), QDir::homePath() + QStringLiteral("/from-home"));
}

void TestWorkspace::settings_folder_open_failure_warns()
{
    QTemporaryDir dir;
    // A regular file used as a parent makes the folder impossible to create, so the open fails.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Window w;
    w.window->settings_page()->path_input()->setText(blocker.fileName() + QStringLiteral("/sub"));
    w.window->settings_page()->open_batch_download_directory();
    QCOMPARE(w.prompter->boxes.size(), 1);
    QCOMPARE(w.prompter->boxes.first().title, QStringLiteral("无法打开目录"));
    QVERIFY(w.prompter->boxes.first().text.startsWith(QStringLiteral("请检查批量生成下载路径是否有效：")));
    // The message must carry more than the fixed prefix, namely the failing path.
    QVERIFY(w.prompter->boxes.first().text.size() > QStringLiteral("请检查批量生成下载路径是否有效：").size());
    QVERIFY(w.prompter->opened_folders.isEmpty());
}

void TestWorkspace::settings_folder_chosen_is_stored_at_once()
{
    Window w;
    // The prompter answers the folder dialog with this path. The choice is stored without waiting
    // for editingFinished.
    w.prompter->directory_answer = QStringLiteral("/data/chosen");
    w.window->settings_page()->choose_batch_download_directory();
    QCOMPARE(w.window->settings_page()->path_input()->text(), QStringLiteral("/data/chosen"));
    QCOMPARE(w.window->settings().value(QLatin1String(vd::BATCH_DOWNLOAD_DIR_KEY)).toString(),
             QStringLiteral("/data/chosen"));

    w.prompter->directory_answer.clear(); // cancelled: nothing changes
    w.window->settings_page()->choose_batch_download_directory();
    QCOMPARE(w.window->settings_page()->path_input()->text(), QStringLiteral("/data/chosen"));
}

void TestWorkspace::sms_countdown_runs_from_sixty_to_free()
{
    Window w;
    vd::LoginPage* login = w.window->login_page();
    QPushButton* send = login->send_sms_button();
    login->sms_timer()->setInterval(1); // the same ticks, faster
    // The button shows the count at once and stays disabled while counting.
    login->start_sms_countdown(60);
    QCOMPARE(send->text(), QStringLiteral("60 秒后重发"));
    QVERIFY(!send->isEnabled());
    QStringList seen{send->text()};
    // Records the button text after every tick, so seen holds the start text plus one entry per
    // tick.
    connect(login->sms_timer(), &QTimer::timeout, this, [&] { seen << send->text(); });
    login->switch_login_method(QStringLiteral("password")); // switching methods keeps the countdown
    login->switch_login_method(QStringLiteral("sms"));
    QTRY_COMPARE(login->sms_countdown(), 0);
    // 61 entries are the start text and 60 ticks. The last tick shows the idle text and stops the
    // timer.
    QCOMPARE(seen.size(), 61);
    QCOMPARE(seen.at(1), QStringLiteral("59 秒后重发"));
    QCOMPARE(seen.at(59), QStringLiteral("1 秒后重发"));
    QCOMPARE(seen.last(), QStringLiteral("发送验证码"));
    QVERIFY(send->isEnabled());
    QVERIFY(!login->sms_timer()->isActive());

    login->start_sms_countdown(0); // at least one second
    QCOMPARE(send->text(), QStringLiteral("1 秒后重发"));
}

void TestWorkspace::login_method_switch_sets_texts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("active_tab");
    QTest::newRow("password") << "password"
                              << "使用用户名和密码登录。"
                              << "用户名"
                              << "请输入用户名"
                              << "用户名登录";
    QTest::newRow("sms") << "sms"
                         << "验证码只用于登录，不保存密码。"
                         << "手机号"
                         << "请输入手机号"
                         << "验证码登录";
}

void TestWorkspace::login_method_switch_sets_texts()
{
    QFETCH(QString, method);
    Window w;
    vd::LoginPage* login = w.window->login_page();
    // Switch to the other method first, so the final switch really changes the page.
    login->switch_login_method(method == QLatin1String("sms") ? QStringLiteral("password") : QStringLiteral("sms"));
    login->switch_login_method(method);
    QTEST(login->findChild<QLabel*>(QStringLiteral("LoginHint"))->text(), "hint");
    QTEST(login->account_input()->placeholderText(), "placeholder");
    QStringList labels;
    for (QLabel* label : login->findChildren<QLabel*>())
        labels << label->text();
    QFETCH(QString, label);
    // The field label is only looked for among all labels on the page, not tied to one object.
    QVERIFY(labels.contains(label));
    QStringList active;
    // Exactly one tab with the "loginTab" variant is marked active, and its text names the chosen
    // method.
    for (QPushButton* tab : login->findChildren<QPushButton*>()) {
        if (tab->property("variant").toString() == QLatin1String("loginTab") &&
            tab->property("active").toString() == QLatin1String("true"))
            active << tab->text();
    }
    QFETCH(QString, active_tab);
    QCOMPARE(active, QStringList{active_tab});
}

void TestWorkspace::missing_video_shows_placeholder()
{
    vd::MainWindowOptions options;
    options.prompter = std::make_shared<RecordingPrompter>();
    // A path that does not exist makes the frame hold a placeholder label instead of a player.
    options.login_video_path = QStringLiteral("/nonexistent/showcase.mp4");
    vd::MainWindow window(std::move(options));
    auto* frame = window.findChild<vd::PortraitVideoFrame*>(QStringLiteral("LoginVideoFrame"));
    QVERIFY(frame);
    QCOMPARE(frame->content()->objectName(), QStringLiteral("LoginVideoPlaceholder"));
    QCOMPARE(static_cast<QLabel*>(frame->content())->text(), QStringLiteral("登录动画"));
    window.login_page()->set_login_video_playing(false); // no player: nothing happens
    window.login_page()->set_login_video_playing(true);
}

void TestWorkspace::combo_popup_geometry_data()
{
    QTest::addColumn<QRect>("combo");
    QTest::addColumn<int>("column_hint");
    QTest::addColumn<int>("row_hint");
    QTest::addColumn<int>("count");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("popup");
    // The rows fit these values: the popup top is the combo bottom plus 6, and the height is rows
    // × row hint plus 22. For the first row, 3 × 34 + 22 = 124 and 100 + 44 + 6 = 150.
    const QRect screen(0, 0, 1600, 1000);
    QTest::newRow("wide combo, three rows")
        << QRect(100, 100, 300, 44) << 120 << 34 << 3 << screen << QRect(100, 150, 300, 124);
    // The width is the largest of the combo width, the column hint plus 46, and 140: here 200 + 46
    // = 246. Two rows give 82, which is raised to 96.
    QTest::newRow("narrow combo takes hint + 46")
        << QRect(100, 100, 80, 44) << 200 << 30 << 2 << screen << QRect(100, 150, 246, 96);
    QTest::newRow("at least 140 wide, no rows")
        << QRect(100, 100, 60, 44) << 10 << 0 << 0 << screen << QRect(100, 150, 140, 96);
    // Thirty rows count as eight: 8 × 40 + 22 = 342, which is then capped at 320.
    QTest::newRow("eight rows at most, 320 high")
        << QRect(100, 100, 300, 44) << 50 << 40 << 30 << screen << QRect(100, 150, 300, 320);
    // Moved left so the right edge sits 8 inside the screen: 1600 − 8 − 300 = 1292.
    QTest::newRow("kept off the right edge")
        << QRect(1500, 100, 300, 44) << 50 << 34 << 2 << screen << QRect(1292, 150, 300, 96);
    QTest::newRow("kept off the left edge")
        << QRect(-50, 100, 200, 44) << 50 << 34 << 2 << screen << QRect(8, 150, 200, 96);
    // Eight rows would need 294, but only 1000 − 850 − 12 = 138 remain below the top.
    QTest::newRow("shortened above the screen bottom")
        << QRect(100, 800, 300, 44) << 50 << 34 << 8 << screen << QRect(100, 850, 300, 138);
    QTest::newRow("never below 96 high") << QRect(100, 940, 300, 44) << 50 << 34 << 8 << screen
                                         << QRect(100, 990, 300, 96);
    // A 400-wide combo on a 300-wide screen is narrowed to 276 and placed at x 8.
    QTest::newRow("narrow screen") << QRect(0, 0, 400, 44) << 50 << 34 << 1 << QRect(0, 0, 300, 800)
                                   << QRect(8, 50, 276, 96);
    // An empty screen rectangle means no clamping at all; only the 140 minimum width applies.
    QTest::newRow("unknown screen") << QRect(-500, 5000, 100, 44) << 50 << 34 << 1 << QRect()
                                    << QRect(-500, 5050, 140, 96);
}

void TestWorkspace::combo_popup_geometry()
{
    vd::ComboPopupInput input;
    QFETCH(QRect, combo);
    input.combo = combo;
    QFETCH(int, column_hint);
    input.first_column_hint = column_hint;
    QFETCH(int, row_hint);
    input.row_hint = row_hint;
    QFETCH(int, count);
    input.item_count = count;
    QFETCH(QRect, screen);
    input.screen = screen;
    QTEST(vd::combo_popup_geometry(input), "popup");
}

void TestWorkspace::portrait_frame_places_content_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("content");
    // The content is 9:16, centred inside a 12-pixel margin. Here the width is 430 − 24 = 406, the
    // height is 406 × 16 / 9 ≈ 721, and the top is (900 − 721) / 2 ≈ 89.
    QTest::newRow("tall frame: width bound") << QSize(430, 900) << QRect(12, 89, 406, 721);
    // Here the height binds: 600 − 24 = 576, the width is 576 × 9 / 16 = 324, and the left is (480
    // − 324) / 2 = 78.
    QTest::newRow("wide frame: height bound") << QSize(480, 600) << QRect(78, 12, 324, 576);
}

void TestWorkspace::portrait_frame_places_content()
{
    QFETCH(QSize, frame);
    QTEST(vd::PortraitVideoFrame::content_rect(frame), "content");
}

void TestWorkspace::factories_set_roles_and_sizes()
{
    QWidget parent;
    // Each factory tags its widget with a "role" property for the style sheet's selectors.
    QCOMPARE(vd::_panel(&parent)->property("role").toString(), QStringLiteral("panel"));
    QCOMPARE(vd::_section_title(QStringLiteral("t"), &parent)->property("role").toString(),
             QStringLiteral("sectionTitle"));
    QLabel* hint = vd::_hint(QStringLiteral("h"), &parent);
    QCOMPARE(hint->property("role").toString(), QStringLiteral("hint"));
    QVERIFY(hint->wordWrap());
    QCOMPARE(vd::_field_label(QStringLiteral("f"), &parent)->property("role").toString(), QStringLiteral("fieldLabel"));
    const vd::MetricWidgets metric = vd::_metric(QStringLiteral("总记录"), QStringLiteral("0"), &parent);
    QCOMPARE(metric.frame->property("role").toString(), QStringLiteral("metric"));
    QCOMPARE(metric.frame->minimumHeight(), 90);
    QCOMPARE(metric.frame->maximumHeight(), 96);
    QCOMPARE(metric.value->property("role").toString(), QStringLiteral("metricValue"));
    QCOMPARE(metric.value->text(), QStringLiteral("0"));

    vd::NiceComboBox compact(&parent);
    compact.setObjectName(QStringLiteral("CompactCombo"));
    // The object name CompactCombo is set before configuring, and it gives a fixed 32-pixel height
    // instead of the normal 44.
    vd::_configure_combo(&compact);
    QCOMPARE(compact.minimumHeight(), 32);
    QCOMPARE(compact.maximumHeight(), 32);
    vd::NiceComboBox normal(&parent);
    vd::_configure_combo(&normal);
    QCOMPARE(normal.minimumHeight(), 44);
    QCOMPARE(normal.view()->objectName(), QStringLiteral("ComboPopupView"));
    QCOMPARE(normal.maxVisibleItems(), 8);
}

void TestWorkspace::tick_boxes_toggle_on_click()
{
    vd::TableSelectionCheckBox row_tick;
    QCOMPARE(row_tick.size(), QSize(28, 28));
    // A click near the corner still toggles the box, so the whole 28 × 28 area reacts.
    QTest::mouseClick(&row_tick, Qt::LeftButton, {}, QPoint(2, 2)); // the whole box reacts
    QVERIFY(row_tick.isChecked());
    vd::ContentOptionCheckBox option(QStringLiteral("图片/视频生成"));
    option.resize(160, 34);
    QTest::mouseClick(&option, Qt::LeftButton, {}, QPoint(120, 17)); // also on the text
    QVERIFY(option.isChecked());
    // Painting both states works without a crash and draws the blue fill.
    QImage image(28, 28, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    row_tick.render(&image);
    // A pixel from the checked box's fill must be this blue.
    QCOMPARE(image.pixelColor(14, 8), QColor(0x16, 0x77, 0xff));
}

void TestWorkspace::log_view_keeps_the_last_lines()
{
    vd::LogView view;
    // Ten more lines than the limit, so the ten oldest must be dropped.
    for (int i = 0; i < vd::LOG_VIEW_MAX_LINES + 10; ++i)
        view.append_line(QStringLiteral("line %1").arg(i));
    QCOMPARE(view.document()->blockCount(), vd::LOG_VIEW_MAX_LINES);
    // endsWith allows for whatever append_line places before each line's text.
    QVERIFY(view.document()->firstBlock().text().endsWith(QLatin1String(" line 10")));
    QVERIFY(view.document()->lastBlock().text().endsWith(QStringLiteral(" line %1").arg(vd::LOG_VIEW_MAX_LINES + 9)));
}

void TestWorkspace::pages_go_before_the_window_members()
{
    bool members_alive = false;
    {
        vd::MainWindowOptions options;
        options.login_video_path = QString();
        options.prompter = std::make_shared<RecordingPrompter>();
        // The factory receives the window's workbench and the parent, and installs the page that
        // watches the handler.
        options.pages.batch = [&members_alive](vd::Workbench& workbench, QWidget* parent) -> QWidget* {
            return new WatchingPage(workbench, parent, members_alive);
        };
        vd::MainWindow window(options);
    }
    // true means the window's members outlived the pages, so a page's destruction never finds its
    // handler already gone.
    QVERIFY(members_alive);
}

void TestWorkspace::settings_file_is_private()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX rights");
#else
    QSettings probe(QLatin1String("Verdalune"), QLatin1String("DesktopDownloader"));
    const QString path = probe.fileName();
    // Removes the file so the window's sync must create it afresh.
    QFile::remove(path);
    Window w;
    w.window->settings().setValue(QStringLiteral("batchGenerate/downloadDir"), QStringLiteral("/tmp/x"));
    w.window->settings().sync(); // replaces the file
    QCOMPARE(w.window->settings().status(), QSettings::NoError);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(QFileInfo(path).isFile());
    // Neither the file nor its directory may grant any group or other permission bit.
    QVERIFY(!(QFileInfo(path).permissions() & others));
    QVERIFY(!(QFileInfo(QFileInfo(path).absolutePath()).permissions() & others));
#endif
}

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
