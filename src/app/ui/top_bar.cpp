/*
 * Builds the window's top bar, with its logo, titles, sign-in badge, points badge and three
 * buttons, and provides setters that change these as the account state changes. Button clicks are
 * forwarded as the bar's own refresh, recharge and logout signals. The constructor ends with
 * reset(), which needs every label and button to exist already, so a new bar starts logged out
 * with empty points. set_busy and set_refreshing enable different buttons, so neither one undoes
 * the other.
 */
#include "app/ui/top_bar.h"

#include "app/ui/style_sheet.h"
#include "app/user_points.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace vd {

// Scales the logo to fit a `picture` square while keeping its aspect, then centres it in a fixed
// `box` square. With box 54 and picture 44, a 200×100 logo becomes 44×22, leaving 5 px at the
// sides and 16 px above and below. A null logo leaves the label empty.
QLabel* make_logo_label(const QPixmap& logo, int box, int picture, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(box, box);
    label->setAlignment(Qt::AlignCenter);
    if (!logo.isNull())
        label->setPixmap(logo.scaled(picture, picture, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

QPixmap load_brand_picture(const QString& path)
{
    // An empty path gives a null pixmap without reading anything.
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is lower-cased first, so for example .JFIF also forces the JPEG decoder instead
    // of letting the reader choose one.
    if (suffix == QLatin1String("jfif") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        reader.setFormat("jpeg");
    const QImage image = reader.read();
    // If that read fails, a second reader chooses its own format. If that read fails too, the
    // result is a null pixmap rather than an error.
    if (image.isNull()) {
        QImageReader any_format(path); // a picture saved under another name
        return QPixmap::fromImage(any_format.read());
    }
    return QPixmap::fromImage(image);
}

TopBar::TopBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TopBar"));
    setMinimumHeight(92);
    setMaximumHeight(96);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(16);

    // Starts with a null pixmap, so the logo is an empty 54×54 box until set_logo is called.
    m_logo = make_logo_label(QPixmap(), 54, 44, this);
    m_logo->setObjectName(QStringLiteral("TopBarLogo"));
    layout->addWidget(m_logo);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Verdalune桌面工作台"), this);
    title->setObjectName(QStringLiteral("AppTitle"));
    auto* subtitle = new QLabel(QStringLiteral("批量生成 · 批量下载 · 当前账号"), this);
    subtitle->setObjectName(QStringLiteral("AppSubtitle"));
    // The stretches above and below the titles centre them vertically.
    titles->addStretch();
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titles->addStretch();
    layout->addLayout(titles);
    // This stretch takes the spare width and pushes the account group to the right end.
    layout->addStretch(1);

    auto* account = new QHBoxLayout;
    account->setSpacing(10);
    m_status_badge = new QLabel(QStringLiteral("未登录"), this);
    m_status_badge->setProperty("role", QStringLiteral("badge"));
    account->addWidget(m_status_badge, 0, Qt::AlignVCenter);

    m_points_badge = new QFrame(this);
    m_points_badge->setObjectName(QStringLiteral("UserPointsBadge"));
    m_points_badge->setMinimumWidth(220);
    auto* points = new QVBoxLayout(m_points_badge);
    points->setContentsMargins(16, 6, 16, 6);
    points->setSpacing(2);
    m_points_total = new QLabel(m_points_badge);
    m_points_total->setObjectName(QStringLiteral("UserPointsTotal"));
    m_points_breakdown = new QLabel(m_points_badge);
    m_points_breakdown->setObjectName(QStringLiteral("UserPointsBreakdown"));
    points->addWidget(m_points_total);
    points->addWidget(m_points_breakdown);
    account->addWidget(m_points_badge, 0, Qt::AlignVCenter);
    account->addSpacing(4);

    // Each button is appended to the account row as it is made, so the calls below fix the
    // left-to-right order: refresh, recharge, logout.
    auto make_button = [this, account](const QString& text, const char* name, int min_width) {
        auto* button = new QPushButton(text, this);
        if (name)
            button->setObjectName(QLatin1String(name));
        button->setMinimumWidth(min_width);
        button->setCursor(Qt::PointingHandCursor);
        account->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_refresh_button = make_button(QStringLiteral("刷新"), "RefreshPointsButton", 72);
    m_recharge_button = make_button(QStringLiteral("充值"), "RechargePointsButton", 76);
    m_logout_button = make_button(QStringLiteral("退出登录"), nullptr, 96);
    // The logout button has no object name, so its `variant`, set before it is first polished,
    // selects the logout rules.
    m_logout_button->setProperty("variant", QStringLiteral("logout"));
    layout->addLayout(account);

    // These are signal-to-signal connections: a click re-emits the bar's signal directly.
    connect(m_refresh_button, &QPushButton::clicked, this, &TopBar::refresh_requested);
    connect(m_recharge_button, &QPushButton::clicked, this, &TopBar::recharge_requested);
    connect(m_logout_button, &QPushButton::clicked, this, &TopBar::logout_requested);
    reset();
}

void TopBar::set_logo(const QPixmap& logo)
{
    // A null pixmap is ignored and the current logo stays. The size 44 matches the picture size
    // the constructor passed to make_logo_label.
    if (!logo.isNull())
        m_logo->setPixmap(logo.scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TopBar::set_status(const QString& text, bool logged_in)
{
    m_status_badge->setText(text);
    // When logged out this writes an empty `state`, which [state="ok"] no longer matches, so the
    // badge returns to its grey look.
    set_style_property(m_status_badge, "state", logged_in ? QStringLiteral("ok") : QString());
}

void TopBar::set_status_text(const QString& text)
{
    // Changes only the text; the badge keeps its current `state` look.
    m_status_badge->setText(text);
}

void TopBar::show_points(const PointsDisplay& display)
{
    m_points_total->setText(display.total_text);
    m_points_breakdown->setText(display.breakdown_text);
    m_points_badge->setToolTip(display.tooltip);
}

void TopBar::set_points_tooltip(const QString& tooltip)
{
    m_points_badge->setToolTip(tooltip);
}

void TopBar::set_refreshing(bool refreshing)
{
    m_refresh_button->setEnabled(!refreshing);
    m_refresh_button->setText(refreshing ? QStringLiteral("刷新中") : QStringLiteral("刷新"));
}

void TopBar::set_busy(bool busy)
{
    // The refresh button is left alone here because set_refreshing controls whether it is enabled.
    m_logout_button->setEnabled(!busy);
    m_recharge_button->setEnabled(!busy);
}

void TopBar::reset()
{
    // Does not touch the logo or the busy state.
    set_status(QStringLiteral("未登录"), false);
    show_points(empty_points_display());
    set_refreshing(false);
}

} // namespace vd
