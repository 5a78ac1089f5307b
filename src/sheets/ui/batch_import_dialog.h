// BatchImportDialog: "批量导入任务". The member drops or picks a task sheet
// and may pick a reference-image folder; the dialog previews how many tasks
// the sheet gives and which local names matched, and hands the previewed
// tasks back on "确认导入".
//
// User-interface thread. The sheet read and the folder scan run on a plain
// thread of their own (a 5,000-row sheet or a folder of thousands of images
// takes long enough to freeze a window) with a progress line; each answer
// carries the number of its request and only the latest one is applied.
// The tasks of a preview are numbered from the id the page will give next;
// the dialog never takes ids itself, so a cancelled dialog leaves the
// page's counter where it was.
#pragma once

#include "sheets/batch_import.h"

#include <QDialog>
#include <QFrame>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vd {

class Workbench;

// The drop zone: accepts one local .xls or .xlsx file, and a click.
class BatchImportFileDropFrame final : public QFrame {
    Q_OBJECT
public:
    explicit BatchImportFileDropFrame(QWidget* parent = nullptr);
    static bool accepts_path(const QString& path);
    void set_drop_active(bool active);
    bool drop_active() const { return m_active; }

signals:
    void fileSelected(const QString& path);
    void browseRequested();
    void dragStateChanged(bool active);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_active = false;
};

// The reference-image folder and its index; kept by the page's spreadsheet
// actions between dialogs, persisted as "batchGenerate/imageFolder".
struct ImportFolderState {
    QString folder;
    std::shared_ptr<const ImportImageIndex> index;

    bool has_index() const { return index && !index->isEmpty(); }
};

struct ImportJobResult;

// Carries a finished job from its thread to the dialog.
class ImportJobSignals final : public QObject {
    Q_OBJECT
signals:
    void finished(quint64 sequence, std::shared_ptr<const vd::ImportJobResult> result);
};

class BatchImportDialog final : public QDialog {
    Q_OBJECT
public:
    BatchImportDialog(Workbench& bench, ImportFolderState& folder, qint64 first_id, QWidget* parent = nullptr);
    ~BatchImportDialog() override;

    // Sheets and folders as the drop zone and the folder button give them.
    void choose_sheet(const QString& path);
    void choose_folder(const QString& folder);
    void browse_sheet();
    void browse_folder();

    // The last preview (the tasks that "确认导入" imports).
    const BatchImportResult& preview() const { return m_preview; }
    bool is_busy() const { return m_running != 0; }
    QString check_state() const;

    QPushButton* template_button() const { return m_template_button; }
    QPushButton* confirm_button() const { return m_confirm; }
    BatchImportFileDropFrame* drop_zone() const { return m_drop; }
    QLabel* check_result() const { return m_check; }

private:
    QWidget* build_header();
    QWidget* build_sheet_card();
    QWidget* build_folder_card();
    QWidget* build_check_card();
    QWidget* build_footer();
    // A settled result; progress texts do not replace it.
    void set_check(const QString& text, const QString& state);
    void show_check(const QString& text, const QString& state);
    void show_folder_card(int images);
    void refresh_preview();
    // Asks for a folder scan and/or a sheet read. One job runs at a time;
    // requests made meanwhile run together once it ends.
    void request_job(const QString& scan_folder, bool folder_chosen, bool read);
    void start_next_job();
    void update_confirm();
    void on_job_finished(quint64 sequence, const std::shared_ptr<const ImportJobResult>& result);
    void on_progress_tick();
    void on_drag_state_changed(bool active);

    Workbench& m_bench;
    ImportFolderState& m_folder;
    const qint64 m_first_id;
    QString m_sheet_path;
    BatchImportResult m_preview;
    std::shared_ptr<ImportJobSignals> m_signals;
    std::shared_ptr<std::atomic<int>> m_scanned;
    quint64 m_sequence = 0;
    quint64 m_running = 0; // the sequence number of the job in flight, 0 for none
    bool m_scanning = false;
    QString m_queued_scan;
    bool m_queued_scan_chosen = false;
    bool m_queued_read = false;
    QString m_settled_text;
    QString m_settled_state;

    QPushButton* m_template_button = nullptr;
    BatchImportFileDropFrame* m_drop = nullptr;
    QLabel* m_drop_title = nullptr;
    QLabel* m_file_name = nullptr;
    QLabel* m_folder_title = nullptr;
    QLabel* m_folder_name = nullptr;
    QPushButton* m_folder_button = nullptr;
    QLabel* m_check = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_progress_timer = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace vd
