/*
 * A gallery tile for one CreationCard: a media label fills the frame, with a status chip at the
 * top left and, on hover, quick actions at the top right and an info strip at the bottom. set_card
 * rebinds the tile. It releases the former card's thumbnail request and asks for a new one through
 * thumbnailRequested. Pictures then arrive in the media label from outside. The tile keeps an
 * unscaled source so that every resize rescales from it. Hover enter and leave swap the chip for
 * the hover parts, except while "more" pins them.
 */
#include "creation/ui/generation_card.h"

#include "app/ui/style_sheet.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vd::creation {
namespace {

// These values index m_buttons, so their order must match QUICK_ACTIONS.
enum ButtonIndex { UPSCALE, REFERENCE, PROMPT, RETRY, MORE };

constexpr int ACTION_SPACING = 5;
constexpr int ACTION_INSET = 8;
constexpr QPoint CHIP_POSITION(10, 9);
constexpr int INFO_HEIGHT = 62;
constexpr int INFO_MIN_WIDTH = 20;
constexpr int NO_MEDIA_MARGIN = 18;
constexpr int TITLE_MIN_WIDTH = 80;
// The title is elided to the tile width minus this padding, and never to less than
// TITLE_MIN_WIDTH.
constexpr int TITLE_PADDING = 30;

const QString TRUE_TEXT = QStringLiteral("true");
const QString FALSE_TEXT = QStringLiteral("false");

void set_visible_if_changed(QWidget* widget, bool visible)
{
    // isHidden() equals `visible` only when the state differs, so setVisible is called just for
    // real changes. For example, a hidden widget asked to become visible gets the call.
    if (widget->isHidden() == visible)
        widget->setVisible(visible);
}

} // namespace

// Each entry holds the action id, the button label, the tooltip and a fixed width in pixels, in
// ButtonIndex order.
const std::array<QuickAction, 5> QUICK_ACTIONS = {{
    {"upscale", "HD", "转高清", 36},
    {"reference", "引用", "用作参考", 44},
    {"prompt", "提示", "导入提示词", 44},
    {"retry", "重试", "重新提交", 44},
    {"more", "···", "更多操作", 40},
}};

const QHash<QString, QString> STATUS_LABELS = {
    {QStringLiteral("running"), QStringLiteral("生成中")},
    {QStringLiteral("success"), QStringLiteral("已生成")},
    {QStringLiteral("failed"), QStringLiteral("失败")},
    {QStringLiteral("unknown"), QStringLiteral("等待中")},
};

QString status_label(const QString& status)
{
    // An unknown or empty status reads the same as "unknown".
    return STATUS_LABELS.value(status, QStringLiteral("等待中"));
}

QString no_media_text(const QString& status)
{
    if (status == u"running")
        return QStringLiteral("正在生成\n完成后会自动刷新");
    if (status == u"failed")
        return QStringLiteral("生成失败\n调整提示词或参数后重试");
    if (status == u"success")
        return QStringLiteral("结果处理中\n媒体文件即将就绪");
    if (status == u"unknown")
        return QStringLiteral("任务排队中\n请稍候");
    // Used for any status other than the four above.
    return QStringLiteral("等待生成结果");
}

QString card_meta_text(const CreationCard& card)
{
    QStringList parts;
    parts << (card.model.isEmpty() ? QStringLiteral("未知模型") : card.model);
    parts << (card.ratio.isEmpty() ? QStringLiteral("1:1") : card.ratio);
    // A duration that is missing or zero is left out. With 'g' and 6 digits, 5.0 prints as "5" and
    // 4.5 as "4.5". An empty model or ratio gets its fallback text instead.
    if (card.duration && *card.duration != 0)
        parts << QStringLiteral("%1 秒").arg(QString::number(*card.duration, 'g', 6));
    return parts.join(QStringLiteral(" · "));
}

GenerationCard::GenerationCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CreationCard"));
    setMouseTracking(true);
    // Set before build so the style sheet's status and hovered selectors match from the first
    // polish.
    setProperty("status", QStringLiteral("unknown"));
    setProperty("hovered", FALSE_TEXT);
    build();
}

void GenerationCard::build()
{
    m_media = new QLabel(QStringLiteral("等待媒体"), this);
    m_media->setObjectName(QStringLiteral("CreationMedia"));
    m_media->setAlignment(Qt::AlignCenter);
    m_media->setWordWrap(true);
    m_media->setProperty("status", QStringLiteral("unknown"));
    m_media->setMargin(NO_MEDIA_MARGIN);
    // The filter turns a mouse release on the media into a preview request.
    m_media->installEventFilter(this);

    m_chip = new QLabel(this);
    m_chip->setObjectName(QStringLiteral("CreationStatusChip"));
    m_chip->setProperty("status", QStringLiteral("unknown"));

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("CreationCardActions"));
    auto* row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ACTION_SPACING);
    for (std::size_t index = 0; index < QUICK_ACTIONS.size(); ++index) {
        const QuickAction& quick = QUICK_ACTIONS[index];
        auto* button = new QPushButton(QString::fromUtf8(quick.label), m_actions);
        button->setProperty("cardQuick", TRUE_TEXT);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QString::fromUtf8(quick.tooltip));
        button->setFixedWidth(quick.width);
        // No focus, so clicking an action leaves keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        m_buttons[index] = button;
        const QString action = QString::fromLatin1(quick.action);
        // "more" goes through run_more, which pins the hover parts. The other buttons read m_card
        // when clicked, so they always report the card bound at that moment.
        if (index == MORE)
            connect(button, &QPushButton::clicked, this, &GenerationCard::run_more);
        else
            connect(button, &QPushButton::clicked, this, [this, action] { emit actionRequested(action, m_card); });
    }
    m_actions->hide();

    m_info = new QFrame(this);
    m_info->setObjectName(QStringLiteral("CreationCardInfo"));
    auto* column = new QVBoxLayout(m_info);
    column->setContentsMargins(11, 8, 11, 8);
    column->setSpacing(2);
    m_title = new QLabel(QStringLiteral("未填写提示词"), m_info);
    m_title->setObjectName(QStringLiteral("CreationCardTitle"));
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    // Plain text, so a prompt is never read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_meta = new QLabel(m_info);
    m_meta->setObjectName(QStringLiteral("CreationCardMeta"));
    m_meta->setTextFormat(Qt::PlainText);
    column->addWidget(m_title);
    column->addWidget(m_meta);
    m_info->hide();
}

void GenerationCard::set_card(const CreationCard& card)
{
    // Whatever the label waited for belongs to the former card.
    release_thumbnail();
    m_card = card;
    const QString status = card.status.isEmpty() ? QStringLiteral("unknown") : card.status;
    m_has_media = !card.url.isEmpty();
    m_actions_pinned = false;
    m_hover_shown = false;
    // Compared before the properties are overwritten, so a status change forces the chip to be
    // resized even when its text stays the same.
    const bool status_changed = property("status").toString() != status;
    // The frame, the media and the chip all carry the same status, so their selectors agree.
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_media), static_cast<QWidget*>(m_chip)})
        set_style_property(widget, "status", status);
    set_style_property(this, "hovered", FALSE_TEXT);
    // Read by the preview service: a video's thumbnail carries a play mark.
    m_media->setProperty("media", card.kind);

    const QString chip_text = status_label(status);
    if (m_chip->text() != chip_text || status_changed) {
        m_chip->setText(chip_text);
        m_chip->adjustSize();
    }
    m_title_text = card.prompt.isEmpty() ? QStringLiteral("未填写提示词") : card.prompt;
    m_title->setToolTip(m_title_text);
    // Forces elide_title to redo its work even when the width has not changed.
    m_title_dirty = true;
    m_meta->setText(card_meta_text(card));

    // The chip's place in the stacking order only matters once the hover
    // parts show; leaving hover raises it again.
    m_actions->hide();
    m_info->hide();
    m_chip->show();
    const bool success = status == u"success";
    // HD shows only for a successful video with media. Reference shows whenever there is media.
    // Retry shows on failure, or on success without media. Prompt and more are never hidden here.
    set_visible_if_changed(m_buttons[UPSCALE], card.kind == u"video" && success && m_has_media);
    set_visible_if_changed(m_buttons[REFERENCE], m_has_media);
    set_visible_if_changed(m_buttons[RETRY], status == u"failed" || (success && !m_has_media));

    // Clearing the source and the key makes rescale_media adopt the next picture put in from
    // outside. The setText call below also drops the old pixmap.
    m_media_source = QPixmap();
    m_shown_key = 0;
    m_media->setMargin(m_has_media ? 0 : NO_MEDIA_MARGIN);
    m_media->setText(m_has_media ? QStringLiteral("加载预览中…") : no_media_text(status));
    m_media->setToolTip(m_has_media ? QString() : card.error);
    // An empty size makes update_geometry redo the media and info geometry even if the tile keeps
    // its size.
    m_laid_out = QSize();
    update_geometry();
    // Asked for last, with the label at its final size: a cached picture
    // is put in at once, scaled for that size.
    if (m_has_media) {
        // Marks a request as outstanding, so release_thumbnail emits thumbnailReleased once per
        // request.
        m_thumbnail_out = true;
        emit thumbnailRequested(m_card, m_media);
    }
}

void GenerationCard::release()
{
    release_thumbnail();
    m_actions_pinned = false;
}

void GenerationCard::release_thumbnail()
{
    // A repeated release, or a release followed by set_card, emits nothing extra.
    if (!m_thumbnail_out)
        return;
    m_thumbnail_out = false;
    emit thumbnailReleased(m_media);
}

void GenerationCard::update_geometry()
{
    const QSize size = this->size();
    // Only a real size change redoes the media and info geometry and the rescale. The chip,
    // actions and title are always refreshed, because button visibility may have changed.
    const bool resized = size != m_laid_out;
    m_laid_out = size;
    if (resized) {
        // Inset by the one-pixel border and clamped at zero. For a 200 × 150 tile the media is 198
        // × 148 at (1, 1), and the info strip starts at y = 150 - 1 - 62 = 87.
        m_media->setGeometry(1, 1, std::max(0, size.width() - 2), std::max(0, size.height() - 2));
        m_info->setGeometry(1, size.height() - 1 - INFO_HEIGHT, std::max(INFO_MIN_WIDTH, size.width() - 2), INFO_HEIGHT);
        rescale_media();
    }
    m_chip->move(CHIP_POSITION);
    place_actions();
    elide_title();
}

void GenerationCard::place_actions()
{
    int width = 0;
    int height = 0;
    for (QPushButton* button : m_buttons) {
        if (button->isHidden())
            continue;
        // Adds the widths of the visible buttons, with spacing only between them. With all five
        // showing: 36 + 44 + 44 + 44 + 40 + 4 × 5 = 228.
        width += (width > 0 ? ACTION_SPACING : 0) + button->width();
        height = std::max(height, button->sizeHint().height());
    }
    // Right-aligned 8 px from the edge, but x never goes below 8. On a 200 px tile with all five
    // buttons, 200 - 8 - 228 = -36 becomes 8, and the row runs past the right edge.
    m_actions->setGeometry(std::max(ACTION_INSET, this->width() - ACTION_INSET - width), ACTION_INSET, width, height);
}

void GenerationCard::elide_title()
{
    // A 300 px tile elides to 270 px, and a 90 px tile to the 80 px minimum.
    const int width = std::max(TITLE_MIN_WIDTH, this->width() - TITLE_PADDING);
    if (!m_title_dirty && width == m_elided_width)
        return;
    m_title_dirty = false;
    m_elided_width = width;
    m_title->setText(m_title->fontMetrics().elidedText(m_title_text, Qt::ElideRight, width));
}

void GenerationCard::set_media_pixmap(const QPixmap& pixmap)
{
    // A null pixmap is ignored, and the current picture stays.
    if (pixmap.isNull())
        return;
    m_media_source = pixmap;
    show_media_source();
}

void GenerationCard::rescale_media()
{
    const QPixmap shown = m_media->pixmap();
    if (shown.isNull())
        return;
    // A picture put into the label from outside (the preview service) is the
    // source from now on; rescaling always starts from the source, so
    // shrinking and growing a tile does not blur its thumbnail.
    if (m_media_source.isNull() || shown.cacheKey() != m_shown_key)
        m_media_source = shown;
    show_media_source();
}

void GenerationCard::show_media_source()
{
    // Nothing is scaled until the label has a real size. The source is kept, so the next resize
    // shows it.
    if (m_media->width() <= 0 || m_media->height() <= 0)
        return;
    const QPixmap scaled =
        m_media_source.scaled(m_media->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    m_media->setPixmap(scaled); // also clears the text
    m_shown_key = scaled.cacheKey();
}

void GenerationCard::show_hover(bool on)
{
    m_hover_shown = on;
    set_style_property(this, "hovered", on ? TRUE_TEXT : FALSE_TEXT);
    m_chip->setVisible(!on);
    m_actions->setVisible(on);
    // The info strip shows only with media; without media, the label's text explains the status
    // instead.
    m_info->setVisible(on && m_has_media);
    if (on) {
        m_info->raise();
        m_actions->raise();
    } else {
        m_chip->raise();
    }
}

void GenerationCard::run_more()
{
    // Pinned before the signal, so a leave event while the menu holds the pointer does not hide
    // the actions.
    m_actions_pinned = true;
    show_hover(true);
    // The page opens the card's menu and returns once it closed; the tile
    // may have been rebound meanwhile (a refresh), which unpinned it.
    QPointer<GenerationCard> self(this);
    emit actionRequested(QStringLiteral("more"), m_card);
    // self is null if the tile was destroyed while the menu was open. A cleared pin means set_card
    // or release ran meanwhile.
    if (!self || !m_actions_pinned)
        return;
    m_actions_pinned = false;
    // Once the menu has closed, the cursor position decides whether the hover parts stay.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        show_hover(false);
}

void GenerationCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    update_geometry();
}

void GenerationCard::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    show_hover(true);
}

void GenerationCard::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    // A pinned tile ignores leave events, and run_more clears the pin afterwards.
    if (!m_actions_pinned)
        show_hover(false);
}

bool GenerationCard::eventFilter(QObject* watched, QEvent* event)
{
    // Only the release is consumed, so presses still reach the label.
    if (watched == m_media && event->type() == QEvent::MouseButtonRelease) {
        emit actionRequested(QStringLiteral("preview"), m_card);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace vd::creation
