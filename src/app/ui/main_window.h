// The program's only top-level window. For now it carries the title, size
// and icon; the login page, workspace and pages are built into it next.
#pragma once

#include <QMainWindow>

namespace vd {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace vd
