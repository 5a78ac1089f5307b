/*
 * Presents the filtered download entries as a table with a tick box per row, and paints and
 * toggles that box through SelectionCheckDelegate. The model holds every entry of the manifest,
 * plus m_shown (indexes of the entries listed) and m_ticked (one flag per shown row). set_entries
 * empties both, so rows appear only after set_shown, and each set_shown ticks every shown row
 * again. Toggles from the delegate go through setData to set_ticked, which keeps m_ticked_count in
 * step and emits ticks_changed.
 */
#include "download/ui/download_file_model.h"

#include "app/ui/controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vd {

namespace {

const QStringList& header_titles()
{
    // headerData picks a title by section number, so this list's order has to follow the column
    // numbers.
    static const QStringList titles = {QStringLiteral("选择"),     QStringLiteral("序号"), QStringLiteral("记录ID"),
                                       QStringLiteral("创建时间"), QStringLiteral("类型"), QStringLiteral("已删除"),
                                       QStringLiteral("文件名")};
    return titles;
}

// The tick box's hit area: 28 x 28 in the middle of the cell.
QRect box_rect(const QRect& cell)
{
    // Worked case: a cell at (0, 0) sized 100 x 40 gives a box at (36, 6). paint and editorEvent
    // both use this rectangle, so what is drawn and what is clicked agree.
    return {cell.x() + (cell.width() - 28) / 2, cell.y() + (cell.height() - 28) / 2, 28, 28};
}

} // namespace

DownloadFileModel::DownloadFileModel(QObject* parent) : QAbstractTableModel(parent) {}

void DownloadFileModel::set_entries(QList<DownloadEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_shown.clear();
    // Ticks belong to rows of the shown list, and that list is now empty, so the ticks go with it.
    m_ticked.clear();
    m_ticked_count = 0;
    endResetModel();
}

void DownloadFileModel::set_shown(QList<int> shown)
{
    beginResetModel();
    m_shown = std::move(shown);
    // m_ticked is indexed by row (position in m_shown), not by entry index. A new filter therefore
    // resets every tick to on.
    m_ticked.assign(static_cast<size_t>(m_shown.size()), true);
    m_ticked_count = static_cast<int>(m_shown.size());
    endResetModel();
}

void DownloadFileModel::clear()
{
    set_entries({});
}

bool DownloadFileModel::is_ticked(int row) const
{
    return row >= 0 && row < static_cast<int>(m_ticked.size()) && m_ticked[static_cast<size_t>(row)];
}

void DownloadFileModel::set_ticked(int row, bool ticked)
{
    // Out-of-range rows and unchanged values return without signals, so m_ticked_count moves only
    // on a real change.
    if (row < 0 || row >= static_cast<int>(m_ticked.size()) || m_ticked[static_cast<size_t>(row)] == ticked)
        return;
    m_ticked[static_cast<size_t>(row)] = ticked;
    m_ticked_count += ticked ? 1 : -1;
    const QModelIndex cell = index(row, SelectColumn);
    // Only the tick cell's check state changes, so only that cell is repainted.
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    emit ticks_changed();
}

QList<DownloadFile> DownloadFileModel::shown_files() const
{
    QList<DownloadFile> files;
    files.reserve(m_shown.size());
    for (int index : m_shown)
        files.append(m_entries.at(index).download_file);
    return files;
}

QList<DownloadFile> DownloadFileModel::ticked_files() const
{
    QList<DownloadFile> files;
    files.reserve(m_ticked_count);
    // Walks rows in shown order; the reserve uses the running count so the list grows once.
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_ticked[static_cast<size_t>(row)])
            files.append(entry_at_row(row).download_file);
    }
    return files;
}

int DownloadFileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int DownloadFileModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant DownloadFileModel::data(const QModelIndex& index, int role) const
{
    // Only the row is checked against m_shown; entry_at_row maps the row to its entry.
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const int column = index.column();
    if (role == Qt::CheckStateRole)
        return column == SelectColumn ? QVariant(is_ticked(index.row()) ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::TextAlignmentRole) {
        if (column == SequenceColumn || column == RecordColumn || column == TypeColumn || column == DeletedColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const DownloadEntry& entry = entry_at_row(index.row());
    switch (column) {
    case SequenceColumn:
        // The row number starts at 1 and follows the shown order; the tooltip is empty for this
        // column.
        return role == Qt::DisplayRole ? QVariant(index.row() + 1) : QVariant();
    case RecordColumn:
        return entry.record_id_text;
    case TimeColumn:
        return entry.create_time_text;
    case TypeColumn:
        return entry.media_label;
    case DeletedColumn:
        return entry.deleted ? QStringLiteral("是") : QStringLiteral("否");
    case NameColumn:
        return entry.file_name_text;
    default:
        return {};
    }
}

bool DownloadFileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != SelectColumn || role != Qt::CheckStateRole)
        return false;
    // Returns true even when the value was already set, since set_ticked ignores a no-op.
    set_ticked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

QVariant DownloadFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole)
        return header_titles().at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(section == NameColumn ? Qt::AlignLeft | Qt::AlignVCenter
                                                                       : Qt::AlignCenter));
    return {};
}

Qt::ItemFlags DownloadFileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the tick column is checkable; editorEvent depends on this flag to decide whether to
    // handle the event at all.
    if (index.column() == SelectColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void SelectionCheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The row's background and selection only: the box replaces the
    // style's own check indicator, which the item paint would draw.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Draws only the row's background and selection state, so the box drawn next is the single
    // tick indicator.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    painter->save();
    paint_table_selection_box(*painter, box_rect(option.rect),
                              index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked);
    painter->restore();
}

bool SelectionCheckDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                         const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A left release inside the box toggles the tick; clicks elsewhere in the cell fall
        // through to the view's normal selection handling.
        toggle = mouse->button() == Qt::LeftButton && box_rect(option.rect).contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // The first click of a double click already toggled.
        return box_rect(option.rect).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        // Space toggles whichever check cell has focus.
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
    if (!toggle)
        return false;
    const bool ticked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // Goes through setData so set_ticked updates the count and emits the signals, not just the
    // painted box.
    return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace vd
