/*
 * Builds the composer frame from top to bottom: a drop hint, a scrolling strip of reference cards,
 * the row with the reference button and prompt, and the action row. It keeps local compact, busy,
 * config-open and drop-highlight flags, and mirrors compact and drop state into the "compact" and
 * "dropActive" properties that the style sheet reads, repolishing after each change.
 * set_references rebuilds the strip and then calls set_reference_count, which rewrites the
 * reference texts and, through sync_reference_state, the enabled states. The drag-enter and
 * drag-move handlers share hover_drag, and a drag is taken only while idle and under the reference
 * limit.
 */
#include "creation/ui/creation_composer.h"

#include "app/ui/reference_image_drop_frame.h"
#include "app/ui/style_sheet.h"
#include "creation/creation_values.h"
#include "creation/ui/creation_reference_card.h"
#include "creation/ui/creation_ui_parts.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vd::creation {
namespace {

const QString SUBMIT_TEXT = QStringLiteral("提交任务  →");
constexpr int STRIP_HEIGHT = 88;
// This is the strip content's minimum width per card. With three cards it is 252 pixels, so the
// scroll area scrolls horizontally instead of squeezing the cards.
constexpr int STRIP_WIDTH_PER_CARD = 84;
constexpr int SUMMARY_MAX_WIDTH = 290;

// The flags are stored as the strings "true" and "false" for style sheet property selectors to
// compare.
QString flag_text(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// The picture a reference shows: its local preview while that file still
// exists, else the first of its addresses.
QString thumbnail_source(const Json& item)
{
    const QString preview_path = text(item.value("previewPath", Json()));
    // A preview path naming a file that no longer exists is skipped. The address keys are then
    // tried in order, so "previewUrl" wins over "fileUrl".
    if (!preview_path.isEmpty() && QFileInfo(preview_path).isFile())
        return preview_path;
    for (const char* key : {"previewUrl", "fileUrl", "url", "path"}) {
        const QString source = text(item.value(key, Json()));
        if (!source.isEmpty())
            return source;
    }
    return {};
}

// Returns the first non-empty of "name", "displayName" and "title", or empty when none is set.
QString reference_name(const Json& item)
{
    for (const char* key : {"name", "displayName", "title"}) {
        const QString name = text(item.value(key, Json()));
        if (!name.isEmpty())
            return name;
    }
    return {};
}

} // namespace

CreationComposer::CreationComposer(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CreationComposer"));
    setAcceptDrops(true);
    // The properties are set before the first polish, so the selectors match from the start.
    setProperty("compact", flag_text(false));
    setProperty("dropActive", flag_text(false));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(15, 23, 42, 52));
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 12, 13, 12);
    column->setSpacing(7);

    m_drop_hint = named_label(QStringLiteral("松开即可添加参考图"), QStringLiteral("CreationReferenceDropHint"), this);
    m_drop_hint->setAlignment(Qt::AlignCenter);
    m_drop_hint->hide();
    column->addWidget(m_drop_hint);

    m_strip = new QScrollArea(this);
    m_strip->setObjectName(QStringLiteral("CreationReferenceStrip"));
    m_strip->setFixedHeight(STRIP_HEIGHT);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setWidgetResizable(true);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget below hands it to the scroll area.
    m_strip_content = new QWidget;
    m_strip_row = new QHBoxLayout(m_strip_content);
    m_strip_row->setContentsMargins(1, 1, 1, 5);
    m_strip_row->setSpacing(8);
    // The stretch stays last, and cards are inserted at their index in front of it.
    m_strip_row->addStretch(1);
    m_strip->setWidget(m_strip_content);
    // Hidden until there is a reference to show; from then on update_strip_visibility decides.
    m_strip->hide();
    column->addWidget(m_strip);

    auto* input_row = new QHBoxLayout;
    input_row->setSpacing(9);
    build_input_row(input_row);
    column->addLayout(input_row);

    auto* action_row = new QHBoxLayout;
    action_row->setSpacing(8);
    build_action_row(action_row);
    column->addLayout(action_row);

    // A limit of 0 fills in the "not supported" texts and disables the reference button until a
    // real limit arrives.
    set_reference_count(0, 0);
}

void CreationComposer::build_input_row(QHBoxLayout* row)
{
    m_reference_button = creation_button(QString(), "creationSoft", this);
    m_reference_button->setMinimumWidth(126);
    connect(m_reference_button, &QPushButton::clicked, this, &CreationComposer::referenceFilesRequested);
    row->addWidget(m_reference_button, 0, Qt::AlignTop);

    m_prompt = new QPlainTextEdit(this);
    m_prompt->setObjectName(QStringLiteral("CreationPrompt"));
    m_prompt->setPlaceholderText(QStringLiteral("描述你想生成的画面；输入 @ 可引用已上传素材"));
    m_prompt->setMinimumHeight(58);
    m_prompt->setMaximumHeight(72);
    // Files dropped on the prompt are reference pictures for the composer,
    // never text pasted into the prompt.
    m_prompt->setAcceptDrops(false);
    // Emits the full plain text on every edit, typing and programmatic changes alike.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { emit promptChanged(m_prompt->toPlainText()); });
    row->addWidget(m_prompt, 1);
}

void CreationComposer::build_action_row(QHBoxLayout* row)
{
    m_expand = creation_button(QStringLiteral("展开创作台  ↑"), "creationSoft", this);
    m_expand->hide();
    connect(m_expand, &QPushButton::clicked, this, [this] { set_compact(false); });
    row->addWidget(m_expand);

    m_rewrite = creation_button(QStringLiteral("✦ AI 改写"), "creationSoft", this);
    connect(m_rewrite, &QPushButton::clicked, this, [this] { emit polishRequested(m_language); });
    row->addWidget(m_rewrite);

    m_language_button = creation_button(QStringLiteral("中"), "creationSoft", this);
    m_language_button->setFixedWidth(42);
    connect(m_language_button, &QPushButton::clicked, this, &CreationComposer::toggle_language);
    row->addWidget(m_language_button);
    row->addStretch(1);

    m_summary = creation_button(QString(), "creationSoft", this);
    m_summary->setMaximumWidth(SUMMARY_MAX_WIDTH);
    set_active(m_summary, false);
    connect(m_summary, &QPushButton::clicked, this, &CreationComposer::toggle_config);
    row->addWidget(m_summary);
    set_summary(QStringLiteral("图片模型 · x2 · -- 积分"));

    m_submit = creation_button(SUBMIT_TEXT, "creationPrimary", this);
    connect(m_submit, &QPushButton::clicked, this, &CreationComposer::submitRequested);
    row->addWidget(m_submit);
}

void CreationComposer::toggle_language()
{
    // The language toggle is ignored while busy.
    if (m_busy)
        return;
    m_language = m_language == u"zh" ? QStringLiteral("en") : QStringLiteral("zh");
    m_language_button->setText(m_language == u"zh" ? QStringLiteral("中") : QStringLiteral("EN"));
}

void CreationComposer::toggle_config()
{
    set_config_open(!m_config_open);
    emit configToggled(m_config_open);
}

void CreationComposer::set_config_open(bool open)
{
    m_config_open = open;
    set_active(m_summary, open);
}

void CreationComposer::set_compact(bool compact)
{
    // Returns when the state is unchanged, so compactChanged fires only on a real switch.
    if (compact == m_compact)
        return;
    if (compact)
        set_drop_active(false);
    m_compact = compact;
    update_strip_visibility();
    for (QWidget* widget : {static_cast<QWidget*>(m_reference_button), static_cast<QWidget*>(m_prompt),
                            static_cast<QWidget*>(m_rewrite), static_cast<QWidget*>(m_language_button)})
        widget->setVisible(!compact);
    m_expand->setVisible(compact);
    setProperty("compact", flag_text(compact));
    // The style is repolished so the new "compact" property takes effect. The layout is then
    // activated at once, so the size hint is current before updateGeometry tells the parent.
    repolish(this);
    layout()->activate();
    updateGeometry();
    emit compactChanged(compact);
}

void CreationComposer::set_summary(const QString& text)
{
    m_summary->setToolTip(text);
    // The elide width is the button's maximum minus 20, clamped to 120–270. A 290-pixel maximum
    // gives 270; a 100-pixel maximum gives 80, which is raised to 120.
    const int width = std::max(120, std::min(270, m_summary->maximumWidth() - 20));
    m_summary->setText(m_summary->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
}

void CreationComposer::set_reference_count(int count, int limit)
{
    // A negative limit becomes 0, and the count is clamped to the limit: count 5 with limit 3
    // shows "3/3", and with limit 0 the count is 0.
    m_reference_limit = std::max(0, limit);
    m_reference_count = std::clamp(count, 0, m_reference_limit);
    if (m_reference_limit > 0) {
        const QString counted = QStringLiteral("%1/%2").arg(m_reference_count).arg(m_reference_limit);
        m_reference_button->setText(QStringLiteral("＋ 参考素材 ") + counted);
        m_reference_button->setToolTip(
            QStringLiteral("点击选择或将图片拖入创作区；当前模型最多支持 %1 张参考图").arg(m_reference_limit));
        m_drop_hint->setText(QStringLiteral("松开即可添加参考图 · 已选 %1 张").arg(counted));
    } else {
        m_reference_button->setText(QStringLiteral("参考素材 · 当前模型不支持"));
        m_reference_button->setToolTip(QStringLiteral("当前模型不支持参考图"));
        m_drop_hint->setText(QStringLiteral("当前模型不支持参考图"));
    }
    sync_reference_state();
}

void CreationComposer::sync_reference_state()
{
    // The reference button is enabled only while idle and when the model takes references. The
    // cards just follow the busy flag.
    m_reference_button->setEnabled(!m_busy && m_reference_limit > 0);
    for (CreationReferenceCard* card : std::as_const(m_cards))
        card->set_busy(m_busy);
}

void CreationComposer::set_references(const Json& items, int limit)
{
    // Non-object items are dropped. Card indices therefore count only the kept items, and the
    // index sent with referenceRemoveRequested refers to this filtered list, not to `items`.
    m_references = Json::array();
    if (items.is_array()) {
        for (const Json& item : items) {
            if (item.is_object())
                m_references.push_back(item);
        }
    }
    // Later deletion: the page rebuilds the strip from inside a card's own
    // remove click.
    for (CreationReferenceCard* card : std::as_const(m_cards)) {
        m_strip_row->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();

    int index = 0;
    for (const Json& item : m_references) {
        const QString source = thumbnail_source(item);
        auto* card = new CreationReferenceCard(index, source, reference_name(item), m_strip_content);
        connect(card, &CreationReferenceCard::removeRequested, this, &CreationComposer::referenceRemoveRequested);
        connect(card, &CreationReferenceCard::openRequested, this, &CreationComposer::referenceOpenRequested);
        card->set_busy(m_busy);
        // Inserting at the card's index keeps the strip in list order ahead of the stretch.
        m_strip_row->insertWidget(index, card);
        m_cards.append(card);
        // Only cards with a source ask the page to load a picture into their thumbnail label.
        if (!source.isEmpty())
            emit referencePreviewRequested(card->thumbnail(), source);
        ++index;
    }
    // The count passed on is the number of kept items; set_reference_count still clamps it to
    // `limit`.
    m_strip_content->setMinimumWidth(STRIP_WIDTH_PER_CARD * index);
    update_strip_visibility();
    set_reference_count(index, limit);
}

void CreationComposer::update_strip_visibility()
{
    m_strip->setVisible(!m_cards.isEmpty() && !m_compact);
}

void CreationComposer::set_busy(bool busy, const QString& label)
{
    m_busy = busy;
    m_submit->setEnabled(!busy);
    m_rewrite->setEnabled(!busy);
    // While busy the submit button shows the given label; going idle restores SUBMIT_TEXT.
    m_submit->setText(busy ? label : SUBMIT_TEXT);
    sync_reference_state();
    if (busy)
        set_drop_active(false);
}

bool CreationComposer::can_accept_drop() const
{
    // This is false whenever the limit is 0. With 2 of 2 references it is also false, so the frame
    // neither lights nor accepts.
    return !m_busy && m_reference_count < m_reference_limit;
}

void CreationComposer::set_drop_active(bool active)
{
    // A highlight is refused when no drop could be taken. An unchanged state returns early, so
    // repolish runs only on a change.
    if (active && !can_accept_drop())
        return;
    if (active == m_drop_active)
        return;
    m_drop_active = active;
    setProperty("dropActive", flag_text(active));
    // The hint is shown only in the full layout; in compact mode the frame's property alone marks
    // the drag.
    m_drop_hint->setVisible(active && !m_compact);
    repolish(this);
}

void CreationComposer::hover_drag(QDragMoveEvent* event)
{
    // The drag is taken only when the mime data yields at least one reference picture path.
    if (can_accept_drop() && !reference_image_paths_from_mime(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        set_drop_active(true);
        return;
    }
    event->ignore();
}

void CreationComposer::dragEnterEvent(QDragEnterEvent* event)
{
    hover_drag(event);
}

void CreationComposer::dragMoveEvent(QDragMoveEvent* event)
{
    hover_drag(event);
}

void CreationComposer::dragLeaveEvent(QDragLeaveEvent* event)
{
    set_drop_active(false);
    QFrame::dragLeaveEvent(event);
}

void CreationComposer::dropEvent(QDropEvent* event)
{
    // The highlight is cleared first, whatever the outcome of the drop.
    set_drop_active(false);
    const QStringList paths = reference_image_paths_from_mime(event->mimeData());
    // can_accept_drop is checked again because the busy flag or the count may have changed since
    // the last drag move.
    if (paths.isEmpty() || !can_accept_drop()) {
        event->ignore();
        return;
    }
    emit referenceFilesDropped(paths);
    event->acceptProposedAction();
}

} // namespace vd::creation
