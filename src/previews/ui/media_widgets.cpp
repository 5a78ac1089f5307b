/*
 * Builds the widgets of a task-table result cell. batch_media_card chooses the thumbnail state
 * from source and type and hands the label to the Workbench for its preview. When the card is
 * clickable, one LeftPressFilter is shared between the card and its thumbnail.
 * batch_inline_progress builds an empty panel and fills it through update_batch_inline_progress,
 * the same call that later refreshes a panel found by object name. style_inline_progress resets
 * the style sheet only when the colour band changes, and keeps the band in a dynamic property.
 */
#include "previews/ui/media_widgets.h"

#include "app/ui/workbench.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vd {

namespace {

// Calls the card's handler on a left press over the card or its thumbnail.
class LeftPressFilter : public QObject {
public:
    // Parented to the card, so it is deleted with it.
    LeftPressFilter(std::function<void()> handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a left press is taken, and it is consumed; every other event passes on. A press on
        // the thumbnail is handled by the thumbnail's filter and never reaches the card, so the
        // handler runs once per press.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_handler();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

} // namespace

InlineProgressColours inline_progress_colours(int progress, const QString& mode)
{
    // Out-of-range values are clamped: -5 gives 0 and 140 gives 100.
    const int value = std::clamp(progress, 0, 100);
    // 75 and up uses one set for both modes, and so does 35 to 74; only below 35 does the mode
    // matter.
    if (value >= 75)
        return {"#bbf7d0", "#f0fdf4", "#dcfce7", "#22c55e", "#14b8a6", "#166534"};
    if (value >= 35)
        return {"#fde68a", "#fffbeb", "#fef3c7", "#f59e0b", "#38bdf8", "#92400e"};
    // Only exactly "video" takes this set; "main" and any other mode take the last one.
    if (mode == QLatin1String("video"))
        return {"#bfdbfe", "#f8fbff", "#e0f2fe", "#60a5fa", "#2563eb", "#1d4ed8"};
    return {"#bae6fd", "#f8fdff", "#e0f2fe", "#38bdf8", "#0284c7", "#075985"};
}

QFrame* batch_media_card(Workbench& workbench, const QString& source, const QString& media_type,
                         const QString& empty_text, std::function<void()> on_click, bool click_without_source)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("BatchMediaCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 7, 8, 7);
    auto* thumb = new QLabel(card);
    thumb->setObjectName(QStringLiteral("BatchMediaThumb"));
    thumb->setFixedSize(150, 78);
    thumb->setAlignment(Qt::AlignCenter);
    layout->addWidget(thumb, 0, Qt::AlignCenter);

    // Whitespace only counts as no source.
    const bool has_source = !source.trimmed().isEmpty();
    // Only a type of exactly "video" gets the frame thumbnail; an empty type goes the image way,
    // with no look at the extension.
    const bool video = media_type == QLatin1String("video");
    if (has_source && video) {
        thumb->setText(QStringLiteral("▶"));
        // The preview service reads "media" when it paints a preview and draws a play overlay only
        // for "video", so the property is set before the label is handed over.
        thumb->setProperty("media", QStringLiteral("video"));
        workbench.attach_video_preview_label(thumb, source);
    } else if (has_source) {
        thumb->setText(QStringLiteral("预览中"));
        thumb->setProperty("media", QStringLiteral("image"));
        workbench.attach_preview_label(thumb, source);
    } else {
        thumb->setText(empty_text);
        // These properties are set only for a clickable retry card; without click_without_source
        // the empty card is plain text.
        if (click_without_source) {
            thumb->setProperty("media", QStringLiteral("failed"));
            card->setProperty("retry", true);
        }
    }
    const QString tooltip = has_source ? source : empty_text;
    card->setToolTip(tooltip);
    thumb->setToolTip(tooltip);

    // With no handler, or with no source and no retry, the card stays inert and keeps its tooltip.
    if (on_click && (has_source || click_without_source)) {
        card->setCursor(Qt::PointingHandCursor);
        thumb->setCursor(Qt::PointingHandCursor);
        card->setProperty("clickable", true);
        // The click hint replaces the source as the tooltip.
        const QString hint = !has_source ? QStringLiteral("点击重试")
                             : video     ? QStringLiteral("点击播放")
                                         : QStringLiteral("点击查看");
        card->setToolTip(hint);
        thumb->setToolTip(hint);
        auto* filter = new LeftPressFilter(std::move(on_click), card);
        card->installEventFilter(filter);
        thumb->installEventFilter(filter);
    }
    return card;
}

QPushButton* batch_result_action_button(const QString& text, const QString& variant)
{
    auto* button = new QPushButton(text);
    // For example, variant "primary" gives "result-primary".
    button->setProperty("variant", QStringLiteral("result-") + variant);
    button->setMinimumWidth(0);
    // Minimum width 0 and a horizontally expanding policy let the buttons in one row share its
    // width, even below their text width; the vertical policy is kept.
    button->setSizePolicy(QSizePolicy::Expanding, button->sizePolicy().verticalPolicy());
    return button;
}

namespace {

const char PROGRESS_BAND_PROPERTY[] = "progressBand";

// The panel's colours follow its progress in three bands: its style sheet
// is set again only when the band changes.
void style_inline_progress(QFrame* panel, int value, const QString& mode)
{
    const InlineProgressColours colours = inline_progress_colours(value, mode);
    // The four colour sets differ in their border string, so it names the band. A mode change
    // below 35 therefore counts as a change too.
    const QString band = QLatin1String(colours.border);
    if (panel->property(PROGRESS_BAND_PROPERTY).toString() == band)
        return;
    panel->setProperty(PROGRESS_BAND_PROPERTY, band);
    // The multi-argument arg fills %1 to %6 in argument order, so %6 is the text colour even
    // though it appears before %3.
    panel->setStyleSheet(
        QStringLiteral("QFrame#InlineProgressPanel { border: 1px solid %1; background: %2; border-radius: 12px; }"
                       "QLabel#InlineProgressLabel { color: %6; font-size: 12px; font-weight: 900;"
                       " background: transparent; border: none; }"
                       "QProgressBar#InlineProgressTrack { background: %3; border: none; border-radius: 3px; }"
                       "QProgressBar#InlineProgressTrack::chunk { border-radius: 3px;"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %4, stop:1 %5); }")
            .arg(QLatin1String(colours.border), QLatin1String(colours.background), QLatin1String(colours.track),
                 QLatin1String(colours.gradient_from), QLatin1String(colours.gradient_to),
                 QLatin1String(colours.text)));
}

} // namespace

QFrame* batch_inline_progress(int progress, const QString& text, const QString& mode)
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("InlineProgressPanel"));
    panel->setMinimumHeight(68);
    panel->setMaximumHeight(72);
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(panel);
    label->setObjectName(QStringLiteral("InlineProgressLabel"));
    label->setAlignment(Qt::AlignCenter);
    auto* track = new QProgressBar(panel);
    track->setObjectName(QStringLiteral("InlineProgressTrack"));
    track->setRange(0, 100);
    track->setTextVisible(false);
    track->setFixedHeight(6);
    layout->addWidget(label);
    layout->addWidget(track);
    // The band property starts unset, so this first update always sets the style sheet.
    update_batch_inline_progress(panel, progress, text, mode);
    return panel;
}

bool update_batch_inline_progress(QWidget* container, int progress, const QString& text, const QString& mode)
{
    // `container` may be the panel itself or any widget holding one; findChild searches all
    // descendants and takes the first match.
    auto* panel = container->objectName() == QLatin1String("InlineProgressPanel")
                      ? qobject_cast<QFrame*>(container)
                      : container->findChild<QFrame*>(QStringLiteral("InlineProgressPanel"));
    if (!panel)
        return false;
    // Clamped once here and used for both the style band and the bar value.
    const int value = std::clamp(progress, 0, 100);
    style_inline_progress(panel, value, mode);
    panel->setToolTip(text);
    // Relies on the label and bar that batch_inline_progress put in the panel.
    panel->findChild<QLabel*>(QStringLiteral("InlineProgressLabel"))->setText(text);
    panel->findChild<QProgressBar*>(QStringLiteral("InlineProgressTrack"))->setValue(value);
    return true;
}

} // namespace vd
