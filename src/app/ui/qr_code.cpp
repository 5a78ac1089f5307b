#include "app/ui/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace vd {

namespace {

constexpr int QUIET_ZONE = 4;

struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage qr_code_image(const QString& text, QrErrorLevel level, int module_pixels)
{
    if (text.isEmpty() || module_pixels <= 0)
        return {};
    const QByteArray bytes = text.toUtf8();
    // Byte mode on the exact bytes: QRcode_encodeString would stop at a NUL
    // and guess modes; the link must come back exactly as it was given.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          level == QrErrorLevel::Low ? QR_ECLEVEL_L : QR_ECLEVEL_M));
    if (!code)
        return {}; // too long for version 40, or out of memory
    const int modules = code->width + 2 * QUIET_ZONE;
    QImage image(modules * module_pixels, modules * module_pixels, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if ((code->data[y * code->width + x] & 1) == 0)
                continue;
            const int left = (x + QUIET_ZONE) * module_pixels;
            const int top = (y + QUIET_ZONE) * module_pixels;
            for (int row = top; row < top + module_pixels; ++row)
                std::fill_n(image.scanLine(row) + left, module_pixels, uchar(0));
        }
    }
    return image;
}

QPixmap qr_code_pixmap(const QString& text, int side, QrErrorLevel level, Qt::TransformationMode mode)
{
    const QImage image = qr_code_image(text, level);
    if (image.isNull() || side <= 0)
        return {};
    return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, mode));
}

} // namespace vd
