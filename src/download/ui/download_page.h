// DownloadPage: the bulk download page. The member picks a time range of
// the last three days, the content sources and the deleted scope, pulls the
// result manifest, filters and ticks the listed files and downloads them in
// parallel into a local folder; progress and the engine's lines show below.
//
// Lives on the user-interface thread. The manifest request and the download
// run as the window's single background job; the engine's event lines come
// back through the window's "__download_event__:" channel. A logout raises
// the page's epoch, so a manifest that arrives afterwards is dropped. The
// concurrency and proxy inputs also serve the batch page's downloads.
#pragma once

#include "app/ui/workbench.h"
#include "download/download_progress.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class QCheckBox;

namespace vd {

class DateTimePickerDialog;
class DownloadFileModel;
struct DownloadCounts;
struct DownloadEntry;

class DownloadPage final : public QWidget, public WorkbenchPage {
    Q_OBJECT
public:
    explicit DownloadPage(Workbench& workbench, QWidget* parent = nullptr);
    ~DownloadPage() override;

    // --- WorkbenchPage ---------------------------------------------------------
    void on_logout() override;
    void on_busy_changed(bool busy) override;
    void on_worker_failed() override;
    void on_worker_slot_freed() override;

    // --- Operations --------------------------------------------------------------
    void set_quick_range(const QString& mode); // "today", "24h", "3d"
    void open_datetime_picker(QDateTimeEdit* field, const QString& label);
    void load_manifest();
    // Shows a pulled manifest. The files are read from it on the job thread
    // (thousands of records take a noticeable time); the overload taking the
    // manifest alone reads them here.
    void on_manifest_loaded(Json manifest, QList<DownloadEntry> files);
    void on_manifest_loaded(const Json& manifest);
    void apply_download_filter();
    void update_download_selection_state();
    void start_download();
    // Steps of start_download once the job is about to run: the progress
    // state for these files, the bar, the texts and the log line.
    void begin_download_progress(const QList<DownloadFile>& files, const QString& folder);
    void handle_download_event(const QString& payload);
    void on_download_done(const DownloadCounts& counts);
    void choose_output_folder();
    void open_output_folder();
    void set_range_metric(const QString& start, const QString& end);

    // The inputs the batch page's downloads share.
    int concurrency() const;
    // The proxy when "资源下载走代理" is ticked, else empty.
    QString proxy_url() const;
    // The folder input with a leading "~" made the home folder.
    QString output_folder() const;

    // Runs a picker and gives the chosen time, or nothing when cancelled.
    // Tests replace the modal run.
    using PickerRunner = std::function<std::optional<QDateTime>(DateTimePickerDialog& dialog)>;
    void set_picker_runner(PickerRunner runner) { m_picker_runner = std::move(runner); }

    // --- Widgets (tests and the window read them) ---------------------------------
    QDateTimeEdit* start_input() const { return m_start_input; }
    QDateTimeEdit* end_input() const { return m_end_input; }
    QComboBox* deleted_scope_combo() const { return m_scope_combo; }
    QSpinBox* concurrency_input() const { return m_concurrency; }
    QCheckBox* generation_option() const { return m_include_generation; }
    QCheckBox* app_option() const { return m_include_app; }
    QLineEdit* folder_input() const { return m_folder_input; }
    QCheckBox* proxy_check() const { return m_proxy_check; }
    QLineEdit* proxy_input() const { return m_proxy_input; }
    QPushButton* manifest_button() const { return m_manifest_button; }
    QPushButton* start_button() const { return m_start_button; }
    QLineEdit* search_input() const { return m_search_input; }
    QComboBox* media_filter() const { return m_media_filter; }
    QLabel* empty_state() const { return m_empty_state; }
    QLabel* summary_label() const { return m_summary; }
    QLabel* record_count_value() const { return m_record_count; }
    QLabel* file_count_value() const { return m_file_count; }
    QLabel* range_value() const { return m_range_value; }
    QLabel* state_value() const { return m_state_value; }
    QLabel* progress_caption() const { return m_progress_caption; }
    QProgressBar* progress_bar() const { return m_progress_bar; }
    QTableView* file_table() const { return m_table; }
    DownloadFileModel* file_model() const { return m_model; }
    const DownloadProgress& progress() const { return m_progress; }
    bool has_manifest() const { return m_manifest.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_control_panel();
    QWidget* build_workspace();
    QWidget* build_time_row(const QString& badge, QDateTimeEdit*& field);
    void show_initial_look();
    void set_state_text(const QString& text);
    void _refresh_date_limits();
    void _on_date_changed(bool start_changed);
    QString date_text(const QDateTimeEdit* field) const;
    bool prepare_output_folder(const QString& folder);

    Workbench& m_workbench;
    std::optional<Json> m_manifest;
    DownloadProgress m_progress;
    int m_download_total_files = 0;
    bool m_date_updating = false;
    bool m_downloading = false;
    bool m_busy = false;
    int m_epoch = 0;
    QString m_sources_text; // of the manifest request that is being answered
    PickerRunner m_picker_runner;
    QTimer* m_selection_timer = nullptr;

    QDateTimeEdit* m_start_input = nullptr;
    QDateTimeEdit* m_end_input = nullptr;
    QComboBox* m_scope_combo = nullptr;
    QSpinBox* m_concurrency = nullptr;
    QCheckBox* m_include_generation = nullptr;
    QCheckBox* m_include_app = nullptr;
    QLineEdit* m_folder_input = nullptr;
    QCheckBox* m_proxy_check = nullptr;
    QLineEdit* m_proxy_input = nullptr;
    QPushButton* m_manifest_button = nullptr;
    QLabel* m_record_count = nullptr;
    QLabel* m_file_count = nullptr;
    QLabel* m_range_value = nullptr;
    QLabel* m_state_value = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_start_button = nullptr;
    QLineEdit* m_search_input = nullptr;
    QComboBox* m_media_filter = nullptr;
    QLabel* m_empty_state = nullptr;
    QTableView* m_table = nullptr;
    DownloadFileModel* m_model = nullptr;
    QLabel* m_progress_caption = nullptr;
    QProgressBar* m_progress_bar = nullptr;
};

} // namespace vd
