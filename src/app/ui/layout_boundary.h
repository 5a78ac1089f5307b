// A holder that keeps layout work of its one child from spreading upwards.
#pragma once

#include <QSize>
#include <QSizePolicy>
#include <QWidget>

namespace vd {

// Qt relays out every ancestor whenever a widget's layout changes, even when
// the widget keeps its size: a label whose text ticks every 100 ms would lay
// the whole page out again each time, several milliseconds of the window's
// thread. LayoutBoundary holds one child that fills it and passes the
// child's size hints on, but tells its own parent only when those hints
// changed. It shows and hides with its child.
class LayoutBoundary : public QWidget {
    Q_OBJECT
public:
    // Takes `content` as its child; `content` keeps its shown or hidden state.
    explicit LayoutBoundary(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What our parent's layout was last told; it keeps these until we call
    // updateGeometry, so they are what the child's new hints must match.
    struct Given {
        QSize hint{-1, -1};
        QSize minimum{-1, -1};
        int hfw_width = -1;
        int hfw_height = -1;
    };
    // The child's minimum size hint, raised to its own minimum size, as a
    // layout would take it.
    QSize content_minimum() const;
    void pass_on_hints();

    QWidget* m_content;
    mutable Given m_given;
};

} // namespace vd
