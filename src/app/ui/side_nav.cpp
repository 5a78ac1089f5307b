/*
 * Builds the workspace's left navigation column and keeps its buttons' `active` look in step with
 * the current page. The constructor makes one button per page key, stores it in m_buttons under
 * that key and turns each click into page_requested(page). set_current_page later walks that same
 * map, so only pages given a button here can ever show as active. The update dot is created
 * hidden, and only set_update_dot_visible shows it.
 */
#include "app/ui/side_nav.h"

#include "app/ui/style_sheet.h"
#include "app/ui/workbench.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vd {

SideNav::SideNav(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SideNav"));
    setFixedWidth(172);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 15, 12, 15);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("工作台"), this);
    title->setObjectName(QStringLiteral("NavTitle"));
    auto* hint = new QLabel(QStringLiteral("生成 / 下载"), this);
    hint->setObjectName(QStringLiteral("NavHint"));
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addSpacing(8);

    // Sets `variant` and `active` before the button is first polished, so the nav rules apply
    // without a repolish. The initial "false" also means a later set_active(false) finds no change
    // and skips repolishing. The page key is captured by value, so each button emits its own page.
    auto make_button = [this](const QString& text, const QString& page) {
        auto* button = new QPushButton(text, this);
        button->setProperty("variant", QStringLiteral("nav"));
        button->setProperty("active", QStringLiteral("false"));
        button->setMinimumHeight(46);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, page] { emit page_requested(page); });
        // QMap::insert replaces an entry with the same key, so a repeated page key would leave the
        // earlier button out of set_current_page.
        m_buttons.insert(page, button);
        return button;
    };
    layout->addWidget(make_button(QStringLiteral("批量生成"), QLatin1String(PAGE_BATCH)));
    layout->addWidget(make_button(QStringLiteral("AI 创作"), QLatin1String(PAGE_CREATION)));
    layout->addWidget(make_button(QStringLiteral("批量下载"), QLatin1String(PAGE_DOWNLOAD)));

    // The dot overlaps the settings button's top right corner.
    auto* settings_row = new QWidget(this);
    // The button and the 10×10 dot share cell (0, 0) with zero margins, which keeps the dot on the
    // button rather than in a column of its own.
    auto* grid = new QGridLayout(settings_row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(make_button(QStringLiteral("设置"), QLatin1String(PAGE_SETTINGS)), 0, 0);
    m_update_dot = new QLabel(settings_row);
    m_update_dot->setObjectName(QStringLiteral("SettingsUpdateDot"));
    m_update_dot->setFixedSize(10, 10);
    m_update_dot->hide();
    grid->addWidget(m_update_dot, 0, 0, Qt::AlignTop | Qt::AlignRight);
    layout->addWidget(settings_row);
    layout->addStretch(1);
}

void SideNav::set_current_page(const QString& page)
{
    // Each button is compared with `page` by its key. Only buttons whose text changes are
    // re-polished, so going from one page to another re-polishes two buttons.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        set_active_property(it.value(), it.key() == page);
}

void SideNav::set_update_dot_visible(bool visible)
{
    m_update_dot->setVisible(visible);
}

} // namespace vd
