// The file table of the bulk download page: a model over the manifest's
// entries that shows the filtered rows and keeps one tick per row, and the
// delegate that paints and toggles the tick as the table's selection box.
//
// A manifest can list thousands of files and every search keystroke
// rebuilds the rows, so there is no widget per row: rows are an index list
// into the entries, ticks a bit per row, and the ticked count is kept as
// ticks change. Lives on the user-interface thread.
#pragma once

#include "download/result_manifest.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <vector>

namespace vd {

class DownloadFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SelectColumn, SequenceColumn, RecordColumn, TimeColumn, TypeColumn, DeletedColumn, NameColumn };
    static constexpr int COLUMN_COUNT = 7;

    explicit DownloadFileModel(QObject* parent = nullptr);

    // A new manifest: no rows until set_shown.
    void set_entries(QList<DownloadEntry> entries);
    const QList<DownloadEntry>& entries() const { return m_entries; }
    // The rows: indexes into entries(), every row ticked.
    void set_shown(QList<int> shown);
    void clear();

    int ticked_count() const { return m_ticked_count; }
    bool is_ticked(int row) const;
    void set_ticked(int row, bool ticked);
    // The download files of the rows, and of the ticked rows, in row order.
    QList<DownloadFile> shown_files() const;
    QList<DownloadFile> ticked_files() const;
    const DownloadEntry& entry_at_row(int row) const { return m_entries.at(m_shown.at(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A row's tick changed (not sent by set_shown or clear).
    void ticks_changed();

private:
    QList<DownloadEntry> m_entries;
    QList<int> m_shown;
    std::vector<bool> m_ticked;
    int m_ticked_count = 0;
};

// Paints the selection column as the table's tick box and toggles a row's
// tick on a click inside the box or on the space key.
class SelectionCheckDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

} // namespace vd
