// The recharge page's widgets: header, points overview, upgrade banner,
// member card offers, packages beside the order panel, and the history.
#include "recharge/recharge_tables.h"
#include "recharge/ui/recharge_page.h"
#include "recharge/ui/recharge_style.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vd {

using namespace recharge;

namespace {

// The object name is what the page stylesheet selects on. Plain text format stops service-supplied
// names and remarks from being read as rich text.
QLabel* named_label(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* hint_label(const QString& text, QWidget* parent)
{
    QLabel* label = named_label(text, "RechargeHint", parent);
    label->setWordWrap(true);
    return label;
}

// WA_StyledBackground makes the frame paint the background its object name is given in the
// stylesheet.
QFrame* panel(const char* name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setAttribute(Qt::WA_StyledBackground);
    return frame;
}

// The "variant" property lets the stylesheet style these buttons apart from the main action
// buttons.
QPushButton* quiet_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("quiet"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The table starts with zero rows, which the render functions later set. It is read-only and
// selects whole rows. The first column stretches and the others fit their contents, so a long
// order number or package name takes the spare width.
IsolatedWheelTableWidget* history_table(const char* name, const QStringList& headers, QWidget* parent)
{
    auto* table = new IsolatedWheelTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < headers.size(); ++column)
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return table;
}

// A label of a points card: title, value and icon on a gradient.
QFrame* points_card(const char* name, const QString& title, const QString& icon, QLabel** value_out, QWidget* parent)
{
    // The value label is handed back through value_out so the page can update it later. It starts
    // as "--".
    QFrame* card = panel(name, parent);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(20, 14, 20, 14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(named_label(title, "RechargePointsCardTitle", card));
    *value_out = named_label(QStringLiteral("--"), "RechargePointsCardValue", card);
    texts->addWidget(*value_out);
    layout->addLayout(texts, 1);
    layout->addWidget(named_label(icon, "RechargePointsCardIcon", card));
    return card;
}

} // namespace

// Every build_ function fills its part of m_ui, so those pointers stay null until this has run.
// The order of addWidget calls here is the top-to-bottom order of the page.
void RechargePage::build_ui()
{
    setObjectName(QStringLiteral("RechargePage"));
    setStyleSheet(RECHARGE_STYLESHEET);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Horizontal scrolling is off and the content is resizable, so the content follows the
    // viewport width and the page scrolls only vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QFrame(scroll);
    content->setObjectName(QStringLiteral("RechargeContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(2, 2, 8, 16);
    layout->setSpacing(14);
    layout->addWidget(build_header());
    layout->addWidget(build_points_overview());
    layout->addWidget(build_upgrade_banner());
    layout->addWidget(build_member_card_panel());
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // The packages panel gets stretch 1 and the order panel has a fixed width of 370, so all spare
    // width goes to the packages.
    row->addWidget(build_packages_panel(), 1);
    row->addWidget(build_order_panel());
    layout->addLayout(row);
    layout->addWidget(build_history_panel());
    // The trailing stretch keeps the sections packed at the top when the viewport is taller than
    // the content.
    layout->addStretch(1);
    scroll->setWidget(content);
}

QWidget* RechargePage::build_header()
{
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(named_label(QStringLiteral("积分充值"), "RechargePageTitle", header));
    texts->addWidget(named_label(QStringLiteral("桌面端与 C 端共用充值套餐；支付成功后到账永久积分"),
                                 "RechargePageSubtitle", header));
    layout->addLayout(texts, 1);
    m_ui.back_button = quiet_button(QStringLiteral("返回工作台"), header);
    // The back button only emits backRequested; the page leaves navigation to whoever connects to
    // the signal.
    connect(m_ui.back_button, &QPushButton::clicked, this, &RechargePage::backRequested);
    layout->addWidget(m_ui.back_button, 0, Qt::AlignTop);
    return header;
}

QWidget* RechargePage::build_points_overview()
{
    auto* overview = new QWidget(this);
    overview->setObjectName(QStringLiteral("RechargePointsOverview"));
    auto* layout = new QHBoxLayout(overview);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // The two points cards take stretch 1 each and the status card takes 2, so the row splits
    // 1:1:2 and the status card gets half the width.
    layout->addWidget(points_card("RechargePermanentPointsCard", QStringLiteral("永久积分"), QStringLiteral("◎"),
                                  &m_ui.permanent_points, overview),
                      1);
    layout->addWidget(points_card("RechargeMemberPointsCard", QStringLiteral("会员卡积分"), QStringLiteral("▣"),
                                  &m_ui.member_points, overview),
                      1);
    QFrame* status = panel("RechargeCardStatusCard", overview);
    auto* status_layout = new QVBoxLayout(status);
    status_layout->setContentsMargins(18, 14, 18, 14);
    m_ui.card_status_name = named_label(QStringLiteral("尚未开通"), "RechargeCardStatusName", status);
    status_layout->addWidget(m_ui.card_status_name, 0, Qt::AlignHCenter);
    // The status card starts with the no-card texts.
    m_ui.card_status_expiry =
        named_label(QStringLiteral("可从下方选择周期积分套餐"), "RechargeCardStatusExpiry", status);
    m_ui.card_status_expiry->setWordWrap(true);
    m_ui.card_status_expiry->setAlignment(Qt::AlignCenter);
    status_layout->addWidget(m_ui.card_status_expiry, 1);
    layout->addWidget(status, 2);
    return overview;
}

QWidget* RechargePage::build_upgrade_banner()
{
    m_ui.upgrade_banner = panel("RechargeUpgradeBanner", this);
    auto* layout = new QHBoxLayout(m_ui.upgrade_banner);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->setSpacing(16);
    layout->addWidget(named_label(QStringLiteral("↑"), "RechargeUpgradeIcon", m_ui.upgrade_banner));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(named_label(QStringLiteral("升级会员卡，享更多积分"), "RechargeUpgradeTitle", m_ui.upgrade_banner));
    texts->addWidget(named_label(QStringLiteral("按旧卡剩余积分折算价值，只需补差价即可升级"),
                                 "RechargeUpgradeSubtitle", m_ui.upgrade_banner));
    layout->addLayout(texts, 1);
    m_ui.upgrade_button = new QPushButton(QStringLiteral("立即升级  ↑"), m_ui.upgrade_banner);
    m_ui.upgrade_button->setObjectName(QStringLiteral("RechargeUpgradeButton"));
    m_ui.upgrade_button->setCursor(Qt::PointingHandCursor);
    // Clicking the banner button opens the upgrade dialog. The banner is hidden at build time.
    connect(m_ui.upgrade_button, &QPushButton::clicked, this, &RechargePage::open_upgrade_dialog);
    layout->addWidget(m_ui.upgrade_button);
    m_ui.upgrade_banner->hide();
    return m_ui.upgrade_banner;
}

QWidget* RechargePage::build_member_card_panel()
{
    m_ui.member_card_panel = panel("RechargeMemberCardPanel", this);
    auto* layout = new QVBoxLayout(m_ui.member_card_panel);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(named_label(QStringLiteral("开通积分套餐"), "RechargeSectionTitle", m_ui.member_card_panel));
    header->addStretch(1);
    header->addWidget(named_label(QStringLiteral("套餐积分按周期有效，未使用积分到期清零"), "RechargeHint",
                                  m_ui.member_card_panel));
    layout->addLayout(header);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // Each entry of MEMBER_CARD_PACKAGES gets one card with stretch 1, so the offers share the row
    // equally.
    for (const MemberCardPackage& offer : MEMBER_CARD_PACKAGES)
        row->addWidget(build_member_card(offer), 1);
    layout->addLayout(row);
    return m_ui.member_card_panel;
}

QFrame* RechargePage::build_member_card(const MemberCardPackage& offer)
{
    auto* card = new QFrame(m_ui.member_card_panel);
    card->setAttribute(Qt::WA_StyledBackground);
    // These properties are strings the stylesheet can match. "selected" starts as "false", and
    // memberCardTier lets each tier be themed separately.
    card->setProperty("memberCardPackage", QStringLiteral("true"));
    card->setProperty("memberCardTier", offer.theme);
    card->setProperty("selected", QStringLiteral("false"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(7);
    // Each label made this way carries the offer's tier as well, so the stylesheet can colour
    // every part of a card by tier.
    const auto tiered = [&offer, card](const QString& text, const char* name) {
        QLabel* label = named_label(text, name, card);
        label->setProperty("memberCardTier", offer.theme);
        return label;
    };

    auto* top = new QHBoxLayout;
    QLabel* name = tiered(offer.name, "MemberCardName");
    name->setWordWrap(true);
    top->addWidget(name, 1);
    top->addWidget(tiered(offer.tag, "MemberCardTag"), 0, Qt::AlignTop);
    layout->addLayout(top);

    QLabel* original = tiered(QStringLiteral("原价 %1").arg(format_card_price(offer.original_amount)),
                              "MemberCardOriginal");
    QFont struck = original->font();
    // The original price is struck through to set it against the offer price below.
    struck.setStrikeOut(true);
    original->setFont(struck);
    layout->addWidget(original);

    auto* price_row = new QHBoxLayout;
    price_row->addWidget(tiered(format_card_price(offer.amount) + offer.price_unit, "MemberCardPrice"));
    price_row->addStretch(1);
    price_row->addWidget(tiered(QStringLiteral("省 %1").arg(format_card_price(offer.saving_amount)), "MemberCardSaving"));
    layout->addLayout(price_row);

    auto* details = new QFrame(card);
    details->setObjectName(QStringLiteral("MemberCardDetails"));
    details->setProperty("memberCardTier", offer.theme);
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(10, 9, 10, 9);
    details_layout->setSpacing(6);
    auto* base_row = new QHBoxLayout;
    base_row->addWidget(tiered(QStringLiteral("基础积分"), "MemberCardDetailLabel"));
    base_row->addStretch(1);
    base_row->addWidget(tiered(format_points(offer.base_points), "MemberCardDetailValue"));
    details_layout->addLayout(base_row);
    auto* bonus_row = new QHBoxLayout;
    // The bonus labels are made without the tier property, so they share one style across tiers. A
    // bonus_rate of 10 gives "赠送 10%".
    bonus_row->addWidget(named_label(QStringLiteral("赠送 %1%").arg(offer.bonus_rate), "MemberCardBonus", details));
    bonus_row->addStretch(1);
    bonus_row->addWidget(
        named_label(QStringLiteral("+%1").arg(format_points(offer.bonus_points)), "MemberCardBonus", details));
    details_layout->addLayout(bonus_row);
    // The release and validity texts sit on two lines of one centred label.
    QLabel* schedule = tiered(offer.release_text + QLatin1Char('\n') + offer.validity_text, "MemberCardSchedule");
    schedule->setAlignment(Qt::AlignCenter);
    schedule->setWordWrap(true);
    details_layout->addWidget(schedule);
    QLabel* total = tiered(QStringLiteral("总计 %1").arg(format_points(offer.total_points)), "MemberCardTotal");
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    details_layout->addWidget(total);
    layout->addWidget(details);

    QLabel* features = tiered(offer.features, "MemberCardFeatures");
    features->setWordWrap(true);
    layout->addWidget(features);
    layout->addStretch(1);

    auto* action = new QPushButton(offer.action_text, card);
    action->setProperty("memberCardAction", QStringLiteral("true"));
    action->setProperty("memberCardTier", offer.theme);
    action->setCursor(Qt::PointingHandCursor);
    // The type is copied into the lambda, so each button calls start_card_payment with its own
    // offer's type.
    const int type = offer.type;
    connect(action, &QPushButton::clicked, this, [this, type] { start_card_payment(type); });
    layout->addWidget(action);

    // The keys are QString::number(type), the same form card_package_button and card_package_cards
    // use for lookups.
    m_card_package_buttons.insert(QString::number(offer.type), action);
    m_card_package_cards.insert(QString::number(offer.type), card);
    return card;
}

QWidget* RechargePage::build_packages_panel()
{
    QFrame* packages = panel("RechargePackagesPanel", this);
    auto* layout = new QVBoxLayout(packages);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(named_label(QStringLiteral("选择充值套餐"), "RechargeSectionTitle", packages));
    layout->addWidget(hint_label(QStringLiteral("价格、赠送比例和到账积分以后端当前配置为准"), packages));
    m_ui.package_grid = new QGridLayout;
    m_ui.package_grid->setHorizontalSpacing(8);
    m_ui.package_grid->setVerticalSpacing(10);
    // The five columns share the width equally, so each package card in the grid gets the same
    // width.
    for (int column = 0; column < 5; ++column)
        m_ui.package_grid->setColumnStretch(column, 1);
    layout->addLayout(m_ui.package_grid);
    // The message starts with the loading text, and the retry button starts hidden.
    m_ui.packages_message = hint_label(QStringLiteral("正在加载充值套餐…"), packages);
    m_ui.packages_message->setAlignment(Qt::AlignCenter);
    m_ui.packages_message->setMinimumHeight(120);
    layout->addWidget(m_ui.packages_message);
    m_ui.packages_retry = quiet_button(QStringLiteral("重新加载套餐"), packages);
    m_ui.packages_retry->hide();
    // force is true so a retry reloads even when packages were loaded before.
    connect(m_ui.packages_retry, &QPushButton::clicked, this, [this] { load_packages(true); });
    layout->addWidget(m_ui.packages_retry, 0, Qt::AlignHCenter);
    // The order panel beside it is taller: the cards stay under their title.
    layout->addStretch(1);
    return packages;
}

QPushButton* RechargePage::build_package_card(const RechargePackage& package)
{
    // The card is created without a parent, and its labels are laid out inside it. Being
    // checkable, it can show a selected state.
    auto* card = new QPushButton;
    card->setCheckable(true);
    card->setProperty("packageCard", QStringLiteral("true"));
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(220);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(7);
    // Labels ignore mouse events so every click on a card reaches the button. They start with
    // "selected" set to "false" for the stylesheet, and setParent moves them into the card.
    const auto through = [card](QLabel* label) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setProperty("selected", QStringLiteral("false"));
        label->setParent(card);
        return label;
    };

    const qint64 rate = package_bonus_rate(package);
    auto* top = new QHBoxLayout;
    QLabel* selected = through(named_label(QStringLiteral("✓ 已选择"), "RechargePackageSelectedBadge", nullptr));
    // The "已选择" badge starts hidden.
    selected->setVisible(false);
    top->addWidget(selected, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addStretch(1);
    // A positive rate shows as a bonus badge, e.g. 15 gives "送15%积分"; zero or a negative rate
    // gives "无赠送".
    top->addWidget(through(named_label(rate > 0 ? QStringLiteral("送%1%积分").arg(rate) : QStringLiteral("无赠送"),
                                       "RechargePackageBonusBadge", nullptr)),
                   0, Qt::AlignRight | Qt::AlignTop);
    layout->addLayout(top);

    const QString price_text = format_money(package.amount);
    const QString total_text = QStringLiteral("总共 %1 积分").arg(format_points(package.total_points));
    // The bonus line depends on bonus_points, not on the rate: a package with 0 bonus points says
    // it has no bonus.
    const QString bonus_text = package.bonus_points > 0
                                   ? QStringLiteral("(包含赠送 %1 积分)").arg(format_points(package.bonus_points))
                                   : QStringLiteral("(该套餐无赠送积分)");
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 12, 0);
    body->setSpacing(7);
    QLabel* price = through(named_label(price_text, "RechargePackagePrice", nullptr));
    price->setAlignment(Qt::AlignCenter);
    body->addWidget(price);
    QLabel* total = through(named_label(total_text, "RechargePackageTotal", nullptr));
    total->setAlignment(Qt::AlignCenter);
    body->addWidget(total);
    QLabel* bonus = through(named_label(bonus_text, "RechargePackageBonus", nullptr));
    bonus->setAlignment(Qt::AlignCenter);
    body->addWidget(bonus);
    body->addStretch(1);
    QLabel* name = through(named_label(package.name, "RechargePackageName", nullptr));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    body->addWidget(name);
    layout->addLayout(body, 1);

    QStringList tooltip = {price_text, total_text, bonus_text};
    // The remark becomes a fourth tooltip line only when it is not empty. The lines are joined
    // with newlines.
    if (!package.remark.isEmpty())
        tooltip << package.remark;
    card->setToolTip(tooltip.join(QLatin1Char('\n')));
    // The accessible name carries the name, total, price and bonus texts, so a screen reader gets
    // everything the card shows.
    card->setAccessibleName(QStringLiteral("%1，%2，%3，%4").arg(package.name, total_text, price_text, bonus_text));
    // The id is copied into the lambda, so a click selects this package with user_initiated true
    // even if m_packages has changed since.
    const Json id = package.id;
    connect(card, &QPushButton::clicked, this, [this, id] { select_package(id, true); });
    return card;
}

QWidget* RechargePage::build_order_panel()
{
    QFrame* order = panel("RechargeOrderPanel", this);
    order->setFixedWidth(370);
    auto* layout = new QVBoxLayout(order);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    layout->addWidget(named_label(QStringLiteral("订单确认"), "RechargeSectionTitle", order));
    m_ui.order_stack = new QStackedWidget(order);
    // The summary view is page 0 and the payment view page 1 of the order stack.
    m_ui.summary_view = build_summary_view();
    m_ui.payment_view = build_payment_view();
    m_ui.order_stack->addWidget(m_ui.summary_view);
    m_ui.order_stack->addWidget(m_ui.payment_view);
    layout->addWidget(m_ui.order_stack, 1);
    return order;
}

QWidget* RechargePage::build_summary_view()
{
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_ui.summary_name = hint_label(QStringLiteral("请先选择充值套餐"), view);
    layout->addWidget(m_ui.summary_name);
    m_ui.summary_points = named_label(QStringLiteral("-- 积分"), "RechargeSummaryPoints", view);
    layout->addWidget(m_ui.summary_points);
    m_ui.summary_amount = named_label(QStringLiteral("¥--"), "RechargeSummaryAmount", view);
    layout->addWidget(m_ui.summary_amount);
    layout->addWidget(hint_label(QStringLiteral("支付方式"), view));
    m_ui.method_button = new QPushButton(QStringLiteral("微信扫码支付"), view);
    m_ui.method_button->setCheckable(true);
    m_ui.method_button->setChecked(true);
    m_ui.method_button->setProperty("paymentMethod", QStringLiteral("true"));
    // The only method: a click must not untick it.
    connect(m_ui.method_button, &QPushButton::clicked, m_ui.method_button, [this] { m_ui.method_button->setChecked(true); });
    layout->addWidget(m_ui.method_button);
    m_ui.inline_error = named_label(QString(), "RechargeInlineError", view);
    m_ui.inline_error->setWordWrap(true);
    m_ui.inline_error->hide();
    layout->addWidget(m_ui.inline_error);
    layout->addStretch(1);
    m_ui.pay_button = new QPushButton(QStringLiteral("立即充值"), view);
    m_ui.pay_button->setObjectName(QStringLiteral("RechargePayButton"));
    m_ui.pay_button->setCursor(Qt::PointingHandCursor);
    // The pay button starts disabled, because the summary starts with no package selected.
    m_ui.pay_button->setEnabled(false);
    connect(m_ui.pay_button, &QPushButton::clicked, this, &RechargePage::start_payment);
    layout->addWidget(m_ui.pay_button);
    m_ui.contact_button = new QPushButton(QStringLiteral("联系作者进入售后交流群"), view);
    m_ui.contact_button->setObjectName(QStringLiteral("RechargeContactButton"));
    m_ui.contact_button->setCursor(Qt::PointingHandCursor);
    // The contact and corporate buttons open the same support dialog; only the kind string
    // differs.
    connect(m_ui.contact_button, &QPushButton::clicked, this, [this] { open_support_dialog(QStringLiteral("contact")); });
    layout->addWidget(m_ui.contact_button);
    m_ui.corporate_button = new QPushButton(QStringLiteral("对公账户充值"), view);
    m_ui.corporate_button->setObjectName(QStringLiteral("RechargeCorporateButton"));
    m_ui.corporate_button->setCursor(Qt::PointingHandCursor);
    connect(m_ui.corporate_button, &QPushButton::clicked, this,
            [this] { open_support_dialog(QStringLiteral("corporate")); });
    layout->addWidget(m_ui.corporate_button);
    layout->addWidget(hint_label(QStringLiteral("点击充值即表示确认当前套餐与支付金额；客户端不会保存支付凭据"), view));
    return view;
}

QWidget* RechargePage::build_payment_view()
{
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_ui.payment_state = named_label(QStringLiteral("等待支付"), "RechargePaymentState", view);
    m_ui.payment_state->setAlignment(Qt::AlignCenter);
    m_ui.payment_state->setProperty("state", QString());
    layout->addWidget(m_ui.payment_state);
    m_ui.qr_label = named_label(QString(), "RechargeQrCode", view);
    m_ui.qr_label->setFixedSize(258, 258);
    m_ui.qr_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_ui.qr_label, 0, Qt::AlignHCenter);
    m_ui.payment_amount = named_label(QStringLiteral("¥--"), "RechargeSummaryAmount", view);
    m_ui.payment_amount->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_ui.payment_amount);
    m_ui.payment_points = hint_label(QStringLiteral("到账 -- 积分"), view);
    m_ui.payment_points->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_ui.payment_points);
    m_ui.payment_order_no = hint_label(QStringLiteral("订单号：--"), view);
    // The order number can be selected with the mouse so it can be copied.
    m_ui.payment_order_no->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ui.payment_order_no->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_ui.payment_order_no);
    m_ui.payment_hint = hint_label(QStringLiteral("请扫码完成支付，页面会自动查询到账状态"), view);
    m_ui.payment_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_ui.payment_hint);
    m_ui.refresh_button = quiet_button(QStringLiteral("刷新状态"), view);
    // A press passes manual as true, marking the poll as asked for by the user.
    connect(m_ui.refresh_button, &QPushButton::clicked, this, [this] { poll_order_status(true); });
    layout->addWidget(m_ui.refresh_button);
    m_ui.back_to_packages = new QPushButton(QStringLiteral("返回选择套餐"), view);
    m_ui.back_to_packages->setCursor(Qt::PointingHandCursor);
    // This button returns to the package choice through reset_payment.
    connect(m_ui.back_to_packages, &QPushButton::clicked, this, &RechargePage::reset_payment);
    layout->addWidget(m_ui.back_to_packages);
    layout->addStretch(1);
    return view;
}

QWidget* RechargePage::build_history_panel()
{
    QFrame* history = panel("RechargeHistoryPanel", this);
    auto* layout = new QVBoxLayout(history);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(named_label(QStringLiteral("钱包记录"), "RechargeSectionTitle", history));
    header->addStretch(1);
    m_ui.history_refresh = quiet_button(QStringLiteral("刷新记录"), history);
    // The refresh button calls load_history with manual set to true.
    connect(m_ui.history_refresh, &QPushButton::clicked, this, [this] { load_history(true); });
    header->addWidget(m_ui.history_refresh);
    layout->addLayout(header);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    m_ui.orders_tab = new QPushButton(QStringLiteral("充值记录"), history);
    m_ui.cards_tab = new QPushButton(QStringLiteral("会员卡记录  0"), history);
    // The tabs are not in an exclusive group: clicking an already checked tab unchecks it, and the
    // clicked handlers below then call show_history_tab, which sets both checked states again.
    for (QPushButton* tab : {m_ui.orders_tab, m_ui.cards_tab}) {
        tab->setCheckable(true);
        tab->setProperty("historyTab", QStringLiteral("true"));
        tab->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(tab);
    }
    tabs->addStretch(1);
    connect(m_ui.orders_tab, &QPushButton::clicked, this, [this] { show_history_tab(0); });
    connect(m_ui.cards_tab, &QPushButton::clicked, this, [this] { show_history_tab(1); });
    layout->addLayout(tabs);

    m_ui.history_stack = new QStackedWidget(history);
    m_ui.history_stack->setObjectName(QStringLiteral("RechargeHistoryStack"));
    // Each call builds one page, with a message label above a table. The pages are added in order,
    // so orders become index 0 and member cards index 1, matching show_history_tab.
    const auto view = [this](QLabel** message, QTableWidget** table, const char* name, const QStringList& headers) {
        auto* page = new QWidget(m_ui.history_stack);
        auto* page_layout = new QVBoxLayout(page);
        page_layout->setContentsMargins(0, 0, 0, 0);
        page_layout->setSpacing(8);
        *message = hint_label(QString(), page);
        page_layout->addWidget(*message);
        *table = history_table(name, headers, page);
        page_layout->addWidget(*table);
        m_ui.history_stack->addWidget(page);
    };
    view(&m_ui.orders_message, &m_ui.orders_table, "RechargeHistoryTable",
         {QStringLiteral("订单号"), QStringLiteral("时间"), QStringLiteral("支付金额"), QStringLiteral("到账积分"),
          QStringLiteral("状态")});
    view(&m_ui.cards_message, &m_ui.cards_table, "MemberCardHistoryTable",
         {QStringLiteral("套餐"), QStringLiteral("发放期数"), QStringLiteral("本期积分"), QStringLiteral("已使用"),
          QStringLiteral("剩余积分"), QStringLiteral("状态"), QStringLiteral("生效时间"), QStringLiteral("到期时间")});
    layout->addWidget(m_ui.history_stack);
    // The history panel starts on the orders tab, with its button checked.
    show_history_tab(0);
    return history;
}

} // namespace vd
