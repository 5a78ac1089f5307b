// The batch page's task table: one row per task of the page's list, in list
// order, with the editing widgets of each row.
//
// A model/view table: the model answers the sequence column and the row
// colours for every task, while live cell widgets exist only for the rows in
// and next to the viewport. As the member scrolls, the widgets of a row that
// leaves are kept (a small pool) and bound to the task of a row that comes
// in: the editing cells are set with their signals blocked, the reference
// and result cells are built anew. Showing a row therefore never changes a
// task. What the member does in a row
// becomes a signal carrying the task's local_id; the page applies it and
// calls rebuild() or refresh_rows() back.
//
// Painting a row of live widgets costs several times what a plain table
// row costs, so a scroll step must not paint the row it brings in. The rows
// bound beyond the viewport's edges while the event loop is idle are
// therefore drawn once into a picture and their widgets hidden; a step
// draws the entering row's picture, and the next idle turn shows its live
// widgets in its place (the same pixels). A row holding the keyboard focus
// or an open popup keeps its live widgets, and a row whose content changes
// (a refresh, a new column width, a preview that arrives) drops its picture
// until it is drawn again.
//
// The table reads the page's list through a pointer (set_tasks) whenever it
// binds a row; the page keeps that list alive and calls rebuild() after
// every change of its length or order. User-interface thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QTableView>
#include <QVariant>

#include <memory>
#include <utility>

class QTimer;

namespace vd {

struct BatchTask;
class BatchTaskTableModel;
class TableSelectionCheckBox;
class Workbench;

inline constexpr int BATCH_COLUMN_CHECK = 0;
inline constexpr int BATCH_COLUMN_SEQUENCE = 1;
inline constexpr int BATCH_COLUMN_TYPE = 2;
inline constexpr int BATCH_COLUMN_PROMPT = 3;
inline constexpr int BATCH_COLUMN_REFERENCE = 4;
inline constexpr int BATCH_COLUMN_RESULT = 5;
inline constexpr int BATCH_COLUMN_VIDEO = 6;
inline constexpr int BATCH_COLUMN_COUNT = 7;
inline constexpr int BATCH_ROW_HEIGHT = 146;

class BatchTaskTable : public QTableView {
    Q_OBJECT
public:
    explicit BatchTaskTable(Workbench& bench, QWidget* parent = nullptr);
    ~BatchTaskTable() override;

    // The page's list; read whenever a row is bound. Null shows no rows.
    void set_tasks(const QList<BatchTask>* tasks);
    // Every row anew from the list (after a change of the list itself).
    void rebuild();
    // Re-applies the row state of these tasks and, with `result_columns`,
    // rebuilds their result and image-to-video cells; the scroll position
    // stays where it is. Tasks not in the list are skipped. Rebuilding
    // takes a few milliseconds of the window's time per row: rows in view
    // go first, and once this call has spent its share the rest are left
    // for the next idle turns (`is_settling`), a share per turn.
    void refresh_rows(const QList<qint64>& local_ids, bool result_columns = true);
    // Checked when the list is not empty and every task is checked; enabled
    // when it is not empty. Fires no signal.
    void refresh_select_all();

    // --- For tests and the benchmark --------------------------------------
    TableSelectionCheckBox* select_all_box() const { return m_select_all; }
    // The live cell widget of a row (null when the row is not bound),
    // rebuilt first when a refresh left it for later.
    QWidget* cell_widget(int row, int column);
    // Rows that hold live widgets, ascending.
    QList<int> bound_rows() const;
    // The row of a task in the list, -1 when it is not there.
    int row_of_task(qint64 local_id) const;
    // Whether a bound row is drawn from its picture (its widgets hidden).
    bool is_row_pictured(int row) const;
    // Whether work for the next idle turns is waiting (rows to rebuild,
    // show live, bind or draw).
    bool is_settling() const;
    // The share of a turn that rebuilding refreshed rows may take (0: one
    // row per turn).
    void set_rebuild_share_ns(qint64 share) { m_rebuild_share_ns = share; }

signals:
    void task_attr_changed(qint64 local_id, const QString& field, const QVariant& value);
    void task_type_changed(qint64 local_id, const QString& model_type);
    void task_model_changed(qint64 local_id, const QString& model);
    void task_check_changed(qint64 local_id, bool checked);
    void select_all_toggled(bool checked);
    void add_reference_images_requested(qint64 local_id);
    void clear_task_images_requested(qint64 local_id);
    void retry_requested(qint64 local_id, const QString& target);
    void generate_requested(qint64 local_id);
    void generate_video_requested(qint64 local_id);
    void download_result_requested(qint64 local_id, const QString& target);
    void delete_result_requested(qint64 local_id, const QString& target);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LiveRow;

    const BatchTask* task_at(int row) const;
    // First and last row the viewport shows (the whole list when unknown).
    std::pair<int, int> visible_rows() const;
    void bind_visible_rows();
    // The idle turn after a change of the view: rows in view show their
    // live widgets, rows beyond the edges are bound and drawn as pictures.
    void settle_rows();
    void bind_row(int row);
    void build_shown_cells(LiveRow& live, const BatchTask& task, bool columns_4_to_6);
    // Rebuilds rows a refresh left for later, those in view first, until
    // `budget_ns` of this turn is spent. True when some are still waiting.
    bool rebuild_stale_rows(qint64 budget_ns);
    void rebuild_stale_row(LiveRow& live);
    void picture_row(LiveRow& live);
    void draw_from_picture(LiveRow& live);
    void show_live(LiveRow& live);
    // Hiding first hands the focus to the view (keep_focus_off).
    void set_cells_shown(const LiveRow& live, bool shown);
    void forget_picture(LiveRow& live);
    bool is_under_mouse(const LiveRow& live) const;
    bool holds_member_focus(const LiveRow& live) const;
    void watch_previews(QWidget* cell);
    void release_row(int row);
    void release_all_rows();
    void place_row(LiveRow& live);
    void place_all_rows();
    QList<std::shared_ptr<LiveRow>> bound_row_list() const;
    bool is_bound(const LiveRow& live) const;
    void place_select_all();
    void schedule_settle();
    void retire_widget(QWidget* widget);
    void keep_focus_off(QWidget* widget);

    Workbench& m_bench;
    const QList<BatchTask>* m_tasks = nullptr;
    BatchTaskTableModel* m_model = nullptr;
    TableSelectionCheckBox* m_select_all = nullptr;
    QTimer* m_settle_timer = nullptr;
    qint64 m_rebuild_share_ns;
    QHash<int, std::shared_ptr<LiveRow>> m_live;
    // Rows that left the viewport, kept hidden to be bound again.
    QList<std::shared_ptr<LiveRow>> m_spare;
    QHash<qint64, int> m_rows_by_id;
};

} // namespace vd
