/*
 * Puts the creation style sheet together from a base block of rules with the gallery fragment
 * appended. Rules select by object name and by dynamic properties compared with the string "true",
 * which is the value creation_button stores. Widgets that change a property such as active,
 * compact or dropActive after polishing only pick up the new rules once Qt re-polishes them.
 */
#include "creation/ui/creation_style.h"

#include "creation/ui/creation_gallery_style.h"

namespace vd::creation {
namespace {

// A raw string literal, so the CSS needs no escaping. Some sizes here must match the C++ code. The
// remove button's fixed 20 px equals REMOVE_SIDE in creation_reference_card.cpp. The thumbnail's
// 11 px radius is one less than the card's 12 px, so it sits inside the 1 px border. The slider
// handle's -5 px margin centres a 16 px handle on the 6 px groove: (16 - 6) / 2 = 5. The spin box
// arrows are triangles drawn with zero-size boxes and borders. A zero-width menu indicator hides
// the arrow on soft buttons that carry a menu, such as the zoom button.
const char BASE_STYLE[] = R"css(
#AiCreationPage { background: #f5f7fb; color: #0f172a;
  font-family: "Microsoft YaHei UI", "Microsoft YaHei", sans-serif; font-size: 13px; }

#CreationToolbar, #CreationComposer, #CreationConfigPanel, #CreationFilterPanel {
  background: white; border: 1px solid #e2e8f1; border-radius: 16px; }
#CreationToolbar { border-radius: 14px; }
#CreationComposer { border: 1px solid #d9e2ef; border-radius: 20px; }
#CreationComposer[compact="true"] { border: 1px solid #cbd9eb; border-radius: 16px; }
#CreationComposer[dropActive="true"] { background: #eff6ff; border: 2px solid #3b82f6; }

#CreationReferenceDropHint { min-height: 30px; color: #1d4ed8; background: #dbeafe; border: 1px solid #93c5fd;
  border-radius: 10px; font-size: 12px; font-weight: 800; }
#CreationReferenceStrip { border: none; background: transparent; }
#CreationReferenceStrip > QWidget > QWidget { background: transparent; }
#CreationReferenceCard { background: #f8fafc; border: 1px solid #cbd8e8; border-radius: 12px; }
#CreationReferenceCard:hover { border-color: #60a5fa; }
#CreationReferenceThumb { background: #e8eef7; border-radius: 11px; color: #64748b; font-size: 11px; }
#CreationReferenceRemove { min-width: 20px; max-width: 20px; min-height: 20px; max-height: 20px; padding: 0;
  border: none; border-radius: 10px; background: rgba(15, 23, 42, 210); color: white; font-weight: 800; }
#CreationReferenceRemove:hover { background: #e11d48; }
#CreationReferenceRemove:disabled { background: rgba(15, 23, 42, 110); }

#CreationTitle { color: #111827; font-size: 18px; font-weight: 800; }
#CreationSubtitle { color: #64748b; font-size: 11px; }
#CreationMuted { color: #64748b; font-size: 12px; }
#CreationSectionTitle { color: #172033; font-size: 13px; font-weight: 800; }
#CreationModelMeta { color: #64748b; font-size: 11px; }
#CreationCost { color: #1d4ed8; font-size: 13px; font-weight: 800; }

QPushButton[creationNav="true"], QPushButton[creationChip="true"], QPushButton[creationSoft="true"] {
  min-height: 34px; padding: 0 12px; border: 1px solid #dce5f1; border-radius: 10px; background: #f8fafc;
  color: #475569; font-weight: 700; }
QPushButton[creationNav="true"]:hover, QPushButton[creationChip="true"]:hover, QPushButton[creationSoft="true"]:hover {
  border-color: #bfdbfe; background: #eff6ff; color: #1d4ed8; }
QPushButton[creationNav="true"][active="true"], QPushButton[creationChip="true"][active="true"],
QPushButton[creationSoft="true"][active="true"] { border-color: #93c5fd; background: #eaf3ff; color: #0b63ce; }
QPushButton[creationSoft="true"]:disabled, QPushButton[creationChip="true"]:disabled { color: #94a3b8; }
QPushButton[creationSoft="true"]::menu-indicator { width: 0; }
QPushButton[creationPrimary="true"] { min-height: 40px; padding: 0 18px; border: 1px solid #1677ff; border-radius: 12px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1677ff, stop:1 #2563eb); color: white; font-weight: 800; }
QPushButton[creationPrimary="true"]:hover { background: #0f6fe8; }
QPushButton[creationPrimary="true"]:disabled { background: #cbd5e1; border-color: #cbd5e1; color: #f8fafc; }

#CreationSearch, QComboBox[creationField="true"], QSpinBox[creationField="true"], QLineEdit[creationField="true"],
#CreationPrompt { border: 1px solid #dce5f1; border-radius: 11px; background: #f8fafc; color: #172033;
  selection-background-color: #bfdbfe; selection-color: #172033; }
#CreationSearch:focus, QComboBox[creationField="true"]:focus, QSpinBox[creationField="true"]:focus,
QLineEdit[creationField="true"]:focus, #CreationPrompt:focus { border-color: #3b82f6; background: white; }
#CreationSearch { min-height: 38px; padding: 0 12px; }
QComboBox[creationField="true"], QSpinBox[creationField="true"], QLineEdit[creationField="true"] {
  min-height: 38px; padding: 0 10px; }
QComboBox[creationField="true"]::drop-down { width: 24px; border: none; }
QSpinBox[creationField="true"]::up-button, QSpinBox[creationField="true"]::down-button { subcontrol-origin: border;
  width: 24px; border: none; background: transparent; }
QSpinBox[creationField="true"]::up-button { subcontrol-position: top right; }
QSpinBox[creationField="true"]::down-button { subcontrol-position: bottom right; }
QSpinBox[creationField="true"]::up-arrow { width: 0; height: 0; border-left: 4px solid transparent;
  border-right: 4px solid transparent; border-bottom: 5px solid #64748b; }
QSpinBox[creationField="true"]::down-arrow { width: 0; height: 0; border-left: 4px solid transparent;
  border-right: 4px solid transparent; border-top: 5px solid #64748b; }
#CreationPrompt { padding: 8px 11px; font-size: 14px; }

#CreationGalleryScroll, #CreationConfigScroll { border: none; background: transparent; }
#CreationGalleryScroll > QWidget, #CreationConfigScroll > QWidget { background: transparent; }
#CreationConfigScroll > QWidget > QWidget, #CreationConfigScroll QStackedWidget > QWidget { background: transparent; }
#CreationConfigSection { background: #fbfdff; border: 1px solid #e5edf8; border-radius: 14px; }

QCheckBox, QRadioButton { color: #334155; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QSlider::groove:horizontal { height: 6px; background: #dbeafe; border-radius: 3px; }
QSlider::handle:horizontal { width: 16px; height: 16px; margin: -5px 0; border-radius: 8px; background: #1677ff; }

QMenu { background: white; border: 1px solid #dfe7f3; border-radius: 10px; }
QMenu::item { min-height: 30px; padding: 0 14px; }
QMenu::item:selected { background: #eff6ff; color: #1d4ed8; }
)css";

} // namespace

// Built once during static initialization, before main, and fixed for the whole process. The
// gallery fragment comes second, so where one of its rules and a base rule have equal specificity,
// the fragment's rule wins. Changing the look at runtime means setting a new sheet on the page,
// not editing this value.
const QString CREATION_STYLESHEET = QString::fromUtf8(BASE_STYLE) + creation_gallery_style_fragment();

} // namespace vd::creation
