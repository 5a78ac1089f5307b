#include "sandbox/media_render.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace vd::sandbox {

std::string render_result_png(const std::string& title, const std::string& text, int width, int height)
{
    // The first SHA-1 byte, 0 to 255, is scaled to a hue of 0 to 359. A byte of 128 gives hue 180,
    // so the same text always gets the same colour.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1);
    const QColor base = QColor::fromHsv(static_cast<unsigned char>(digest.at(0)) * 360 / 256, 120, 200);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(base);
    // The two shades of the checks, worked out once: a colour made from HSV
    // converts itself again on every red(), green() and blue().
    const QRgb light = base.rgb();
    // The dark shade is each channel of the light one lowered by 12, floored at 0.
    const QRgb dark = qRgb(qMax(0, qRed(light) - 12), qMax(0, qGreen(light) - 12), qMax(0, qBlue(light) - 12));
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The checks are 24-pixel squares. At x = 30, y = 10 the sum 1 + 0 is odd, so that pixel
        // is dark.
        for (int x = 0; x < width; ++x)
            line[x] = ((x / 24 + y / 24) % 2) ? dark : light;
    }
    // Without a QGuiApplication, text drawing is skipped and only the pattern is returned.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPainter painter(&image);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        // Font sizes follow the height with floors. A 720-pixel image gets a 51-pixel title and a
        // 36-pixel body; a 100-pixel image gets 12 and 10.
        font.setPixelSize(qMax(12, height / 14));
        font.setBold(true);
        painter.setFont(font);
        // The text area leaves a twelfth of the width and height as margins on every side.
        const QRect area(width / 12, height / 12, width * 10 / 12, height * 10 / 12);
        painter.drawText(area, Qt::AlignTop | Qt::AlignLeft, QString::fromStdString(title));
        font.setBold(false);
        font.setPixelSize(qMax(10, height / 20));
        painter.setFont(font);
        // The body starts height/8 below the title and wraps within the area.
        painter.drawText(area.adjusted(0, height / 8, 0, 0), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                         QString::fromStdString(text));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes to PNG in memory; no file is written.
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::optional<std::string> render_result_mp4(const std::string& png)
{
    // ffmpeg is looked up on PATH, and a missing program or unusable temporary directory gives
    // nullopt.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QTemporaryDir dir;
    if (ffmpeg.isEmpty() || !dir.isValid())
        return std::nullopt;
    const QString input = dir.filePath(QStringLiteral("frame.png"));
    const QString output = dir.filePath(QStringLiteral("result.mp4"));
    QFile frame(input);
    if (!frame.open(QIODevice::WriteOnly) || frame.write(png.data(), static_cast<qint64>(png.size())) < 0)
        return std::nullopt;
    frame.close();
    QProcess process;
    // Loops the single frame for 2 seconds at 12 frames per second. The scale filter rounds each
    // side down to an even number, which yuv420p needs: 1023×767 becomes 1022×766. +faststart puts
    // the index at the front of the file.
    process.start(ffmpeg, {QStringLiteral("-hide_banner"),
                           QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-y"),
                           QStringLiteral("-loop"),
                           QStringLiteral("1"),
                           QStringLiteral("-i"),
                           input,
                           QStringLiteral("-t"),
                           QStringLiteral("2"),
                           QStringLiteral("-r"),
                           QStringLiteral("12"),
                           QStringLiteral("-vf"),
                           QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p"),
                           QStringLiteral("-c:v"),
                           QStringLiteral("libx264"),
                           QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"),
                           QStringLiteral("-movflags"),
                           QStringLiteral("+faststart"),
                           output});
    // Waits up to 60 seconds. A timeout, a crash or a non-zero exit code all give nullopt.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    QFile result(output);
    if (!result.open(QIODevice::ReadOnly))
        return std::nullopt;
    return result.readAll().toStdString();
}

} // namespace vd::sandbox
