// BatchDownloads: the batch page's result downloads and the progress panel
// above the task table. It picks the files (all results, only pictures,
// only videos, one row's result, or automatically every result not saved
// yet), hands them to the download engine in the window's background job,
// and shows the engine's progress, the last 50 outcomes and links to the
// saved files. The bulk prompt rewrite borrows the same panel.
//
// Lives on the user-interface thread; the engine's events arrive as worker
// messages. Only one download runs at a time (it occupies the job slot). An
// automatic download asked for while the slot is taken is remembered and
// starts as soon as the slot is free: results expire on the service after
// a day, and the next success that would trigger again may never come.
#pragma once

#include "batch/batch_downloads.h"
#include "download/download_progress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace vd {

class BatchPage;
class Workbench;

// The download page's inputs that batch downloads share.
struct BatchDownloadOptions {
    int concurrency = 4;
    QString proxy_url; // empty: no proxy
};

class BatchDownloads final : public QObject {
    Q_OBJECT
public:
    BatchDownloads(BatchPage& page, Workbench& bench, QWidget* panel_parent);

    // Where the concurrency and proxy come from (the download page).
    void set_options_source(std::function<BatchDownloadOptions()> source) { m_options = std::move(source); }

    QList<DownloadFile> batch_download_files(bool checked_only, const QString& filter) const;
    // By hand (the menu) or automatically (a stage has just succeeded).
    void batch_download_results(bool automatic = false,
                                const QString& filter = QString::fromLatin1(DOWNLOAD_FILTER_ALL));
    // A row's "下载": a remote result is downloaded, a local one opened.
    void download_single_batch_task(qint64 local_id, const QString& target);
    void run_batch_download(const QList<DownloadFile>& requested, bool automatic);
    void handle_batch_download_event(const QString& payload);
    void remember_batch_download_result(const QString& url, const QString& file_name, const QString& outcome,
                                        const QString& target_path, bool refresh = true);
    // Opens a link of the panel: folders and media files only.
    void open_local_path_link(const QString& link);

    // --- The panel, shared with the bulk rewrite ----------------------------------
    void show_panel_state(int percent, const QString& caption, bool hide_path);

    // --- Window hooks ----------------------------------------------------------------
    void on_worker_slot_freed();
    void on_worker_failed();

    // --- State (tests read it) ----------------------------------------------------------
    bool auto_download_pending() const { return m_auto_pending; }
    const BatchDownloadHistory& history() const { return m_history; }
    const QStringList& batch_download_success_paths() const { return m_success_paths; }
    const QString& current_batch_download_output() const { return m_output; }
    QFrame* panel() const { return m_panel; }
    QLabel* caption_label() const { return m_caption; }
    QProgressBar* progress_bar() const { return m_bar; }
    QLabel* path_label() const { return m_path_label; }
    QLabel* history_label() const { return m_history_label; }

signals:
    // A download started or ended: the action buttons count again.
    void downloads_changed();

private:
    void build_panel(QWidget* parent);
    void start_automatic_download();
    void show_idle_state();
    void refresh_batch_download_progress();
    void refresh_batch_download_history();
    // The engine reports every file: the panel shows them at most every
    // PANEL_REFRESH_MS, and the history at most every HISTORY_REFRESH_MS,
    // not once per event (the history is rich text).
    void schedule_panel_refresh();
    void refresh_panel_now();
    void finish_batch_download_progress(const DownloadCounts& counts);
    // The saved folder setting, "~" expanded, created; empty after a warning.
    QString prepare_download_folder();
    void open_local_result(const QString& path, const QString& media_type);

    BatchPage& m_page;
    Workbench& m_bench;
    std::function<BatchDownloadOptions()> m_options;
    DownloadProgress m_progress;
    int m_total_files = 0;
    QStringList m_success_paths;
    QSet<QString> m_success_set;
    QString m_output;
    BatchDownloadHistory m_history;
    bool m_auto_pending = false;
    bool m_history_stale = false;
    QElapsedTimer m_history_clock; // since the history was last drawn
    QTimer* m_panel_timer = nullptr;

    QFrame* m_panel = nullptr;
    QLabel* m_caption = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_path_label = nullptr;
    QLabel* m_history_label = nullptr;
};

} // namespace vd
