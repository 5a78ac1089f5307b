// BatchActionPanel: the batch page's "功能中心" beside the task table, whose
// buttons act on many tasks at once (delete, submit, image to video, retry,
// regenerate, download, rewrite, check pending, clear), and the rule that
// sets each button's text and whether it is enabled.
//
// Lives on the user-interface thread and fills the page's action frame. The
// buttons hold no state of their own: refresh_batch_action_buttons()
// rewrites them after every counter refresh, check change and busy change.
// The selection rules are in batch/batch_bulk_actions.h.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QFrame;
class QMenu;
class QPushButton;

namespace vd {

class BatchDownloads;
class BatchPage;
class BatchRewriter;
class Workbench;

class BatchActionPanel final : public QObject {
    Q_OBJECT
public:
    BatchActionPanel(BatchPage& page, Workbench& bench, BatchDownloads& downloads, BatchRewriter& rewriter,
                     QFrame* frame);

    void refresh_batch_action_buttons();
    // The window's job slot was taken or freed. The slot's own state lags
    // behind the signal (its thread starts and ends a moment later).
    void set_busy(bool busy);

    // The operations, in panel order (submitting checked pending tasks is
    // the page's own).
    void delete_selected_batch_tasks();
    void batch_image_to_video();
    void batch_retry_tasks();
    void delete_failed_batch_tasks();
    void batch_regenerate_all();
    void toggle_pending_task_selection();
    void clear_all_batch_prompts();
    void clear_all_batch_images();
    void clear_completed_batch_tasks();
    void clear_batch_tasks();

    QPushButton* button(const QString& key) const { return m_buttons.value(key); }
    const QHash<QString, QPushButton*>& batch_action_buttons() const { return m_buttons; }
    QMenu* download_menu() const { return m_download_menu; }

private:
    void build(QFrame* frame);
    QPushButton* add_button(const QString& key, const QString& text, const char* kind, QWidget* parent);
    // Drops the tasks from the list and rebuilds; the number removed.
    int remove_tasks(const QList<qint64>& local_ids);
    void set(const QString& key, const QString& text, bool enabled);

    BatchPage& m_page;
    Workbench& m_bench;
    BatchDownloads& m_downloads;
    BatchRewriter& m_rewriter;
    QHash<QString, QPushButton*> m_buttons;
    QMenu* m_download_menu = nullptr;
    bool m_busy = false;
};

} // namespace vd
