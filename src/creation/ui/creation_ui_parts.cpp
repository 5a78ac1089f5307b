/*
 * Small helpers that create creation buttons and named labels.
 */
#include "creation/ui/creation_ui_parts.h"

#include <QLabel>
#include <QPushButton>

namespace vd::creation {

QPushButton* creation_button(const QString& text, const char* role, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // The role is stored as the string "true" to match the style sheet's [role="true"] selectors.
    button->setProperty(role, QStringLiteral("true"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* named_label(const QString& text, const QString& object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    return label;
}

} // namespace vd::creation
