#include "recharge/ui/recharge_widgets.h"

#include "recharge/recharge_qr.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace vd {

QPixmap qr_pixmap(const QString& text, int side)
{
    const QImage image = recharge::qr_image(text);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image).scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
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
