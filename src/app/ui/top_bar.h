// The workspace's top bar: logo and title on the left, and the account
// cluster on the right (status badge, points badge, refresh, recharge and
// logout). It only shows what the window tells it and reports clicks.
#pragma once

#include <QFrame>

class QLabel;
class QPixmap;
class QPushButton;

namespace vd {

struct PointsDisplay;

class TopBar : public QFrame {
    Q_OBJECT
public:
    explicit TopBar(QWidget* parent = nullptr);

    void set_logo(const QPixmap& logo);

    // The badge text; `logged_in` sets its `state` to "ok" (else empty).
    void set_status(const QString& text, bool logged_in);
    void set_status_text(const QString& text);
    void show_points(const PointsDisplay& display);
    void set_points_tooltip(const QString& tooltip);
    // "刷新中" and disabled while a refresh runs.
    void set_refreshing(bool refreshing);
    void set_busy(bool busy);
    // Back to "未登录" and empty points.
    void reset();

    QLabel* status_badge() const { return m_status_badge; }
    QFrame* points_badge() const { return m_points_badge; }
    QLabel* points_total() const { return m_points_total; }
    QLabel* points_breakdown() const { return m_points_breakdown; }
    QPushButton* refresh_button() const { return m_refresh_button; }
    QPushButton* recharge_button() const { return m_recharge_button; }
    QPushButton* logout_button() const { return m_logout_button; }

signals:
    void refresh_requested();
    void recharge_requested();
    void logout_requested();

private:
    QLabel* m_logo = nullptr;
    QLabel* m_status_badge = nullptr;
    QFrame* m_points_badge = nullptr;
    QLabel* m_points_total = nullptr;
    QLabel* m_points_breakdown = nullptr;
    QPushButton* m_refresh_button = nullptr;
    QPushButton* m_recharge_button = nullptr;
    QPushButton* m_logout_button = nullptr;
};

// A logo picture scaled into a square box (the brand mark on the login page
// and the top bar); empty when there is no picture.
QLabel* make_logo_label(const QPixmap& logo, int box, int picture, QWidget* parent);

// The brand picture, decoded once. The icon's ".jfif" suffix names no image
// format, so the reader is told it is JPEG rather than trying every format
// plug-in in turn (a noticeable part of start-up).
QPixmap load_brand_picture(const QString& path);

} // namespace vd
