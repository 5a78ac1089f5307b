// Compiled only by the layering test: a core library may not use widgets,
// even when someone links Qt Widgets to it.
#include <QWidget>

void layer_probe() { QWidget widget; }
