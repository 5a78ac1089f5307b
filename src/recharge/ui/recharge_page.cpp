/*
 * Drives the points purchase page: loading packages, order history and member card records;
 * creating recharge, card and upgrade payment orders; showing the payment QR code; and polling
 * until the order settles. Every request goes through _run_task, which allows one operation per
 * kind at a time on its own thread and reports back through the shared RechargeSignals holder.
 * on_task_loaded and on_task_failed drop any answer whose sequence no longer matches m_request_seq
 * for its kind, then dispatch the rest by kind. m_active_order is the single order being paid;
 * start_payment and the upgrade dialog refuse to start another while it exists. Card and upgrade
 * orders are judged paid by comparing fresh member card info with the baseline taken when the
 * order was created; plain recharges are judged by finding the order in the order list.
 */
#include "recharge/ui/recharge_page.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/ui/job_runner.h"
#include "app/user_points.h"
#include "common/json_coerce.h"
#include "recharge/recharge_tables.h"
#include "recharge/ui/recharge_upgrade_dialog.h"
#include "service/api_client.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>

namespace vd {

using namespace recharge;

namespace {

// Each kind names one request type. It is the key in m_inflight and m_request_seq and the suffix
// of the worker thread name.
const QString KIND_PACKAGES = QStringLiteral("packages");
const QString KIND_CREATE = QStringLiteral("create");
const QString KIND_CREATE_CARD = QStringLiteral("create_card");
const QString KIND_UPGRADE_CALC = QStringLiteral("upgrade_calc");
const QString KIND_CREATE_UPGRADE = QStringLiteral("create_upgrade");
const QString KIND_ORDERS = QStringLiteral("orders");
const QString KIND_CARD_RECORDS = QStringLiteral("card_records");
const QString KIND_STATUS = QStringLiteral("status");

// reset() bumps the sequence of every kind listed here, so a kind missing from this list would
// keep its in-flight answers valid across a reset.
const QStringList& all_kinds()
{
    static const QStringList kinds = {KIND_PACKAGES, KIND_CREATE,       KIND_CREATE_CARD, KIND_UPGRADE_CALC,
                                      KIND_CREATE_UPGRADE, KIND_ORDERS, KIND_CARD_RECORDS, KIND_STATUS};
    return kinds;
}

// The first of two members that is present and not null.
const Json& first_set(const Json& first_object, const char* first_key, const Json& second_object,
                      const char* second_key)
{
    // Lets a quote value win over the member card value, e.g. a quote without currentCardTypeName
    // falls back to the card's cardTypeName.
    const Json& first = member_of(first_object, first_key);
    return !first.is_null() ? first : member_of(second_object, second_key);
}

// Style sheets do not re-evaluate property selectors on their own after setProperty, so the widget
// is unpolished and polished again.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void set_flag(QWidget* widget, const char* name, bool on)
{
    // Stored as the text "true" or "false", so style sheet property selectors compare against a
    // string.
    widget->setProperty(name, on ? QStringLiteral("true") : QStringLiteral("false"));
    repolish(widget);
}

// Ids are compared everywhere on this page through this text form, so the keys of
// m_package_buttons and the selected id always use the same representation.
QString id_text(const Json& id)
{
    return json_to_text(id);
}

// Any non-object payload becomes an empty object, so the member lookups that follow simply find
// nothing.
Json as_object(const Json& payload)
{
    return payload.is_object() ? payload : Json::object();
}

} // namespace

// Starts with an empty balance and no card so the labels show placeholders until login data
// arrives.
RechargePage::RechargePage(Workbench& owner, QWidget* parent)
    : QFrame(parent), m_owner(owner), m_signals(std::make_shared<RechargeSignals>())
{
    // The payload type must be registered because the signals are emitted on worker threads and
    // reach this page through queued delivery.
    qRegisterMetaType<RechargePayload>();
    connect(m_signals.get(), &RechargeSignals::loaded, this, &RechargePage::on_task_loaded);
    connect(m_signals.get(), &RechargeSignals::failed, this, &RechargePage::on_task_failed);
    m_poll_timer.setInterval(ORDER_POLL_INTERVAL_MS);
    connect(&m_poll_timer, &QTimer::timeout, this, [this] { poll_order_status(false); });
    build_ui();
    update_balance(UserPoints{});
    update_member_card(Json::object());
}

RechargePage::~RechargePage()
{
    m_poll_timer.stop();
    // Answers still in flight find no receiver: the holder outlives the page
    // only in the threads that still hold it.
    disconnect(m_signals.get(), nullptr, this, nullptr);
}

// --- Hooks ----------------------------------------------------------------------

void RechargePage::on_login(const std::shared_ptr<VerdaluneApiClient>& client)
{
    Q_UNUSED(client); // every request takes a fresh copy from the window
    // reset() bumps every request sequence, so answers that started under the previous login are
    // ignored.
    reset();
}

// Clears the page state, then blanks the history, the balance and the card panel so nothing from
// the previous member stays visible.
void RechargePage::on_logout()
{
    m_active = false;
    reset();
    clear_history();
    update_balance(UserPoints{});
    update_member_card(Json::object());
}

// Clearing the suppressed order number lets a pending order the member left earlier be resumed
// again from the order list. Packages load only when none are held yet.
void RechargePage::on_activated()
{
    m_active = true;
    m_suppressed_order_no.clear();
    update_member_card(m_owner.member_card_info());
    update_balance(resolve_user_points(m_owner.user_info(), m_owner.member_card_info()));
    m_owner.refresh_user_points(true);
    load_packages();
    load_history();
    // Polling was stopped when the page was hidden; it resumes only for an order still pending.
    if (m_active_order && m_active_order->order.status == ORDER_PENDING)
        m_poll_timer.start();
}

void RechargePage::on_deactivated()
{
    m_active = false;
    m_poll_timer.stop();
}

void RechargePage::update_balance(const UserPoints& points)
{
    // An absent value passes a null Json to format_points.
    const auto text = [](const std::optional<double>& value) { return format_points(value ? Json(*value) : Json()); };
    m_ui.permanent_points->setText(text(points.permanent));
    m_ui.member_points->setText(text(points.card));
}

bool RechargePage::has_card() const
{
    // A cardType of 0 means the member has no card.
    return _int_value(member_of(m_member_card_info, "cardType")) != 0;
}

bool RechargePage::card_offers_allowed() const
{
    // Offers stay off until the owner reports the card state as known, so a member whose card info
    // has not arrived yet cannot buy a second card.
    return !has_card() && m_owner.member_card_known();
}

// The card name comes from the fixed table first, then from the service's cardTypeName, then from
// a generic fallback. For a card holder, the member points label is overwritten with
// remainingPoints.
void RechargePage::update_member_card(const Json& card_info)
{
    m_member_card_info = as_object(card_info);
    const qint64 type = _int_value(member_of(m_member_card_info, "cardType"));
    if (type != 0) {
        QString name = label_of(MEMBER_CARD_DISPLAY_NAMES, type);
        if (name.isEmpty())
            name = json_to_text(member_of(m_member_card_info, "cardTypeName")).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("周期积分套餐");
        m_ui.card_status_name->setText(name);
        QString expiry = format_recharge_datetime(member_of(m_member_card_info, "expireTime"));
        // With the display format "yyyy-MM-dd HH:mm:ss", the first 16 characters end at the
        // minutes. An empty expiry stays empty and shows "--".
        expiry.truncate(16); // to the minute
        m_ui.card_status_expiry->setText(expiry.isEmpty() ? QStringLiteral("--")
                                                          : QStringLiteral("到期时间：%1").arg(expiry));
        m_ui.member_points->setText(format_points(member_of(m_member_card_info, "remainingPoints")));
    } else {
        m_ui.card_status_name->setText(QStringLiteral("尚未开通"));
        m_ui.card_status_expiry->setText(QStringLiteral("可从下方选择周期积分套餐"));
    }
    // upgrade_targets is empty for no card (0), for unknown types and for the year card, so the
    // banner hides in each of those cases.
    const bool upgradable = !upgrade_targets(type).empty();
    m_ui.upgrade_banner->setVisible(upgradable);
    refresh_upgrade_button();
    // The card offers panel appears only for members without a card.
    m_ui.member_card_panel->setVisible(type == 0);
    // Never while a purchase is being created: the controls stay off until it ends.
    const bool offers = card_offers_allowed() && !m_active_order && m_purchase_enabled;
    for (QPushButton* button : std::as_const(m_card_package_buttons))
        button->setEnabled(offers);
    for (QFrame* card : std::as_const(m_card_package_cards))
        card->setEnabled(offers);
}

// Enabled only when the card has a target, no order is being paid, purchases are on and no upgrade
// order is being created.
void RechargePage::refresh_upgrade_button()
{
    const qint64 type = _int_value(member_of(m_member_card_info, "cardType"));
    m_ui.upgrade_button->setEnabled(!upgrade_targets(type).empty() && !m_active_order && m_purchase_enabled &&
                                    !m_inflight.contains(KIND_CREATE_UPGRADE));
}

// --- Requests -----------------------------------------------------------------------

bool RechargePage::_run_task(const QString& kind, Operation operation)
{
    if (m_inflight.contains(kind))
        return false;
    // Every start takes a new number for its kind; an answer carrying an older number is dropped
    // on arrival.
    const int sequence = ++m_request_seq[kind];
    m_inflight.insert(kind);
    std::shared_ptr<VerdaluneApiClient> client;
    QString refusal;
    // The client is made on this thread. Failing to make one becomes a message that the worker
    // reports through failed, so every outcome arrives by the same path.
    try {
        client = m_owner.make_background_client();
    } catch (...) {
        refusal = worker_error_message(std::current_exception());
    }
    // A null client with no exception is reported as a prompt to log in.
    if (!client && refusal.isEmpty())
        refusal = QStringLiteral("请先登录");
    start_plain_thread(QStringLiteral("Recharge-%1").arg(kind),
                       [holder = m_signals, kind, sequence, client, refusal, operation = std::move(operation)] {
                           if (!client) {
                               emit holder->failed(kind, sequence, refusal);
                               return;
                           }
                           try {
                               emit holder->loaded(kind, sequence, RechargePayload{operation(*client)});
                           } catch (...) {
                               emit holder->failed(kind, sequence, worker_error_message(std::current_exception()));
                           }
                       });
    return true;
}

void RechargePage::_invalidate_task(const QString& kind)
{
    // Bumping the sequence makes the running thread's answer stale. Removing the kind from
    // m_inflight lets a new task of that kind start at once.
    ++m_request_seq[kind];
    m_inflight.remove(kind);
    // A cancelled status query also drops any manual refresh queued behind it.
    if (kind == KIND_STATUS)
        m_status_refresh_requested = false;
}

void RechargePage::on_task_loaded(const QString& kind, int sequence, const RechargePayload& payload)
{
    // A stale answer leaves m_inflight untouched, because _invalidate_task or reset already
    // removed the kind when the sequence moved on.
    if (sequence != m_request_seq.value(kind))
        return;
    // Removed before dispatch so that handlers can start the same kind again.
    m_inflight.remove(kind);
    // Errors while applying an answer are logged instead of escaping into the event loop.
    try {
        dispatch_loaded(kind, payload.value);
    } catch (...) {
        log_error(QStringLiteral("Recharge answer '%1' could not be applied: %2")
                      .arg(kind, worker_error_message(std::current_exception())));
    }
}

void RechargePage::on_task_failed(const QString& kind, int sequence, const QString& message)
{
    if (sequence != m_request_seq.value(kind))
        return;
    // Cleared before the failure is shown, so the shown state allows a retry at once.
    m_inflight.remove(kind);
    log_warning(QStringLiteral("Recharge request '%1' failed: %2").arg(kind, message));
    try {
        dispatch_failed(kind, message);
    } catch (...) {
        log_error(QStringLiteral("Recharge failure '%1' could not be shown: %2")
                      .arg(kind, worker_error_message(std::current_exception())));
    }
}

void RechargePage::dispatch_loaded(const QString& kind, const Json& payload)
{
    if (kind == KIND_PACKAGES) {
        _apply_packages(payload);
    } else if (kind == KIND_ORDERS) {
        _apply_orders(payload);
        // A manual refresh made while this load ran queued one more load. It is started from the
        // event loop after this handler returns.
        if (m_orders_reload_requested) {
            m_orders_reload_requested = false;
            QTimer::singleShot(0, this, [this] { load_orders(false); });
        }
    } else if (kind == KIND_CARD_RECORDS) {
        _apply_member_card_records(payload);
        if (m_card_records_reload_requested) {
            m_card_records_reload_requested = false;
            QTimer::singleShot(0, this, [this] { load_member_card_records(false); });
        }
    } else if (kind == KIND_CREATE || kind == KIND_CREATE_CARD || kind == KIND_CREATE_UPGRADE) {
        _apply_order_created(kind, payload);
    } else if (kind == KIND_UPGRADE_CALC) {
        _apply_upgrade_quote(payload);
    } else if (kind == KIND_STATUS) {
        // A card or upgrade order is polled through the member card info, and a recharge through
        // the order list, which also redraws the history.
        if (m_active_order && m_active_order->is_card()) {
            if (payload.is_object())
                _apply_member_card_status(payload);
        } else {
            _apply_orders(payload);
        }
        on_status_answered();
    }
}

// Runs after every successful status answer, whichever handler applied it.
void RechargePage::on_status_answered()
{
    // A paid order has nothing left to query: the answer that found it paid
    // just disabled the button, which must not come back until the member
    // leaves the payment view.
    const bool paid = m_active_order && m_active_order->order.status == ORDER_PAID;
    m_ui.refresh_button->setEnabled(!paid);
    // Only a manual refresh made while a poll was running gets an immediate follow-up, and only
    // while the order is still pending.
    if (!m_status_refresh_requested)
        return; // the timer paces the next poll
    m_status_refresh_requested = false;
    if (m_active_order && m_active_order->order.status == ORDER_PENDING)
        QTimer::singleShot(0, this, [this] { poll_order_status(true); });
}

// Each kind restores its own controls. Creation failures turn purchases back on. A failed quote
// drops the quote so confirm stays off. A failed upgrade creation re-enables confirm only when a
// quote is still held.
void RechargePage::dispatch_failed(const QString& kind, const QString& message)
{
    if (kind == KIND_PACKAGES) {
        m_ui.packages_message->setText(QStringLiteral("套餐加载失败：%1").arg(message));
        m_ui.packages_message->show();
        m_ui.packages_retry->setText(QStringLiteral("重新加载套餐"));
        m_ui.packages_retry->show();
    } else if (kind == KIND_CREATE) {
        m_ui.inline_error->setText(QStringLiteral("创建支付订单失败：%1").arg(message));
        m_ui.inline_error->show();
        _set_purchase_enabled(true);
        m_ui.pay_button->setText(QStringLiteral("立即充值"));
    } else if (kind == KIND_CREATE_CARD) {
        m_ui.inline_error->setText(QStringLiteral("创建积分套餐订单失败：%1").arg(message));
        m_ui.inline_error->show();
        m_pending_card_type.reset();
        _set_purchase_enabled(true);
    } else if (kind == KIND_UPGRADE_CALC) {
        m_upgrade_quote.reset();
        if (m_upgrade_dialog) {
            m_upgrade_dialog->status_label()->setText(QStringLiteral("升级金额试算失败：%1").arg(message));
            m_upgrade_dialog->confirm_button()->setEnabled(false);
        }
    } else if (kind == KIND_CREATE_UPGRADE) {
        _set_purchase_enabled(true);
        if (m_upgrade_dialog) {
            m_upgrade_dialog->status_label()->setText(QStringLiteral("创建升级支付订单失败：%1").arg(message));
            m_upgrade_dialog->set_targets_enabled(true);
            m_upgrade_dialog->confirm_button()->setEnabled(m_upgrade_quote.has_value());
        }
    } else if (kind == KIND_ORDERS) {
        m_ui.orders_message->setText(QStringLiteral("刷新失败：%1").arg(message));
        if (m_active_order)
            m_ui.payment_hint->setText(QStringLiteral("暂时无法查询支付状态：%1").arg(message));
    } else if (kind == KIND_CARD_RECORDS) {
        m_ui.cards_message->setText(QStringLiteral("刷新失败：%1").arg(message));
        // A queued manual reload is dropped so a failure does not chain into another load.
        m_card_records_reload_requested = false;
    } else if (kind == KIND_STATUS) {
        if (m_active_order)
            m_ui.payment_hint->setText(QStringLiteral("暂时无法查询支付状态：%1").arg(message));
        m_ui.refresh_button->setEnabled(true);
        // The next timer tick tries again.
        m_status_refresh_requested = false; // the timer tries again
    }
}

// --- Loads ----------------------------------------------------------------------------

void RechargePage::load_packages(bool force)
{
    // Loads only when no packages are held, unless forced.
    if (!m_packages.empty() && !force)
        return;
    m_ui.packages_message->setText(QStringLiteral("正在加载充值套餐…"));
    m_ui.packages_message->show();
    m_ui.packages_retry->hide();
    _run_task(KIND_PACKAGES, [](VerdaluneApiClient& client) { return client.get_recharge_packages(); });
}

void RechargePage::load_history(bool manual)
{
    load_orders(manual);
    load_member_card_records(manual);
}

void RechargePage::load_orders(bool manual)
{
    load_list(KIND_ORDERS, manual, m_ui.orders_message, m_orders_reload_requested,
              [](VerdaluneApiClient& client) { return client.get_recharge_orders(); });
}

void RechargePage::load_member_card_records(bool manual)
{
    load_list(KIND_CARD_RECORDS, manual, m_ui.cards_message, m_card_records_reload_requested,
              [](VerdaluneApiClient& client) { return client.get_member_card_records(); });
}

// Shared by orders and card records. A manual call while a load of the same kind is running sets
// reload_requested, and dispatch_loaded then runs one more load. The "refreshing" text is shown
// either way.
void RechargePage::load_list(const QString& kind, bool manual, QLabel* message, bool& reload_requested,
                             Operation operation)
{
    if (manual)
        message->setText(QStringLiteral("正在刷新…"));
    if (m_inflight.contains(kind)) {
        // An automatic load leaves a pending request as it was.
        if (manual)
            reload_requested = true;
        return;
    }
    _run_task(kind, std::move(operation));
}

void RechargePage::_apply_packages(const Json& payload)
{
    // Replaces the whole vector, so pointers from selected_package taken before this call no
    // longer refer to it.
    m_packages = normalise_recharge_packages(payload);
    for (QPushButton* button : std::as_const(m_package_buttons))
        delete button;
    m_package_buttons.clear();
    if (m_packages.empty()) {
        m_ui.packages_message->setText(QStringLiteral("当前暂无可用充值套餐"));
        m_ui.packages_message->show();
        m_ui.packages_retry->show();
        m_selected_package_id.reset();
        _update_summary();
        return;
    }
    m_ui.packages_message->hide();
    m_ui.packages_retry->hide();
    // Packages fill a five-column grid by index, e.g. index 7 goes to row 1, column 2.
    int index = 0;
    std::optional<Json> selection;
    for (const RechargePackage& package : m_packages) {
        QPushButton* card = build_package_card(package);
        card->setEnabled(m_purchase_enabled);
        m_ui.package_grid->addWidget(card, index / 5, index % 5);
        m_package_buttons.insert(id_text(package.id), card);
        // The earlier selection is kept when its id is still offered; otherwise the first package
        // is selected.
        if (m_selected_package_id && id_text(*m_selected_package_id) == id_text(package.id))
            selection = package.id;
        ++index;
    }
    if (!selection)
        selection = m_packages.front().id;
    // Called as not user-initiated, so a reload never abandons an active order.
    select_package(*selection, false);
}

void RechargePage::_apply_member_card_records(const Json& payload)
{
    const std::vector<MemberCardRecord> records = normalise_member_card_records(payload);
    _render_member_card_history(records);
    // The tab shows the record count.
    m_ui.cards_tab->setText(QStringLiteral("会员卡记录  %1").arg(records.size()));
    m_ui.cards_message->setText(records.empty() ? QStringLiteral("暂无会员卡记录") : QString());
}

// --- Selection and summary ----------------------------------------------------------------

const RechargePackage* RechargePage::selected_package() const
{
    if (!m_selected_package_id)
        return nullptr;
    // Matches by id text and returns a pointer into m_packages, which the next _apply_packages
    // replaces, so callers use it at once.
    const QString wanted = id_text(*m_selected_package_id);
    for (const RechargePackage& package : m_packages) {
        if (id_text(package.id) == wanted)
            return &package;
    }
    return nullptr;
}

void RechargePage::select_package(const Json& id, bool user_initiated)
{
    // A click abandons any active order (a pending one is remembered as suppressed) and clears the
    // card offer selection.
    if (user_initiated) {
        _clear_active_order_for_switch();
        show_card_selection(std::nullopt);
    }
    m_selected_package_id = id;
    show_package_selection();
    m_ui.inline_error->hide();
    _update_summary();
}

void RechargePage::show_package_selection()
{
    const QString selected = m_selected_package_id ? id_text(*m_selected_package_id) : QString();
    // Sets the checked state, the badge visibility and the selected flag on every label of each
    // package card; only the card whose key equals the selected id text is on.
    for (auto it = m_package_buttons.cbegin(); it != m_package_buttons.cend(); ++it) {
        const bool on = !selected.isEmpty() && it.key() == selected;
        QPushButton* card = it.value();
        card->setChecked(on);
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("RechargePackageSelectedBadge"))
                label->setVisible(on);
            set_flag(label, "selected", on);
        }
    }
}

void RechargePage::show_card_selection(std::optional<int> type)
{
    m_selected_card_type = type;
    // The keys of m_card_package_cards are card types as decimal text.
    for (auto it = m_card_package_cards.cbegin(); it != m_card_package_cards.cend(); ++it)
        set_flag(it.value(), "selected", type && it.key() == QString::number(*type));
}

void RechargePage::_update_summary()
{
    const RechargePackage* package = selected_package();
    if (!package) {
        m_ui.summary_name->setText(QStringLiteral("请先选择充值套餐"));
        m_ui.summary_points->setText(QStringLiteral("-- 积分"));
        m_ui.summary_amount->setText(QStringLiteral("¥--"));
        m_ui.pay_button->setEnabled(false);
        return;
    }
    m_ui.summary_name->setText(package->name);
    m_ui.summary_points->setText(QStringLiteral("%1 积分").arg(format_points(package->total_points)));
    m_ui.summary_amount->setText(format_money(package->amount));
    // Paying needs no active order and no recharge creation in flight.
    m_ui.pay_button->setEnabled(!m_active_order && !m_inflight.contains(KIND_CREATE));
}

void RechargePage::_set_purchase_enabled(bool enabled)
{
    // Recorded so update_member_card, refresh_upgrade_button and newly built package buttons
    // follow the same state.
    m_purchase_enabled = enabled;
    for (QPushButton* button : std::as_const(m_package_buttons))
        button->setEnabled(enabled);
    m_ui.method_button->setEnabled(enabled);
    const bool offers = enabled && card_offers_allowed();
    for (QPushButton* button : std::as_const(m_card_package_buttons))
        button->setEnabled(offers);
    for (QFrame* card : std::as_const(m_card_package_cards))
        card->setEnabled(offers);
    // The pay button also needs a selected package.
    m_ui.pay_button->setEnabled(enabled && selected_package());
    const qint64 type = _int_value(member_of(m_member_card_info, "cardType"));
    m_ui.upgrade_button->setEnabled(enabled && !upgrade_targets(type).empty());
}

// --- Purchases ----------------------------------------------------------------------------------

void RechargePage::start_payment()
{
    const RechargePackage* package = selected_package();
    // Purchase controls go off before the request. If _run_task refuses because a creation is
    // already running, they come back.
    if (!package || m_active_order)
        return;
    m_ui.inline_error->hide();
    _set_purchase_enabled(false);
    m_ui.pay_button->setText(QStringLiteral("正在创建订单…"));
    const Json id = package->id;
    if (!_run_task(KIND_CREATE, [id](VerdaluneApiClient& client) { return client.create_recharge_order(id); }))
        _set_purchase_enabled(true);
}

void RechargePage::start_card_payment(int type)
{
    // Unknown card types, a card creation already running, or a member who may not buy a card are
    // ignored.
    if (!find_member_card_package(type) || m_inflight.contains(KIND_CREATE_CARD) || !card_offers_allowed())
        return;
    _clear_active_order_for_switch();
    // A recharge order still being created is cancelled, so its answer is dropped when it arrives.
    if (m_inflight.contains(KIND_CREATE))
        _invalidate_task(KIND_CREATE);
    m_ui.pay_button->setText(QStringLiteral("立即充值"));
    // Clears the visible package selection, while m_selected_package_id stays set.
    for (QPushButton* card : std::as_const(m_package_buttons)) {
        card->setChecked(false);
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("RechargePackageSelectedBadge"))
                label->setVisible(false);
            set_flag(label, "selected", false);
        }
    }
    show_card_selection(type);
    m_ui.inline_error->hide();
    // Read back by _apply_order_created to find the offer that was bought.
    m_pending_card_type = type;
    _set_purchase_enabled(false);
    // When the task is refused, the pending type and the controls are restored.
    if (!_run_task(KIND_CREATE_CARD, [type](VerdaluneApiClient& client) { return client.buy_member_card(type); })) {
        m_pending_card_type.reset();
        _set_purchase_enabled(true);
    }
}

void RechargePage::_apply_order_created(const QString& kind, const Json& payload)
{
    const Json answer = as_object(payload);
    // The created order always starts as pending, whatever status the answer carries.
    const RechargeOrder order = normalise_recharge_order(answer);
    // A link the QR encoder refuses (too long for any code) cannot be paid:
    // it counts as no link at all.
    const bool usable = !order.code_url.isEmpty() && !order.out_trade_no.isEmpty() && !qr_pixmap(order.code_url).isNull();
    // The amount in the answer wins. Otherwise a recharge falls back to the package price and then
    // to the order's own amount; a card falls back to the offer price; an upgrade falls back to
    // the quote's upgradePrice.
    const std::optional<qint64> paid_amount = json_to_whole(member_of(answer, "amount"));

    ActiveOrder active;
    active.order = order;
    active.order.status = ORDER_PENDING;
    if (kind == KIND_CREATE) {
        if (!usable) {
            dispatch_failed(kind, QStringLiteral("服务器未返回有效支付二维码"));
            return;
        }
        const RechargePackage* package = selected_package();
        active.order.amount = paid_amount ? *paid_amount : (package ? package->amount : order.amount);
        const std::optional<qint64> points = json_to_whole(member_of(answer, "totalPoints"));
        active.order.total_points = points ? *points : (package ? package->total_points : order.total_points);
        active.order_kind = QStringLiteral("recharge");
        m_active_order = active;
        // A fresh recharge clears the suppression so it can be resumed later.
        m_suppressed_order_no.clear();
        _show_active_order();
        return;
    }
    if (kind == KIND_CREATE_CARD) {
        const MemberCardPackage* offer = m_pending_card_type ? find_member_card_package(*m_pending_card_type) : nullptr;
        // Cleared before the checks, so a rejected answer leaves no pending type behind.
        m_pending_card_type.reset();
        if (!offer || !usable) {
            dispatch_failed(kind, QStringLiteral("服务器未返回有效支付二维码"));
            return;
        }
        active.order_kind = QStringLiteral("card");
        active.order.amount = paid_amount ? *paid_amount : offer->amount;
        active.order.total_points = offer->total_points;
        active.period_points = offer->period_points;
        // The card info at purchase time is the baseline that _apply_member_card_status compares
        // with to see the card take effect.
        active.baseline_card_info = m_member_card_info;
        m_active_order = active;
        _show_active_order();
        return;
    }
    const MemberCardPackage* offer =
        m_pending_upgrade_target ? find_member_card_package(*m_pending_upgrade_target) : nullptr;
    if (!offer || !usable) {
        dispatch_failed(kind, QStringLiteral("服务器未返回有效升级支付二维码"));
        return;
    }
    const Json quote = m_upgrade_quote.value_or(Json::object());
    active.order_kind = QStringLiteral("card");
    active.card_action = QStringLiteral("upgrade");
    active.order.amount = paid_amount ? *paid_amount : _int_value(member_of(quote, "upgradePrice"));
    // Target points come from the quote when present and fall back to the offer's fixed figures.
    active.order.total_points = json_to_whole(member_of(quote, "targetTotalPoints")).value_or(offer->total_points);
    active.period_points = json_to_whole(member_of(quote, "targetFirstPeriodPoints")).value_or(offer->period_points);
    active.baseline_card_info = m_member_card_info;
    m_active_order = active;
    m_pending_upgrade_target.reset();
    // The upgrade dialog closes once its order exists; payment goes on in the payment view.
    if (m_upgrade_dialog)
        m_upgrade_dialog->close();
    _show_active_order();
}

void RechargePage::_clear_active_order_for_switch()
{
    m_poll_timer.stop();
    // A pending order left this way is suppressed, so _apply_orders will not resume it from the
    // list.
    if (m_active_order && m_active_order->order.status == ORDER_PENDING)
        m_suppressed_order_no = m_active_order->order.out_trade_no;
    m_active_order.reset();
    m_poll_attempts = 0;
    // Any status query in flight belonged to the old order, so it is invalidated.
    _invalidate_task(KIND_STATUS);
    show_summary_view();
    _set_purchase_enabled(true);
}

void RechargePage::show_summary_view()
{
    m_ui.order_stack->setCurrentWidget(m_ui.summary_view);
    m_ui.qr_label->clear();
    m_ui.inline_error->hide();
}

// --- Upgrades ---------------------------------------------------------------------------------------

void RechargePage::open_upgrade_dialog()
{
    const qint64 type = _int_value(member_of(m_member_card_info, "cardType"));
    const std::vector<int>& targets = upgrade_targets(type);
    // Does nothing for cards with no targets or while an order is being paid.
    if (targets.empty() || m_active_order)
        return;
    if (m_upgrade_dialog && m_upgrade_dialog->isVisible())
        m_upgrade_dialog->close();
    m_pending_upgrade_target.reset();
    m_upgrade_quote.reset();
    // A new dialog is created on each opening.
    auto* dialog = new RechargeUpgradeDialog(targets, this);
    m_upgrade_dialog = dialog;
    connect(dialog, &RechargeUpgradeDialog::target_chosen, this, &RechargePage::select_upgrade_target);
    connect(dialog, &RechargeUpgradeDialog::confirm_requested, this, &RechargePage::start_upgrade_payment);
    // Only the current dialog's finish, or a finish when no dialog is held, clears the upgrade
    // state, so an older dialog finishing cannot wipe the state of a newer one.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_upgrade_dialog == dialog || !m_upgrade_dialog)
            on_upgrade_dialog_finished();
    });
    dialog->show();
    // The first target's quote is requested right away.
    select_upgrade_target(targets.front());
}

void RechargePage::on_upgrade_dialog_finished()
{
    // A quote still being fetched is dropped.
    if (m_inflight.contains(KIND_UPGRADE_CALC))
        _invalidate_task(KIND_UPGRADE_CALC);
    // Target and quote are kept while an upgrade order is being created, because
    // _apply_order_created reads them when the answer comes.
    if (!m_inflight.contains(KIND_CREATE_UPGRADE)) {
        m_pending_upgrade_target.reset();
        m_upgrade_quote.reset();
    }
}

void RechargePage::select_upgrade_target(int type)
{
    // Refuses any type that is not a target of the current card.
    if (!is_upgrade_target(_int_value(member_of(m_member_card_info, "cardType")), type))
        return;
    m_pending_upgrade_target = type;
    m_upgrade_quote.reset();
    if (m_upgrade_dialog) {
        m_upgrade_dialog->check_only(type);
        m_upgrade_dialog->clear_details();
        m_upgrade_dialog->status_label()->setText(QStringLiteral("正在获取服务端升级报价…"));
        m_upgrade_dialog->confirm_button()->setText(QStringLiteral("确认升级并支付"));
        m_upgrade_dialog->confirm_button()->setEnabled(false);
    }
    // Replaces a quote request in flight, so only the latest target's quote counts.
    if (m_inflight.contains(KIND_UPGRADE_CALC))
        _invalidate_task(KIND_UPGRADE_CALC);
    _run_task(KIND_UPGRADE_CALC,
              [type](VerdaluneApiClient& client) { return client.get_member_card_upgrade_quote(type); });
}

void RechargePage::_apply_upgrade_quote(const Json& payload)
{
    const Json quote = as_object(payload);
    // The default -1 never equals a card type, so a quote without targetCardType is ignored.
    if (!m_pending_upgrade_target || _int_value(member_of(quote, "targetCardType"), -1) != *m_pending_upgrade_target)
        return; // a quote for a target no longer chosen
    // Stored even when no dialog is open, because start_upgrade_payment and _apply_order_created
    // rely on it.
    m_upgrade_quote = quote;
    if (!m_upgrade_dialog)
        return;
    const Json& card = m_member_card_info;
    QString current = json_to_text(first_set(quote, "currentCardTypeName", card, "cardTypeName")).trimmed();
    if (current.isEmpty())
        current = QStringLiteral("当前套餐");
    const QString remaining = format_points(first_set(quote, "currentRemainingPoints", card, "remainingPoints"));
    const QString total = format_points(first_set(quote, "totalCardPoints", card, "totalPoints"));
    // Only the detail rows the dialog has are filled; a key it lacks is skipped.
    const auto put = [this](const char16_t* key, const QString& value) {
        if (QLabel* label = m_upgrade_dialog->detail_value(QString::fromUtf16(key)))
            label->setText(value);
    };
    put(u"当前会员卡", current);
    put(u"剩余积分", QStringLiteral("%1 / %2 积分").arg(remaining, total));
    put(u"旧卡剩余价值", format_money(member_of(quote, "remainingValue")));
    put(u"目标套餐原价", format_money(member_of(quote, "targetCardPrice")));
    put(u"需补差价", format_money(member_of(quote, "upgradePrice")));
    put(u"升级后首期积分", format_points(member_of(quote, "targetFirstPeriodPoints")));
    put(u"当前剩余积分", QStringLiteral("%1 积分").arg(remaining));
    m_upgrade_dialog->status_label()->setText(QStringLiteral("升级金额以服务端当前试算结果为准"));
    m_upgrade_dialog->confirm_button()->setText(
        QStringLiteral("确认升级并支付 %1").arg(format_money(member_of(quote, "upgradePrice"))));
    m_upgrade_dialog->confirm_button()->setEnabled(true);
}

void RechargePage::start_upgrade_payment()
{
    // Needs a quote and a target that is still valid for the current card, no active order and no
    // upgrade creation running.
    if (!m_upgrade_quote || !m_pending_upgrade_target || m_active_order ||
        !is_upgrade_target(_int_value(member_of(m_member_card_info, "cardType")), *m_pending_upgrade_target) ||
        m_inflight.contains(KIND_CREATE_UPGRADE))
        return;
    _clear_active_order_for_switch();
    // Recharge and card creations in flight are cancelled so their answers cannot become the
    // active order.
    for (const QString& kind : {KIND_CREATE, KIND_CREATE_CARD}) {
        if (m_inflight.contains(kind))
            _invalidate_task(kind);
    }
    _set_purchase_enabled(false);
    if (m_upgrade_dialog) {
        m_upgrade_dialog->confirm_button()->setEnabled(false);
        m_upgrade_dialog->set_targets_enabled(false);
        m_upgrade_dialog->status_label()->setText(QStringLiteral("正在创建微信升级支付订单…"));
    }
    const int target = *m_pending_upgrade_target;
    // When the task is refused, the page and dialog controls come back.
    if (!_run_task(KIND_CREATE_UPGRADE,
                   [target](VerdaluneApiClient& client) { return client.upgrade_member_card(target); })) {
        _set_purchase_enabled(true);
        if (m_upgrade_dialog) {
            m_upgrade_dialog->set_targets_enabled(true);
            m_upgrade_dialog->confirm_button()->setEnabled(true);
        }
    }
}

// --- The order being paid ---------------------------------------------------------------------------

void RechargePage::set_payment_state(const QString& text, const QString& state)
{
    m_ui.payment_state->setText(text);
    // The state property, "success", "error" or empty, selects the style once the label is
    // repolished.
    m_ui.payment_state->setProperty("state", state);
    repolish(m_ui.payment_state);
}

void RechargePage::_show_active_order()
{
    const ActiveOrder& active = *m_active_order;
    m_ui.pay_button->setText(QStringLiteral("立即充值"));
    m_ui.order_stack->setCurrentWidget(m_ui.payment_view);
    set_payment_state(QStringLiteral("等待支付"), QString());
    m_ui.qr_label->setPixmap(qr_pixmap(active.order.code_url));
    m_ui.payment_amount->setText(format_money(active.order.amount));
    // An upgrade is checked before a card because an upgrade order is also a card order.
    if (active.is_upgrade()) {
        m_ui.payment_points->setText(QStringLiteral("升级后首期到账 %1 套餐积分").arg(format_points(active.period_points)));
        m_ui.payment_hint->setText(QStringLiteral("请使用微信扫码升级积分套餐；完成后页面会自动确认"));
    } else if (active.is_card()) {
        m_ui.payment_points->setText(QStringLiteral("本期到账 %1 套餐积分").arg(format_points(active.period_points)));
        m_ui.payment_hint->setText(QStringLiteral("请使用微信扫码开通积分套餐；完成后页面会自动确认"));
    } else {
        m_ui.payment_points->setText(QStringLiteral("到账 %1 永久积分").arg(format_points(active.order.total_points)));
        m_ui.payment_hint->setText(QStringLiteral("请使用微信扫码支付；完成后页面会自动确认到账"));
    }
    m_ui.payment_order_no->setText(QStringLiteral("订单号：%1").arg(active.order.out_trade_no));
    m_ui.refresh_button->setEnabled(true);
    m_ui.back_to_packages->setText(QStringLiteral("返回选择套餐"));
    refresh_upgrade_button();
    // The poll count restarts for each order shown.
    m_poll_attempts = 0;
    // The timer runs only while the page is visible. One poll is made at once either way.
    if (m_active)
        m_poll_timer.start();
    poll_order_status(false);
}

void RechargePage::poll_order_status(bool manual)
{
    if (!m_active_order)
        return;
    // A manual refresh made while a query is running is queued; on_status_answered runs it after
    // the answer.
    if (m_inflight.contains(KIND_STATUS)) {
        if (manual)
            m_status_refresh_requested = true;
        return;
    }
    if (manual) {
        m_ui.payment_hint->setText(QStringLiteral("正在查询支付状态…"));
        m_ui.refresh_button->setEnabled(false);
    }
    // Manual polls count too. Past MAX_AUTOMATIC_POLLS, timer polls stop and only manual ones go
    // through.
    ++m_poll_attempts;
    if (m_poll_attempts > MAX_AUTOMATIC_POLLS && !manual) {
        m_poll_timer.stop();
        m_ui.payment_hint->setText(QStringLiteral("自动查询已暂停；如已完成支付，请点击“刷新状态”"));
        return;
    }
    if (m_active_order->is_card())
        _run_task(KIND_STATUS, [](VerdaluneApiClient& client) { return client.get_member_card_info(); });
    else
        _run_task(KIND_STATUS, [](VerdaluneApiClient& client) { return client.get_recharge_orders(); });
}

void RechargePage::_apply_orders(const Json& payload)
{
    // The order history is redrawn from every order list, whether it came from a history load or a
    // status poll.
    const std::vector<RechargeOrder> orders = normalise_recharge_orders(payload);
    _render_history(orders);
    m_ui.orders_message->setText(orders.empty() ? QStringLiteral("暂无充值记录") : QString());
    // With an active order, only its status is updated from the matching list entry.
    if (m_active_order) {
        if (const RechargeOrder* found =
                find_recharge_order(orders, m_active_order->order.id, m_active_order->order.out_trade_no))
            _apply_order_status(*found);
        return;
    }
    const bool upgrade_open = m_upgrade_dialog && m_upgrade_dialog->isVisible();
    // With no active order, a pending order is resumed only when no purchase is being set up and
    // the upgrade dialog is not open.
    if (m_pending_card_type || upgrade_open || m_inflight.contains(KIND_CREATE) ||
        m_inflight.contains(KIND_CREATE_CARD) || m_inflight.contains(KIND_CREATE_UPGRADE))
        return;
    for (const RechargeOrder& order : orders) {
        // The first recoverable pending order is resumed, except the one the member walked away
        // from.
        if (!is_recoverable_pending_order(order) || order.out_trade_no == m_suppressed_order_no)
            continue;
        if (qr_pixmap(order.code_url).isNull())
            continue; // a link no QR code can hold cannot be paid from here
        ActiveOrder resumed;
        resumed.order = order;
        m_active_order = resumed;
        _show_active_order();
        return;
    }
}

void RechargePage::_apply_member_card_status(const Json& card)
{
    if (!m_active_order || !m_active_order->is_card())
        return;
    const Json& baseline = m_active_order->baseline_card_info;
    const qint64 type = _int_value(member_of(card, "cardType"));
    const qint64 baseline_type = _int_value(member_of(baseline, "cardType"));
    const QString expiry = json_to_text(member_of(card, "expireTime"));
    const QString baseline_expiry = json_to_text(member_of(baseline, "expireTime"));
    // The card counts as taking effect when it has a type and there was no card before, the type
    // changed, or a non-empty expiry changed. For example, baseline type 1 and new type 3 means an
    // upgrade is done; a renewal of the same type shows up as a new expiry.
    const bool done =
        type != 0 && (baseline_type == 0 || type != baseline_type || (!expiry.isEmpty() && expiry != baseline_expiry));
    if (done) {
        // A success is turned into a paid order so the shared status path shows it.
        update_member_card(card);
        RechargeOrder paid = m_active_order->order;
        paid.status = ORDER_PAID;
        _apply_order_status(paid);
        return;
    }
    m_ui.refresh_button->setEnabled(true);
    m_ui.payment_hint->setText(m_active_order->is_upgrade() ? QStringLiteral("积分套餐升级尚未生效；页面会继续自动查询")
                                                            : QStringLiteral("积分套餐尚未开通；页面会继续自动查询"));
}

void RechargePage::_apply_order_status(const RechargeOrder& order)
{
    // Only the active order's own number is applied.
    if (!m_active_order || order.out_trade_no != m_active_order->order.out_trade_no)
        return;
    const qint64 previous = m_active_order->order.status;
    // A paid order stays paid: a list that still says pending (a card order
    // already seen active on the card) must not take the success back.
    if (previous == ORDER_PAID && order.status != ORDER_PAID)
        return;
    m_active_order->order = order;
    m_ui.refresh_button->setEnabled(true);
    const bool upgrade = m_active_order->is_upgrade();
    const bool card = m_active_order->is_card();
    const qint64 status = order.status;
    if (status == ORDER_PAID) {
        m_poll_timer.stop();
        set_payment_state(upgrade ? QStringLiteral("升级成功") : card ? QStringLiteral("开通成功") : QStringLiteral("充值成功"),
                          QStringLiteral("success"));
        m_ui.payment_hint->setText(upgrade ? QStringLiteral("服务端已完成积分套餐升级，顶部积分正在刷新")
                                   : card  ? QStringLiteral("服务端已开通积分套餐，顶部积分正在刷新")
                                           : QStringLiteral("服务端已完成永久积分入账，顶部积分正在刷新"));
        m_ui.refresh_button->setEnabled(false);
        m_ui.back_to_packages->setText(QStringLiteral("继续充值"));
        // Points and history are refreshed once, on the first change to paid, not on repeated paid
        // answers.
        if (previous != ORDER_PAID) {
            m_owner.refresh_user_points(true);
            load_history(false);
        }
    } else if (status == ORDER_FAILED || status == ORDER_CLOSED) {
        m_poll_timer.stop();
        set_payment_state(label_of(ORDER_STATUS_LABELS, status), QStringLiteral("error"));
        m_ui.payment_hint->setText(QStringLiteral("该订单未完成支付，请返回重新选择套餐"));
        m_ui.back_to_packages->setText(QStringLiteral("重新选择套餐"));
    } else {
        set_payment_state(QStringLiteral("等待支付"), QString());
        m_ui.payment_hint->setText(upgrade ? QStringLiteral("积分套餐升级尚未生效；页面会继续自动查询")
                                   : card  ? QStringLiteral("积分套餐尚未开通；页面会继续自动查询")
                                           : QStringLiteral("支付结果尚未到账；页面会继续自动查询"));
    }
}

// Leaves the payment view and reloads the orders so the list shows the order's latest status.
void RechargePage::reset_payment()
{
    _clear_active_order_for_switch();
    _update_summary();
    refresh_upgrade_button();
    load_orders(false);
}

void RechargePage::reset()
{
    m_poll_timer.stop();
    m_active_order.reset();
    m_pending_card_type.reset();
    m_pending_upgrade_target.reset();
    m_upgrade_quote.reset();
    show_card_selection(std::nullopt);
    m_suppressed_order_no.clear();
    m_poll_attempts = 0;
    // Bumping every kind and clearing m_inflight makes every outstanding answer stale and frees
    // every kind to run again.
    for (const QString& kind : all_kinds())
        ++m_request_seq[kind];
    m_inflight.clear();
    m_orders_reload_requested = false;
    m_card_records_reload_requested = false;
    m_status_refresh_requested = false;
    // The dialog is closed after the state is cleared, so its finish handler finds nothing to
    // keep.
    if (m_upgrade_dialog)
        m_upgrade_dialog->close();
    m_ui.pay_button->setText(QStringLiteral("立即充值"));
    show_summary_view();
    _set_purchase_enabled(true);
    _update_summary();
}

} // namespace vd
