// Small builders shared by the creation widgets: buttons carrying the role
// property the creation style sheet keys on, and named labels.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace vd::creation {

// Roles: "creationNav", "creationChip", "creationSoft", "creationPrimary".
QPushButton* creation_button(const QString& text, const char* role, QWidget* parent);
QLabel* named_label(const QString& text, const QString& object_name, QWidget* parent);

} // namespace vd::creation
