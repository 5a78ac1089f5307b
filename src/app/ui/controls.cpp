/*
 * Paints the custom tick boxes through one shared routine, places the combo popup, and keeps the
 * login video's child at portrait shape. Both tick boxes override hitButton so a click anywhere on
 * the widget, text included, toggles it. combo_popup_geometry is a pure function that
 * NiceComboBox::showPopup feeds after Qt has shown the popup; PortraitVideoFrame recomputes
 * content_rect on every resize.
 */
#include "app/ui/controls.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace vd {

namespace {

const QColor TICK_BLUE(0x16, 0x77, 0xff);

void paint_tick_box(QPainter& painter, const QRectF& square, qreal radius, bool checked, qreal empty_outline,
                    const QColor& empty_colour, qreal tick_width, const QPointF (&tick)[3])
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (checked) {
        painter.setPen(QPen(TICK_BLUE, 2));
        painter.setBrush(TICK_BLUE);
    } else {
        painter.setPen(QPen(empty_colour, empty_outline));
        painter.setBrush(Qt::white);
    }
    // Half the pen inside, so the outline stays within the square.
    const qreal inset = (checked ? 2.0 : empty_outline) / 2;
    painter.drawRoundedRect(square.adjusted(inset, inset, -inset, -inset), radius, radius);
    if (!checked)
        return;
    QPen pen(Qt::white, tick_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Tick points are offsets from the square's top-left, so the same table follows the square
    // wherever it is drawn.
    QPainterPath path(square.topLeft() + tick[0]);
    path.lineTo(square.topLeft() + tick[1]);
    path.lineTo(square.topLeft() + tick[2]);
    painter.drawPath(path);
}

} // namespace

TableSelectionCheckBox::TableSelectionCheckBox(QWidget* parent) : QCheckBox(parent)
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
}

void paint_table_selection_box(QPainter& painter, const QRectF& area, bool checked)
{
    static const QPointF tick[3] = {{6.3, 12.5}, {10.3, 16.6}, {17.8, 8.0}};
    // For example, a 28 x 28 area at the origin puts the 24-pixel square at (2, 2).
    const QRectF square(area.x() + (area.width() - 24) / 2.0, area.y() + (area.height() - 24) / 2.0, 24, 24);
    paint_tick_box(painter, square, 8, checked, 2, QColor(0x94, 0xa3, 0xb8), 2.8, tick);
}

void TableSelectionCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_table_selection_box(painter, rect(), isChecked());
}

bool TableSelectionCheckBox::hitButton(const QPoint& pos) const
{
    // The whole rectangle counts, not just the painted indicator.
    return rect().contains(pos);
}

ContentOptionCheckBox::ContentOptionCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setMinimumSize(124, 34);
    setCursor(Qt::PointingHandCursor);
}

void ContentOptionCheckBox::paintEvent(QPaintEvent*)
{
    static const QPointF tick[3] = {{5.0, 10.5}, {8.6, 14.0}, {15.2, 6.8}};
    QPainter painter(this);
    const QRectF square(0, (height() - 20) / 2.0, 20, 20);
    paint_tick_box(painter, square, 6, isChecked(), 1.6, QColor(0x98, 0xa2, 0xb3), 2.4, tick);
    painter.setPen(isChecked() ? QColor(0x0f, 0x17, 0x2a) : QColor(0x34, 0x40, 0x54));
    painter.drawText(QRect(29, 0, std::max(0, width() - 29), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool ContentOptionCheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

QRect combo_popup_geometry(const ComboPopupInput& input)
{
    // The width is the largest of the combo's width, the column hint + 46, and 140: a combo of 120
    // with a hint of 60 gives 140.
    int width = std::max({input.combo.width(), input.first_column_hint + 46, 140});
    const int row = input.row_hint > 0 ? input.row_hint : 34;
    // Rows default to 34 pixels, and the count is clamped to 1..8 before adding 22 and clamping to
    // 96..320: 3 rows give 124, 10 rows give 8*34+22 = 294, and 0 rows give 56, raised to 96.
    int height = std::clamp(row * std::clamp(input.item_count, 1, 8) + 22, 96, 320);
    int x = input.combo.left();
    const int y = input.combo.top() + input.combo.height() + 6;
    if (!input.screen.isNull()) {
        const QRect& screen = input.screen;
        // The width is capped at the screen width less 24, but never below 180.
        width = std::min(width, std::max(180, screen.width() - 24));
        const int screen_bottom = screen.top() + screen.height();
        // The height shrinks to fit below the combo with a 12-pixel margin, but never below 96,
        // even where less room remains.
        height = std::min(height, std::max(96, screen_bottom - y - 12));
        const int right_most = screen.left() + screen.width() - width - 8;
        // x stays 8 pixels inside both screen edges, and the left margin wins when both cannot
        // hold: on a screen from 0 to 1920 with width 200, a combo at 1800 gives x = 1712.
        x = std::max(screen.left() + 8, std::min(x, right_most));
    }
    return {x, y, width, height};
}

NiceComboBox::NiceComboBox(QWidget* parent) : QComboBox(parent)
{
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("ComboPopupView"));
    list->setSpacing(3);
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setView(list);
    setMaxVisibleItems(8);
}

void NiceComboBox::showPopup()
{
    // The base class runs first so the popup window exists with its items sized; its geometry is
    // then replaced.
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    // When the list is not in a top-level window of its own, there is no separate popup to move.
    if (!popup || popup == window())
        return;
    ComboPopupInput input;
    input.combo = QRect(mapToGlobal(QPoint(0, 0)), size());
    input.first_column_hint = view()->sizeHintForColumn(0);
    // Only the first row's hint is taken, and the view keeps uniform item sizes; an empty combo
    // passes 0 so the 34-pixel default applies.
    input.row_hint = count() > 0 ? view()->sizeHintForRow(0) : 0;
    input.item_count = count();
    if (QScreen* current = screen())
        input.screen = current->availableGeometry();
    popup->setGeometry(combo_popup_geometry(input));
}

PortraitVideoFrame::PortraitVideoFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("LoginVideoFrame"));
    setMinimumSize(PORTRAIT_FRAME_MINIMUM);
    setMaximumSize(480, 820);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void PortraitVideoFrame::set_content(QWidget* content)
{
    // A different old child is deleted later, the same widget passed again is only laid out anew,
    // and nullptr just clears the content.
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(content_rect(size()));
        content->show();
    }
}

QRect PortraitVideoFrame::content_rect(const QSize& size)
{
    const QRect inner(12, 12, std::max(0, size.width() - 24), std::max(0, size.height() - 24));
    int height = inner.height();
    // 0.5625 is 9 / 16: a 430 x 740 frame has a 406 x 716 inner area, so the width is 402 and the
    // child lands at (14, 12) as 402 x 716.
    int width = static_cast<int>(height * 0.5625);
    // When the inner area is too narrow, the width wins: 240 x 740 gives an inner width of 216, a
    // height of 384 and y = 12 + (716 - 384) / 2 = 178.
    if (width > inner.width()) {
        width = inner.width();
        height = static_cast<int>(width / 0.5625);
    }
    return {inner.left() + (inner.width() - width) / 2, inner.top() + (inner.height() - height) / 2, width, height};
}

void PortraitVideoFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The child follows every resize, so it never keeps the geometry of an older size.
    if (m_content)
        m_content->setGeometry(content_rect(size()));
}

} // namespace vd
