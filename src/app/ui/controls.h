// The window's own painted controls: the row tick box of tables, the content
// option tick box of the download page, the combo box whose popup sits below
// it as a card, and the portrait frame of the login video.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QSize>

class QPainter;

namespace vd {

// Fixed 28 x 28; a 24-pixel rounded square, blue with a white tick when ticked.
class TableSelectionCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TableSelectionCheckBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// Paints the TableSelectionCheckBox look centred in `area`; item views that
// tick rows through a model draw their check cells with it.
void paint_table_selection_box(QPainter& painter, const QRectF& area, bool checked);

// A 20-pixel rounded square at the left edge with the text from x = 29.
class ContentOptionCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit ContentOptionCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

struct ComboPopupInput {
    QRect combo;               // the combo in global coordinates
    int first_column_hint = 0; // width hint of the list's first column
    int row_hint = 0;          // height hint of the first row (<= 0: none)
    int item_count = 0;
    QRect screen; // available geometry; null when unknown
};

// Where the popup of a NiceComboBox goes: 6 pixels below the combo, wide
// enough for its entries, 1..8 rows high, kept on the screen.
QRect combo_popup_geometry(const ComboPopupInput& input);

class NiceComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NiceComboBox(QWidget* parent = nullptr);
    void showPopup() override;
};

// Places its one child 12 pixels inside its edges at 9 : 16, as large as
// fits and centred, on every resize. It shrinks below its preferred 430 x 740
// down to PORTRAIT_FRAME_MINIMUM: at the window's minimum size the login
// page leaves it about 530 pixels of height, and a taller frame would be cut
// off at the bottom instead of scaling down.
inline constexpr QSize PORTRAIT_FRAME_MINIMUM{240, 420};

class PortraitVideoFrame : public QFrame {
    Q_OBJECT
public:
    explicit PortraitVideoFrame(QWidget* parent = nullptr);

    void set_content(QWidget* content);
    QWidget* content() const { return m_content; }

    QSize sizeHint() const override { return {430, 740}; }
    QSize minimumSizeHint() const override { return PORTRAIT_FRAME_MINIMUM; }

    // The child's rectangle inside a frame of `size`.
    static QRect content_rect(const QSize& size);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_content;
};

} // namespace vd
