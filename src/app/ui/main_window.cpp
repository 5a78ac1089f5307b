/*
 * Stacks the login page over the workspace, wires the job runner, account session and preview
 * service to the window's handlers, and passes most Workbench calls straight through to those
 * three helpers. Pages reach the window through Workbench; only pages that implement WorkbenchPage
 * receive hooks, which are called in the fixed order of workspace_page_names. A login notifies the
 * batch page first, releases the login video, shows the workspace, then notifies creation and
 * recharge. A logout runs in two steps: logout() starts clearing the tokens, and finish_logout()
 * does the rest once that callback arrives. One shared abort flag reaches the jobs, account,
 * previews and media viewers, and is raised on close and on destruction.
 */
#include "app/ui/main_window.h"

#include "app/constants.h"
#include "app/logging.h"
#include "app/private_files.h"
#include "app/resources.h"
#include "app/user_points.h"
#include "app/ui/account_session.h"
#include "app/ui/job_runner.h"
#include "app/ui/log_view.h"
#include "app/ui/login_page.h"
#include "app/ui/placeholder_page.h"
#include "app/ui/prompter.h"
#include "app/ui/settings_page.h"
#include "app/ui/side_nav.h"
#include "app/ui/style_sheet.h"
#include "app/ui/top_bar.h"
#include "app/version.h"
#include "common/json.h"
#include "net/trust_policy.h"
#include "previews/ui/media_viewers.h"
#include "previews/ui/preview_service.h"
#include "service/api_client.h"
#include "update/ui/update_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace vd {

namespace {

// The window's stacks of whole pages fill whatever room the window gives
// them. A stack would otherwise report that its height depends on its
// width as soon as one page holds a wrapped label, and every relayout of
// the window (a counter's new text, a download's caption) would then ask
// every page, shown or not, for its height at that width: milliseconds of
// text layout per change, with pages whose height does not matter here.
class PageStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    bool hasHeightForWidth() const override { return false; }
};

// Built once on first use. The order batch, creation, download, recharge, settings decides which
// names count as valid pages and the order in which for_each_hooked_page calls the pages.
const QStringList& workspace_page_names()
{
    static const QStringList names = {QLatin1String(PAGE_BATCH), QLatin1String(PAGE_CREATION),
                                      QLatin1String(PAGE_DOWNLOAD), QLatin1String(PAGE_RECHARGE),
                                      QLatin1String(PAGE_SETTINGS)};
    return names;
}

// The settings file names the member's folders: readable by its owner only.
// QSettings replaces it through a temporary file that takes the rights of
// the one it replaces, so a file created private stays private.
void make_settings_private(const QSettings& settings)
{
#if !defined(Q_OS_WIN)
    const QString path = settings.fileName();
#if !defined(Q_OS_MACOS) // there the folder is the system's preferences folder
    make_private_folder(QFileInfo(path).absolutePath());
#endif
    // Creating the missing file here with owner-only read and write gives QSettings' later
    // replacement a private file to take its rights from; a file that already exists is handled by
    // make_private_file below.
    if (!QFileInfo::exists(path)) {
        QFile created(path);
        created.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    make_private_file(path);
#else
    Q_UNUSED(settings);
#endif
}

} // namespace

// A null prompter in the options falls back to DialogPrompter. The abort flag starts false and is
// shared with every helper built below, and the batch page is the initial workspace page.
MainWindow::MainWindow(const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent), m_prompter(options.prompter ? options.prompter : std::make_shared<DialogPrompter>()),
      m_settings(QLatin1String(SETTINGS_ORGANIZATION), QLatin1String(SETTINGS_APPLICATION)),
      m_abort_flag(std::make_shared<std::atomic<bool>>(false)), m_current_workspace_page(QLatin1String(PAGE_BATCH))
{
    // Runs before any page or the update controller can read or write through m_settings.
    make_settings_private(m_settings);
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
    // Only nullopt falls back to login_video_path(); an explicit empty string is passed on
    // unchanged, and the login page shows its placeholder for it.
    const QString video_path = options.login_video_path.value_or(login_video_path());
    setWindowTitle(QStringLiteral("Verdalune桌面工作台 v%1").arg(QLatin1String(APP_VERSION)));
    resize(1480, 900);
    setMinimumSize(1280, 760);

    // Busy changes, failures and worker messages go to the window's own handlers. slot_freed fans
    // out to every hooked page in the fixed page order.
    m_jobs = new JobRunner(m_abort_flag, this);
    connect(m_jobs, &JobRunner::busy_changed, this, &MainWindow::set_busy);
    connect(m_jobs, &JobRunner::job_failed, this, &MainWindow::on_worker_failed);
    connect(m_jobs, &JobRunner::worker_message, this, &MainWindow::on_worker_message);
    connect(m_jobs, &JobRunner::slot_freed, this,
            [this] { for_each_hooked_page([](WorkbenchPage& page) { page.on_worker_slot_freed(); }); });
    m_account = new AccountSession(m_abort_flag, options.api_base_url, options.client_options, this);
    PreviewServiceOptions preview_options;
    preview_options.abort_flag = m_abort_flag;
    // Without a CA file, the preview options keep their default trust.
    if (options.client_options.tls_ca_file) // the service's own authorities sign its file hosts too
        preview_options.trust = net::TrustPolicy::with_ca_file(*options.client_options.tls_ca_file);
    m_previews = new PreviewService(std::move(preview_options), this);
    // These lambdas dereference m_top_bar, which build_workspace assigns further down, so the
    // account session must not emit before the constructor finishes.
    connect(m_account, &AccountSession::refresh_started, this, [this] { m_top_bar->set_refreshing(true); });
    connect(m_account, &AccountSession::refresh_refused, this,
            [this](const QString& message) { m_prompter->warning(this, QStringLiteral("无法刷新积分"), message); });
    connect(m_account, &AccountSession::points_refreshed, this, &MainWindow::on_points_refreshed);
    connect(m_account, &AccountSession::points_refresh_failed, this, &MainWindow::on_points_refresh_failed);

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("AppRoot"));
    root->setAttribute(Qt::WA_StyledBackground);
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);
    m_root_stack = new PageStack(root);
    root_layout->addWidget(m_root_stack);
    // Created without a parent: the download placeholder adopts it below, and otherwise the check
    // after the workspace is built parents it to the window, hidden, so that it is still deleted
    // with the window.
    m_log_view = new LogView;
    m_login_page = new LoginPage(*this, video_path, m_root_stack);
    m_login_page->set_login_done_handler([this](const Json& result) { on_login_done(result); });
    m_root_stack->addWidget(m_login_page);
    // Must come before build_update_controller, which reads the settings page's labels and
    // buttons. Until that call m_update stays null, which is why set_busy and on_worker_failed
    // test it.
    m_root_stack->addWidget(build_workspace(options.pages));
    build_update_controller(options);
    // The login page is shown first even though the workspace was added after it.
    m_root_stack->setCurrentWidget(m_login_page);
    if (!m_log_view->parent()) { // a page of its own that did not place it
        m_log_view->setParent(this);
        m_log_view->hide();
    }
    setCentralWidget(root);

    setStyleSheet(application_style_sheet());
    m_login_page->focus_first_input();
}

MainWindow::~MainWindow()
{
    // The flag is raised before the job runner shuts down, so a running job can see the abort; the
    // argument 3000 is passed to shutdown as given.
    m_abort_flag->store(true);
    m_jobs->shutdown(3000);
    // The pages hold this window as their Workbench. C++ destroys the
    // members they use (settings, prompter, channel handlers) before
    // ~QWidget would delete them, so they go first.
    delete m_root_stack;
    m_root_stack = nullptr;
    // Both hashes point at pages that were deleted with m_root_stack just above; clearing them
    // leaves no dangling entries behind.
    m_pages.clear();
    m_hooks.clear();
}

QWidget* MainWindow::build_workspace(const WorkspacePageFactories& factories)
{
    m_workspace = new QWidget(m_root_stack);
    m_workspace->setObjectName(QStringLiteral("WorkspacePage"));
    m_workspace->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(m_workspace);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(14);
    m_top_bar = new TopBar(m_workspace);
    connect(m_top_bar, &TopBar::refresh_requested, this, [this] { refresh_user_points(false); });
    connect(m_top_bar, &TopBar::recharge_requested, this, &MainWindow::open_recharge_page);
    connect(m_top_bar, &TopBar::logout_requested, this, &MainWindow::logout);
    layout->addWidget(m_top_bar);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    m_side_nav = new SideNav(m_workspace);
    connect(m_side_nav, &SideNav::page_requested, this, &MainWindow::switch_workspace_page);
    row->addWidget(m_side_nav);
    m_page_stack = new PageStack(m_workspace);
    row->addWidget(m_page_stack, 1);
    layout->addLayout(row, 1);

    // Factory pages, or placeholders when a factory is empty, go onto the stack in this order. The
    // settings page further down is always a SettingsPage and never comes from a factory.
    build_page(QLatin1String(PAGE_BATCH), factories.batch, QStringLiteral("批量生成"),
               QStringLiteral("批量生成任务表即将在这里提供。"));
    build_page(QLatin1String(PAGE_CREATION), factories.creation, QStringLiteral("AI 创作"),
               QStringLiteral("AI 创作即将在这里提供。"));
    QWidget* download = build_page(QLatin1String(PAGE_DOWNLOAD), factories.download, QStringLiteral("批量下载"),
                                   QStringLiteral("批量下载即将在这里提供，下方是运行日志。"));
    // The log view is only placed here when the download page is a placeholder; a factory page may
    // place it itself instead.
    if (auto* placeholder = qobject_cast<PlaceholderPage*>(download))
        placeholder->add_widget(m_log_view, 1);
    QWidget* recharge = build_page(QLatin1String(PAGE_RECHARGE), factories.recharge, QStringLiteral("充值"),
                                   QStringLiteral("积分充值即将在这里提供。"));
    // The connection is made by string, and only when the page declares a backRequested() signal.
    // Placeholders and pages without that signal get no back route to close_recharge_page.
    if (recharge->metaObject()->indexOfSignal("backRequested()") >= 0)
        connect(recharge, SIGNAL(backRequested()), this, SLOT(on_recharge_back_requested()));
    m_settings_page = new SettingsPage(*this, m_page_stack);
    // Added to m_pages but not to m_hooks, so hooks("settings") returns null and the settings page
    // receives no page hooks.
    m_pages.insert(QLatin1String(PAGE_SETTINGS), m_settings_page);
    m_page_stack->addWidget(m_settings_page);

    // m_side_nav already exists, as switch_workspace_page needs it on its last line; m_update is
    // still null here, so the settings-page update notice is skipped.
    MainWindow::switch_workspace_page(QLatin1String(PAGE_BATCH));
    return m_workspace;
}

void MainWindow::build_update_controller(const MainWindowOptions& options)
{
    UpdateSetup setup = options.update;
    // When the update setup names no CA file of its own, it takes the client's.
    if (!setup.tls_ca_file)
        setup.tls_ca_file = options.client_options.tls_ca_file;
    UpdateViews views;
    views.status_label = m_settings_page->update_status();
    views.notes_label = m_settings_page->update_notes();
    views.check_button = m_settings_page->check_update_button();
    views.install_button = m_settings_page->install_update_button();
    views.set_dot_visible = [this](bool visible) { m_side_nav->set_update_dot_visible(visible); };
    // True only while the workspace is on top and the settings page is current; the update
    // controller calls this to decide whether the settings page is in view.
    views.settings_page_showing = [this] {
        return is_workspace_shown() && m_current_workspace_page == QLatin1String(PAGE_SETTINGS);
    };
    m_update = new UpdateController(*this, setup, std::move(views), m_abort_flag, this);
    // Worker messages routed to the UpdateEvent channel are handed to the controller as raw
    // payloads.
    set_worker_channel_handler(WorkerChannel::UpdateEvent,
                               [this](const QString& payload) { m_update->handle_update_event(payload); });
}

bool MainWindow::settings_update_notice_dismissed() const
{
    return m_update->settings_update_notice_dismissed();
}

QWidget* MainWindow::build_page(const QString& name, const PageFactory& factory, const QString& title,
                                const QString& note)
{
    // A missing factory, or one that returns null, gives a PlaceholderPage. Only pages that derive
    // from WorkbenchPage are recorded in m_hooks.
    QWidget* page = factory ? factory(*this, m_page_stack) : nullptr;
    if (!page)
        page = new PlaceholderPage(title, note, m_page_stack);
    if (auto* page_hooks = dynamic_cast<WorkbenchPage*>(page))
        m_hooks.insert(name, page_hooks);
    m_pages.insert(name, page);
    m_page_stack->addWidget(page);
    return page;
}

void MainWindow::for_each_hooked_page(const std::function<void(WorkbenchPage&)>& call) const
{
    // Iterates the fixed name list instead of the hash, so the pages are called in a stable order
    // and unhooked pages are skipped.
    for (const QString& name : workspace_page_names()) {
        if (WorkbenchPage* page = hooks(name))
            call(*page);
    }
}

// --- Service client and account ---------------------------------------------

std::shared_ptr<VerdaluneApiClient> MainWindow::client() const
{
    // The client and account accessors in this section pass through to AccountSession unchanged.
    return m_account->client();
}

void MainWindow::ensure_client(std::function<void(std::shared_ptr<VerdaluneApiClient>)> ready)
{
    m_account->ensure_client(std::move(ready));
}

std::shared_ptr<VerdaluneApiClient> MainWindow::make_background_client()
{
    return m_account->make_background_client();
}

const Json& MainWindow::user_info() const
{
    return m_account->user_info();
}

const Json& MainWindow::member_card_info() const
{
    return m_account->member_card_info();
}

bool MainWindow::member_card_known() const
{
    return m_account->member_card_known();
}

bool MainWindow::refresh_user_points(bool silent)
{
    return m_account->refresh_user_points(silent);
}

void MainWindow::on_points_refreshed(const UserPoints& points, const PointsDisplay& display,
                                     const QString& account_display, bool silent)
{
    // The refreshing state ends first; the recharge page gets the new balance and member card, the
    // status text changes only when an account display is supplied, and a silent refresh writes no
    // log line.
    m_top_bar->set_refreshing(false);
    m_top_bar->show_points(display);
    if (WorkbenchPage* recharge = hooks(QLatin1String(PAGE_RECHARGE))) {
        recharge->update_balance(points);
        recharge->update_member_card(m_account->member_card_info());
    }
    if (!account_display.isEmpty())
        m_top_bar->set_status_text(account_display);
    if (!silent)
        append_log(QStringLiteral("积分已刷新"));
}

void MainWindow::on_points_refresh_failed(const QString& message, bool silent)
{
    m_top_bar->set_refreshing(false);
    // Example: an empty message gives "积分刷新失败", and "timeout" gives "积分刷新失败：timeout".
    m_top_bar->set_points_tooltip(message.isEmpty() ? QStringLiteral("积分刷新失败")
                                                    : QStringLiteral("积分刷新失败：%1").arg(message));
    // A silent refresh, such as the one started after login, only updates the tooltip and shows no
    // dialog.
    if (!silent)
        m_prompter->warning(this, QStringLiteral("无法刷新积分"), message);
}

// --- Background job -----------------------------------------------------------

bool MainWindow::run_worker(WorkerJob job, WorkerCallback done)
{
    return m_jobs->run_worker(std::move(job), std::move(done));
}

bool MainWindow::is_worker_busy() const
{
    return m_jobs->is_worker_busy();
}

void MainWindow::when_worker_free(std::function<void()> start)
{
    m_jobs->when_worker_free(std::move(start));
}

void MainWindow::set_busy(bool busy)
{
    m_login_page->set_busy(busy);
    // While a logout waits for the keyring, the top bar stays busy even after the job ends;
    // finish_logout recomputes this.
    m_top_bar->set_busy(busy || m_logout_pending);
    for_each_hooked_page([busy](WorkbenchPage& page) { page.on_busy_changed(busy); });
    if (m_update)
        m_update->on_busy_changed(busy);
}

void MainWindow::on_worker_failed(const QString& message)
{
    for_each_hooked_page([](WorkbenchPage& page) { page.on_worker_failed(); });
    if (m_update)
        m_update->on_worker_failed();
    append_log(QStringLiteral("错误：%1").arg(message));
    // The failure is always logged, but once the window is closing no dialog is shown.
    if (!m_closed)
        m_prompter->warning(this, QStringLiteral("操作失败"), message);
}

void MainWindow::set_worker_channel_handler(WorkerChannel channel, std::function<void(const QString&)> handler)
{
    // Keyed by the channel's integer value; registering a channel again replaces the earlier
    // handler.
    m_channel_handlers.insert(static_cast<int>(channel), handler);
}

void MainWindow::on_worker_message(const QString& text)
{
    // Log messages go straight to the log view. Other channels reach their handler only when one
    // is registered and non-empty; anything else is dropped.
    const RoutedWorkerMessage routed = route_worker_message(text);
    if (routed.channel == WorkerChannel::Log) {
        append_log(routed.payload);
        return;
    }
    const auto handler = m_channel_handlers.constFind(static_cast<int>(routed.channel));
    if (handler != m_channel_handlers.cend() && *handler)
        (*handler)(routed.payload);
}

void MainWindow::append_log(const QString& message)
{
    m_log_view->append_line(message);
}

QString MainWindow::save_batch_download_directory()
{
    return m_settings_page->save_batch_download_directory();
}

// --- Previews -------------------------------------------------------------------

void MainWindow::attach_preview_label(QLabel* label, const QString& source)
{
    m_previews->attach_preview_label(label, source);
}

void MainWindow::attach_video_preview_label(QLabel* label, const QString& video_source)
{
    m_previews->attach_video_preview_label(label, video_source);
}

void MainWindow::detach_preview_label(QLabel* label)
{
    m_previews->detach_preview_label(label);
}

void MainWindow::open_media_url(const QString& source, const QString& media_type)
{
    MediaViewerContext context;
    context.parent = this;
    context.prompter = m_prompter.get();
    context.abort_flag = m_abort_flag;
    // Media viewers use the same certificate trust as the previews.
    context.trust = m_previews->options().trust;
    vd::open_media_url(context, source, media_type);
}

QString MainWindow::resolve_ffmpeg_executable()
{
    return m_previews->resolve_ffmpeg_executable();
}

// --- Pages ----------------------------------------------------------------------

void MainWindow::switch_workspace_page(const QString& name)
{
    // An unknown name falls back to the batch page; for example "foo" becomes "batch".
    const QString target = workspace_page_names().contains(name) ? name : QLatin1String(PAGE_BATCH);
    // Only creation and recharge have activation hooks. A page is deactivated only when it is left
    // for a different page, while re-selecting the current page still calls on_activated again.
    for (const char* paged : {PAGE_CREATION, PAGE_RECHARGE}) {
        const QLatin1String page(paged);
        if (m_current_workspace_page == page && target != page) {
            if (WorkbenchPage* hooked = hooks(page))
                hooked->on_deactivated();
        }
    }
    m_current_workspace_page = target;
    m_page_stack->setCurrentWidget(m_pages.value(target));
    if (target == QLatin1String(PAGE_CREATION) || target == QLatin1String(PAGE_RECHARGE)) {
        if (WorkbenchPage* hooked = hooks(target))
            hooked->on_activated();
    }
    if (target == QLatin1String(PAGE_SETTINGS) && m_update)
        m_update->on_settings_page_shown();
    m_side_nav->set_current_page(target);
}

void MainWindow::open_recharge_page()
{
    // The return target is recorded only when arriving from another page, so opening recharge
    // twice keeps the first return target.
    if (m_current_workspace_page != QLatin1String(PAGE_RECHARGE))
        m_page_before_recharge = m_current_workspace_page;
    switch_workspace_page(QLatin1String(PAGE_RECHARGE));
}

void MainWindow::close_recharge_page()
{
    // Before any recharge visit the value is empty, is not in the list, and so the page falls back
    // to batch.
    const bool known = m_page_before_recharge != QLatin1String(PAGE_RECHARGE) &&
                       workspace_page_names().contains(m_page_before_recharge);
    switch_workspace_page(known ? m_page_before_recharge : QLatin1String(PAGE_BATCH));
}

bool MainWindow::is_workspace_shown() const
{
    return m_root_stack->currentWidget() == m_workspace;
}

// --- Login and logout ---------------------------------------------------------------

void MainWindow::on_login_done(const Json& result)
{
    // The batch page hears of the login before the workspace is shown; creation and recharge hear
    // of it after the switch, all with the same client.
    if (WorkbenchPage* batch = hooks(QLatin1String(PAGE_BATCH)))
        batch->on_login(client()); // loads the task list again and rebuilds the poll ids

    const QString user_id = login_user_id(result);
    // An empty user id shows just "已登录"; id 42 shows "已登录 #42".
    m_top_bar->set_status(user_id.isEmpty() ? QStringLiteral("已登录") : QStringLiteral("已登录 #%1").arg(user_id),
                          true);
    const QString line = QStringLiteral("登录成功，userId=%1").arg(user_id);
    log_info(line);
    append_log(line);

    // Paused and then released: the workspace never shows the video, and
    // its media pipeline would stay resident all session otherwise.
    m_login_page->set_login_video_playing(false);
    m_login_page->release_video();
    m_root_stack->setCurrentWidget(m_workspace);

    const std::shared_ptr<VerdaluneApiClient> current = client();
    for (const char* page : {PAGE_CREATION, PAGE_RECHARGE}) {
        if (WorkbenchPage* hooked = hooks(QLatin1String(page)))
            hooked->on_login(current);
    }
    // The first refresh is silent, so a failure right after login only sets the tooltip; the
    // periodic timer starts afterwards.
    m_account->refresh_user_points(true);
    m_account->start_points_timer();
    m_update->schedule_startup_update_check();
}

void MainWindow::logout()
{
    // Logout does nothing while an earlier logout still waits for the keyring.
    if (m_logout_pending)
        return;
    // These steps happen at once, before the tokens are cleared; the page hooks wait for
    // finish_logout.
    m_login_page->reset_after_logout();
    m_account->stop_points_timer();

    m_update->on_logout();

    // The rest waits for the keyring, so that the tokens are gone from it
    // before the pages hear of the logout; meanwhile the top bar's buttons
    // are off, so that nothing starts a second logout or a request.
    m_logout_pending = true;
    m_top_bar->set_busy(true);
    // finish_logout runs from the clear_tokens callback, not from here.
    m_account->clear_tokens([this] { finish_logout(); });
}

void MainWindow::finish_logout()
{
    m_logout_pending = false;
    // Restores the top bar to the job runner's real state now that the logout no longer holds it
    // busy.
    m_top_bar->set_busy(is_worker_busy());
    // Creation and recharge are told before the account is forgotten, and the recharge page is
    // left before it; download and batch are told only after forget_account.
    for (const char* page : {PAGE_CREATION, PAGE_RECHARGE}) {
        if (WorkbenchPage* hooked = hooks(QLatin1String(page)))
            hooked->on_logout();
    }
    if (m_current_workspace_page == QLatin1String(PAGE_RECHARGE))
        switch_workspace_page(QLatin1String(PAGE_BATCH));

    // Drops the client and the member data; raises the points sequence so
    // that a refresh still in flight is ignored.
    m_account->forget_account();
    for (const char* page : {PAGE_DOWNLOAD, PAGE_BATCH}) {
        if (WorkbenchPage* hooked = hooks(QLatin1String(page)))
            hooked->on_logout();
    }

    m_top_bar->reset();
    m_root_stack->setCurrentWidget(m_login_page);
    m_login_page->focus_first_input();
    // Restarts the video that on_login_done released, which rebuilds the player.
    m_login_page->set_login_video_playing(true);
    log_info(QStringLiteral("Logged out"));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // showEvent fires on every show; the window handle is watched only until the first exposure,
    // and only once at a time.
    if (m_first_exposed || m_exposure_watched)
        return;
    // A null window handle leaves nothing watched, so the next show tries again.
    m_exposure_watched = windowHandle();
    if (m_exposure_watched)
        m_exposure_watched->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The filter removes itself on the first real exposure, so on_first_exposed runs only once;
    // the zero-delay timer runs it after the current expose event has been handled.
    if (watched == m_exposure_watched && event->type() == QEvent::Expose && m_exposure_watched->isExposed()) {
        m_exposure_watched->removeEventFilter(this);
        m_exposure_watched = nullptr;
        m_first_exposed = true;
        QTimer::singleShot(0, this, &MainWindow::on_first_exposed);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::on_first_exposed()
{
    const QPixmap logo = load_brand_picture(brand_icon_path());
    // Without a readable brand picture the icon and both logos stay unset, but the pending video
    // still starts.
    if (!logo.isNull()) {
        setWindowIcon(QIcon(logo));
        m_login_page->set_logo(logo);
        m_top_bar->set_logo(logo);
    }
    m_login_page->start_pending_video();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only the first close runs the page shutdowns, in the order creation, recharge, batch, before
    // raising the abort flag; every close is accepted.
    if (!m_closed) {
        m_closed = true;
        if (WorkbenchPage* creation = hooks(QLatin1String(PAGE_CREATION)))
            creation->shutdown();
        if (WorkbenchPage* recharge = hooks(QLatin1String(PAGE_RECHARGE)))
            recharge->on_deactivated();
        if (WorkbenchPage* batch = hooks(QLatin1String(PAGE_BATCH)))
            batch->shutdown(); // saves the task list
        // Transfers still running end within a moment instead of being waited for.
        m_abort_flag->store(true);
        m_account->stop_points_timer();
    }
    event->accept();
}

} // namespace vd
