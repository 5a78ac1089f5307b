// The picture of the image viewer: a label that shows its image at a scale
// (0.1 to 8) or fitted to a size, and the scroll area around it that zooms on
// the wheel and pans while the left button is held. User-interface thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QScrollArea>

namespace vd {

class ZoomableImageScrollArea;

inline constexpr double ZOOM_MIN = 0.1;
inline constexpr double ZOOM_MAX = 8.0;
inline constexpr double ZOOM_STEP = 1.2;

class ZoomableImageLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZoomableImageLabel(QWidget* parent = nullptr);

    // Scale back to 1.0, fit mode off.
    void set_image(const QImage& image);
    const QImage& image() const { return m_image; }
    double scale() const { return m_scale; }
    bool fit_mode() const { return m_fit_mode; }

    // Ignored without an image; the scale is clamped to 0.1..8.
    void set_zoom(double scale, bool fit);
    void zoom_in();
    void zoom_out();
    void actual_size();
    // The largest scale that fits `size` less 24 pixels each way; fit mode on.
    void fit_to_size(const QSize& size);

    void set_scroll_area(ZoomableImageScrollArea* area) { m_area = area; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    double m_scale = 1.0;
    bool m_fit_mode = false;
    ZoomableImageScrollArea* m_area = nullptr;
};

class ZoomableImageScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ZoomableImageScrollArea(QWidget* parent = nullptr);

    // Links both ways and makes the viewer the scrolled widget.
    void set_viewer(ZoomableImageLabel* viewer);
    ZoomableImageLabel* viewer() const { return m_viewer; }

    bool is_panning() const { return m_panning; }
    void begin_pan(const QPoint& global_position);
    void pan_to(const QPoint& global_position);
    void end_pan();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ZoomableImageLabel* m_viewer = nullptr;
    bool m_panning = false;
    QPoint m_last_position;
};

} // namespace vd
