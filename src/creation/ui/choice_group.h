// A row of chip buttons with one selected value: the ratios, sizes,
// durations and resolutions of the creation panel. UI thread only.
#pragma once

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>

class QHBoxLayout;
class QPushButton;

namespace vd::creation {

using ChoiceOptions = QList<QPair<QString, QString>>; // (label, value)

class ChoiceGroup : public QFrame {
    Q_OBJECT
public:
    explicit ChoiceGroup(QWidget* parent = nullptr);

    // Replaces the chips and selects `preferred` when offered, else the
    // first value, else nothing. Never emits.
    void set_options(const ChoiceOptions& options, const QString& preferred = {});
    // A value not offered stands for the first one; emits `changed` only
    // with `emit_change` and when the value differs from the previous one.
    void set_value(const QString& value, bool emit_change = false);
    QString value() const { return m_value; }

    QList<QPushButton*> buttons() const { return m_buttons; }

signals:
    void changed(const QString& value);

private:
    QHBoxLayout* m_row = nullptr;
    QList<QPushButton*> m_buttons;
    QString m_value;
};

} // namespace vd::creation
