#include "app/ui/main_window.h"

#include "app/resources.h"
#include "app/version.h"

#include <QIcon>
#include <QLabel>

namespace vd {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    if (const QString icon = brand_icon_path(); !icon.isEmpty())
        setWindowIcon(QIcon(icon));
    setWindowTitle(QStringLiteral("Verdalune桌面工作台 v%1").arg(QLatin1String(APP_VERSION)));
    resize(1480, 900);
    setMinimumSize(1280, 760);

    auto* root = new QLabel(QStringLiteral("Verdalune桌面工作台"), this);
    root->setObjectName(QStringLiteral("AppRoot"));
    root->setAlignment(Qt::AlignCenter);
    setCentralWidget(root);
}

} // namespace vd
