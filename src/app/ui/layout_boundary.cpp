#include "app/ui/layout_boundary.h"

#include <QEvent>

namespace vd {

LayoutBoundary::LayoutBoundary(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    // A child never shown nor hidden shows with us, as any child would.
    const bool hidden = content->isHidden() && content->testAttribute(Qt::WA_WState_ExplicitShowHide);
    content->setParent(this);
    content->setVisible(!hidden);
    setVisible(!hidden);
    content->installEventFilter(this);
    setSizePolicy(content->sizePolicy());
    setMaximumSize(content->maximumSize());
}

QSize LayoutBoundary::sizeHint() const
{
    m_given.hint = m_content->sizeHint();
    return m_given.hint;
}

QSize LayoutBoundary::content_minimum() const
{
    return m_content->minimumSizeHint().expandedTo(m_content->minimumSize());
}

QSize LayoutBoundary::minimumSizeHint() const
{
    m_given.minimum = content_minimum();
    return m_given.minimum;
}

bool LayoutBoundary::hasHeightForWidth() const { return m_content->hasHeightForWidth(); }

int LayoutBoundary::heightForWidth(int width) const
{
    m_given.hfw_width = width;
    m_given.hfw_height = m_content->heightForWidth(width);
    return m_given.hfw_height;
}

void LayoutBoundary::pass_on_hints()
{
    if (sizePolicy() != m_content->sizePolicy())
        setSizePolicy(m_content->sizePolicy()); // tells our parent itself
    if (maximumSize() != m_content->maximumSize())
        setMaximumSize(m_content->maximumSize());
    // The height at the width we have first: the child's own layout has just
    // worked it out, so it is usually cached, and it is what changes most.
    const bool same =
        (m_given.hfw_width < 0 || m_content->heightForWidth(m_given.hfw_width) == m_given.hfw_height) &&
        m_content->sizeHint() == m_given.hint &&
        content_minimum() == m_given.minimum;
    if (!same) {
        m_given = {};
        updateGeometry();
    }
}

bool LayoutBoundary::event(QEvent* event)
{
    // Posted by the child once its own layout is done; only ours is left.
    if (event->type() == QEvent::LayoutRequest)
        pass_on_hints();
    return QWidget::event(event);
}

bool LayoutBoundary::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content) {
        if (event->type() == QEvent::ShowToParent)
            show();
        else if (event->type() == QEvent::HideToParent)
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void LayoutBoundary::resizeEvent(QResizeEvent* event)
{
    m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace vd
