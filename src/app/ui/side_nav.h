// The workspace's side navigation: four page buttons and the update dot
// beside "设置". The recharge page has no button; it is opened from the top bar.
#pragma once

#include <QFrame>
#include <QMap>

class QLabel;
class QPushButton;

namespace vd {

class SideNav : public QFrame {
    Q_OBJECT
public:
    explicit SideNav(QWidget* parent = nullptr);

    // `active` "true" on the button of `page`, "false" on the others (all
    // "false" for a page without a button).
    void set_current_page(const QString& page);
    void set_update_dot_visible(bool visible);

    QPushButton* button(const QString& page) const { return m_buttons.value(page); }
    QLabel* update_dot() const { return m_update_dot; }

signals:
    void page_requested(const QString& page);

private:
    QMap<QString, QPushButton*> m_buttons;
    QLabel* m_update_dot = nullptr;
};

} // namespace vd
