// The application style sheet of the window's own pages, and the helpers
// that set the dynamic properties it keys on. Qt evaluates property
// selectors only when a widget is polished, so every change re-polishes.
#pragma once

#include <QString>

class QWidget;

namespace vd {

const QString& application_style_sheet();

// Re-applies the style sheet rules to `widget` after a property change.
void repolish(QWidget* widget);

// Sets a text property and re-polishes when it changed.
void set_style_property(QWidget* widget, const char* name, const QString& value);

// `active` as the texts "true" / "false", re-polished when it changed (a
// button of the creation widgets, a tab, a navigation entry).
void set_active(QWidget* button, bool active);
inline void set_active_property(QWidget* widget, bool active) { set_active(widget, active); }

} // namespace vd
