/*
 * Lays out the toolbar from left to right: titles, the three media buttons, the records link, a
 * stretch, the search field, the filter button and the zoom button. The current media value lives
 * in m_nav. set_nav is the only method that updates it and marks the buttons, and it emits only
 * for user clicks. The zoom button carries a menu holding a slider and a reset button. Slider
 * values are rounded to the step and shown both in the button text and in scaleChanged. The other
 * controls pass their Qt signals straight on.
 */
#include "creation/ui/creation_toolbar.h"

#include "app/ui/style_sheet.h"
#include "creation/ui/creation_ui_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cmath>

namespace vd::creation {
namespace {

// The starting zoom, used for the slider, the button text and the reset target. It has to stay
// inside 70..120 and be a multiple of 5.
constexpr int ZOOM_START_PERCENT = 100;

QString zoom_text(int percent)
{
    return QStringLiteral("缩放 %1%").arg(percent);
}

QPushButton* soft_button(const QString& text, QWidget* parent)
{
    return creation_button(text, "creationSoft", parent);
}

} // namespace

int rounded_zoom_percent(int value)
{
    // std::lround rounds the quotient to the nearest whole step: 72 / 5 = 14.4 becomes 14, giving
    // 70; 73 / 5 = 14.6 becomes 15, giving 75.
    return static_cast<int>(std::lround(value / static_cast<double>(ZOOM_STEP_PERCENT))) * ZOOM_STEP_PERCENT;
}

CreationToolbar::CreationToolbar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CreationToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(10);

    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    titles->addWidget(named_label(QStringLiteral("AI 创作"), QStringLiteral("CreationTitle"), this));
    titles->addWidget(named_label(QStringLiteral("妙不可言"), QStringLiteral("CreationSubtitle"), this));
    row->addLayout(titles);

    const std::pair<const char16_t*, const char16_t*> navs[] = {
        {u"所有媒体", u"all"}, {u"视频", u"video"}, {u"图片", u"image"}};
    for (const auto& [label, value] : navs) {
        QPushButton* button = creation_button(QString::fromUtf16(label), "creationNav", this);
        const QString nav_value = QString::fromUtf16(value);
        // The value is captured by copy. Clicks pass true, so a user's choice emits navChanged.
        connect(button, &QPushButton::clicked, this, [this, nav_value] { set_nav(nav_value, true); });
        m_nav_buttons.insert(nav_value, button);
        row->addWidget(button);
    }
    // Marks "all" as active at construction without emitting.
    set_nav(m_nav);

    m_detail = soft_button(QStringLiteral("ⓘ 仅保留 24 小时  ·  查看详细记录"), this);
    connect(m_detail, &QPushButton::clicked, this, &CreationToolbar::detailRequested);
    row->addWidget(m_detail);
    row->addStretch(1);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("CreationSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索媒体内容"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(210);
    m_search->setMaximumWidth(320);
    connect(m_search, &QLineEdit::textChanged, this, &CreationToolbar::searchChanged);
    row->addWidget(m_search);

    m_filter = soft_button(QStringLiteral("筛选"), this);
    connect(m_filter, &QPushButton::clicked, this, &CreationToolbar::filtersRequested);
    row->addWidget(m_filter);

    m_zoom = soft_button(zoom_text(ZOOM_START_PERCENT), this);
    build_zoom_menu();
    row->addWidget(m_zoom);
}

void CreationToolbar::build_zoom_menu()
{
    // A push button with a menu opens it on press, at once.
    auto* menu = new QMenu(m_zoom);
    auto* content = new QWidget(menu);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(7);
    m_slider = new QSlider(Qt::Horizontal, content);
    m_slider->setRange(ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT);
    // The steps only govern keys and paging. A drag can still stop between steps, which is why
    // on_slider_moved rounds.
    m_slider->setSingleStep(ZOOM_STEP_PERCENT);
    m_slider->setPageStep(ZOOM_STEP_PERCENT);
    m_slider->setValue(ZOOM_START_PERCENT);
    m_slider->setMinimumWidth(180);
    connect(m_slider, &QSlider::valueChanged, this, &CreationToolbar::on_slider_moved);
    column->addWidget(m_slider);
    m_reset = soft_button(QStringLiteral("恢复 100%"), content);
    // setValue emits valueChanged only when the value actually changes, so a reset at 100 emits
    // nothing.
    connect(m_reset, &QPushButton::clicked, this, [this] { m_slider->setValue(ZOOM_START_PERCENT); });
    column->addWidget(m_reset);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(content);
    menu->addAction(action);
    m_zoom->setMenu(menu);
}

void CreationToolbar::on_slider_moved(int value)
{
    // The slider keeps its unrounded value. A drag to 73 shows and emits 75, and the next move to
    // 74 emits 75 again.
    const int percent = rounded_zoom_percent(value);
    m_zoom->setText(zoom_text(percent));
    emit scaleChanged(percent);
}

void CreationToolbar::set_nav(const QString& value, bool emit_change)
{
    // The fallback relies on "all" being one of the buttons, which the constructor guarantees.
    m_nav = m_nav_buttons.contains(value) ? value : QStringLiteral("all");
    for (auto it = m_nav_buttons.cbegin(); it != m_nav_buttons.cend(); ++it)
        set_active(it.value(), it.key() == m_nav);
    if (emit_change)
        emit navChanged(m_nav);
}

} // namespace vd::creation
