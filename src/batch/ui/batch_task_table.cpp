#include "batch/ui/batch_task_table.h"

#include "app/ui/controls.h"
#include "batch/batch_retry.h"
#include "batch/batch_task.h"
#include "batch/ui/batch_task_cells.h"
#include "catalogue/model_catalogue.h"
#include "previews/ui/media_widgets.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QDynamicPropertyChangeEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <array>

namespace vd {

namespace {

// Rows bound beyond each edge of the viewport, so that a one-row scroll
// step finds the incoming row already built and drawn. They are built once
// the event loop is idle, after the visible rows.
constexpr int OVERSCAN_ROWS = 1;
// Rows kept for reuse beyond those bound: a window taller than this many
// rows builds the rest anew.
constexpr int SPARE_ROWS = 12;
// The share of one turn of the event loop that rebuilding refreshed rows
// may take before the rest wait for the next turn. A row whose task just
// finished takes about 2 ms to rebuild and as much again to paint, so such
// rows go one per turn; rows that only show a new progress go several.
constexpr qint64 REBUILD_SHARE_NS = 1'500'000;

const std::array<int, BATCH_COLUMN_COUNT> COLUMN_WIDTHS = {108, 58, 300, 0, 155, 210, 190};

struct StateColours {
    QColor background;
    QColor text;
};

StateColours sequence_colours(const QString& state)
{
    if (state == u"pending")
        return {QColor(0xff, 0xf8, 0xe6), QColor(0x92, 0x40, 0x0e)};
    if (state == u"success")
        return {QColor(0xec, 0xfd, 0xf5), QColor(0x16, 0x65, 0x34)};
    if (state == u"failed")
        return {QColor(0xff, 0xf1, 0xf2), QColor(0x99, 0x1b, 0x1b)};
    if (state == u"running")
        return {QColor(0xef, 0xf6, 0xff), QColor(0x1d, 0x4e, 0xd8)};
    return {QColor(0xff, 0xff, 0xff), QColor(0x0f, 0x17, 0x2a)};
}

} // namespace

// The rows as the view sees them: only the sequence column has data; the
// other cells are covered by the live widgets.
class BatchTaskTableModel final : public QAbstractTableModel {
public:
    explicit BatchTaskTableModel(QObject* parent) : QAbstractTableModel(parent) {}

    void set_tasks(const QList<BatchTask>* tasks) { m_tasks = tasks; }

    void reset_rows()
    {
        beginResetModel();
        m_rows = m_tasks ? static_cast<int>(m_tasks->size()) : 0;
        endResetModel();
    }

    void row_changed(int row)
    {
        const QModelIndex cell = index(row, BATCH_COLUMN_SEQUENCE);
        emit dataChanged(cell, cell, {Qt::BackgroundRole, Qt::ForegroundRole});
    }

    const BatchTask* task_at(int row) const
    {
        if (!m_tasks || row < 0 || row >= m_rows || row >= m_tasks->size())
            return nullptr;
        return &m_tasks->at(row);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : BATCH_COLUMN_COUNT;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() != BATCH_COLUMN_SEQUENCE)
            return {};
        const BatchTask* task = task_at(index.row());
        if (!task)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return index.row() + 1;
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::BackgroundRole:
            return sequence_colours(batch_task_visual_state(*task)).background;
        case Qt::ForegroundRole:
            return sequence_colours(batch_task_visual_state(*task)).text;
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const std::array<QString, BATCH_COLUMN_COUNT> titles = {
            QStringLiteral("选择"),   QStringLiteral("序号"),     QStringLiteral("生成类型"),
            QStringLiteral("提示词"), QStringLiteral("参考图"),   QStringLiteral("生成结果"),
            QStringLiteral("图生视频结果"),
        };
        if (orientation != Qt::Horizontal || section < 0 || section >= BATCH_COLUMN_COUNT)
            return QAbstractTableModel::headerData(section, orientation, role);
        if (role == Qt::DisplayRole)
            return titles.at(static_cast<size_t>(section));
        if (role == Qt::TextAlignmentRole && section == BATCH_COLUMN_CHECK)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    const QList<BatchTask>* m_tasks = nullptr;
    int m_rows = 0;
};

struct BatchTaskTable::LiveRow {
    int row = -1;
    qint64 local_id = 0;
    QString state;
    std::array<QWidget*, BATCH_COLUMN_COUNT> cells{};
    // What the cells of columns 4 to 6 were built from.
    std::array<QString, BATCH_COLUMN_COUNT> keys;
    // The cells as they were drawn last, its top left corner at
    // `picture_offset` from the check cell; null once they may look other.
    QPixmap picture;
    QPoint picture_offset;
    // The cells are hidden and the viewport draws the picture instead.
    bool pictured = false;
    // The task changed and the cells still show it as it was: a refresh
    // left their rebuilding for an idle turn.
    bool stale = false;

    QRect picture_rect() const
    {
        return {cells[BATCH_COLUMN_CHECK]->pos() + picture_offset, picture.deviceIndependentSize().toSize()};
    }
};

BatchTaskTable::BatchTaskTable(Workbench& bench, QWidget* parent)
    : QTableView(parent), m_bench(bench), m_model(new BatchTaskTableModel(this)), m_rebuild_share_ns(REBUILD_SHARE_NS)
{
    setObjectName(QStringLiteral("batch_table"));
    setModel(m_model);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    // The viewport paints all of itself (paintEvent): Qt then scrolls it by
    // copying what stays visible, cell widgets included, and paints only the
    // strip that a scroll step exposes. A transparent viewport (what the
    // style sheet's background on the table leaves) is repainted whole,
    // with every cell widget, on each step.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(BATCH_ROW_HEIGHT);
    rows->setDefaultSectionSize(BATCH_ROW_HEIGHT);
    rows->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < BATCH_COLUMN_COUNT; ++column) {
        if (column != BATCH_COLUMN_PROMPT)
            header->resizeSection(column, COLUMN_WIDTHS.at(static_cast<size_t>(column)));
    }
    header->setSectionResizeMode(BATCH_COLUMN_PROMPT, QHeaderView::Stretch);

    m_select_all = new TableSelectionCheckBox(header);
    m_select_all->setToolTip(QStringLiteral("全选 / 取消全选"));
    m_select_all->setEnabled(false);
    connect(m_select_all, &QCheckBox::clicked, this, &BatchTaskTable::select_all_toggled);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        place_select_all();
        place_all_rows();
    });
    connect(header, &QHeaderView::geometriesChanged, this, &BatchTaskTable::place_select_all);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &BatchTaskTable::place_select_all);
    QTimer::singleShot(0, this, &BatchTaskTable::place_select_all);

    m_settle_timer = new QTimer(this);
    m_settle_timer->setSingleShot(true);
    m_settle_timer->setInterval(0);
    connect(m_settle_timer, &QTimer::timeout, this, &BatchTaskTable::settle_rows);
}

// A table that is a window of its own is closed while QWidget's destructor
// runs, and its header and scroll bar report their hiding: by then this is
// no longer a BatchTaskTable to place anything.
BatchTaskTable::~BatchTaskTable()
{
    horizontalHeader()->disconnect(this);
    horizontalScrollBar()->disconnect(this);
}

void BatchTaskTable::set_tasks(const QList<BatchTask>* tasks)
{
    m_tasks = tasks;
    m_model->set_tasks(tasks);
}

const BatchTask* BatchTaskTable::task_at(int row) const
{
    return m_model->task_at(row);
}

void BatchTaskTable::rebuild()
{
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    m_rows_by_id.clear();
    if (m_tasks) {
        m_rows_by_id.reserve(m_tasks->size());
        for (qsizetype row = 0; row < m_tasks->size(); ++row)
            m_rows_by_id.insert(m_tasks->at(row).local_id, static_cast<int>(row));
    }
    m_model->reset_rows();
    // Every bound row keeps its widgets and shows the task now at its place:
    // the control whose change led here, or the editor being typed in,
    // stays the same widget in the same row.
    const QList<int> rows = m_live.keys();
    for (int row : rows) {
        const BatchTask* task = task_at(row);
        if (!task) {
            release_row(row);
            continue;
        }
        LiveRow& live = *m_live.value(row);
        live.local_id = task->local_id;
        build_shown_cells(live, *task, true);
    }
    bind_visible_rows();
    setUpdatesEnabled(updates);
    refresh_select_all();
}

int BatchTaskTable::row_of_task(qint64 local_id) const
{
    if (!m_tasks)
        return -1;
    const int row = m_rows_by_id.value(local_id, -1);
    if (row >= 0 && row < m_tasks->size() && m_tasks->at(row).local_id == local_id)
        return row;
    // The list moved on without a rebuild: find the task where it is now.
    for (qsizetype i = 0; i < m_tasks->size(); ++i) {
        if (m_tasks->at(i).local_id == local_id)
            return static_cast<int>(i);
    }
    return -1;
}

void BatchTaskTable::refresh_rows(const QList<qint64>& local_ids, bool result_columns)
{
    const int row_count = m_model->rowCount();
    bool stale = false;
    for (qint64 local_id : local_ids) {
        const int row = row_of_task(local_id);
        if (row < 0 || row >= row_count)
            continue;
        m_model->row_changed(row);
        const auto live = m_live.value(row);
        if (!live)
            continue;
        const BatchTask& task = *task_at(row);
        if (live->local_id != local_id) {
            // The row shows another task: its controls would act for it.
            live->local_id = local_id;
            build_shown_cells(*live, task, true);
            continue;
        }
        if (result_columns) {
            live->stale = stale = true;
            continue;
        }
        const QString state = batch_task_visual_state(task);
        if (state != live->state) {
            live->state = state;
            for (QWidget* cell : live->cells)
                apply_batch_task_state(cell, state, true);
            forget_picture(*live);
        }
    }
    if (stale && rebuild_stale_rows(m_rebuild_share_ns))
        schedule_settle();
}

bool BatchTaskTable::rebuild_stale_rows(qint64 budget_ns)
{
    QElapsedTimer clock;
    clock.start();
    const auto [first, last] = visible_rows();
    QList<std::shared_ptr<LiveRow>> stale;
    for (const auto& live : std::as_const(m_live)) {
        if (live->stale)
            stale.append(live);
    }
    const auto in_view = [first, last](const LiveRow& live) { return live.row >= first && live.row <= last; };
    std::sort(stale.begin(), stale.end(), [&](const auto& a, const auto& b) {
        return std::pair(!in_view(*a), a->row) < std::pair(!in_view(*b), b->row);
    });
    // At least one row per call, so that the rows are rebuilt however slow
    // a single row is.
    for (const auto& live : std::as_const(stale)) {
        if (clock.nsecsElapsed() >= budget_ns && live != stale.first())
            return true;
        if (is_bound(*live))
            rebuild_stale_row(*live);
    }
    return false;
}

void BatchTaskTable::rebuild_stale_row(LiveRow& live)
{
    if (!live.stale)
        return;
    live.stale = false;
    const BatchTask* task = task_at(live.row);
    if (!task) {
        release_row(live.row);
        return;
    }
    const bool other_task = live.local_id != task->local_id;
    live.local_id = task->local_id;
    build_shown_cells(live, *task, other_task);
}

void BatchTaskTable::refresh_select_all()
{
    const bool any = m_tasks && !m_tasks->isEmpty();
    const bool all = any && std::all_of(m_tasks->cbegin(), m_tasks->cend(), [](const BatchTask& task) {
                         return task.selected;
                     });
    const QSignalBlocker blocker(m_select_all);
    m_select_all->setChecked(all);
    m_select_all->setEnabled(any);
}

QWidget* BatchTaskTable::cell_widget(int row, int column)
{
    const auto live = m_live.value(row);
    if (!live || column < 0 || column >= BATCH_COLUMN_COUNT)
        return nullptr;
    rebuild_stale_row(*live);
    if (!is_bound(*live))
        return nullptr;
    return live->cells.at(static_cast<size_t>(column));
}

bool BatchTaskTable::is_row_pictured(int row) const
{
    const auto live = m_live.value(row);
    return live && live->pictured;
}

bool BatchTaskTable::is_settling() const
{
    return m_settle_timer->isActive();
}

QList<int> BatchTaskTable::bound_rows() const
{
    QList<int> rows = m_live.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BatchTaskTable::scrollContentsBy(int dx, int dy)
{
    // `dy` counts rows in the per-row scroll mode; the pixels are what the
    // header moved.
    const int offset = verticalOffset();
    QTableView::scrollContentsBy(dx, dy);
    dy = offset - verticalOffset();
    // The strip the step uncovers is painted now: its rows are drawn from
    // their pictures where they have one (the row that comes in, the part
    // of a row cut by the edge), live again once the loop is idle.
    const int height = viewport()->height();
    if (dy != 0 && std::abs(dy) < height) {
        const int top = dy > 0 ? 0 : height + dy;
        const int bottom = dy > 0 ? dy : height;
        for (const auto& live : bound_row_list()) {
            if (!is_bound(*live))
                continue;
            const int y = rowViewportPosition(live->row);
            if (y < bottom && y + rowHeight(live->row) > top && !live->picture.isNull() &&
                !holds_member_focus(*live) && !is_under_mouse(*live))
                draw_from_picture(*live);
        }
    }
    bind_visible_rows();
}

void BatchTaskTable::updateGeometries()
{
    QTableView::updateGeometries();
    place_all_rows();
    place_select_all();
}

void BatchTaskTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    bind_visible_rows();
}

void BatchTaskTable::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    place_select_all();
    bind_visible_rows();
}

void BatchTaskTable::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    }
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    for (const auto& live : std::as_const(m_live)) {
        if (!live->pictured)
            continue;
        const QRect target = live->picture_rect();
        if (target.intersects(event->rect()))
            painter.drawPixmap(target.topLeft(), live->picture);
    }
}

// A preview that fills a label makes the picture of its row old.
bool BatchTaskTable::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == PREVIEW_SHOWN_PROPERTY) {
        for (const auto& live : std::as_const(m_live)) {
            const bool owns = std::any_of(live->cells.cbegin(), live->cells.cend(), [watched](const QWidget* cell) {
                return cell && cell->isAncestorOf(static_cast<QWidget*>(watched));
            });
            if (owns) {
                forget_picture(*live);
                break;
            }
        }
    }
    return QTableView::eventFilter(watched, event);
}

std::pair<int, int> BatchTaskTable::visible_rows() const
{
    const int rows = m_model->rowCount();
    int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rows - 1;
    return {first, last};
}

void BatchTaskTable::bind_visible_rows()
{
    const int rows = m_model->rowCount();
    if (rows == 0) {
        release_all_rows();
        return;
    }
    const auto [first, last] = visible_rows();
    const int keep_first = std::max(0, first - OVERSCAN_ROWS);
    const int keep_last = std::min(rows - 1, last + OVERSCAN_ROWS);
    const QList<int> live_rows = m_live.keys();
    for (int row : live_rows) {
        if (row < keep_first || row > keep_last)
            release_row(row);
    }
    for (int row = first; row <= last; ++row) {
        if (!m_live.contains(row))
            bind_row(row);
    }
    schedule_settle();
}

void BatchTaskTable::settle_rows()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Rows a refresh left for later come first, alone in their turn: the
    // window paints them before the next piece of work.
    const bool stale = std::any_of(m_live.cbegin(), m_live.cend(), [](const auto& live) { return live->stale; });
    if (stale) {
        rebuild_stale_rows(m_rebuild_share_ns);
        schedule_settle();
        return;
    }
    const auto [first, last] = visible_rows();
    for (int row = first; row <= last; ++row) {
        if (const auto live = m_live.value(row))
            show_live(*live);
    }
    // One row beyond the edges bound per turn: binding builds all its cells.
    for (int row = std::max(0, first - OVERSCAN_ROWS); row <= std::min(rows - 1, last + OVERSCAN_ROWS); ++row) {
        if (!m_live.contains(row)) {
            bind_row(row);
            schedule_settle();
            return;
        }
    }
    // Pictures for the rows a one-row step can uncover: those beyond the
    // edges (then hidden) and those the edges cut. Rows wholly in view are
    // only ever moved by a step. One picture per turn of the loop: a poll
    // round that changed every bound row does not draw them all at once.
    const int height = viewport()->height();
    bool drawn = false;
    for (const auto& live : bound_row_list()) {
        if (!is_bound(*live) || holds_member_focus(*live) || live->stale)
            continue;
        const int y = rowViewportPosition(live->row);
        const bool outside = y + rowHeight(live->row) <= 0 || y >= height;
        const bool cut = !outside && (y < 0 || y + rowHeight(live->row) > height);
        if (live->picture.isNull() && (outside || cut)) {
            if (drawn) {
                schedule_settle();
                continue;
            }
            picture_row(*live);
            drawn = true;
        }
        if (outside)
            draw_from_picture(*live);
    }
}

void BatchTaskTable::schedule_settle()
{
    if (!m_settle_timer->isActive())
        m_settle_timer->start();
}

// Draws the row's live cells as they are into its picture.
void BatchTaskTable::picture_row(LiveRow& live)
{
    if (live.pictured)
        return;
    QRect area;
    for (const QWidget* cell : live.cells) {
        if (cell)
            area = area.united(cell->geometry());
    }
    if (area.isEmpty())
        return;
    const qreal ratio = viewport()->devicePixelRatioF();
    QPixmap picture(area.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        for (QWidget* cell : live.cells) {
            if (cell)
                cell->render(&painter, cell->pos() - area.topLeft(), QRegion(), QWidget::DrawChildren);
        }
    }
    live.picture = picture;
    live.picture_offset = area.topLeft() - live.cells[BATCH_COLUMN_CHECK]->pos();
}

void BatchTaskTable::draw_from_picture(LiveRow& live)
{
    if (live.pictured || live.picture.isNull())
        return;
    live.pictured = true;
    set_cells_shown(live, false);
}

void BatchTaskTable::show_live(LiveRow& live)
{
    if (!live.pictured)
        return;
    live.pictured = false;
    set_cells_shown(live, true);
}

void BatchTaskTable::set_cells_shown(const LiveRow& live, bool shown)
{
    for (QWidget* cell : live.cells) {
        if (!cell)
            continue;
        if (!shown)
            keep_focus_off(cell);
        cell->setVisible(shown);
    }
}

// The row's cells may look other than their picture: they are shown, and
// drawn again once the loop is idle.
void BatchTaskTable::forget_picture(LiveRow& live)
{
    show_live(live);
    live.picture = QPixmap();
    schedule_settle();
}

bool BatchTaskTable::is_under_mouse(const LiveRow& live) const
{
    if (!viewport()->underMouse())
        return false;
    return rowAt(viewport()->mapFromGlobal(QCursor::pos()).y()) == live.row;
}

// The focus, or an open popup, inside the row: hiding it would take the
// member's place away.
bool BatchTaskTable::holds_member_focus(const LiveRow& live) const
{
    for (QWidget* widget : {QApplication::focusWidget(), QApplication::activePopupWidget()}) {
        for (; widget; widget = widget->parentWidget()) {
            if (std::find(live.cells.cbegin(), live.cells.cend(), widget) != live.cells.cend())
                return true;
        }
    }
    return false;
}

// Pictures of the row show the previews of its thumbnails as they were:
// each preview label reports when it is filled.
void BatchTaskTable::watch_previews(QWidget* cell)
{
    const QList<QLabel*> labels = cell->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        const QString name = label->objectName();
        if (name == u"BatchMediaThumb" || name == u"ReferenceMiniThumb")
            label->installEventFilter(this);
    }
}

void BatchTaskTable::bind_row(int row)
{
    const BatchTask* task = task_at(row);
    if (!task)
        return;
    std::shared_ptr<LiveRow> live;
    if (!m_spare.isEmpty()) {
        live = m_spare.takeLast();
    } else {
        live = std::make_shared<LiveRow>();
        live->cells[BATCH_COLUMN_CHECK] = create_batch_check_cell(*this);
        live->cells[BATCH_COLUMN_TYPE] = create_batch_type_cell(*this);
        live->cells[BATCH_COLUMN_PROMPT] = create_batch_prompt_cell(*this);
        for (int column : {BATCH_COLUMN_CHECK, BATCH_COLUMN_TYPE, BATCH_COLUMN_PROMPT})
            live->cells[static_cast<size_t>(column)]->setParent(viewport());
    }
    live->row = row;
    live->local_id = task->local_id;
    build_shown_cells(*live, *task, true);
    m_live.insert(row, live);
}

// Binds the editing cells to `task`, builds the reference and result cells
// (columns 4 to 6, or only 5 and 6), applies the row state, places and
// shows the row.
void BatchTaskTable::build_shown_cells(LiveRow& live, const BatchTask& task, bool columns_4_to_6)
{
    const auto catalogue = current_model_catalogue();
    const QString state = batch_task_visual_state(task);
    bind_batch_check_cell(live.cells[BATCH_COLUMN_CHECK], task);
    bind_batch_type_cell(live.cells[BATCH_COLUMN_TYPE], task, *catalogue);
    bind_batch_prompt_cell(live.cells[BATCH_COLUMN_PROMPT], task);
    for (int column : {BATCH_COLUMN_CHECK, BATCH_COLUMN_TYPE, BATCH_COLUMN_PROMPT}) {
        QWidget* cell = live.cells.at(static_cast<size_t>(column));
        // Re-polished even while hidden in the pool: a widget is polished
        // once, when it first shows, not again when it shows later.
        apply_batch_task_state(cell, state, true);
    }
    live.state = state;
    for (int column = BATCH_COLUMN_REFERENCE; column <= BATCH_COLUMN_VIDEO; ++column) {
        QWidget*& cell = live.cells[static_cast<size_t>(column)];
        QString& key = live.keys[static_cast<size_t>(column)];
        const QString wanted = column == BATCH_COLUMN_REFERENCE ? batch_reference_cell_key(task, *catalogue)
                               : column == BATCH_COLUMN_RESULT  ? batch_result_cell_key(task)
                                                                : batch_video_cell_key(task);
        // A row refresh leaves the reference cell of the same task alone.
        const bool keep = cell && (wanted == key || (column == BATCH_COLUMN_REFERENCE && !columns_4_to_6));
        if (keep) {
            apply_batch_task_state(cell, state, true);
            if (column != BATCH_COLUMN_REFERENCE)
                update_batch_stage_progress(cell, task, column == BATCH_COLUMN_VIDEO);
            continue;
        }
        retire_widget(cell);
        if (column == BATCH_COLUMN_REFERENCE)
            cell = build_batch_reference_cell(task, m_bench, *this, *catalogue);
        else if (column == BATCH_COLUMN_RESULT)
            cell = build_batch_result_cell(task, m_bench, *this);
        else
            cell = build_batch_video_cell(task, m_bench, *this);
        key = wanted;
        apply_batch_task_state(cell, state, false);
        cell->setParent(viewport());
        watch_previews(cell);
    }
    // The cells show what the task is now: a picture of them would not.
    live.stale = false;
    live.picture = QPixmap();
    live.pictured = false;
    place_row(live);
    set_cells_shown(live, true);
    schedule_settle();
}

void BatchTaskTable::release_row(int row)
{
    const auto live = m_live.take(row);
    if (!live)
        return;
    live->picture = QPixmap();
    live->pictured = false;
    live->stale = false;
    for (int column = BATCH_COLUMN_REFERENCE; column <= BATCH_COLUMN_VIDEO; ++column) {
        retire_widget(live->cells[static_cast<size_t>(column)]);
        live->cells[static_cast<size_t>(column)] = nullptr;
        live->keys[static_cast<size_t>(column)].clear();
    }
    if (m_spare.size() < SPARE_ROWS) {
        set_cells_shown(*live, false);
        m_spare.append(live);
        return;
    }
    for (QWidget* cell : live->cells)
        retire_widget(cell);
}

void BatchTaskTable::release_all_rows()
{
    m_settle_timer->stop();
    const QList<int> rows = m_live.keys();
    for (int row : rows)
        release_row(row);
}

// Deleted later: the widget may be the one whose signal led here (a combo
// whose change rebuilt the table).
void BatchTaskTable::retire_widget(QWidget* widget)
{
    if (!widget)
        return;
    keep_focus_off(widget);
    widget->hide();
    widget->deleteLater();
}

// Hiding the widget with the focus makes Qt look for the next one, and the
// view answers that as a Tab key: it moves its current cell and scrolls to
// it, binding rows again in the middle of whatever hides this widget (a
// "生成" just clicked, rebuilt as "提交中", sent the view to its first row
// and left the rebuilt cell in another row). The view takes the focus
// first; receiving it moves nothing.
void BatchTaskTable::keep_focus_off(QWidget* widget)
{
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == widget || widget->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
}

void BatchTaskTable::place_row(LiveRow& live)
{
    bool moved = false;
    for (int column = 0; column < BATCH_COLUMN_COUNT; ++column) {
        if (QWidget* cell = live.cells.at(static_cast<size_t>(column))) {
            const QRect rect = visualRect(m_model->index(live.row, column));
            moved = moved || rect != cell->geometry();
            cell->setGeometry(rect);
        }
    }
    // New column widths: the picture no longer matches the cells.
    if (moved && !live.picture.isNull())
        forget_picture(live);
}

void BatchTaskTable::place_all_rows()
{
    for (const auto& live : bound_row_list()) {
        if (is_bound(*live))
            place_row(*live);
    }
}

// Showing, hiding and drawing rows sends events (drawing a row delivers the
// window's pending resizes, which bind rows again): loops that do so walk a
// copy of the bound rows and skip those released or rebound meanwhile.
QList<std::shared_ptr<BatchTaskTable::LiveRow>> BatchTaskTable::bound_row_list() const
{
    return m_live.values();
}

bool BatchTaskTable::is_bound(const LiveRow& live) const
{
    return m_live.value(live.row).get() == &live;
}

void BatchTaskTable::place_select_all()
{
    if (!m_select_all) // the view lays itself out while the model is set
        return;
    const QHeaderView* header = horizontalHeader();
    const int width = header->sectionSize(BATCH_COLUMN_CHECK);
    const int box = m_select_all->width();
    const int x = header->sectionViewportPosition(BATCH_COLUMN_CHECK) +
                  std::min(std::max(62, width - box - 12), std::max(0, width - box));
    const int y = std::max(0, (header->height() - m_select_all->height()) / 2);
    m_select_all->move(x, y);
}

} // namespace vd
