/*
 * Builds a row of chip buttons from (label, value) pairs and keeps at most one value selected,
 * with that chip marked active. set_options deletes the old chips, builds new ones in front of the
 * trailing stretch, then selects through set_value without emitting. A chip click calls set_value
 * with emitting on, so `changed` comes from that path or from a caller that asks for it.
 */
#include "creation/ui/choice_group.h"

#include "app/ui/style_sheet.h"
#include "creation/ui/creation_ui_parts.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace vd::creation {
namespace {

// Each chip carries its value as a dynamic property, so every value lookup reads the button itself
// and no side table can drift out of step.
constexpr const char* VALUE_PROPERTY = "choiceValue";

QString button_value(const QPushButton* button)
{
    return button->property(VALUE_PROPERTY).toString();
}

} // namespace

ChoiceGroup::ChoiceGroup(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(7);
    // The stretch is added first and chips are inserted ahead of it, which keeps the chips packed
    // at the left.
    m_row->addStretch(1);
}

void ChoiceGroup::set_options(const ChoiceOptions& options, const QString& preferred)
{
    // Later deletion: set_options may run inside a chip's own click.
    for (QPushButton* button : std::as_const(m_buttons)) {
        m_row->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    // With an empty option list, set_value is never reached below, so this is what leaves value()
    // empty.
    m_value.clear();
    bool offered = false;
    for (const auto& [label, value] : options) {
        QPushButton* button = creation_button(label, "creationChip", this);
        button->setProperty(VALUE_PROPERTY, value);
        set_active(button, false);
        // Captured through an initializer: clang before 16 cannot capture a structured binding.
        connect(button, &QPushButton::clicked, this, [this, value = value] { set_value(value, true); });
        // Before the stretch, which stays last.
        m_row->insertWidget(static_cast<int>(m_buttons.size()), button);
        m_buttons.append(button);
        // Only an exact match counts: preferred "16:9" among "1:1" and "9:16" falls back to the
        // first chip, "1:1".
        offered = offered || value == preferred;
    }
    if (!m_buttons.isEmpty())
        set_value(offered ? preferred : button_value(m_buttons.front()));
}

void ChoiceGroup::set_value(const QString& value, bool emit_change)
{
    // With no chips, the result is empty whatever value is passed.
    QString chosen = m_buttons.isEmpty() ? QString() : value;
    const bool offered = std::any_of(m_buttons.cbegin(), m_buttons.cend(),
                                     [&](const QPushButton* button) { return button_value(button) == value; });
    // A value that is not offered falls back to the first chip: "4:3" among ("1:1", "16:9")
    // selects "1:1".
    if (!offered && !m_buttons.isEmpty())
        chosen = button_value(m_buttons.front());
    const QString previous = m_value;
    m_value = chosen;
    for (QPushButton* button : std::as_const(m_buttons))
        set_active(button, button_value(button) == chosen);
    // Reselecting the current chip changes nothing and emits nothing.
    if (emit_change && chosen != previous)
        emit changed(chosen);
}

} // namespace vd::creation
