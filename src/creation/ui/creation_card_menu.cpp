/*
 * Builds the context menu for one creation card: a disabled header action holding the elided
 * prompt and meta line, then edit, download, copy-link and delete entries wired to handlers the
 * caller supplies. CardMenu gives every item one text colour through its palette, and it swaps in
 * red for each action whose "danger" property is "true". Download and copy are disabled when the
 * card has no url. An entry whose handler is empty is still added, but nothing is connected to it.
 */
#include "creation/ui/creation_card_menu.h"

#include "creation/creation_values.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QStyleOptionMenuItem>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace vd::creation {
namespace {

// Each rule is keyed on an object name that make_card_menu and elided_label set, so a rename on
// either side drops that styling.
const QString MENU_STYLE = QStringLiteral(
    "QMenu#CreationCardMenu { background: #ffffff; border: 1px solid #d9e2ef; border-radius: 13px; padding: 6px; }"
    "QMenu#CreationCardMenu::item { font-size: 11px; padding: 7px 12px 7px 30px; border-radius: 8px; }"
    "QMenu#CreationCardMenu::item:selected { background: #edf5ff; color: #155fc0; }"
    "QMenu#CreationCardMenu::item:disabled { color: #a6b1c1; }"
    "QMenu#CreationCardMenu::separator { height: 1px; background: #e8edf4; margin: 5px 8px; }"
    "QFrame#CreationCardMenuHeader { background: #f7faff; border: 1px solid #e4ebf5; border-radius: 10px; }"
    "QLabel#CreationCardMenuTitle { color: #172033; font-size: 11px; font-weight: 800; background: transparent; }"
    "QLabel#CreationCardMenuMeta { color: #718096; font-size: 9px; background: transparent; }");

const QColor ITEM_TEXT(0x33, 0x41, 0x55);
const QColor DANGER_TEXT(0xef, 0x44, 0x44);

// A style sheet cannot pick out one action of a menu, so the entries' text
// colour comes from the palette their items are drawn with (the item rule
// sets none): the entry marked `danger` is drawn in red unless selected or
// disabled, where the rules' colours apply.
class CardMenu final : public QMenu {
public:
    // The item colour goes to all three text roles, so whichever of them the style reads for item
    // text carries it.
    explicit CardMenu(QWidget* parent) : QMenu(parent)
    {
        QPalette palette = this->palette();
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            palette.setColor(role, ITEM_TEXT);
        setPalette(palette);
    }

protected:
    // Runs for each item as it is drawn. The base call fills the option first, so this override
    // only edits that palette. The property is compared as the string "true", matching how
    // make_card_menu sets it.
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override
    {
        QMenu::initStyleOption(option, action);
        if (!action || action->property("danger").toString() != u"true" || !action->isEnabled() ||
            (option->state & QStyle::State_Selected))
            return;
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            option->palette.setColor(role, DANGER_TEXT);
    }
};

// The full text stays in the tooltip. The shown text is cut at the right to CARD_MENU_TEXT_WIDTH,
// which is 156 pixels, 40 less than the 196-pixel menu.
QLabel* elided_label(const QString& object_name, const QString& full, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setToolTip(full);
    label->setText(QFontMetrics(label->font()).elidedText(full, Qt::ElideRight, CARD_MENU_TEXT_WIDTH));
    return label;
}

// The handler is copied into the lambda, so the connection does not depend on the caller's
// CardMenuHandlers living on. Using the menu as the context ends the connection when the menu is
// destroyed.
QAction* add_entry(QMenu* menu, QStyle::StandardPixmap icon, const QString& text, const char* name,
                   const std::function<void()>& handler)
{
    QAction* action = menu->addAction(menu->style()->standardIcon(icon), text);
    action->setObjectName(QString::fromLatin1(name));
    if (handler)
        QObject::connect(action, &QAction::triggered, menu, [handler] { handler(); });
    return action;
}

} // namespace

// Any kind other than "video", including an empty one, is labelled as a picture. For example, a
// picture card with model "m", no ratio and no duration gives "图片 · m · 1:1".
QString card_menu_meta(const CreationCard& card)
{
    QStringList parts;
    parts << (card.kind == u"video" ? QStringLiteral("视频") : QStringLiteral("图片"));
    parts << (card.model.isEmpty() ? QStringLiteral("未知模型") : card.model);
    parts << (card.ratio.isEmpty() ? QStringLiteral("1:1") : card.ratio);
    if (card.duration)
        parts << QStringLiteral("%1 秒").arg(general_number(*card.duration));
    return parts.join(QStringLiteral(" · "));
}

// The menu is parented to `parent`, so it is deleted with the parent unless the caller deletes it
// first. The caller is the one who shows it.
QMenu* make_card_menu(const CreationCard& card, QWidget* parent, const CardMenuHandlers& handlers)
{
    auto* menu = new CardMenu(parent);
    menu->setObjectName(QStringLiteral("CreationCardMenu"));
    menu->setFixedWidth(CARD_MENU_WIDTH);
    menu->setStyleSheet(MENU_STYLE);

    auto* header = new QFrame(menu);
    header->setObjectName(QStringLiteral("CreationCardMenuHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    // A prompt that is blank after trimming gets the placeholder title. Otherwise the trimmed
    // prompt is used, so surrounding spaces never take up elided width.
    const QString title = card.prompt.trimmed().isEmpty() ? QStringLiteral("未命名作品") : card.prompt.trimmed();
    column->addWidget(elided_label(QStringLiteral("CreationCardMenuTitle"), title, header));
    column->addWidget(elided_label(QStringLiteral("CreationCardMenuMeta"), card_menu_meta(card), header));
    auto* header_action = new QWidgetAction(menu);
    header_action->setDefaultWidget(header);
    // Disabled so the header can never be triggered like an entry.
    header_action->setEnabled(false);
    menu->addAction(header_action);
    menu->addSeparator();

    const bool has_url = !card.url.isEmpty();
    add_entry(menu, QStyle::SP_FileDialogDetailedView, QStringLiteral("编辑参数"), "edit", handlers.edit);
    add_entry(menu, QStyle::SP_DialogSaveButton, QStringLiteral("下载作品"), "download", handlers.download)
        ->setEnabled(has_url);
    add_entry(menu, QStyle::SP_FileLinkIcon, QStringLiteral("复制作品链接"), "copy", handlers.copy_link)
        ->setEnabled(has_url);
    menu->addSeparator();
    QAction* remove = add_entry(menu, QStyle::SP_TrashIcon, QStringLiteral("删除记录"), "delete", handlers.remove);
    // The string "true" is exactly what CardMenu::initStyleOption compares against to draw this
    // entry red.
    remove->setProperty("danger", QStringLiteral("true"));
    return menu;
}

} // namespace vd::creation
