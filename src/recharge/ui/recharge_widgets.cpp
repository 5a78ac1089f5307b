#include "recharge/ui/recharge_widgets.h"

#include "app/ui/qr_code.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace vd {

QPixmap qr_pixmap(const QString& text, int side)
{
    // Level L keeps the long payment links at the lowest version; nearest
    // neighbour keeps every module edge sharp at this size.
    return qr_code_pixmap(text, side, QrErrorLevel::Low, Qt::FastTransformation);
}

void IsolatedWheelTableWidget::wheelEvent(QWheelEvent* event)
{
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() <= bar->minimum()) {
        event->ignore(); // nothing to scroll here: the page takes it
        return;
    }
    QTableWidget::wheelEvent(event);
    event->accept();
}

} // namespace vd
