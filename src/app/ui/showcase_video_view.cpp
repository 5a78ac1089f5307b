#include "app/ui/showcase_video_view.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>

namespace vd {

namespace {

uchar clamp_byte(int value)
{
    return static_cast<uchar>(std::clamp(value, 0, 255));
}

// One row of RGB32 from a luma row and its chroma samples (one per two
// pixels; `chroma_step` apart, 1 for planar and 2 for interleaved rows).
void yuv_row_to_rgb(const uchar* luma, const uchar* cb, const uchar* cr, int chroma_step, int width, bool full_range,
                    QRgb* out)
{
    for (int x = 0; x < width; ++x) {
        const int c = full_range ? luma[x] : luma[x] - 16;
        const int d = cb[(x / 2) * chroma_step] - 128;
        const int e = cr[(x / 2) * chroma_step] - 128;
        int r = 0, g = 0, b = 0;
        if (full_range) { // BT.601, 0..255
            r = c + ((359 * e + 128) >> 8);
            g = c - ((88 * d + 183 * e + 128) >> 8);
            b = c + ((454 * d + 128) >> 8);
        } else { // BT.601, 16..235
            r = (298 * c + 409 * e + 128) >> 8;
            g = (298 * c - 100 * d - 208 * e + 128) >> 8;
            b = (298 * c + 516 * d + 128) >> 8;
        }
        out[x] = qRgb(clamp_byte(r), clamp_byte(g), clamp_byte(b));
    }
}

} // namespace

QImage video_frame_to_image(const QVideoFrame& source)
{
    QVideoFrame frame(source);
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly))
        return {};
    const int width = frame.width();
    const int height = frame.height();
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const bool full_range = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    QImage image;
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        const int cb_plane = format == QVideoFrameFormat::Format_YUV420P ? 1 : 2;
        const int cr_plane = 3 - cb_plane;
        image = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            yuv_row_to_rgb(frame.bits(0) + y * frame.bytesPerLine(0),
                           frame.bits(cb_plane) + (y / 2) * frame.bytesPerLine(cb_plane),
                           frame.bits(cr_plane) + (y / 2) * frame.bytesPerLine(cr_plane), 1, width, full_range,
                           reinterpret_cast<QRgb*>(image.scanLine(y)));
        }
        break;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        const int cb_offset = format == QVideoFrameFormat::Format_NV12 ? 0 : 1;
        image = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const uchar* chroma = frame.bits(1) + (y / 2) * frame.bytesPerLine(1);
            yuv_row_to_rgb(frame.bits(0) + y * frame.bytesPerLine(0), chroma + cb_offset, chroma + 1 - cb_offset, 2,
                           width, full_range, reinterpret_cast<QRgb*>(image.scanLine(y)));
        }
        break;
    }
    default: {
        const QImage::Format image_format = QVideoFrameFormat::imageFormatFromPixelFormat(format);
        if (image_format != QImage::Format_Invalid)
            image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), image_format).copy();
        break;
    }
    }
    frame.unmap();
    return image;
}

ShowcaseVideoView::ShowcaseVideoView(QWidget* parent) : QWidget(parent), m_sink(new QVideoSink(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &ShowcaseVideoView::on_frame);
}

ShowcaseVideoView::~ShowcaseVideoView()
{
    // The sink is a child, deleted by ~QWidget after this class is gone; a
    // frame it still delivers then would reach on_frame on half an object.
    disconnect(m_sink, nullptr, this, nullptr);
}

void ShowcaseVideoView::on_frame(const QVideoFrame& frame)
{
    // QVideoFrame::toImage() would set up an OpenGL context for the
    // conversion on desktop platforms; the decoder's formats are converted
    // here instead. The frame arrives on this thread while the decoder waits
    // for it, so anything slow here stalls the pipeline.
    QImage image = video_frame_to_image(frame);
    if (image.isNull())
        return;
    m_frame = std::move(image);
    if (isVisible())
        update();
}

QRectF ShowcaseVideoView::cropped_source(const QSize& image, const QSize& target)
{
    if (image.isEmpty() || target.isEmpty())
        return {};
    const qreal image_aspect = qreal(image.width()) / image.height();
    const qreal target_aspect = qreal(target.width()) / target.height();
    if (image_aspect > target_aspect) { // wider than the target: cut left and right
        const qreal width = image.height() * target_aspect;
        return {(image.width() - width) / 2, 0, width, qreal(image.height())};
    }
    const qreal height = image.width() / target_aspect;
    return {0, (image.height() - height) / 2, qreal(image.width()), height};
}

void ShowcaseVideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_frame.isNull() || m_letterboxed)
        painter.fillRect(rect(), m_letterboxed ? QColor(Qt::black) : QColor(0x02, 0x06, 0x17));
    if (m_frame.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_letterboxed) {
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          m_frame);
        return;
    }
    painter.drawImage(QRectF(rect()), m_frame, cropped_source(m_frame.size(), size()));
}

} // namespace vd
