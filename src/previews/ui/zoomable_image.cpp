/*
 * Shows one picture at an adjustable scale inside a scroll area that zooms on the wheel and pans
 * by dragging. The label always rescales from the picture it was given and resizes itself to the
 * result, and the area, which does not resize its widget, turns that size into scroll ranges.
 * Press, move and release on the label or on the bare area drive the same pan state in the area,
 * which set_viewer links to the label; without that link the label handles the mouse as a plain
 * label.
 */
#include "previews/ui/zoomable_image.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace vd {

ZoomableImageLabel::ZoomableImageLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void ZoomableImageLabel::set_image(const QImage& image)
{
    // Both fields are reset before set_zoom so that a null image, which set_zoom ignores, still
    // leaves the scale at 1 and fit mode off.
    m_image = image;
    m_scale = 1.0;
    m_fit_mode = false;
    set_zoom(1.0, false);
}

void ZoomableImageLabel::set_zoom(double scale, bool fit)
{
    if (m_image.isNull())
        return;
    m_scale = std::clamp(scale, ZOOM_MIN, ZOOM_MAX);
    m_fit_mode = fit;
    // Scaled from the stored original each time, so zooming back and forth loses no detail; each
    // side of the target is at least one pixel, so a tiny scale never asks for an empty size.
    const QSize target(std::max(1, static_cast<int>(m_image.width() * m_scale)),
                       std::max(1, static_cast<int>(m_image.height() * m_scale)));
    const QPixmap pixmap = QPixmap::fromImage(m_image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setPixmap(pixmap);
    // The area does not resize its widget, so this size is what sets the scroll ranges.
    resize(pixmap.size());
}

void ZoomableImageLabel::zoom_in()
{
    // Each step multiplies by 1.2 (1.0, 1.2, 1.44 ...) and zooming out divides; both leave fit
    // mode, and set_zoom stops the climb at 8.
    set_zoom(m_scale * ZOOM_STEP, false);
}

void ZoomableImageLabel::zoom_out()
{
    set_zoom(m_scale / ZOOM_STEP, false);
}

void ZoomableImageLabel::actual_size()
{
    set_zoom(1.0, false);
}

void ZoomableImageLabel::fit_to_size(const QSize& size)
{
    if (m_image.isNull())
        return;
    const double room_width = std::max(1, size.width() - 24);
    const double room_height = std::max(1, size.height() - 24);
    // A room of 824x624 and a 1600x1200 picture give min(800/1600, 600/1200) = 0.5.
    set_zoom(std::min(room_width / m_image.width(), room_height / m_image.height()), true);
}

void ZoomableImageLabel::wheelEvent(QWheelEvent* event)
{
    // A zero delta also zooms in; accepting keeps the event from reaching the scroll area, which
    // would zoom a second time.
    if (event->angleDelta().y() >= 0)
        zoom_in();
    else
        zoom_out();
    event->accept();
}

void ZoomableImageLabel::mousePressEvent(QMouseEvent* event)
{
    if (m_area && event->button() == Qt::LeftButton) {
        // Global positions are used because the label moves under the cursor as the area scrolls,
        // so its own coordinates would shift with every pan step.
        m_area->begin_pan(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void ZoomableImageLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_area && m_area->is_panning()) {
        m_area->pan_to(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QLabel::mouseMoveEvent(event);
}

void ZoomableImageLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_area && event->button() == Qt::LeftButton) {
        m_area->end_pan();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

ZoomableImageScrollArea::ZoomableImageScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::OpenHandCursor);
}

void ZoomableImageScrollArea::set_viewer(ZoomableImageLabel* viewer)
{
    m_viewer = viewer;
    if (viewer) {
        viewer->set_scroll_area(this);
        setWidget(viewer);
    }
}

void ZoomableImageScrollArea::begin_pan(const QPoint& global_position)
{
    m_panning = true;
    m_last_position = global_position;
    setCursor(Qt::ClosedHandCursor);
    if (m_viewer)
        m_viewer->setCursor(Qt::ClosedHandCursor);
}

void ZoomableImageScrollArea::pan_to(const QPoint& global_position)
{
    if (!m_panning)
        return;
    const QPoint moved = global_position - m_last_position;
    m_last_position = global_position;
    // Subtracting the movement makes the picture follow the cursor: a 10-pixel drag to the right
    // lowers the horizontal value by 10; the scroll bars clamp values past their range.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
}

void ZoomableImageScrollArea::end_pan()
{
    m_panning = false;
    setCursor(Qt::OpenHandCursor);
    if (m_viewer)
        m_viewer->setCursor(Qt::OpenHandCursor);
}

void ZoomableImageScrollArea::wheelEvent(QWheelEvent* event)
{
    // Without a viewer the wheel scrolls as in any scroll area.
    if (!m_viewer) {
        QScrollArea::wheelEvent(event);
        return;
    }
    if (event->angleDelta().y() >= 0)
        m_viewer->zoom_in();
    else
        m_viewer->zoom_out();
    event->accept();
}

void ZoomableImageScrollArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        begin_pan(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QScrollArea::mousePressEvent(event);
}

void ZoomableImageScrollArea::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning) {
        pan_to(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QScrollArea::mouseMoveEvent(event);
}

void ZoomableImageScrollArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_panning) {
        end_pan();
        event->accept();
        return;
    }
    QScrollArea::mouseReleaseEvent(event);
}

} // namespace vd
