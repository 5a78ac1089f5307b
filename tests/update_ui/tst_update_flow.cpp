// The self-update as a member meets it, offscreen, against the stand-in's
// HTTPS update host: login, automatic check, the settings dot and texts,
// the install prompt, the progress dialog, the staged package, the update
// script started by PowerShell's absolute path with the documented
// arguments, and the quit; a refused launch, a broken package, a platform
// without self-update, manual checks and logout.
#include "app/ui/main_window.h"
#include "app/ui/settings_page.h"
#include "app/ui/side_nav.h"
#include "tests/app_ui/demo_login.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"
#include "tests/update/update_fixture.h"
#include "tests/update/update_sandbox.h"
#include "update/ui/update_controller.h"
#include "update/ui/update_progress_dialog.h"
#include "update/update_package.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using vd::sandbox::Fault;
using vd::test::RecordingPrompter;
using vd::test::SandboxFixture;

namespace {

// Runs the whole self-update through a real MainWindow offscreen, with a sandbox HTTPS server
// publishing manifests and packages. A RecordingPrompter answers and logs message boxes, and
// FakeUpdateHost records the launches and quits the installer asks for. Session builds the
// temporary program and work folders, the window options and the package; publish then serves a
// release, log_in drives the demo login, and wait_for_check waits until the automatic manifest
// request has been answered. Each test logs in, waits or clicks settings buttons, and asserts on
// the settings texts, the navigation dot, the prompts, the progress dialog, the host calls and the
// folders on disk.
const QString NOTES = QStringLiteral("修复下载问题。\n提升速度。");

// The system as the installer sees it: a program folder of the test's own,
// a fixed process id, and launches and quits recorded instead of done.
class FakeUpdateHost final : public vd::UpdateHost {
public:
    // Returned by platform(); Session overwrites it, and publish uses it to name the manifest.
    QString platform_id = QStringLiteral("win-x64");
    QString program;
    // start_result and start_error are what start_detached reports, so a test can make the launch
    // fail.
    bool start_result = true;
    QString start_error;
    QString started_program;
    QStringList started_arguments;
    QString started_folder;
    int starts = 0;
    int quits = 0;

    QString platform() const override { return platform_id; }
    QString program_path() const override { return program; }
    // This fixed id must reappear as the -ParentPid argument.
    qint64 process_id() const override { return 4242; }
    // The PowerShell path is expected below this folder.
    QString system_folder() const override { return QStringLiteral("C:\\Windows\\System32"); }
    // Records the launch and counts it instead of starting anything.
    bool start_detached(const QString& name, const QStringList& arguments, const QString& folder,
                        QString* error) override
    {
        ++starts;
        started_program = name;
        started_arguments = arguments;
        started_folder = folder;
        *error = start_error;
        return start_result;
    }
    void quit_application() override { ++quits; }
};


// Members are built in declaration order, so the server, folder, prompter and host exist before
// the constructor body creates the window, and the window is destroyed before them.
struct Session {
    SandboxFixture fixture{vd::test::https_sandbox_options()};
    QTemporaryDir dir;
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::shared_ptr<FakeUpdateHost> host = std::make_shared<FakeUpdateHost>();
    std::unique_ptr<vd::MainWindow> window;
    QByteArray package;

    // `platform` forced through the host; `packaged`: "_internal" beside the program.
    explicit Session(const QString& platform = QStringLiteral("win-x64"), bool packaged = true)
    {
        host->platform_id = platform;
        // With packaged false the old core lies in lib/ instead of _internal/, which the
        // development-build test expects to block installation.
        const QList<vd::test::PackageEntry> old_program = {
            {QStringLiteral("Verdalune.exe"), "MZ old program"},
            {packaged ? QStringLiteral("_internal/core.dll") : QStringLiteral("lib/core.dll"), "old core"}};
        vd::test::write_tree(program_dir(), old_program);
        // program_path points into the temporary folder, so the installer's target is program_dir.
        host->program = QDir(program_dir()).filePath(QStringLiteral("Verdalune.exe"));
        // The package's program has another name: it is staged under the running one's.
        package = vd::test::make_package(
            vd::test::program_entries(QStringLiteral("Verdalune-1.1.0/"), QStringLiteral("VerdaluneNew.exe")));

        vd::MainWindowOptions options;
        options.prompter = prompter;
        options.login_video_path = QString();
        options.api_base_url = fixture.server().api_base_url();
        // The API client trusts the sandbox CA file, so the HTTPS login works on loopback.
        options.client_options.tls_ca_file = fixture.server().ca_file();
        options.client_options.credential_store = fixture.store();
        options.update.host = host;
        options.update.update_base_url = fixture.server().update_base_url();
        options.update.work_dir = work_dir();
        window = std::make_unique<vd::MainWindow>(std::move(options));
    }

    QString program_dir() const { return dir.filePath(QStringLiteral("program")); }
    QString work_dir() const { return dir.filePath(QStringLiteral("updates")); }
    vd::UpdateController& update() const { return *window->update_controller(); }
    vd::SettingsPage& settings() const { return *window->settings_page(); }
    // The dot counts as shown while the side navigation's dot widget is not hidden.
    bool dot_shown() const { return !window->side_nav()->update_dot()->isHidden(); }

    // Publishes release `version` for the host's platform (relative package
    // address, digest written with its prefix in capitals).
    void publish(const QString& version, const QString& digest = {})
    {
        const QString name = QStringLiteral("Verdalune-%1.zip").arg(version);
        // Every publish serves the same package bytes under the version's file name.
        fixture.server().put_update_file(name.toStdString(), package.toStdString());
        const vd::Json manifest = {
            {"version", vd::to_utf8(version)},
            {"url", vd::to_utf8(name)},
            {"sha256", vd::to_utf8(QStringLiteral("SHA256:") +
                                   (digest.isEmpty() ? vd::test::sha256_hex(package) : digest).toUpper())},
            {"notes", vd::to_utf8(NOTES)}};
        // Only the platform's own manifest name is published, never latest.json.
        fixture.server().put_update_file("latest-" + host->platform_id.toStdString() + ".json", manifest.dump());
    }

    int requests_to(const QString& name)
    {
        int count = 0;
        // Counts every request whose path ends in /name, repeats included.
        for (const vd::sandbox::JournalEntry& entry : fixture.server().journal())
            count += QString::fromStdString(entry.path).endsWith(QLatin1Char('/') + name) ? 1 : 0;
        return count;
    }

    bool log_in()
    {
        vd::test::type_demo_password_login(*window);
        // Login counts as done once the workspace is shown, within 10 seconds.
        return QTest::qWaitFor([this] { return window->is_workspace_shown(); }, 10000);
    }

    // Waits for the automatic check that every login schedules.
    bool wait_for_check()
    {
        return QTest::qWaitFor(
            [this] {
                // Both must hold: the manifest was requested at least once and the controller no
                // longer reports checking, so the answer has been handled.
                return requests_to(QStringLiteral("latest-") + host->platform_id + ".json") > 0 &&
                       !update().update_checking();
            },
            10000);
    }
};

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windows_update_installs_and_quits();
    void refused_launch_shows_failure_and_keeps_running();
    void broken_package_closes_the_dialog_data();
    void broken_package_closes_the_dialog();
    void platform_without_self_update_opens_the_address();
    void development_build_is_not_installed_over();
    void manual_checks();
    void logout_clears_the_update_state();
};

void TestUpdateFlow::initTestCase()
{
    // A throwaway server start; if loopback HTTPS cannot start, every test is skipped rather than
    // failed.
    SandboxFixture probe(vd::test::https_sandbox_options());
    if (!probe.started())
        QSKIP("the stand-in service could not start on loopback");
}

void TestUpdateFlow::windows_update_installs_and_quits()
{
    Session s;
    s.publish(QStringLiteral("1.1.0"));
    s.prompter->box_answer = 1; // the first prompt is declined
    QVERIFY(s.log_in());
    QVERIFY(s.wait_for_check());

    // The automatic check fills the settings page: both versions in the status, and the notes with
    // the newline of NOTES turned into a space.
    QCOMPARE(s.settings().update_status()->text(), QStringLiteral("当前版本：v1.0.9    最新版本：v1.1.0"));
    QCOMPARE(s.settings().update_notes()->text(), QStringLiteral("更新内容：修复下载问题。 提升速度。"));
    QVERIFY(!s.settings().update_notes()->isHidden());
    QVERIFY(s.dot_shown());
    QCOMPARE(s.prompter->boxes.size(), 1);
    const RecordingPrompter::Box prompt = s.prompter->boxes.first();
    QCOMPARE(prompt.kind, QStringLiteral("box"));
    QCOMPARE(prompt.title, QStringLiteral("发现新版本"));
    QCOMPARE(prompt.text, QStringLiteral("检测到新版本 v1.1.0，是否立即更新？"));
    QCOMPARE(prompt.informative_text,
             QStringLiteral("更新内容：修复下载问题。 提升速度。\n\n确认后会下载更新包，完成后软件会自动重启。"));
    QCOMPARE(prompt.buttons, QStringList({"确认", "取消"}));
    QCOMPARE(prompt.default_button, 0);
    // Declining the prompt downloads nothing.
    QCOMPARE(s.requests_to(QStringLiteral("Verdalune-1.1.0.zip")), 0);
    QVERIFY(s.settings().install_update_button()->isEnabled());
    QCOMPARE(s.settings().install_update_button()->text(), QStringLiteral("立即更新"));

    // Opening the settings page dismisses the dot; the button installs.
    s.window->switch_workspace_page(QStringLiteral("settings"));
    QVERIFY(!s.dot_shown());
    QVERIFY(s.window->settings_update_notice_dismissed());
    QTest::mouseClick(s.settings().install_update_button(), Qt::LeftButton);
    // Clicking changes the state at once: the job runs, the dialog is open, and both buttons are
    // disabled.
    QVERIFY(s.update().update_running());
    QVERIFY(s.update().progress_dialog());
    QCOMPARE(s.settings().install_update_button()->text(), QStringLiteral("更新中"));
    QVERIFY(!s.settings().install_update_button()->isEnabled());
    QVERIFY(!s.settings().check_update_button()->isEnabled());

    // Waits for the launch attempt; download, verification and staging all come before it.
    QTRY_COMPARE_WITH_TIMEOUT(s.host->starts, 1, 15000);
    vd::UpdateProgressDialog* dialog = s.update().progress_dialog();
    QVERIFY(dialog);
    // At launch the dialog shows 100 percent.
    QCOMPARE(dialog->percent(), 100);
    QCOMPARE(dialog->text(), QStringLiteral("更新包准备完成，软件即将重启。"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("正在更新"));
    // PowerShell is started by its absolute path below system_folder.
    QCOMPARE(s.host->started_program, QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    const QString prepared = vd::update_prepared_dir(s.work_dir());
    // Paths use native separators: the script in work_dir, the prepared folder as source, the
    // program folder as target, the running program's name and the host's process id.
    QCOMPARE(s.host->started_arguments,
             QStringList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                          QDir::toNativeSeparators(QDir(s.work_dir()).filePath(QStringLiteral("apply_update.ps1"))),
                          "-SourceDir", QDir::toNativeSeparators(prepared), "-TargetDir",
                          QDir::toNativeSeparators(s.program_dir()), "-ExeName", "Verdalune.exe", "-ParentPid",
                          "4242"}));
    QCOMPARE(s.host->started_folder, s.program_dir());
    QVERIFY(QFileInfo::exists(QDir(s.work_dir()).filePath(QStringLiteral("apply_update.ps1"))));
    // The package's Verdalune-1.1.0/ prefix is stripped in the prepared folder.
    QCOMPARE(vd::test::files_below(prepared),
             QStringList({"Verdalune.exe", "_internal/core.dll", "_internal/data/app.txt"}));
    // The installed program is left to the script.
    QCOMPARE(vd::test::files_below(s.program_dir()), QStringList({"Verdalune.exe", "_internal/core.dll"}));
    // The quit comes after the launch, not within the same call.
    QCOMPARE(s.host->quits, 0);
    QTRY_COMPARE(s.host->quits, 1);
    // Success adds no further prompt.
    QCOMPARE(s.prompter->boxes.size(), 1);
}

void TestUpdateFlow::refused_launch_shows_failure_and_keeps_running()
{
    Session s;
    // The host refuses the launch with a system message, which the warning must quote.
    s.host->start_result = false;
    s.host->start_error = QStringLiteral("系统找不到指定的文件。");
    s.publish(QStringLiteral("1.1.0"));
    QVERIFY(s.log_in()); // the automatic prompt is accepted
    // Two boxes: the accepted update prompt and the failure warning.
    QTRY_VERIFY_WITH_TIMEOUT(s.prompter->boxes.size() == 2, 15000);
    QCOMPARE(s.prompter->lines().last(), QStringLiteral("warning|操作失败|无法启动更新程序：系统找不到指定的文件。"));
    QCOMPARE(s.host->starts, 1);
    QVERIFY(!s.update().update_running());
    QVERIFY(!s.update().progress_dialog());
    // The 800 ms wait gives a delayed quit time to arrive; none may.
    QTest::qWait(800);
    QCOMPARE(s.host->quits, 0);
    // The install button comes back enabled with its original text.
    QTRY_VERIFY(s.settings().install_update_button()->isEnabled());
    QCOMPARE(s.settings().install_update_button()->text(), QStringLiteral("立即更新"));
}

void TestUpdateFlow::broken_package_closes_the_dialog_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("digest mismatch") << "digest" << "更新包校验失败，请稍后重试。";
    QTest::newRow("cut body") << "cut" << "更新包下载中断，请稍后重试。";
}

void TestUpdateFlow::broken_package_closes_the_dialog()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Session s;
    s.prompter->box_answer = 1;
    // The digest row's 64 A's never match the package; the cut row keeps the real digest and ends
    // the body after 100 bytes.
    s.publish(QStringLiteral("1.1.0"), fault == QLatin1String("digest") ? QString(64, QLatin1Char('A')) : QString());
    if (fault == QLatin1String("cut"))
        s.fixture.server().set_fault("/files/updates/Verdalune-1.1.0.zip", vd::test::fault_with([&](Fault& f) { f.cut_body_after = 100; }));
    QVERIFY(s.log_in());
    QVERIFY(s.wait_for_check());
    QTest::mouseClick(s.settings().install_update_button(), Qt::LeftButton);
    // Waits for the job to end; the last line is then the warning with the row's message.
    QTRY_VERIFY_WITH_TIMEOUT(!s.update().update_running(), 15000);
    QCOMPARE(s.prompter->lines().last(), QStringLiteral("warning|操作失败|") + message);
    QVERIFY(!s.update().progress_dialog());
    // No launch was attempted, and nothing is left in the extract folder.
    QCOMPARE(s.host->starts, 0);
    QCOMPARE(vd::test::files_below(vd::update_extract_dir(s.work_dir())), QStringList{});
    QTRY_VERIFY(s.settings().install_update_button()->isEnabled());
    QVERIFY(s.settings().check_update_button()->isEnabled());
}

void TestUpdateFlow::platform_without_self_update_opens_the_address()
{
    // linux-x64 gets no self-update: the button and the prompt offer a download address instead.
    Session s(QStringLiteral("linux-x64"));
    s.publish(QStringLiteral("1.1.0"));
    s.prompter->box_answer = 0;
    QVERIFY(s.log_in());
    QVERIFY(s.wait_for_check());
    QCOMPARE(s.settings().install_update_button()->text(), QStringLiteral("下载更新"));
    // Two boxes: the prompt, accepted because box_answer is 0, and the notice that the address was
    // opened.
    QCOMPARE(s.prompter->boxes.size(), 2);
    QCOMPARE(s.prompter->boxes.first().buttons, QStringList({"打开下载", "取消"}));
    QVERIFY(s.prompter->boxes.first().informative_text.endsWith(
        QStringLiteral("\n\n确认后会打开当前平台安装包，请下载 DMG 后覆盖安装。")));
    QCOMPARE(s.prompter->lines().last(),
             QStringLiteral("information|请手动安装|已打开 macOS 安装包地址。下载 DMG 后，请退出当前软件并覆盖安装。"));
    // The opened address is the relative package url resolved against the update base.
    QCOMPARE(s.prompter->opened_urls,
             QList<QUrl>{QUrl(s.fixture.server().update_base_url() + QStringLiteral("Verdalune-1.1.0.zip"))});

    // A browser that does not open is not reported as opened.
    s.prompter->open_url_result = false;
    QTest::mouseClick(s.settings().install_update_button(), Qt::LeftButton);
    QVERIFY(s.prompter->lines().last().startsWith(QStringLiteral("warning|无法下载更新|无法打开浏览器，请手动访问：")));
    // Neither way downloads the package itself.
    QCOMPARE(s.requests_to(QStringLiteral("Verdalune-1.1.0.zip")), 0);
    QVERIFY(!s.update().update_running());
}

void TestUpdateFlow::development_build_is_not_installed_over()
{
    Session s(QStringLiteral("win-x64"), false);
    s.publish(QStringLiteral("1.1.0"));
    QVERIFY(s.log_in());
    QVERIFY(s.wait_for_check());
    QVERIFY(s.dot_shown());
    QVERIFY(s.prompter->boxes.isEmpty()); // no prompt outside the packaged program
    QTest::mouseClick(s.settings().install_update_button(), Qt::LeftButton);
    // The install button only warns; lines() holds that one warning and nothing else.
    QCOMPARE(s.prompter->lines(),
             QStringList{"warning|当前不可安装|在线安装只支持打包后的桌面端，开发环境不会覆盖本地源码。"});
    QVERIFY(!s.update().update_running());
}

void TestUpdateFlow::manual_checks()
{
    Session s;
    QVERIFY(s.log_in());
    QVERIFY(s.wait_for_check()); // nothing published: a failure, without a box
    QCOMPARE(s.settings().update_status()->text(), QStringLiteral("检查更新失败。当前版本：v1.0.9"));
    QVERIFY(s.prompter->boxes.isEmpty());

    // An older release is shown, never offered.
    s.publish(QStringLiteral("1.0.8"));
    // One delayed answer (remaining 1) keeps the check in flight long enough to read the checking
    // texts and press again.
    s.fixture.server().set_fault("/files/updates/latest-win-x64.json", vd::test::fault_with([&](Fault& f) { f.delay_ms = 600; f.remaining = 1; }));
    QTest::mouseClick(s.settings().check_update_button(), Qt::LeftButton);
    QCOMPARE(s.settings().update_status()->text(), QStringLiteral("正在检查更新。当前版本：v1.0.9"));
    QCOMPARE(s.settings().check_update_button()->text(), QStringLiteral("检查中"));
    // The second press is answered with one information message.
    s.update().check_for_updates(true); // a second press while the first runs
    QCOMPARE(s.prompter->lines(), QStringList{"information|请稍等|正在检查更新，请稍后。"});
    QTRY_VERIFY_WITH_TIMEOUT(!s.update().update_checking(), 10000);
    // 1.0.8 is older than v1.0.9: shown in the status, but no notes, no dot, and install stays
    // disabled.
    QCOMPARE(s.settings().update_status()->text(), QStringLiteral("当前版本：v1.0.9    最新版本：v1.0.8"));
    QVERIFY(s.settings().update_notes()->isHidden());
    QVERIFY(!s.dot_shown());
    QVERIFY(!s.settings().install_update_button()->isEnabled());
    QCOMPARE(s.settings().check_update_button()->text(), QStringLiteral("检查更新"));

    // A newer one by hand: shown, never prompted.
    s.publish(QStringLiteral("1.1.0"));
    QTest::mouseClick(s.settings().check_update_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!s.update().update_checking(), 10000);
    QVERIFY(s.update().pending_update_manifest());
    QVERIFY(s.dot_shown());
    // The manual check sets the pending manifest and the dot, yet the only box is still the
    // earlier please-wait message.
    QCOMPARE(s.prompter->boxes.size(), 1);

    // A manual failure warns.
    s.fixture.server().set_fault("/files/updates/latest-win-x64.json", vd::test::fault_with([&](Fault& f) { f.status = 503; }));
    QTest::mouseClick(s.settings().check_update_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!s.update().update_checking(), 10000);
    QCOMPARE(s.prompter->lines().last(), QStringLiteral("warning|检查更新失败|更新服务器返回错误（HTTP 503）。"));
    QCOMPARE(s.settings().update_status()->text(), QStringLiteral("检查更新失败。当前版本：v1.0.9"));
}

void TestUpdateFlow::logout_clears_the_update_state()
{
    Session s;
    s.prompter->box_answer = 1;
    s.publish(QStringLiteral("1.1.0"));
    QVERIFY(s.log_in());
    QVERIFY(s.wait_for_check());
    QVERIFY(s.dot_shown());

    // A check still in flight at the logout is dropped when it answers.
    s.fixture.server().set_fault("/files/updates/latest-win-x64.json", vd::test::fault_with([&](Fault& f) { f.delay_ms = 800; }));
    QTest::mouseClick(s.settings().check_update_button(), Qt::LeftButton);
    s.window->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->is_logout_pending(), 10000);
    // 1.2 seconds outlasts the 800 ms delay, so the late answer has been delivered before the
    // checks.
    QTest::qWait(1200);
    QVERIFY(!s.dot_shown());
    QVERIFY(!s.update().pending_update_manifest());
    QVERIFY(!s.window->settings_update_notice_dismissed());
    // After logout the status reads up to date at v1.0.9, and the dot, the pending manifest and
    // the dismissed notice are cleared.
    QCOMPARE(s.settings().update_status()->text(), QStringLiteral("已是最新版本：v1.0.9"));
    QVERIFY(s.settings().update_notes()->isHidden());
    QVERIFY(!s.settings().install_update_button()->isEnabled());
    QVERIFY(s.settings().check_update_button()->isEnabled());
    // The late answer opened no new prompt.
    QCOMPARE(s.prompter->boxes.size(), 1);
}

// A full application main, since these tests create and show widgets.
QTEST_MAIN(TestUpdateFlow)
#include "tst_update_flow.moc"
