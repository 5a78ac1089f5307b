// UpdateController: the self-update as the window runs it. It owns the
// update state (the pending release, the check and installation marks, the
// dismissed notice), drives the settings page's update section and the
// navigation's update dot, checks for releases on a plain thread, runs the
// installation as the window's background job with a progress dialog, and
// finally starts the update script and quits.
//
// Lives on the user-interface thread, owned by the window, which calls its
// hooks on login, logout, page switches, busy changes and job failures.
// Check answers come back through an UpdateCheckSignals holder that the
// thread keeps alive; an answer from before the last logout is dropped.
// Everything the installer learns from the system goes through UpdateHost.
#pragma once

#include "update/update_host.h"
#include "update/update_manifest.h"
#include "update/update_package.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vd {

class UpdateProgressDialog;
class Workbench;

// What one check brings back.
struct UpdateCheckOutcome {
    bool manual = false;
    quint64 epoch = 0;
    std::optional<UpdateManifest> manifest;
    QString error;
};

class UpdateCheckSignals : public QObject {
    Q_OBJECT
signals:
    void loaded(const vd::UpdateCheckOutcome& outcome);
    void failed(const vd::UpdateCheckOutcome& outcome);
};

// The widgets of the window that show the update state.
struct UpdateViews {
    QLabel* status_label = nullptr;
    QLabel* notes_label = nullptr;
    QPushButton* check_button = nullptr;
    QPushButton* install_button = nullptr;
    std::function<void(bool visible)> set_dot_visible;
    std::function<bool()> settings_page_showing;
};

enum class UpdateVersionState { UpToDate, Available, Failed };

class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(Workbench& workbench, const UpdateSetup& setup, UpdateViews views,
                     std::shared_ptr<std::atomic<bool>> abort_flag, QObject* parent = nullptr);
    ~UpdateController() override;

    void check_for_updates(bool manual);
    // A check without boxes 1.5 s from now (after every login).
    void schedule_startup_update_check();
    void on_update_check_loaded(const UpdateCheckOutcome& outcome);
    void on_update_check_failed(const UpdateCheckOutcome& outcome);
    // `latest` and `notes` only for Available ("" notes: none shown).
    void set_update_version_state(UpdateVersionState state, const QString& latest = {}, const QString& notes = {});
    void refresh_update_buttons();
    void set_settings_update_dot(bool visible);
    void prompt_update_install(const UpdateManifest& manifest);
    void start_online_update();
    void on_update_package_ready(const UpdateInstallation& installation);
    // The running program's folder; throws UpdateError outside the packaged program.
    QString current_app_directory() const;

    void show_update_progress_dialog(const QString& text = QStringLiteral("正在准备更新..."), int percent = 0);
    void update_update_progress_dialog(int percent, const QString& text);
    void close_update_progress_dialog();
    // The payload of an "__update_event__:" message.
    void handle_update_event(const QString& payload);

    // --- The window's hooks ---------------------------------------------------
    void on_logout();
    void on_settings_page_shown();
    void on_busy_changed(bool busy);
    void on_worker_failed();

    const std::optional<UpdateManifest>& pending_update_manifest() const { return m_pending_update_manifest; }
    bool update_checking() const { return m_update_checking; }
    bool update_running() const { return m_update_running; }
    bool settings_update_notice_dismissed() const { return m_settings_update_notice_dismissed; }
    UpdateProgressDialog* progress_dialog() const;

private:
    QString work_dir() const;
    bool self_update() const;

    Workbench& m_workbench;
    std::shared_ptr<UpdateHost> m_host;
    QString m_update_base_url;
    std::optional<QString> m_tls_ca_file;
    QString m_work_dir;
    UpdateViews m_views;
    std::shared_ptr<std::atomic<bool>> m_abort_flag;
    std::shared_ptr<UpdateCheckSignals> m_check_signals;
    QTimer m_startup_timer;

    std::optional<UpdateManifest> m_pending_update_manifest;
    bool m_update_checking = false;
    bool m_update_running = false;
    bool m_settings_update_notice_dismissed = false;
    bool m_jobs_busy = false;
    quint64 m_epoch = 0; // raised at logout: checks still in flight are dropped
    QPointer<UpdateProgressDialog> m_progress_dialog;
};

} // namespace vd

Q_DECLARE_METATYPE(vd::UpdateCheckOutcome)
