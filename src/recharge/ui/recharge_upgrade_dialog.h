// The member card upgrade dialog: one button per upgrade target, the
// service's quote in a details grid, a status line and the confirm button.
// It only shows; RechargePage decides what every click does and fills it.
// Lives on the user-interface thread; deletes itself when closed.
#pragma once

#include <QDialog>
#include <QMap>

#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

namespace vd {

class RechargeUpgradeDialog : public QDialog {
    Q_OBJECT
public:
    // The detail rows, in the order shown.
    static const QStringList& detail_keys();

    RechargeUpgradeDialog(const std::vector<int>& targets, QWidget* parent);

    QPushButton* target_button(int type) const { return m_targets.value(type); }
    QList<int> target_types() const { return m_target_order; }
    QLabel* detail_value(const QString& key) const { return m_details.value(key); }
    QLabel* status_label() const { return m_status; }
    QPushButton* confirm_button() const { return m_confirm; }
    QPushButton* cancel_button() const { return m_cancel; }
    QPushButton* close_button() const { return m_close; }

    void check_only(int type);
    void set_targets_enabled(bool enabled);
    void clear_details();

signals:
    void target_chosen(int type);
    void confirm_requested();

private:
    QMap<int, QPushButton*> m_targets;
    QList<int> m_target_order;
    QMap<QString, QLabel*> m_details;
    QLabel* m_status = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace vd
