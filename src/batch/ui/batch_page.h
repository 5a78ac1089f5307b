// BatchPage: the batch generation page. It owns the member's task list (the
// BatchTaskStore with "batch-tasks.json"), the batch log, the page's timers
// (3 s autosave, 800 ms save delay, 10 s status poll) and the page around the
// task table: counters, toolbar, notice and the task panel.
//
// Lives on the user-interface thread. Service work (model sync, prompt
// polishing, submission with its uploads, status polls) runs as the window's
// single background job on copies of the tasks; answers are applied by
// local id to the list as it is then. Saves take an O(1) snapshot here and
// write it on the TaskFileSaver's thread, skipped when nothing changed.
//
// The list belongs to the computer's user account: it is loaded at
// construction and again at the first login after a logout, which empties
// it in memory (the file keeps it).
#pragma once

#include "app/ui/workbench.h"
#include "batch/batch_log.h"
#include "batch/batch_retry.h"
#include "batch/batch_status.h"
#include "batch/batch_task_edits.h"
#include "batch/batch_task_store.h"
#include "catalogue/model_dicts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace vd {

class BatchActionPanel;
class BatchDownloads;
class BatchRewriter;
class BatchSheetActions;
class BatchTaskDialog;
class BatchTaskTable;
struct BatchDownloadOptions;
class TaskFileSaver;
struct RemoteModelDicts;

struct BatchPagePaths {
    QString tasks_file; // empty: the runtime folder's "batch-tasks.json"
    QString log_file;   // empty: the runtime folder's "batch-generate.log"
};

class BatchPage final : public QWidget, public WorkbenchPage {
    Q_OBJECT
public:
    explicit BatchPage(Workbench& bench, QWidget* parent = nullptr, const BatchPagePaths& paths = {});
    ~BatchPage() override;

    // --- WorkbenchPage ---------------------------------------------------------
    void on_login(const std::shared_ptr<VerdaluneApiClient>& client) override;
    void on_logout() override;
    void shutdown() override;
    void on_busy_changed(bool busy) override;
    void on_worker_failed() override;
    void on_worker_slot_freed() override;

    // --- The list and its file ---------------------------------------------------
    const QList<BatchTask>& batch_tasks() const { return m_store.tasks(); }
    const BatchTask* find_task(qint64 local_id) const { return m_store.find_task(local_id); }
    BatchTaskStore& store() { return m_store; }
    const BatchLog& batch_log() const { return m_log; }
    void append_batch_log(const QString& message) const { m_log.append_batch_log(message); }
    void append_batch_log_lines(const QStringList& messages) const { m_log.append_batch_log_lines(messages); }

    void load_batch_tasks_from_disk();
    // Snapshot here, write on the saver's thread; nothing when unchanged.
    void save_batch_tasks_to_disk();
    void schedule_batch_tasks_save();
    // Waits for the writes in flight (closing the window, tests).
    void flush_batch_saves();
    void download_batch_log_file();

    // --- Table, counters, summary ------------------------------------------------
    void refresh_batch_table();
    void refresh_batch_rows(const QList<qint64>& local_ids, bool result_columns = true, bool save = true);
    void refresh_batch_metrics(bool save = true);

    // --- Creating and editing tasks ---------------------------------------------
    void open_add_batch_tasks();
    void add_batch_tasks();
    BatchTask create_batch_task(const NewBatchTask& options);
    void prepend_batch_tasks(const QList<BatchTask>& tasks);
    void set_task_selected(qint64 local_id, bool selected);
    void set_all_tasks_selected(bool selected);
    void set_task_attr(qint64 local_id, const QString& field, const QVariant& value);
    void change_task_type(qint64 local_id, const QString& type);
    void change_task_model(qint64 local_id, const QString& model);
    void add_reference_images(qint64 local_id);
    void clear_task_images(qint64 local_id);
    void delete_task_result(qint64 local_id);
    void delete_task_video_result(qint64 local_id);

    // --- Model sync ---------------------------------------------------------------
    // False when the sync did not start (a job runs, or no client). The
    // callback runs once the job slot is free, after a successful sync, or
    // after any sync unless `require_success`.
    bool sync_remote_model_options(std::function<void()> callback, bool silent, bool require_success);
    bool on_remote_model_options_loaded(const RemoteModelDicts& result, bool silent);
    const RemoteModelCounts& remote_model_counts() const { return m_remote_counts; }

    // --- Submission ---------------------------------------------------------------
    // The group in the given order, target "main" or "video".
    void submit_batch_task_group(const QList<qint64>& local_ids, const QString& target, bool models_synced = false);
    // A row's "生成": that task alone, main target.
    void submit_batch_task(qint64 local_id);
    // The checked pending tasks of one type (the action panel's buttons).
    void batch_generate_images();
    void batch_generate_videos();
    void on_batch_submitted(const Json& answer, const QList<qint64>& local_ids, const QString& target);

    // --- Retry and image to video (batch_page_retry.cpp) ---------------------------
    // Clears the stage and submits the task alone; false when refused (a job
    // runs, no picture for a video stage, or the stage is still active).
    bool retry_batch_task(qint64 local_id, const QString& target);
    bool is_image_to_video_candidate(qint64 local_id) const;
    void open_image_to_video_dialog(const QList<qint64>& local_ids);
    // With `use_task_parameters`, each task's own (spreadsheet) values;
    // else `parameters` for all.
    void submit_image_to_video_tasks(const QList<qint64>& local_ids, bool use_task_parameters,
                                     const ImageToVideoParameters& parameters);

    // --- Status polling -----------------------------------------------------------
    // `manual`: the "刷新状态" button, whose failures always show their box.
    void poll_batch_task_status(bool manual = false);
    void on_batch_status_loaded(const Json& items);
    void rebuild_batch_poll_ids() { m_store.rebuild_batch_poll_ids(); }
    bool is_poll_timer_active() const;
    // Rebuilds the poll ids; the timer runs only while a record is active.
    void update_poll_timer();

    // Gets the window's client (made with the saved tokens when there is
    // none yet) and runs `use` with it; false when no client can be made.
    bool with_client(std::function<void(std::shared_ptr<VerdaluneApiClient>)> use);

    // --- Bulk actions, result downloads, prompt rewrite ------------------------------
    BatchActionPanel* actions() const { return m_actions; }
    BatchDownloads* downloads() const { return m_downloads; }
    BatchRewriter* rewriter() const { return m_rewriter; }
    // The download page's concurrency and proxy, which batch downloads share.
    void set_download_options_source(std::function<BatchDownloadOptions()> source);

    // --- Toolbar ------------------------------------------------------------------
    void toggle_batch_action_panel();
    void open_batch_tutorial();
    void open_batch_import_tutorial();
    bool batch_action_panel_collapsed() const { return m_action_panel_collapsed; }
    bool auto_download_enabled() const;

    // Runs the add-task dialog modally; tests answer it instead.
    using DialogRunner = std::function<bool(BatchTaskDialog& dialog)>;
    void set_dialog_runner(DialogRunner runner) { m_dialog_runner = std::move(runner); }

    // --- Widgets (tests and the window read them) -----------------------------------
    QLabel* metric_value(int index) const { return m_metric_values.value(index); }
    QLabel* summary_label() const { return m_summary; }
    QPushButton* add_button() const { return m_add_button; }
    QPushButton* import_button() const { return m_import_button; }
    QPushButton* export_button() const { return m_export_button; }
    QPushButton* log_button() const { return m_log_button; }
    QCheckBox* auto_download_check() const { return m_auto_download; }
    QPushButton* panel_toggle_button() const { return m_panel_toggle; }
    QPushButton* refresh_button() const { return m_refresh_button; }
    QFrame* action_panel() const { return m_action_panel; }
    BatchTaskTable* table() const { return m_table; }
    // Import, export and the import template.
    BatchSheetActions* sheet_actions() const { return m_sheet_actions; }

signals:
    // A stage has just succeeded with "自动下载" ticked, 200 ms ago. The
    // result downloads connect here; until then nothing is downloaded.
    void auto_download_requested();
    // The counters were refreshed; the action panel updates its buttons.
    void metrics_refreshed();

private:
    void build_layout();
    QWidget* build_toolbar();
    QWidget* build_task_panel();
    void connect_table();
    void on_task_file_saved(const TaskFileSnapshot& snapshot, const TaskFileSaveResult& result);
    void start_submission(const QList<qint64>& local_ids, const QString& target,
                          const std::shared_ptr<VerdaluneApiClient>& client);
    void on_submission_failed(const QList<qint64>& local_ids, const QString& target, const QString& message);
    void start_poll(const std::shared_ptr<VerdaluneApiClient>& client, bool manual);
    void on_poll_failed(const QString& message, bool manual);
    // `signatures`: digested by the poll job for the list as it is now.
    void apply_batch_status(const Json& items, const StatusSignatures* signatures);
    void submit_checked_pending(const QString& type);
    // Applies `edit` to the task and rebuilds or schedules a save.
    void apply_edit(qint64 local_id, const std::function<TaskEditEffect(BatchTask&)>& edit);
    void report_invalid_files(const QStringList& problems);

    Workbench& m_bench;
    BatchTaskStore m_store;
    BatchLog m_log;
    TaskFileSaver* m_saver = nullptr;
    QTimer* m_autosave_timer = nullptr;
    QTimer* m_save_delay_timer = nullptr;
    QTimer* m_poll_timer = nullptr;
    RemoteModelCounts m_remote_counts;
    DialogRunner m_dialog_runner;
    bool m_action_panel_collapsed = false;
    // A timer poll failed and its box was shown; cleared by a good poll.
    bool m_poll_outage_reported = false;

    QList<QLabel*> m_metric_values;
    QLabel* m_summary = nullptr;
    QPushButton* m_add_button = nullptr;
    QPushButton* m_import_button = nullptr;
    QPushButton* m_export_button = nullptr;
    QPushButton* m_log_button = nullptr;
    QCheckBox* m_auto_download = nullptr;
    QPushButton* m_tutorial_button = nullptr;
    QPushButton* m_import_tutorial_button = nullptr;
    QPushButton* m_panel_toggle = nullptr;
    QPushButton* m_refresh_button = nullptr;
    QFrame* m_action_panel = nullptr;
    BatchTaskTable* m_table = nullptr;
    BatchSheetActions* m_sheet_actions = nullptr;
    BatchDownloads* m_downloads = nullptr;
    BatchRewriter* m_rewriter = nullptr;
    BatchActionPanel* m_actions = nullptr;
};

} // namespace vd
