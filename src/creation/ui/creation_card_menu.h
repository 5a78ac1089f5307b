// The menu of a gallery tile's "more" button: a header with the prompt and
// the meta line, then edit, download, copy link and delete (marked
// `danger`). Download and copy are enabled only for a card with media.
// User-interface thread only.
#pragma once

#include "creation/creation_cards.h"

#include <functional>

class QMenu;
class QWidget;

namespace vd::creation {

inline constexpr int CARD_MENU_WIDTH = 196;
inline constexpr int CARD_MENU_TEXT_WIDTH = 156;

struct CardMenuHandlers {
    std::function<void()> edit;
    std::function<void()> download;
    std::function<void()> copy_link;
    std::function<void()> remove;
};

// "视频" or "图片", the model (or "未知模型"), the ratio (or "1:1"), and
// "{duration} 秒" when the card has one, joined by " · ".
QString card_menu_meta(const CreationCard& card);

// The entries' object names are "edit", "download", "copy" and "delete".
QMenu* make_card_menu(const CreationCard& card, QWidget* parent, const CardMenuHandlers& handlers);

} // namespace vd::creation
