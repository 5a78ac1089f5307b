// The peer: the least a Qt Widgets program does to show a window of the
// workbench's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1480, 900);
    window.show();
    return app.exec();
}
