/*
 * Builds one reference card: a fixed square frame, a thumbnail label that fills it inside a
 * one-pixel border, and a small remove button in its top-right corner. The remove button reports
 * the card's index, and a left press anywhere else reports the source, if there is one.
 */
#include "creation/ui/creation_reference_card.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace vd::creation {
namespace {

// The remove button sits this far from the top and right edges. With a 76 px card and a 20 px
// button it lands at x = 76 - 4 - 20 = 52, y = 4.
constexpr int REMOVE_SIDE = 20;
constexpr int REMOVE_INSET = 4;

} // namespace

CreationReferenceCard::CreationReferenceCard(int index, const QString& source, const QString& name, QWidget* parent)
    : QFrame(parent), m_index(index), m_source(source)
{
    setObjectName(QStringLiteral("CreationReferenceCard"));
    setFixedSize(REFERENCE_CARD_SIDE, REFERENCE_CARD_SIDE);
    setCursor(Qt::PointingHandCursor);
    // The shown number counts from one, so index 0 reads as 1. With an empty name, the tooltip
    // falls back to the numbered text.
    const int number = index + 1;
    setToolTip(name.isEmpty() ? QStringLiteral("参考图 %1").arg(number) : name);

    m_thumbnail = new QLabel(QStringLiteral("参考图\n%1").arg(number), this);
    m_thumbnail->setObjectName(QStringLiteral("CreationReferenceThumb"));
    m_thumbnail->setAlignment(Qt::AlignCenter);
    // The one-pixel inset leaves the frame's border visible, so the label is 74 × 74.
    m_thumbnail->setGeometry(1, 1, REFERENCE_CARD_SIDE - 2, REFERENCE_CARD_SIDE - 2);
    // Clicks on the picture belong to the card, which opens the source.
    m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_remove = new QPushButton(QStringLiteral("×"), this);
    m_remove->setObjectName(QStringLiteral("CreationReferenceRemove"));
    m_remove->setToolTip(QStringLiteral("移除这张参考图"));
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setFixedSize(REMOVE_SIDE, REMOVE_SIDE);
    m_remove->move(REFERENCE_CARD_SIDE - REMOVE_INSET - REMOVE_SIDE, REMOVE_INSET);
    // Keeps the button above the thumbnail label in the stacking order, so the button gets its
    // clicks.
    m_remove->raise();
    // Sends the index fixed at construction, not a position looked up at click time.
    connect(m_remove, &QPushButton::clicked, this, [this] { emit removeRequested(m_index); });
}

void CreationReferenceCard::set_busy(bool busy)
{
    // Only removal is blocked; a click on the card still opens the source.
    m_remove->setEnabled(!busy);
}

void CreationReferenceCard::mousePressEvent(QMouseEvent* event)
{
    // Any other button, or an empty source, falls through to QFrame.
    if (event->button() == Qt::LeftButton && !m_source.isEmpty()) {
        emit openRequested(m_source);
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

} // namespace vd::creation
