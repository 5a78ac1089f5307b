/*
 * Builds a modal dialog where the user picks one member-card upgrade target, sees a grid of quote
 * figures and then confirms or cancels. The constructor makes one checkable button for each target
 * type that has a package offer. It also makes one value label for each key from detail_keys(),
 * and stores buttons and labels in maps keyed by type and by key text. check_only,
 * set_targets_enabled and clear_details then work through those maps. Clicking a target only emits
 * target_chosen, and the confirm button starts disabled beneath a status line that says a quote is
 * being fetched.
 */
#include "recharge/ui/recharge_upgrade_dialog.h"

#include "recharge/recharge_records.h"
#include "recharge/recharge_tables.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vd {

using namespace recharge;

namespace {

// "季套餐积分" -> "季套餐".
QString short_card_name(int type)
{
    QString name = label_of(MEMBER_CARD_DISPLAY_NAMES, type);
    name.remove(QStringLiteral("积分"));
    return name;
}

} // namespace

// The list is built once on first call, and its order fixes the grid's row order. Its strings are
// also the keys of m_details, so callers that look up a value label must use these exact texts.
const QStringList& RechargeUpgradeDialog::detail_keys()
{
    static const QStringList keys = {QStringLiteral("当前会员卡"), QStringLiteral("剩余积分"),
                                     QStringLiteral("旧卡剩余价值"), QStringLiteral("目标套餐原价"),
                                     QStringLiteral("需补差价"),     QStringLiteral("升级后首期积分"),
                                     QStringLiteral("当前剩余积分")};
    return keys;
}

RechargeUpgradeDialog::RechargeUpgradeDialog(const std::vector<int>& targets, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RechargeUpgradeDialog"));
    // Without this attribute, a QWidget subclass does not paint its style sheet background, so the
    // #RechargeUpgradeDialog rule would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    // Qt deletes the dialog after it closes, whether by reject or otherwise, so any pointer kept
    // to it is invalid from then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("升级会员卡"));
    setMinimumWidth(620);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("升级会员卡"), this);
    title->setObjectName(QStringLiteral("RechargeUpgradeDialogTitle"));
    header->addWidget(title);
    header->addStretch(1);
    m_close = new QPushButton(QStringLiteral("×"), this);
    m_close->setObjectName(QStringLiteral("RechargeUpgradeClose"));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    layout->addLayout(header);

    auto* notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("RechargeUpgradeNotice"));
    auto* notice_layout = new QVBoxLayout(notice);
    notice_layout->setContentsMargins(14, 10, 14, 10);
    notice_layout->setSpacing(4);
    notice_layout->addWidget(new QLabel(QStringLiteral("✓  支付成功后，立即发放新卡第1期积分"), notice));
    notice_layout->addWidget(new QLabel(QStringLiteral("ⓘ  按旧卡剩余积分折算价值，只需补差价"), notice));
    layout->addWidget(notice);

    auto* target_row = new QHBoxLayout;
    target_row->setSpacing(12);
    for (const int type : targets) {
        // A type with no package is skipped and gets no button, so m_targets can hold fewer
        // entries than targets.
        const MemberCardPackage* offer = find_member_card_package(type);
        if (!offer)
            continue;
        auto* button = new QPushButton(QStringLiteral("%1\n\n%2\n%3 积分")
                                           .arg(short_card_name(type), format_money(offer->amount),
                                                format_points(offer->total_points)),
                                       this);
        button->setCheckable(true);
        button->setProperty("upgradeTarget", QStringLiteral("true"));
        button->setCursor(Qt::PointingHandCursor);
        // Capturing type by value makes each button report its own type. A checkable button
        // toggles itself on click and there is no button group, so check_only is what keeps the
        // selection to one.
        connect(button, &QPushButton::clicked, this, [this, type] { emit target_chosen(type); });
        target_row->addWidget(button, 1);
        m_targets.insert(type, button);
        // A QMap iterates in key order, so this list keeps the order in which the buttons were
        // laid out.
        m_target_order.append(type);
    }
    layout->addLayout(target_row);

    auto* details = new QFrame(this);
    details->setObjectName(QStringLiteral("RechargeUpgradeDetails"));
    auto* grid = new QGridLayout(details);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    // Only these three rows get an emphasis value, and each value matches one of the style sheet's
    // emphasis selectors.
    const QMap<QString, QString> emphasis = {{QStringLiteral("旧卡剩余价值"), QStringLiteral("success")},
                                             {QStringLiteral("需补差价"), QStringLiteral("price")},
                                             {QStringLiteral("升级后首期积分"), QStringLiteral("points")}};
    int row = 0;
    for (const QString& key : detail_keys()) {
        grid->addWidget(new QLabel(key, details), row, 0);
        auto* value = new QLabel(QStringLiteral("--"), details);
        // Value text set later is shown literally and never parsed as rich text.
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (emphasis.contains(key))
            value->setProperty("emphasis", emphasis.value(key));
        grid->addWidget(value, row, 1);
        m_details.insert(key, value);
        ++row;
    }
    layout->addWidget(details);

    m_status = new QLabel(QStringLiteral("正在获取服务端升级报价…"), this);
    m_status->setObjectName(QStringLiteral("RechargeUpgradeStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("RechargeUpgradeCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(QStringLiteral("确认升级并支付"), this);
    m_confirm->setObjectName(QStringLiteral("RechargeUpgradeConfirm"));
    // Nothing in the constructor enables this button, so it stays disabled until another method
    // does.
    m_confirm->setEnabled(false);
    // Clicking forwards to the confirm_requested signal without closing the dialog, unlike cancel
    // and ×, which call reject.
    connect(m_confirm, &QPushButton::clicked, this, &RechargeUpgradeDialog::confirm_requested);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
}

void RechargeUpgradeDialog::check_only(int type)
{
    // Every other target is unchecked, including a button whose click just toggled it on. A type
    // with no button leaves all targets unchecked.
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it)
        it.value()->setChecked(it.key() == type);
}

void RechargeUpgradeDialog::set_targets_enabled(bool enabled)
{
    // Only the target buttons change; confirm, cancel and × keep their state.
    for (QPushButton* button : std::as_const(m_targets))
        button->setEnabled(enabled);
}

void RechargeUpgradeDialog::clear_details()
{
    // Each value goes back to the "--" placeholder set at construction. The status label is left
    // as it is.
    for (QLabel* value : std::as_const(m_details))
        value->setText(QStringLiteral("--"));
}

} // namespace vd
