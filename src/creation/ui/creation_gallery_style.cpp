/*
 * Returns the gallery's part of the creation style sheet as one block of Qt style rules, which
 * colour the tiles, their media area and status chip, the quick buttons and the empty state. Rules
 * are matched on object names and on the dynamic properties "status", "hovered" and "cardQuick",
 * which the gallery widgets must set. With Qt's style sheets, a change to such a property shows
 * only after the style is applied to the widget again. A chip whose status is not success, failed
 * or unknown keeps the blue default, and a card or media area with a status not named here keeps
 * the grey default.
 */
#include "creation/ui/creation_gallery_style.h"

namespace vd::creation {
namespace {

// Later rules win among equals: the hover border comes after the status
// borders, so a hovered tile shows it whatever its status.
const char GALLERY_STYLE[] = R"css(
#CreationCard { background: white; border: 1px solid #e1e7f0; border-radius: 15px; }
#CreationCard[status="running"] { border-color: #a8c7fa; }
#CreationCard[status="failed"] { border-color: #f1b7bd; }
#CreationCard[status="unknown"] { border-color: #ead59d; }
#CreationCard[hovered="true"] { border-color: #8eb8f3; }

#CreationMedia { border: none; border-radius: 13px; color: #64748b; font-size: 12px;
  background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #f1f5f9, stop: 1 #e8eef6); }
#CreationMedia[status="running"] {
  background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #eff6ff, stop: 1 #e3edfc); }
#CreationMedia[status="failed"] {
  background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fff7f7, stop: 1 #fbecef); }
#CreationMedia[status="unknown"] {
  background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fffbeb, stop: 1 #f7f0d8); }

#CreationStatusChip { padding: 3px 9px; border-radius: 10px; font-size: 11px; font-weight: 700;
  color: #1d4ed8; background: #dbeafe; border: 1px solid #bfdbfe; }
#CreationStatusChip[status="success"] { color: #047857; background: #d1fae5; border-color: #a7f3d0; }
#CreationStatusChip[status="failed"] { color: #be123c; background: #ffe4e6; border-color: #fecdd3; }
#CreationStatusChip[status="unknown"] { color: #b45309; background: #fef3c7; border-color: #fde68a; }

#CreationCardActions { background: transparent; }
QPushButton[cardQuick="true"] { min-height: 29px; max-height: 29px; padding: 0; border: none; border-radius: 9px;
  background: rgba(15, 23, 42, 214); color: white; font-size: 10px; font-weight: 700; }
QPushButton[cardQuick="true"]:hover { background: #1677ff; }

#CreationCardInfo { border: none; border-bottom-left-radius: 13px; border-bottom-right-radius: 13px;
  background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(15, 23, 42, 90),
    stop: 1 rgba(15, 23, 42, 215)); }
#CreationCardTitle { color: white; font-size: 12px; font-weight: 700; background: transparent; }
#CreationCardMeta { color: #cbd5e1; font-size: 10px; background: transparent; }

#CreationEmpty { background: rgba(255, 255, 255, 190); border: 1px dashed #bfcee2; border-radius: 18px; }
#CreationEmptyTitle { color: #172033; font-size: 16px; font-weight: 800; background: transparent; border: none; }
#CreationEmptyHint { color: #64748b; font-size: 12px; background: transparent; border: none; }
)css";

} // namespace

// CREATION_STYLESHEET is put together during static initialisation, so the
// text comes from the constant character array above, never from another
// namespace-scope QString.
QString creation_gallery_style_fragment()
{
    // Each call builds a new QString from the constant array, reading the bytes as UTF-8.
    return QString::fromUtf8(GALLERY_STYLE);
}

} // namespace vd::creation
