// What a workspace page may use of the window, and what the window calls on
// a page. Pages receive a Workbench and never include the window's header,
// so a test can build one page around a small test Workbench.
#pragma once

#include "app/worker_messages.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QSettings;
class QWidget;

namespace vd {

using Json = nlohmann::ordered_json; // as in common/json.h, without the heavy header

class LogView;
class Prompter;
class VerdaluneApiClient;
struct UserPoints;

// Handed to a background job on its own thread.
struct WorkerContext {
    // Sends a text through the window's message channel (see worker_messages.h).
    std::function<void(const QString& text)> report;
    // Raised when the window closes; long jobs stop at the next check.
    std::shared_ptr<std::atomic<bool>> abort_flag;

    bool abort_requested() const { return abort_flag && abort_flag->load(); }
};

// A job runs on the job thread; its result reaches the callback on the
// user-interface thread. Both may throw: the failure display takes over.
using WorkerJob = std::function<std::any(const WorkerContext& context)>;
using WorkerCallback = std::function<void(std::any& result)>;

inline constexpr char PAGE_BATCH[] = "batch";
inline constexpr char PAGE_CREATION[] = "creation";
inline constexpr char PAGE_DOWNLOAD[] = "download";
inline constexpr char PAGE_RECHARGE[] = "recharge";
inline constexpr char PAGE_SETTINGS[] = "settings";

class Workbench {
public:
    virtual ~Workbench() = default;

    // Parent for dialogs and message boxes.
    virtual QWidget* window_widget() = 0;
    virtual QSettings& settings() = 0;
    virtual Prompter& prompter() = 0;

    // The window's service client (null before the first need of one).
    virtual std::shared_ptr<VerdaluneApiClient> client() const = 0;
    // A new client, which becomes the window's client at once; `ready` runs
    // with it once the saved tokens are in it (read on the keyring thread; a
    // keyring that fails or does not answer within 5 s gives none). Throws
    // ApiError when the configured address is unusable.
    virtual void ensure_client(std::function<void(std::shared_ptr<VerdaluneApiClient>)> ready) = 0;
    // A copy of the logged-in client for a plain thread; throws ApiError
    // "请先登录" when there is no access token.
    virtual std::shared_ptr<VerdaluneApiClient> make_background_client() = 0;

    // The member and card objects of the last points refresh; pages read the
    // balance from them with resolve_user_points (app/user_points.h).
    virtual const Json& user_info() const = 0;
    virtual const Json& member_card_info() const = 0;
    // True once a card answer arrived since the login. Until then
    // member_card_info() is empty, which reads as "no card" even for a
    // member who holds one.
    virtual bool member_card_known() const = 0;
    // True when a refresh was started.
    virtual bool refresh_user_points(bool silent) = 0;

    // The single background job. False (and nothing started) while a job
    // runs: entry points test is_worker_busy() first or are disabled.
    virtual bool run_worker(WorkerJob job, WorkerCallback done) = 0;
    virtual bool is_worker_busy() const = 0;
    // Calls `start` as soon as no job thread is left, in order of request.
    // A completion callback uses this to start a follow-up job, because its
    // own job's thread is still ending while the callback runs.
    virtual void when_worker_free(std::function<void()> start) = 0;
    // The failure display of every failed job (state "失败" on the download
    // page, the log line and the warning box "操作失败").
    virtual void on_worker_failed(const QString& message) = 0;
    // Worker messages of `channel` go to `handler` (payload without prefix).
    virtual void set_worker_channel_handler(WorkerChannel channel, std::function<void(const QString&)> handler) = 0;

    virtual void switch_workspace_page(const QString& name) = 0;
    virtual void open_recharge_page() = 0;
    virtual void close_recharge_page() = 0;
    virtual void logout() = 0;

    // "[HH:mm:ss] message" into the log view.
    virtual void append_log(const QString& message) = 0;
    virtual LogView* log_view() = 0;

    // Saves the settings page's folder input and returns the folder that
    // batch downloads use.
    virtual QString save_batch_download_directory() = 0;

    // --- Previews of result media -----------------------------------------
    // The defaults do nothing, for test workbenches that show no pictures.
    //
    // `label` shows the picture of `source` (a URL or a local path), scaled
    // to cover it, as soon as it is available; its own text stays until
    // then, and for good when there is no picture. A label waits for one
    // source at a time: attaching it again (to either kind) takes it off the
    // former one, and a destroyed label leaves by itself. When the label's
    // property "media" is "video" as the picture is set, a play symbol is
    // drawn over it.
    virtual void attach_preview_label(QLabel* label, const QString& source)
    {
        (void)label;
        (void)source;
    }
    // The same with a still frame one second into a video (nothing without
    // an ffmpeg program).
    virtual void attach_video_preview_label(QLabel* label, const QString& video_source)
    {
        (void)label;
        (void)video_source;
    }
    // The label waits for nothing any more: a fetch or frame that ends later
    // leaves it as it is. For a widget that is reused for another item.
    virtual void detach_preview_label(QLabel* label) { (void)label; }
    // The video player for "video", the image viewer otherwise; an empty
    // type is decided by the source's extension (none known: the player).
    // An empty source does nothing.
    virtual void open_media_url(const QString& source, const QString& media_type = QString())
    {
        (void)source;
        (void)media_type;
    }
    // The ffmpeg program to run ("" when there is none).
    virtual QString resolve_ffmpeg_executable() { return {}; }
};

// The lifecycle hooks of a workspace page. A page widget that also derives
// from this gets them called by the window; all default to doing nothing.
class WorkbenchPage {
public:
    virtual ~WorkbenchPage() = default;

    // After a login: the batch page first (before the workspace shows, to
    // load its task list again), then the creation and recharge pages.
    virtual void on_login(const std::shared_ptr<VerdaluneApiClient>& client) { (void)client; }
    // During logout, after the tokens were cleared: creation, recharge,
    // then download and batch.
    virtual void on_logout() {}
    // Creation and recharge pages only: each time the page is switched to,
    // and when it is left.
    virtual void on_activated() {}
    virtual void on_deactivated() {}
    // The window closes (the batch page saves its task list).
    virtual void shutdown() {}
    virtual void update_balance(const UserPoints& points) { (void)points; }
    virtual void update_member_card(const Json& card) { (void)card; }
    // The window's busy state changed; pages enable their own entry points.
    virtual void on_busy_changed(bool busy) { (void)busy; }
    // A background job failed (before the warning box shows).
    virtual void on_worker_failed() {}
    // The job slot became free again.
    virtual void on_worker_slot_freed() {}
};

// Builders of the four workspace pages that live in other subsystems; an
// empty one gives a placeholder page without hooks.
using PageFactory = std::function<QWidget*(Workbench& workbench, QWidget* parent)>;

struct WorkspacePageFactories {
    PageFactory batch;
    PageFactory creation;
    PageFactory download;
    PageFactory recharge;
};

} // namespace vd
