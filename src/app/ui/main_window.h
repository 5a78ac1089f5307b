// The program's only top-level window: a thin shell that stacks the login
// page over the workspace (top bar, side navigation, five pages) and lends
// the pages what they share through the Workbench interface: the settings
// store, the service client and account data (AccountSession), the single
// background job (JobRunner), page switching, the log view and the prompter.
//
// Everything here lives on the user-interface thread. The window calls the
// pages' lifecycle hooks in a fixed order on login, logout, page switches,
// busy changes, job failures and closing; pages that are still placeholders
// have no hooks.
#pragma once

#include "app/ui/workbench.h"
#include "service/api_client.h"
#include "update/update_host.h"

#include <QHash>
#include <QMainWindow>
#include <QSettings>

#include <optional>

class QStackedWidget;
class QWindow;

namespace vd {

class AccountSession;
class JobRunner;
class LoginPage;
class PreviewService;
class SettingsPage;
class SideNav;
class TopBar;
class UpdateController;
struct PointsDisplay;

struct MainWindowOptions {
    // Null: the desktop's real dialogs.
    std::shared_ptr<Prompter> prompter;
    // Empty builders: placeholder pages.
    WorkspacePageFactories pages;
    // nullopt: the shipped showcase video; empty: the placeholder.
    std::optional<QString> login_video_path;
    // The service the window's clients talk to (nullopt: the configured one)
    // and their options (certificate authorities, credential store).
    std::optional<QString> api_base_url;
    ClientOptions client_options;
    // The self-update's system and addresses (empty: the real ones; the
    // client options' certificate authorities unless set here).
    UpdateSetup update;
};

class MainWindow final : public QMainWindow, public Workbench {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- Workbench ---------------------------------------------------------
    QWidget* window_widget() override { return this; }
    QSettings& settings() override { return m_settings; }
    Prompter& prompter() override { return *m_prompter; }
    std::shared_ptr<VerdaluneApiClient> client() const override;
    void ensure_client(std::function<void(std::shared_ptr<VerdaluneApiClient>)> ready) override;
    std::shared_ptr<VerdaluneApiClient> make_background_client() override;
    const Json& user_info() const override;
    const Json& member_card_info() const override;
    bool member_card_known() const override;
    bool refresh_user_points(bool silent) override;
    bool run_worker(WorkerJob job, WorkerCallback done) override;
    bool is_worker_busy() const override;
    void when_worker_free(std::function<void()> start) override;
    void on_worker_failed(const QString& message) override;
    void set_worker_channel_handler(WorkerChannel channel, std::function<void(const QString&)> handler) override;
    void switch_workspace_page(const QString& name) override;
    void open_recharge_page() override;
    void close_recharge_page() override;
    void logout() override;
    void append_log(const QString& message) override;
    LogView* log_view() override { return m_log_view; }
    QString save_batch_download_directory() override;
    void attach_preview_label(QLabel* label, const QString& source) override;
    void attach_video_preview_label(QLabel* label, const QString& video_source) override;
    void detach_preview_label(QLabel* label) override;
    void open_media_url(const QString& source, const QString& media_type = QString()) override;
    QString resolve_ffmpeg_executable() override;

    // --- The window's own operations ----------------------------------------
    void set_busy(bool busy);
    void on_worker_message(const QString& text);
    void on_login_done(const Json& result);

    // A logout waits (at most 5 s) for the keyring to delete the tokens
    // before the pages hear of it; the window stays responsive meanwhile.
    bool is_logout_pending() const { return m_logout_pending; }
    const QString& current_workspace_page() const { return m_current_workspace_page; }
    bool settings_update_notice_dismissed() const;
    bool is_workspace_shown() const;

    AccountSession& account() const { return *m_account; }
    PreviewService& previews() const { return *m_previews; }
    LoginPage* login_page() const { return m_login_page; }
    TopBar* top_bar() const { return m_top_bar; }
    SideNav* side_nav() const { return m_side_nav; }
    SettingsPage* settings_page() const { return m_settings_page; }
    UpdateController* update_controller() const { return m_update; }
    QWidget* workspace_page(const QString& name) const { return m_pages.value(name); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_recharge_back_requested() { close_recharge_page(); }

private:
    QWidget* build_workspace(const WorkspacePageFactories& factories);
    void build_update_controller(const MainWindowOptions& options);
    // Work that would delay the first frame: the brand picture and the login video.
    void on_first_exposed();
    QWidget* build_page(const QString& name, const PageFactory& factory, const QString& title, const QString& note);
    WorkbenchPage* hooks(const QString& name) const { return m_hooks.value(name); }
    void for_each_hooked_page(const std::function<void(WorkbenchPage&)>& call) const;
    void on_points_refreshed(const UserPoints& points, const PointsDisplay& display, const QString& account_display,
                             bool silent);
    void on_points_refresh_failed(const QString& message, bool silent);
    // The logout's steps after the tokens are out of the credential store.
    void finish_logout();

    std::shared_ptr<Prompter> m_prompter;
    QSettings m_settings;
    std::shared_ptr<std::atomic<bool>> m_abort_flag;
    JobRunner* m_jobs = nullptr;
    AccountSession* m_account = nullptr;
    PreviewService* m_previews = nullptr;
    QHash<int, std::function<void(const QString&)>> m_channel_handlers;

    QString m_current_workspace_page;
    QString m_page_before_recharge;
    bool m_closed = false;
    bool m_logout_pending = false;
    QWindow* m_exposure_watched = nullptr;
    bool m_first_exposed = false;

    QStackedWidget* m_root_stack = nullptr;
    LoginPage* m_login_page = nullptr;
    QWidget* m_workspace = nullptr;
    TopBar* m_top_bar = nullptr;
    SideNav* m_side_nav = nullptr;
    QStackedWidget* m_page_stack = nullptr;
    SettingsPage* m_settings_page = nullptr;
    UpdateController* m_update = nullptr;
    LogView* m_log_view = nullptr;
    QHash<QString, QWidget*> m_pages;
    QHash<QString, WorkbenchPage*> m_hooks;
};

} // namespace vd
