// Reads QR codes back with a real reader (libzbar), so that tests check what
// a phone would see rather than the encoder's own output. Only for test
// programs that link PkgConfig::ZBAR.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <zbar.h>

namespace vd::test {

// The text of the one QR code in `picture`, or nothing.
inline QString decode_qr(const QImage& picture)
{
    using namespace zbar; // the C interface, which the header puts in a namespace for C++
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()));
    zbar_image_set_data(image, pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
    QString text;
    if (zbar_scan_image(scanner, image) > 0) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
        text = QString::fromUtf8(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return text;
}

} // namespace vd::test
