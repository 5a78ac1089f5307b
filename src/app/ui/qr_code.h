// A text as a QR code picture, for the pages that show links to scan with a
// phone (payment links, verification addresses).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace vd {

enum class QrErrorLevel { Low, Medium };

// The QR code of `text`: byte mode on its UTF-8 bytes, the smallest version
// that holds it, a quiet zone of four modules, black on white at
// `module_pixels` per module. A null image when the text is empty or too
// long for any QR code.
QImage qr_code_image(const QString& text, QrErrorLevel level = QrErrorLevel::Medium, int module_pixels = 10);

// qr_code_image scaled to fit `side` × `side` (keeping its square shape);
// a null pixmap when there is no code.
QPixmap qr_code_pixmap(const QString& text, int side, QrErrorLevel level = QrErrorLevel::Medium,
                       Qt::TransformationMode mode = Qt::SmoothTransformation);

} // namespace vd
