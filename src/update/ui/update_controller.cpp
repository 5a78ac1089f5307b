/*
 * Drives update checking and installing for the workbench window. A check runs on a plain thread
 * and reports back through the shared UpdateCheckSignals object; the results set the status and
 * notes labels, the settings dot and the pending manifest. Installing either opens the download
 * address, on platforms without self-update, or downloads through the workbench worker and then
 * launches a PowerShell script through the host and quits. m_epoch makes replies from checks
 * started before a logout stale. The checking, running and jobs-busy flags decide the buttons'
 * state in refresh_update_buttons.
 */
#include "update/ui/update_controller.h"

#include "app/config.h"
#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/runtime_paths.h"
#include "app/ui/job_runner.h"
#include "app/ui/prompter.h"
#include "app/ui/workbench.h"
#include "app/version.h"
#include "net/trust_policy.h"
#include "update/ui/system_update_host.h"
#include "update/ui/update_progress_dialog.h"
#include "update/update_errors.h"
#include "update/update_fetch.h"
#include "update/update_platform.h"
#include "update/update_script.h"
#include "update/update_versions.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace vd {

namespace {

// The delay before the check started by schedule_startup_update_check, and the delay between
// launching the update script and quitting.
constexpr int STARTUP_CHECK_DELAY_MS = 1500;
constexpr int QUIT_DELAY_MS = 500;

QString version_text()
{
    return QLatin1String(APP_VERSION);
}

// Gives a null policy when no CA file is configured, otherwise a policy built from that file.
std::shared_ptr<const net::TrustPolicy> trust_for(const std::optional<QString>& ca_file)
{
    return ca_file ? net::TrustPolicy::with_ca_file(*ca_file) : nullptr;
}

} // namespace

// The host falls back to SystemUpdateHost and the base URL to the app config. The signals object
// sits in a shared_ptr because the check thread captures a copy, which keeps it alive for as long
// as the thread runs.
UpdateController::UpdateController(Workbench& workbench, const UpdateSetup& setup, UpdateViews views,
                                   std::shared_ptr<std::atomic<bool>> abort_flag, QObject* parent)
    : QObject(parent), m_workbench(workbench),
      m_host(setup.host ? setup.host : std::make_shared<SystemUpdateHost>()),
      m_update_base_url(setup.update_base_url.value_or(app_config().update_base_url)),
      m_tls_ca_file(setup.tls_ca_file), m_work_dir(setup.work_dir), m_views(std::move(views)),
      m_abort_flag(std::move(abort_flag)), m_check_signals(std::make_shared<UpdateCheckSignals>())
{
    // Registration lets UpdateCheckOutcome travel through the signals emitted from the check
    // thread and delivered to this controller's thread.
    qRegisterMetaType<UpdateCheckOutcome>();
    connect(m_check_signals.get(), &UpdateCheckSignals::loaded, this, &UpdateController::on_update_check_loaded);
    connect(m_check_signals.get(), &UpdateCheckSignals::failed, this, &UpdateController::on_update_check_failed);
    m_startup_timer.setSingleShot(true);
    m_startup_timer.setInterval(STARTUP_CHECK_DELAY_MS);
    connect(&m_startup_timer, &QTimer::timeout, this, [this] { check_for_updates(false); });
    connect(m_views.check_button, &QPushButton::clicked, this, [this] { check_for_updates(true); });
    connect(m_views.install_button, &QPushButton::clicked, this, &UpdateController::start_online_update);
    set_update_version_state(UpdateVersionState::UpToDate);
    refresh_update_buttons();
}

UpdateController::~UpdateController()
{
    // Deletes any dialog still open; when there is none, the pointer is null and delete does
    // nothing.
    delete m_progress_dialog.data();
}

QString UpdateController::work_dir() const
{
    // An empty work dir in the setup means the runtime default.
    return m_work_dir.isEmpty() ? runtime_paths().update_work_dir : m_work_dir;
}

bool UpdateController::self_update() const
{
    return supports_online_self_update(m_host->platform());
}

// --- Checking ---------------------------------------------------------------------

void UpdateController::check_for_updates(bool manual)
{
    QWidget* parent = m_workbench.window_widget();
    // Only one check or install runs at a time. Automatic triggers are dropped silently; only
    // manual ones are told why.
    if (m_update_checking) {
        if (manual)
            m_workbench.prompter().information(parent, QStringLiteral("请稍等"), QStringLiteral("正在检查更新，请稍后。"));
        return;
    }
    if (m_update_running) {
        if (manual)
            m_workbench.prompter().information(parent, QStringLiteral("请稍等"),
                                               QStringLiteral("正在下载或安装更新，请稍后。"));
        return;
    }
    m_update_checking = true;
    if (manual)
        m_views.status_label->setText(QStringLiteral("正在检查更新。当前版本：v%1").arg(version_text()));
    refresh_update_buttons();

    ManifestFetchOptions options;
    options.update_base_url = m_update_base_url;
    options.platform = m_host->platform();
    options.trust = trust_for(m_tls_ca_file);
    // The thread captures copies only, never this: the signals holder, options, the manual flag,
    // the epoch and the abort flag. The raw abort pointer stays valid because the shared_ptr is
    // captured alongside it.
    start_plain_thread(QStringLiteral("UpdateCheck"), [holder = m_check_signals, options, manual, epoch = m_epoch,
                                                       abort_flag = m_abort_flag] {
        ManifestFetchOptions fetch = options;
        fetch.abort_flag = abort_flag.get();
        UpdateCheckOutcome outcome{manual, epoch, std::nullopt, {}};
        try {
            const ManifestCheck check = fetch_update_manifest(fetch);
            outcome.manifest = check.manifest;
            outcome.error = check.error;
        } catch (...) {
            outcome.error = worker_error_message(std::current_exception());
        }
        // Success means a manifest is present, even if an error text was also set.
        if (outcome.manifest) {
            emit holder->loaded(outcome);
            return;
        }
        log_error(QStringLiteral("Check desktop update failed"), outcome.error);
        emit holder->failed(outcome);
    });
}

void UpdateController::schedule_startup_update_check()
{
    m_startup_timer.start();
}

void UpdateController::on_update_check_loaded(const UpdateCheckOutcome& outcome)
{
    // Replies from an earlier epoch, meaning before a logout, are ignored, as are replies without
    // a manifest.
    if (outcome.epoch != m_epoch || !outcome.manifest)
        return;
    m_update_checking = false;
    const UpdateManifest& manifest = *outcome.manifest;
    // With no pending manifest the install button stays disabled. When is_version_mismatch holds,
    // the label still shows the manifest's version.
    if (!is_newer_version(manifest.version)) {
        m_pending_update_manifest.reset();
        if (is_version_mismatch(manifest.version))
            set_update_version_state(UpdateVersionState::Available, manifest.version);
        else
            set_update_version_state(UpdateVersionState::UpToDate);
        m_settings_update_notice_dismissed = false;
        set_settings_update_dot(false);
        refresh_update_buttons();
        return;
    }
    m_pending_update_manifest = manifest;
    set_update_version_state(UpdateVersionState::Available, manifest.version, manifest.notes);
    const bool settings_showing = m_views.settings_page_showing && m_views.settings_page_showing();
    // The dot appears only if the user has not visited settings since the last reset and the
    // settings page is not on screen now.
    set_settings_update_dot(!m_settings_update_notice_dismissed && !settings_showing);
    refresh_update_buttons();
    log_info(QStringLiteral("Desktop update %1 available").arg(manifest.version));
    // Only automatic checks in a packaged program ask to install; manual checks just update the
    // labels.
    if (!outcome.manual && is_packaged_program(m_host->program_path()))
        prompt_update_install(manifest);
}

void UpdateController::on_update_check_failed(const UpdateCheckOutcome& outcome)
{
    if (outcome.epoch != m_epoch)
        return;
    m_update_checking = false;
    set_update_version_state(UpdateVersionState::Failed);
    refresh_update_buttons();
    // Only manual checks show a warning; an empty error falls back to a generic text.
    if (outcome.manual)
        m_workbench.prompter().warning(m_workbench.window_widget(), QStringLiteral("检查更新失败"),
                                       outcome.error.isEmpty() ? QStringLiteral("检查更新失败") : outcome.error);
}

void UpdateController::set_update_version_state(UpdateVersionState state, const QString& latest, const QString& notes)
{
    switch (state) {
    case UpdateVersionState::Failed:
        m_views.status_label->setText(QStringLiteral("检查更新失败。当前版本：v%1").arg(version_text()));
        break;
    case UpdateVersionState::Available:
        m_views.status_label->setText(QStringLiteral("当前版本：v%1    最新版本：v%2")
                                          .arg(version_text(), latest.isEmpty() ? version_text() : latest));
        break;
    case UpdateVersionState::UpToDate:
        m_views.status_label->setText(QStringLiteral("已是最新版本：v%1").arg(version_text()));
        break;
    }
    // Notes are shown only in the Available state; otherwise the label is cleared and hidden.
    const QString shown = state == UpdateVersionState::Available ? update_notes_for_display(notes) : QString();
    m_views.notes_label->setText(shown.isEmpty() ? QString() : QStringLiteral("更新内容：%1").arg(shown));
    m_views.notes_label->setVisible(!shown.isEmpty());
}

void UpdateController::refresh_update_buttons()
{
    // Check needs nothing busy and no check in progress. Install also needs a pending manifest.
    // The install text depends on whether this platform can self-update.
    const bool busy = m_jobs_busy || m_update_running;
    m_views.check_button->setEnabled(!busy && !m_update_checking);
    m_views.check_button->setText(m_update_checking ? QStringLiteral("检查中") : QStringLiteral("检查更新"));
    m_views.install_button->setEnabled(!busy && m_pending_update_manifest.has_value());
    m_views.install_button->setText(m_update_running ? QStringLiteral("更新中")
                                    : self_update()  ? QStringLiteral("立即更新")
                                                     : QStringLiteral("下载更新"));
}

void UpdateController::set_settings_update_dot(bool visible)
{
    if (m_views.set_dot_visible)
        m_views.set_dot_visible(visible);
}

void UpdateController::prompt_update_install(const UpdateManifest& manifest)
{
    const bool self = self_update();
    PromptBox box;
    box.icon = PromptBox::Icon::Information;
    box.title = QStringLiteral("发现新版本");
    box.text = manifest.version.isEmpty() ? QStringLiteral("检测到新版本，是否立即更新？")
                                          : QStringLiteral("检测到新版本 v%1，是否立即更新？").arg(manifest.version);
    QStringList parts;
    if (const QString notes = update_notes_for_display(manifest.notes); !notes.isEmpty())
        parts << QStringLiteral("更新内容：%1").arg(notes);
    parts << (self ? QStringLiteral("确认后会下载更新包，完成后软件会自动重启。")
                   : QStringLiteral("确认后会打开当前平台安装包，请下载 DMG 后覆盖安装。"));
    box.informative_text = parts.join(QStringLiteral("\n\n"));
    // message_box returns the chosen button's index: 0 confirms and starts the update, 1 cancels.
    // The buttons are refreshed after either answer.
    box.buttons = {self ? QStringLiteral("确认") : QStringLiteral("打开下载"), QStringLiteral("取消")};
    box.default_button = 0;
    box.cancel_button = 1;
    if (m_workbench.prompter().message_box(m_workbench.window_widget(), box) == 0)
        start_online_update();
    refresh_update_buttons();
}

// --- Installing ---------------------------------------------------------------------

QString UpdateController::current_app_directory() const
{
    const QString program = m_host->program_path();
    // Throws rather than returning an empty folder.
    if (!is_packaged_program(program))
        throw UpdateError(QStringLiteral("在线安装只支持打包后的桌面端，开发环境不会覆盖本地源码。"));
    return program_folder(program);
}

void UpdateController::start_online_update()
{
    Prompter& prompter = m_workbench.prompter();
    QWidget* parent = m_workbench.window_widget();
    // Refuses while any worker job is running.
    if (m_workbench.is_worker_busy()) {
        prompter.information(parent, QStringLiteral("请稍等"), QStringLiteral("当前还有任务正在执行，完成后再更新。"));
        return;
    }
    // With nothing pending, Install acts as a manual check.
    if (!m_pending_update_manifest) {
        check_for_updates(true);
        return;
    }
    if (!self_update()) {
        const QString url = m_pending_update_manifest->url.trimmed();
        if (url.isEmpty()) {
            prompter.warning(parent, QStringLiteral("无法下载更新"), QStringLiteral("当前平台更新清单缺少安装包地址。"));
        } else if (!prompter.open_url(QUrl(url))) {
            // Saying the address was opened would report a failure as success.
            prompter.warning(parent, QStringLiteral("无法下载更新"),
                             QStringLiteral("无法打开浏览器，请手动访问：%1").arg(url));
        } else {
            prompter.information(parent, QStringLiteral("请手动安装"),
                                 QStringLiteral("已打开 macOS 安装包地址。下载 DMG 后，请退出当前软件并覆盖安装。"));
        }
        return;
    }
    // Tested here, before current_app_directory, so the user gets a warning instead of its
    // exception.
    if (!is_packaged_program(m_host->program_path())) {
        prompter.warning(parent, QStringLiteral("当前不可安装"),
                         QStringLiteral("在线安装只支持打包后的桌面端，开发环境不会覆盖本地源码。"));
        return;
    }

    // A copy, so a later check that clears the pending manifest does not change the running job.
    const UpdateManifest manifest = *m_pending_update_manifest;
    UpdateJobInputs inputs;
    inputs.work_dir = work_dir();
    inputs.target_dir = current_app_directory();
    inputs.exe_name = QFileInfo(m_host->program_path()).fileName();
    inputs.trust = trust_for(m_tls_ca_file);
    // The running flag and the dialog are set before run_worker. If the worker does not start,
    // both are rolled back.
    m_update_running = true;
    show_update_progress_dialog();
    refresh_update_buttons();
    log_info(QStringLiteral("Installing desktop update %1").arg(manifest.version));
    const bool started = m_workbench.run_worker(
        [manifest, inputs](const WorkerContext& context) -> std::any {
            UpdateJobInputs job = inputs;
            job.abort_flag = context.abort_flag.get();
            return download_update_package(manifest, job, context.report);
        },
        [this](std::any& result) { on_update_package_ready(std::any_cast<UpdateInstallation>(result)); });
    if (!started) {
        m_update_running = false;
        close_update_progress_dialog();
        refresh_update_buttons();
    }
}

void UpdateController::on_update_package_ready(const UpdateInstallation& installation)
{
    update_update_progress_dialog(100, QStringLiteral("更新包准备完成，软件即将重启。"));
    const QString script = write_update_script(work_dir());
    const QString system_folder = m_host->system_folder();
    // The default text applies when the system folder is empty; start_detached overwrites it on
    // failure. The script runs in the target folder and is given this process id.
    QString error = QStringLiteral("找不到系统文件夹");
    const bool started =
        !system_folder.isEmpty() &&
        m_host->start_detached(powershell_program(system_folder),
                               update_script_arguments(script, installation, m_host->process_id()),
                               installation.target_dir, &error);
    if (!started) {
        // The failure display takes over (the job's callback failed): the
        // program keeps running, since quitting now would look like success.
        throw UpdateError(QStringLiteral("无法启动更新程序：%1").arg(error));
    }
    log_info(QStringLiteral("Update script started for %1; quitting").arg(installation.version));
    // The lambda's host copy keeps the host alive. Because this is the timer's context, the quit
    // is dropped if the controller is destroyed first.
    QTimer::singleShot(QUIT_DELAY_MS, this, [host = m_host] { host->quit_application(); });
}

// --- Progress dialog ------------------------------------------------------------------

UpdateProgressDialog* UpdateController::progress_dialog() const
{
    return m_progress_dialog.data();
}

void UpdateController::show_update_progress_dialog(const QString& text, int percent)
{
    // Created lazily on first use, then reused.
    if (!m_progress_dialog)
        m_progress_dialog = new UpdateProgressDialog(m_workbench.window_widget());
    m_progress_dialog->set_progress(percent, text);
    m_progress_dialog->show();
}

// Same as show_update_progress_dialog with the arguments in the other order.
void UpdateController::update_update_progress_dialog(int percent, const QString& text)
{
    show_update_progress_dialog(text, percent);
}

void UpdateController::close_update_progress_dialog()
{
    if (!m_progress_dialog)
        return;
    // The member is cleared before finish, so calls made during it see no dialog. The deletion
    // waits for the event loop.
    UpdateProgressDialog* dialog = m_progress_dialog;
    m_progress_dialog = nullptr;
    dialog->finish();
    dialog->deleteLater();
}

void UpdateController::handle_update_event(const QString& payload)
{
    // Payloads that do not parse are ignored.
    if (const std::optional<UpdateProgressEvent> event = parse_update_event(payload))
        update_update_progress_dialog(event->percent, event->text);
}

// --- The window's hooks -------------------------------------------------------------------

void UpdateController::on_logout()
{
    // Raising the epoch makes replies from checks already in flight stale. All update state then
    // returns to its initial values.
    ++m_epoch;
    m_startup_timer.stop();
    m_update_checking = false;
    m_pending_update_manifest.reset();
    m_settings_update_notice_dismissed = false;
    set_settings_update_dot(false);
    set_update_version_state(UpdateVersionState::UpToDate);
    refresh_update_buttons();
}

void UpdateController::on_settings_page_shown()
{
    // The dot stays hidden until the dismissal is reset, which happens on an up-to-date result or
    // a logout.
    m_settings_update_notice_dismissed = true;
    set_settings_update_dot(false);
}

void UpdateController::on_busy_changed(bool busy)
{
    m_jobs_busy = busy;
    refresh_update_buttons();
}

void UpdateController::on_worker_failed()
{
    // Worker failures while no update is running are ignored.
    if (!m_update_running)
        return;
    m_update_running = false;
    update_update_progress_dialog(0, QStringLiteral("更新失败，请稍后重试。"));
    close_update_progress_dialog();
    refresh_update_buttons();
}

} // namespace vd
