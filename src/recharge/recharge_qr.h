// A payment link as a QR code picture (Qt Gui only, no widgets).
#pragma once

#include <QImage>
#include <QString>

namespace vd::recharge {

// The QR code of `text` (the encoder's default error correction, the
// smallest version that holds it, a quiet zone of four modules), black on
// white at `module_pixels` per module. A null image when the text is empty
// or too long for any QR code.
QImage qr_image(const QString& text, int module_pixels = 10);

} // namespace vd::recharge
