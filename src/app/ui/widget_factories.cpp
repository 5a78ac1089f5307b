/*
 * Builds the styled widgets the pages are made of. Each factory creates a Qt widget under the
 * given parent, tags it with a `role` or `variant` property for the style sheet, and returns it
 * for the caller to place in a layout. The _configure_ functions instead adjust inputs the caller
 * already made: a common height, a horizontally expanding size policy, and the same dark-on-white
 * text colours.
 */
#include "app/ui/widget_factories.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vd {

QLabel* role_label(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The role is stored as a QString property built from Latin-1 text, so `role` must be plain
    // ASCII-range text.
    label->setProperty("role", QString::fromLatin1(role));
    return label;
}

namespace {

// Sets the text colour and background in the widget's own palette, so typed text is drawn dark on
// white whatever palette the widget inherited.
void apply_input_colours(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, QColor(0x10, 0x18, 0x28));
    palette.setColor(QPalette::Base, Qt::white);
    widget->setPalette(palette);
}

} // namespace

QFrame* _panel(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("panel"));
    return frame;
}

QLabel* _section_title(const QString& text, QWidget* parent)
{
    return role_label(text, "sectionTitle", parent);
}

QLabel* _hint(const QString& text, QWidget* parent)
{
    QLabel* label = role_label(text, "hint", parent);
    label->setWordWrap(true);
    return label;
}

QLabel* _field_label(const QString& text, QWidget* parent)
{
    return role_label(text, "fieldLabel", parent);
}

QPushButton* _variant_button(const QString& text, const char* variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

MetricWidgets _metric(const QString& title, const QString& value, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("metric"));
    // Keeps metric tiles between 90 and 96 pixels tall even when the value label wraps onto more
    // lines.
    frame->setMinimumHeight(90);
    frame->setMaximumHeight(96);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    layout->addWidget(role_label(title, "metricTitle", frame));
    QLabel* value_label = role_label(value, "metricValue", frame);
    value_label->setWordWrap(true);
    layout->addWidget(value_label);
    // Only the value label is handed back, so the caller can update the figure later; the title
    // label stays reachable only through the frame.
    return {frame, value_label};
}

void _configure_text_input(QLineEdit* input)
{
    input->setMinimumHeight(44);
    // Only the horizontal policy changes; the input keeps its own vertical policy.
    input->setSizePolicy(QSizePolicy::Expanding, input->sizePolicy().verticalPolicy());
    apply_input_colours(input);
}

void _configure_combo(QComboBox* combo)
{
    if (combo->objectName() == QLatin1String("CompactCombo"))
        combo->setFixedHeight(32);
    else
        combo->setMinimumHeight(44);
    combo->setMinimumWidth(0);
    combo->setSizePolicy(QSizePolicy::Expanding, combo->sizePolicy().verticalPolicy());
    apply_input_colours(combo);
}

void _configure_spinbox(QAbstractSpinBox* spin_box)
{
    spin_box->setMinimumHeight(44);
    spin_box->setMinimumWidth(0);
    spin_box->setSizePolicy(QSizePolicy::Expanding, spin_box->sizePolicy().verticalPolicy());
    // Spin boxes lose their step arrows and show left-aligned text, like the line edits.
    spin_box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin_box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    apply_input_colours(spin_box);
}

} // namespace vd
