// The picture of the login page's showcase video: a plain raster widget that
// paints the frames a QVideoSink receives, filling its rectangle and cropping
// what does not fit (like Qt::KeepAspectRatioByExpanding). The result video
// player uses it letterboxed: the whole frame, centred on black.
//
// A QVideoWidget draws through an OpenGL window; on machines without a GPU
// driver that loads a software OpenGL stack of some 60 MB that stays mapped
// for the life of the process, long after the member has logged in. The
// showcase is a small clip, so converting its frames on the CPU costs little
// and keeps OpenGL out of the program. Lives on the UI thread.
#pragma once

#include <QImage>
#include <QWidget>

class QVideoFrame;
class QVideoSink;

namespace vd {

// A frame in system memory as an RGB picture, converted on the CPU: planar
// and semi-planar YUV 4:2:0 (BT.601) and the formats QImage reads directly.
// Null for any other format or a frame that cannot be read.
QImage video_frame_to_image(const QVideoFrame& frame);

class ShowcaseVideoView final : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseVideoView(QWidget* parent = nullptr);
    ~ShowcaseVideoView() override;

    // The whole frame, fitted and centred on black, instead of filling.
    void set_letterboxed(bool letterboxed) { m_letterboxed = letterboxed; }

    // Hand this to QMediaPlayer::setVideoOutput.
    QVideoSink* video_sink() const { return m_sink; }
    // The last frame received (null before the first).
    const QImage& current_frame() const { return m_frame; }

    // The part of an image of `image` size that fills `target` when scaled
    // up or down keeping its aspect: the whole width or height, centred.
    static QRectF cropped_source(const QSize& image, const QSize& target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void on_frame(const QVideoFrame& frame);

    QVideoSink* m_sink = nullptr;
    QImage m_frame;
    bool m_letterboxed = false;
};

} // namespace vd
