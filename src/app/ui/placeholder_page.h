// Stands in for a workspace page whose subsystem is not part of the program
// yet: a panel with the page's title and a short note.
#pragma once

#include <QFrame>

namespace vd {

class PlaceholderPage : public QFrame {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, const QString& note, QWidget* parent = nullptr);

    // Appends a widget under the note (the log view of the download page).
    void add_widget(QWidget* widget, int stretch = 0);
};

} // namespace vd
