// RechargePage: the workspace page on which a logged-in member buys points:
// permanent packages (list from the service), member cards (three fixed
// offers) and card upgrades (priced by the service). Each purchase creates a
// WeChat payment order; the page shows its link as a QR code and polls until
// the order is paid, failed or closed. It also shows the two history lists.
//
// Lives on the user-interface thread. Every request runs on a plain thread
// of its own with its own client copy and answers through RechargeSignals;
// each of the eight request kinds has a sequence number, and an answer whose
// number is no longer current (the kind was invalidated by a switch of
// purchase, a closed dialog, the back button, a login or a logout) is
// dropped. At most one request per kind counts as running.
//
// Follow-ups happen only on request: a finished list load starts another
// only when a reload was asked for while it ran, and a status answer polls
// again at once only when "刷新状态" was pressed while it ran; otherwise the
// 3-second timer paces the polls, which pause after 1200 automatic ones.
// A member card is offered only once a card answer arrived since the login,
// because until then "no card" is merely unknown.
#pragma once

#include "app/ui/workbench.h"
#include "common/json.h"
#include "recharge/recharge_records.h"
#include "recharge/recharge_tables.h"
#include "recharge/ui/recharge_upgrade_dialog.h"
#include "recharge/ui/recharge_widgets.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace vd {

inline constexpr int ORDER_POLL_INTERVAL_MS = 3000;
inline constexpr int MAX_AUTOMATIC_POLLS = 1200;

// The order being paid: the listed order plus what its creation knew.
struct ActiveOrder {
    recharge::RechargeOrder order;
    QString order_kind;  // "recharge", "card", or empty for a resumed order (polled as "recharge")
    QString card_action; // "upgrade" or empty
    qint64 period_points = 0;
    Json baseline_card_info = Json::object();

    bool is_card() const { return order_kind == QLatin1String("card"); }
    bool is_upgrade() const { return card_action == QLatin1String("upgrade"); }
};

class RechargePage : public QFrame, public WorkbenchPage {
    Q_OBJECT
public:
    explicit RechargePage(Workbench& owner, QWidget* parent = nullptr);
    ~RechargePage() override;

    // --- Hooks of the window ------------------------------------------------
    void on_login(const std::shared_ptr<VerdaluneApiClient>& client) override;
    void on_logout() override;
    void on_activated() override;
    void on_deactivated() override;
    void update_balance(const UserPoints& points) override;
    void update_member_card(const Json& card_info) override;

    // --- Operations ---------------------------------------------------------
    void load_packages(bool force = false);
    void load_history(bool manual = false);
    void load_orders(bool manual);
    void load_member_card_records(bool manual);
    void select_package(const Json& id, bool user_initiated = false);
    void start_payment();
    void start_card_payment(int type);
    void open_upgrade_dialog();
    void select_upgrade_target(int type);
    void start_upgrade_payment();
    void poll_order_status(bool manual = false);
    void reset_payment();
    void reset();
    void show_history_tab(int index);
    void open_support_dialog(const QString& kind);

    // --- State, for the window and tests -----------------------------------
    bool is_active() const { return m_active; }
    const std::vector<recharge::RechargePackage>& packages() const { return m_packages; }
    const std::optional<ActiveOrder>& active_order() const { return m_active_order; }
    const Json& member_card_info() const { return m_member_card_info; }
    const std::optional<Json>& selected_package_id() const { return m_selected_package_id; }
    std::optional<int> pending_card_type() const { return m_pending_card_type; }
    std::optional<int> pending_upgrade_target() const { return m_pending_upgrade_target; }
    const std::optional<Json>& upgrade_quote() const { return m_upgrade_quote; }
    const QString& suppressed_order_no() const { return m_suppressed_order_no; }
    int poll_attempts() const { return m_poll_attempts; }
    void set_poll_attempts(int attempts) { m_poll_attempts = attempts; }
    QTimer& poll_timer() { return m_poll_timer; }
    bool is_inflight(const QString& kind) const { return m_inflight.contains(kind); }
    int request_seq(const QString& kind) const { return m_request_seq.value(kind); }
    RechargeUpgradeDialog* upgrade_dialog() const { return m_upgrade_dialog; }
    QDialog* support_dialog() const { return m_support_dialog; }

    QPushButton* package_button(const QString& id) const { return m_package_buttons.value(id); }
    QPushButton* card_package_button(int type) const { return m_card_package_buttons.value(QString::number(type)); }
    QFrame* card_package_card(int type) const { return m_card_package_cards.value(QString::number(type)); }

    struct Widgets {
        QLabel* permanent_points = nullptr;
        QLabel* member_points = nullptr;
        QLabel* card_status_name = nullptr;
        QLabel* card_status_expiry = nullptr;
        QFrame* upgrade_banner = nullptr;
        QPushButton* upgrade_button = nullptr;
        QFrame* member_card_panel = nullptr;
        QGridLayout* package_grid = nullptr;
        QLabel* packages_message = nullptr;
        QPushButton* packages_retry = nullptr;
        QStackedWidget* order_stack = nullptr;
        QWidget* summary_view = nullptr;
        QWidget* payment_view = nullptr;
        QLabel* summary_name = nullptr;
        QLabel* summary_points = nullptr;
        QLabel* summary_amount = nullptr;
        QPushButton* method_button = nullptr;
        QLabel* inline_error = nullptr;
        QPushButton* pay_button = nullptr;
        QPushButton* contact_button = nullptr;
        QPushButton* corporate_button = nullptr;
        QLabel* payment_state = nullptr;
        QLabel* qr_label = nullptr;
        QLabel* payment_amount = nullptr;
        QLabel* payment_points = nullptr;
        QLabel* payment_order_no = nullptr;
        QLabel* payment_hint = nullptr;
        QPushButton* refresh_button = nullptr;
        QPushButton* back_to_packages = nullptr;
        QPushButton* back_button = nullptr;
        QPushButton* history_refresh = nullptr;
        QPushButton* orders_tab = nullptr;
        QPushButton* cards_tab = nullptr;
        QStackedWidget* history_stack = nullptr;
        QLabel* orders_message = nullptr;
        QLabel* cards_message = nullptr;
        QTableWidget* orders_table = nullptr;
        QTableWidget* cards_table = nullptr;
    };
    const Widgets& widgets() const { return m_ui; }

signals:
    void backRequested();

private:
    using Operation = std::function<Json(VerdaluneApiClient&)>;

    // Layout (recharge_page_layout.cpp).
    void build_ui();
    QWidget* build_header();
    QWidget* build_points_overview();
    QWidget* build_upgrade_banner();
    QWidget* build_member_card_panel();
    QFrame* build_member_card(const recharge::MemberCardPackage& offer);
    QWidget* build_packages_panel();
    QWidget* build_order_panel();
    QWidget* build_summary_view();
    QWidget* build_payment_view();
    QWidget* build_history_panel();
    QPushButton* build_package_card(const recharge::RechargePackage& package);

    // History and support dialog (recharge_page_history.cpp).
    void _render_history(const std::vector<recharge::RechargeOrder>& orders);
    void _render_member_card_history(const std::vector<recharge::MemberCardRecord>& records);
    void clear_history();

    // Requests.
    bool _run_task(const QString& kind, Operation operation);
    // Starts a list load, or records a manual reload while one runs.
    void load_list(const QString& kind, bool manual, QLabel* message, bool& reload_requested, Operation operation);
    void _invalidate_task(const QString& kind);
    void on_task_loaded(const QString& kind, int sequence, const RechargePayload& payload);
    void on_task_failed(const QString& kind, int sequence, const QString& message);
    void dispatch_loaded(const QString& kind, const Json& payload);
    void dispatch_failed(const QString& kind, const QString& message);

    // Answers.
    void _apply_packages(const Json& payload);
    void _apply_orders(const Json& payload);
    void _apply_member_card_records(const Json& payload);
    void _apply_order_created(const QString& kind, const Json& payload);
    void _apply_upgrade_quote(const Json& payload);
    void _apply_member_card_status(const Json& card);
    void _apply_order_status(const recharge::RechargeOrder& order);
    void on_status_answered();

    // Purchase state.
    void _update_summary();
    void _set_purchase_enabled(bool enabled);
    void _clear_active_order_for_switch();
    void _show_active_order();
    void show_summary_view();
    void set_payment_state(const QString& text, const QString& state);
    void show_package_selection();
    void show_card_selection(std::optional<int> type);
    void on_upgrade_dialog_finished();
    void refresh_upgrade_button();
    bool has_card() const;
    bool card_offers_allowed() const;
    const recharge::RechargePackage* selected_package() const;

    Workbench& m_owner;
    std::shared_ptr<RechargeSignals> m_signals;
    Widgets m_ui;

    bool m_active = false;
    std::vector<recharge::RechargePackage> m_packages;
    QHash<QString, QPushButton*> m_package_buttons;
    QHash<QString, QPushButton*> m_card_package_buttons;
    QHash<QString, QFrame*> m_card_package_cards;
    Json m_member_card_info = Json::object();
    std::optional<Json> m_selected_package_id;
    std::optional<int> m_pending_card_type;
    std::optional<int> m_selected_card_type; // the offer shown as selected
    std::optional<int> m_pending_upgrade_target;
    std::optional<Json> m_upgrade_quote;
    std::optional<ActiveOrder> m_active_order;
    QHash<QString, int> m_request_seq;
    QSet<QString> m_inflight;
    bool m_orders_reload_requested = false;
    bool m_card_records_reload_requested = false;
    bool m_status_refresh_requested = false;
    QString m_suppressed_order_no;
    int m_poll_attempts = 0;
    bool m_purchase_enabled = true;
    QTimer m_poll_timer;
    QPointer<RechargeUpgradeDialog> m_upgrade_dialog;
    QPointer<QDialog> m_support_dialog;
};

} // namespace vd
