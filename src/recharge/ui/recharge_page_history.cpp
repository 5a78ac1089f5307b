// The recharge page's two history tables and its support dialog.
#include "recharge/recharge_tables.h"
#include "recharge/ui/recharge_page.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vd {

using namespace recharge;

namespace {

// Only the first eight orders are shown: a list of 12 fills 8 rows and a list of 3 fills 3, while
// the member-card table below has no such cap.
constexpr int HISTORY_ORDER_ROWS = 8;

// Builds a new item; once the table stores it with setItem, the table owns it. When centred is
// false, the item keeps the default alignment.
QTableWidgetItem* cell(const QString& text, bool centred)
{
    auto* item = new QTableWidgetItem(text);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// An empty text becomes "--", so a blank field still reads as deliberately empty; any other text
// passes through unchanged.
QString or_dashes(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("--") : text;
}

} // namespace

void RechargePage::_render_history(const std::vector<RechargeOrder>& orders)
{
    QTableWidget* table = m_ui.orders_table;
    // rows is min(orders.size(), 8); setting it before filling also removes rows left over from a
    // longer earlier render, and an empty list yields zero rows.
    const int rows = static_cast<int>(std::min<size_t>(orders.size(), HISTORY_ORDER_ROWS));
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const RechargeOrder& order = orders[static_cast<size_t>(row)];
        const QString trade_no = or_dashes(order.out_trade_no);
        QTableWidgetItem* first = cell(trade_no, false);
        // The tooltip repeats the trade number, so hovering the cell shows the whole text.
        first->setToolTip(trade_no);
        table->setItem(row, 0, first);
        // The time column prefers created_at and falls back to paid_at only when created_at is
        // empty, then to "--" when both are empty.
        table->setItem(row, 1, cell(!order.created_at.isEmpty() ? order.created_at : or_dashes(order.paid_at), false));
        table->setItem(row, 2, cell(format_money(order.amount), true));
        table->setItem(row, 3, cell(format_points(order.total_points), true));
        const QString status = label_of(ORDER_STATUS_LABELS, order.status);
        // When label_of gives an empty text for the status, the cell shows "未知" instead of a
        // blank.
        table->setItem(row, 4, cell(status.isEmpty() ? QStringLiteral("未知") : status, true));
    }
}

void RechargePage::_render_member_card_history(const std::vector<MemberCardRecord>& records)
{
    QTableWidget* table = m_ui.cards_table;
    // The row count is the full record count, so every record gets a row; setting it first also
    // drops rows from a longer previous list.
    table->setRowCount(static_cast<int>(records.size()));
    int row = 0;
    for (const MemberCardRecord& record : records) {
        table->setItem(row, 0,
                       cell(record.card_type_name.isEmpty() ? QStringLiteral("周期积分套餐") : record.card_type_name,
                            false));
        table->setItem(row, 1,
                       cell(record.period_index > 0 ? QStringLiteral("第 %1 期").arg(record.period_index)
                                                    : QStringLiteral("--"),
                            true));
        table->setItem(row, 2, cell(format_points(record.total_points), true));
        table->setItem(row, 3, cell(format_points(record.used_points), true));
        table->setItem(row, 4, cell(format_points(record.remaining_points), true));
        table->setItem(row, 5, cell(record.status_name.isEmpty() ? QStringLiteral("未知") : record.status_name, true));
        table->setItem(row, 6, cell(or_dashes(record.start_time), true));
        table->setItem(row, 7, cell(or_dashes(record.expire_time), true));
        ++row;
    }
}

void RechargePage::clear_history()
{
    m_ui.orders_table->setRowCount(0);
    m_ui.cards_table->setRowCount(0);
    // The card tab caption is reset to a count of 0 together with the emptied tables, so it does
    // not keep an old count after the tables are cleared.
    m_ui.cards_tab->setText(QStringLiteral("会员卡记录  0"));
    m_ui.orders_message->clear();
    m_ui.cards_message->clear();
    show_history_tab(0);
}

void RechargePage::show_history_tab(int index)
{
    // Any index other than 1 falls back to the orders view, e.g. -1 or 5 show orders. Checking
    // exactly one tab keeps the buttons in step with the stack.
    const int view = index == 1 ? 1 : 0;
    m_ui.history_stack->setCurrentIndex(view);
    m_ui.orders_tab->setChecked(view == 0);
    m_ui.cards_tab->setChecked(view == 1);
}

void RechargePage::open_support_dialog(const QString& kind)
{
    // A visible earlier dialog is closed first. With WA_DeleteOnClose this schedules its deletion,
    // and m_support_dialog, a QPointer, goes null once it is gone.
    if (m_support_dialog && m_support_dialog->isVisible())
        m_support_dialog->close();
    // Any kind other than "corporate" gets the contact titles and texts.
    const bool corporate = kind == QLatin1String("corporate");
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("RechargeSupportDialog"));
    dialog->setWindowTitle(corporate ? QStringLiteral("对公账户充值") : QStringLiteral("联系作者进入售后交流群"));
    dialog->setMinimumWidth(390);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);

    auto* heading = new QLabel(corporate ? QStringLiteral("扫码联系作者进行对公账户充值")
                                         : QStringLiteral("扫码联系作者支付并进入售后交流群"),
                               dialog);
    heading->setObjectName(QStringLiteral("RechargeSectionTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* image = new QLabel(dialog);
    image->setObjectName(QStringLiteral("RechargeQrCode"));
    image->setFixedSize(276, 276);
    image->setAlignment(Qt::AlignCenter);
    const QPixmap picture(recharge_resource_path(QLatin1String(AUTHOR_WECHAT_ASSET)));
    // When the image cannot be loaded, a text takes its place. Otherwise it is scaled to fit
    // 250×250, keeping its aspect ratio, inside the 276×276 label.
    if (picture.isNull())
        image->setText(QStringLiteral("作者二维码加载失败"));
    else
        image->setPixmap(picture.scaled(250, 250, Qt::KeepAspectRatio, Qt::FastTransformation));
    layout->addWidget(image, 0, Qt::AlignHCenter);

    auto* tip = new QLabel(corporate ? QStringLiteral("使用微信扫描二维码添加作者，完成对公账户充值")
                                     : QStringLiteral("使用微信扫描二维码添加作者，完成支付并进入售后交流群"),
                           dialog);
    tip->setObjectName(QStringLiteral("RechargeHint"));
    tip->setWordWrap(true);
    layout->addWidget(tip);

    // The line about the current selection appears only while selected_package() returns a
    // package. Plain text keeps a package name from being read as rich text.
    if (const RechargePackage* package = selected_package()) {
        auto* selection = new QLabel(QStringLiteral("当前选择：%1\n充值金额：%2  ·  到账积分：%3")
                                         .arg(package->name, format_money(package->amount),
                                              format_points(package->total_points)),
                                     dialog);
        selection->setObjectName(QStringLiteral("RechargeHint"));
        selection->setTextFormat(Qt::PlainText);
        selection->setWordWrap(true);
        layout->addWidget(selection);
    }

    auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setProperty("variant", QStringLiteral("quiet"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close);

    // Stored before showing, so the next call can find and close this dialog.
    m_support_dialog = dialog;
    dialog->show();
    // raise and activateWindow bring a newly opened dialog to the front, even when the page's
    // window is behind others.
    dialog->raise();
    dialog->activateWindow();
}

} // namespace vd
