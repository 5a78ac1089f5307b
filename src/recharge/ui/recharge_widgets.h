// Small pieces of the recharge page: the payment QR picture, the history
// table that keeps wheel turns to itself, and the holder whose signals
// carry request results from plain threads to the page.
#pragma once

#include "common/json.h"

#include <QObject>
#include <QPixmap>
#include <QTableWidget>

namespace vd {

inline constexpr int QR_SIDE = 236;

// The QR code of `text` scaled to side x side without smoothing; a null
// pixmap when the text cannot be encoded (empty, or too long for any QR code).
QPixmap qr_pixmap(const QString& text, int side = QR_SIDE);

// A table inside a scrolling page. With all rows visible the wheel scrolls
// the page; once the table can scroll, every wheel turn stays with it, even
// at its top or bottom, so the page does not jump under the pointer.
class IsolatedWheelTableWidget : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// One decoded service answer, passed through a queued signal.
struct RechargePayload {
    Json value;
};

// Carries one request's result from its plain thread to the page: the kind
// and the sequence number it was started with, and the answer or the
// error's message. The threads keep the holder alive until they emitted.
class RechargeSignals : public QObject {
    Q_OBJECT
signals:
    void loaded(const QString& kind, int sequence, const vd::RechargePayload& payload);
    void failed(const QString& kind, int sequence, const QString& message);
};

} // namespace vd

Q_DECLARE_METATYPE(vd::RechargePayload)
