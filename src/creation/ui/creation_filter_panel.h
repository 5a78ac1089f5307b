// The floating filter panel of the creation gallery: four columns of check
// boxes (type, aspect ratio, status, duration) and the sort order. It holds
// only the member's choices and emits them whole on every change; the page
// filters the cards. UI thread only.
#pragma once

#include <QFrame>
#include <QList>
#include <QVariantMap>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace vd::creation {

class CreationFilterPanel : public QFrame {
    Q_OBJECT
public:
    explicit CreationFilterPanel(QWidget* parent = nullptr);

    // "types", "aspects", "statuses", "durations": the checked values in
    // display order (QStringList); "sort_mode": "newest" or "oldest".
    QVariantMap values() const;
    // Unchecks everything, checks 最新 and emits `changed` once.
    void clear();

    QList<QCheckBox*> check_boxes(const QString& key) const;
    QRadioButton* newest_button() const { return m_newest; }
    QRadioButton* oldest_button() const { return m_oldest; }
    QPushButton* clear_button() const { return m_clear; }
    QPushButton* done_button() const { return m_done; }

signals:
    void changed(const QVariantMap& values);
    void closeRequested();

private:
    struct Column {
        QString key;
        QList<QCheckBox*> boxes; // the value is each box's "filterValue"
    };

    QList<Column> m_columns;
    QRadioButton* m_newest = nullptr;
    QRadioButton* m_oldest = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace vd::creation
