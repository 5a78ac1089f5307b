// The building blocks every page of the window is made of. The `role`
// property each one sets is what the style sheet keys on.
#pragma once

#include <QString>

class QAbstractSpinBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vd {

QFrame* _panel(QWidget* parent = nullptr);
// A label with the given `role` (the style sheet's key).
QLabel* role_label(const QString& text, const char* role, QWidget* parent = nullptr);
QLabel* _section_title(const QString& text, QWidget* parent = nullptr);
QLabel* _hint(const QString& text, QWidget* parent = nullptr);
QLabel* _field_label(const QString& text, QWidget* parent = nullptr);
// A push button with the style sheet's `variant` and a pointing-hand cursor.
QPushButton* _variant_button(const QString& text, const char* variant, QWidget* parent = nullptr);

struct MetricWidgets {
    QFrame* frame = nullptr;
    QLabel* value = nullptr;
};
MetricWidgets _metric(const QString& title, const QString& value, QWidget* parent = nullptr);

void _configure_text_input(QLineEdit* input);
// A combo named "CompactCombo" is exactly 32 high, any other at least 44.
void _configure_combo(QComboBox* combo);
void _configure_spinbox(QAbstractSpinBox* spin_box);

} // namespace vd
