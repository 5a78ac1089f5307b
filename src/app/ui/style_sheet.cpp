/*
 * Holds the window's style sheet as one raw string literal, along with the helpers that widgets
 * use to change the dynamic properties it matches on. Widgets choose a look by object name or by
 * the text of `variant`, `role`, `state`, `active`, `taskState`, `media`, `clickable` or `retry`.
 * Because those selectors compare text, the setters always write strings and then re-run polishing
 * so that a new value shows. application_style_sheet converts the literal once. set_active goes
 * through set_style_property, and set_style_property goes through repolish.
 */
#include "app/ui/style_sheet.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace vd {

namespace {

// Keyed on object names and on the dynamic properties `variant`, `role`,
// `state` and `active`; the creation and recharge pages bring their own.
//
// Of two rules equally specific, the later wins. The focus and disabled
// looks therefore come last and are written as specifically as the variant
// and object-name rules they must outrank, so that a variant never hides
// that its button is off. Buttons draw no focus rectangle of the style
// (a square inside their rounded corners); focus shows on their border.
constexpr char STYLE_SHEET[] = R"css(
QWidget#AppRoot {
    background: #f5f7fb;
    color: #101828;
    font-family: "Microsoft YaHei", "Microsoft YaHei UI", "SimSun", "Segoe UI";
    font-size: 14px;
}
QWidget#WorkspacePage {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #eef4ff, stop:0.55 #f7fafc, stop:1 #f8fafc);
}
QFrame#TopBar {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0f172a, stop:0.55 #111827, stop:1 #172554);
    border: 1px solid #334155;
    border-radius: 20px;
}
QLabel#AppTitle { color: #ffffff; font-size: 22px; font-weight: 700; background: transparent; }
QLabel#AppSubtitle { color: #94a3b8; font-size: 13px; background: transparent; }
QLabel#TopBarLogo { background: transparent; }
QLabel[role="badge"] {
    background: rgba(148, 163, 184, 0.18);
    color: #e2e8f0;
    border: 1px solid #475569;
    border-radius: 14px;
    padding: 6px 14px;
    font-size: 13px;
}
QLabel[role="badge"][state="ok"] {
    background: rgba(34, 197, 94, 0.18);
    color: #bbf7d0;
    border-color: #22c55e;
}
QFrame#UserPointsBadge {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fcd34d, stop:1 #f59e0b);
    border-radius: 16px;
}
QLabel#UserPointsTotal { color: #7c2d12; font-size: 16px; font-weight: 700; background: transparent; }
QLabel#UserPointsBreakdown { color: #7c2d12; font-size: 12px; background: transparent; }
QFrame#SideNav {
    background: #0f172a;
    border: 1px solid #22314d;
    border-radius: 18px;
}
QLabel#NavTitle { color: #ffffff; font-size: 18px; font-weight: 700; background: transparent; }
QLabel#NavHint { color: #64748b; font-size: 12px; background: transparent; }
QPushButton[variant="nav"] {
    background: transparent;
    color: #cbd5e1;
    border: 1px solid transparent;
    border-radius: 12px;
    text-align: left;
    padding: 0 16px;
    font-size: 15px;
}
QPushButton[variant="nav"]:hover { background: #172554; }
QPushButton[variant="nav"][active="true"] {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0ea5e9, stop:1 #2563eb);
    border: 1px solid #60a5fa;
    color: #ffffff;
    font-weight: 700;
}
QLabel#SettingsUpdateDot {
    background: #ef4444;
    border-radius: 5px;
    min-width: 10px; max-width: 10px; min-height: 10px; max-height: 10px;
}
QFrame[role="panel"], QFrame#SettingsPanel {
    background: #ffffff;
    border: 1px solid #e4e7ec;
    border-radius: 18px;
}
QFrame[role="metric"], QFrame#SettingsSection {
    background: #ffffff;
    border: 1px solid #dfe7f3;
    border-radius: 16px;
}
QLabel[role="sectionTitle"] { color: #101828; font-size: 18px; font-weight: 700; background: transparent; }
QLabel[role="hint"], QLabel#SettingsHint { color: #667085; font-size: 13px; background: transparent; }
QLabel[role="fieldLabel"] { color: #344054; font-size: 13px; font-weight: 600; background: transparent; }
QLabel[role="metricTitle"] { color: #667085; font-size: 13px; background: transparent; }
QLabel[role="metricValue"] { color: #101828; font-size: 22px; font-weight: 700; background: transparent; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QTimeEdit, QPlainTextEdit, QTextEdit {
    background: #ffffff;
    color: #101828;
    border: 1px solid #cbd5e1;
    border-radius: 11px;
    font-size: 13px;
}
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QTimeEdit {
    min-height: 40px;
    padding: 0 12px;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateTimeEdit:focus,
QTimeEdit:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border: 1px solid #1677ff;
}
QComboBox#CompactCombo { min-height: 32px; max-height: 32px; border-radius: 9px; }
QComboBox::drop-down { border: none; width: 28px; }
QListView#ComboPopupView {
    background: #ffffff;
    border: 1px solid #dfe7f3;
    border-radius: 12px;
    padding: 6px;
    outline: none;
}
QListView#ComboPopupView::item { min-height: 30px; padding: 0 10px; border-radius: 8px; color: #101828; }
QListView#ComboPopupView::item:selected, QListView#ComboPopupView::item:hover { background: #eff6ff; color: #1677ff; }
QPushButton {
    background: #ffffff;
    color: #101828;
    border: 1px solid #cbd5e1;
    border-radius: 11px;
    min-height: 36px;
    padding: 0 16px;
    font-size: 13px;
}
QPushButton:hover { border-color: #1677ff; color: #1677ff; }
QPushButton[variant="primary"] { background: #1677ff; color: #ffffff; border: 1px solid #1677ff; font-weight: 600; }
QPushButton[variant="primary"]:hover { background: #4096ff; color: #ffffff; }
QPushButton[variant="largePrimary"] {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0ea5e9, stop:0.5 #1677ff, stop:1 #2563eb);
    color: #ffffff;
    border: none;
    border-radius: 14px;
    min-height: 48px; max-height: 48px;
    font-size: 15px;
    font-weight: 700;
}
QPushButton[variant="largePrimary"]:hover { color: #ffffff; }
QPushButton[variant="secondary"] { background: #f8fafc; color: #344054; border: 1px solid #cbd5e1; }
QPushButton[variant="chip"] {
    background: #fff7ed; color: #c2410c; border: 1px solid #fed7aa; border-radius: 17px; min-height: 34px;
}
QPushButton[variant="warning"] { background: #f97316; color: #ffffff; border: 1px solid #f97316; }
QPushButton[variant="success"] { background: #22c55e; color: #ffffff; border: 1px solid #22c55e; }
QPushButton[variant="danger"] { background: #ef4444; color: #ffffff; border: 1px solid #ef4444; }
QPushButton[variant="dark"] { background: #0f172a; color: #ffffff; border: 1px solid #0f172a; }
QPushButton[variant="quiet"] { background: transparent; color: #475467; border: 1px solid transparent; }
QPushButton[variant="timeSelect"] { background: #eff6ff; color: #1677ff; border: 1px solid #bfdbfe; }
QPushButton[variant="logout"] {
    background: rgba(239, 68, 68, 0.16); color: #fecaca; border: 1px solid #ef4444; border-radius: 12px;
}
QPushButton[variant="warning"]:hover, QPushButton[variant="success"]:hover, QPushButton[variant="danger"]:hover,
QPushButton[variant="dark"]:hover, QPushButton[variant="logout"]:hover { color: #ffffff; }
QPushButton#RefreshPointsButton, QPushButton#RechargePointsButton {
    background: rgba(255, 255, 255, 0.10); color: #e2e8f0; border: 1px solid #475569; border-radius: 12px;
}
QPushButton#RechargePointsButton { background: #f59e0b; color: #7c2d12; border-color: #fcd34d; font-weight: 700; }
QPlainTextEdit#LogView {
    background: #0b1220;
    color: #dbe4ef;
    border: 1px solid #1e293b;
    border-radius: 14px;
    font-family: "Cascadia Mono", "Consolas", monospace;
    font-size: 13px;
    padding: 8px;
}
QProgressBar {
    min-height: 12px; max-height: 12px;
    background: #e4e7ec;
    border: none;
    border-radius: 6px;
    text-align: center;
    color: transparent; /* a 12 px bar has no room for its text */
}
QProgressBar::chunk { background: #1677ff; border-radius: 6px; }
QWidget#LoginPage {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #07111f, stop:0.55 #0b2236, stop:1 #0f3f52);
}
QWidget#LoginShell, QWidget#LoginHero, QWidget#LoginCard { background: transparent; }
QLabel#LoginHeroTitle { color: #ffffff; font-size: 30px; font-weight: 800; background: transparent; }
QLabel#LoginHeroSubtitle { color: #94a3b8; font-size: 14px; background: transparent; }
QFrame#LoginShowcase {
    background: rgba(15, 23, 42, 0.55);
    border: 1px solid rgba(148, 163, 184, 0.25);
    border-radius: 24px;
}
QLabel#LoginShowcaseKicker { color: #38bdf8; font-size: 13px; font-weight: 700; background: transparent; }
QLabel#LoginShowcaseStatement { color: #ffffff; font-size: 26px; font-weight: 800; background: transparent; }
QLabel#LoginShowcaseText { color: #cbd5e1; font-size: 14px; background: transparent; }
QLabel#LoginFeature {
    color: #e0f2fe; background: rgba(14, 165, 233, 0.16); border: 1px solid rgba(56, 189, 248, 0.35);
    border-radius: 14px; padding: 8px 14px; font-size: 13px;
}
QFrame#LoginVideoFrame { background: #020617; border: 1px solid rgba(148, 163, 184, 0.25); border-radius: 28px; }
QLabel#LoginVideoPlaceholder { color: #64748b; font-size: 16px; background: #0b1220; border-radius: 20px; }
QFrame#LoginFormPanel { background: #ffffff; border: 1px solid #e4e7ec; border-radius: 24px; }
QLabel#LoginEyebrow { color: #1677ff; font-size: 13px; font-weight: 700; background: transparent; }
QLabel#LoginTitle { color: #101828; font-size: 26px; font-weight: 800; background: transparent; }
QLabel#LoginSubtitle, QLabel#LoginHint { color: #667085; font-size: 13px; background: transparent; }
QFrame#LoginSwitch { background: #f2f4f7; border-radius: 14px; }
QPushButton[variant="loginTab"] {
    background: transparent; color: #475467; border: none; border-radius: 11px; min-height: 38px; font-weight: 600;
}
QPushButton[variant="loginTab"][active="true"] { background: #ffffff; color: #1677ff; }
QFrame#ControlSection, QFrame#TimeRangeSection {
    background: #f8fafc;
    border: 1px solid #e4e7ec;
    border-radius: 14px;
}
QScrollArea#ControlScroll, QWidget#ControlSections, QFrame#StepRail, QFrame#PrimaryActionFooter,
QWidget#TimeInputRow, QWidget#DownloadWorkspace { background: transparent; border: none; }
QFrame#TimeRangeBox { background: #ffffff; border: 1px solid #dfe7f3; border-radius: 12px; }
QLabel[role="step"] {
    background: #eff6ff; color: #1d4ed8; border-radius: 10px; padding: 6px 8px; font-size: 12px; font-weight: 600;
}
QLabel[role="sectionKicker"] { color: #1677ff; font-size: 14px; font-weight: 700; background: transparent; }
QLabel[role="timeBadge"] {
    background: #f2f4f7; color: #344054; border-radius: 9px; padding: 6px 0; font-size: 12px; font-weight: 600;
}
QLabel[role="rangeValue"] { color: #101828; font-size: 14px; font-weight: 600; background: transparent; }
QLabel#EmptyState {
    color: #667085; font-size: 14px; background: #f8fafc; border: 1px dashed #cbd5e1; border-radius: 14px;
    padding: 24px;
}
QTableView#DownloadFileTable, QTableView#batch_table {
    background: #ffffff; alternate-background-color: #f8fafc; border: 1px solid #e4e7ec; border-radius: 12px;
    gridline-color: #eef2f6; selection-background-color: #eff6ff; selection-color: #101828; font-size: 13px;
}
QTableView#DownloadFileTable QHeaderView::section, QTableView#batch_table QHeaderView::section {
    background: #f2f4f7; color: #475467; border: none; border-bottom: 1px solid #e4e7ec; padding: 8px 6px;
    font-weight: 600;
}
QFrame#BatchTypeCell, QFrame#BatchReferenceCell, QFrame#BatchResultCell {
    background: #ffffff; border: 1px solid #e4e7ec; border-radius: 12px;
}
QFrame#BatchMediaCard { background: #ffffff; border: 1px solid #e4e7ec; border-radius: 12px; }
QFrame#BatchMediaCard[clickable="true"]:hover { border-color: #1677ff; }
QFrame#BatchMediaCard[retry="true"] { border-style: dashed; }
QLabel#BatchMediaThumb { background: #f8fafc; color: #667085; border-radius: 10px; font-size: 12px; }
QLabel#BatchMediaThumb[media="failed"] { color: #b91c1c; font-weight: 700; }
QFrame#BatchTypeCell[taskState="pending"], QFrame#BatchReferenceCell[taskState="pending"],
QFrame#BatchResultCell[taskState="pending"], QFrame#BatchMediaCard[taskState="pending"] {
    background: #fff8e6; border-color: #facc15;
}
QFrame#BatchTypeCell[taskState="success"], QFrame#BatchReferenceCell[taskState="success"],
QFrame#BatchResultCell[taskState="success"], QFrame#BatchMediaCard[taskState="success"] {
    background: #ecfdf5; border-color: #86efac;
}
QFrame#BatchTypeCell[taskState="failed"], QFrame#BatchReferenceCell[taskState="failed"],
QFrame#BatchResultCell[taskState="failed"], QFrame#BatchMediaCard[taskState="failed"] {
    background: #fff1f2; border-color: #fda4af;
}
QFrame#BatchTypeCell[taskState="running"], QFrame#BatchReferenceCell[taskState="running"],
QFrame#BatchResultCell[taskState="running"], QFrame#BatchMediaCard[taskState="running"] {
    background: #eff6ff; border-color: #93c5fd;
}
QPlainTextEdit#BatchPromptEditor { border-radius: 12px; padding: 4px; }
QPlainTextEdit#BatchPromptEditor[taskState="pending"] { background: #fffaf0; border-color: #facc15; }
QPlainTextEdit#BatchPromptEditor[taskState="success"] { background: #f0fdf4; border-color: #86efac; }
QPlainTextEdit#BatchPromptEditor[taskState="failed"] { background: #fff1f2; border-color: #fda4af; }
QPlainTextEdit#BatchPromptEditor[taskState="running"] { background: #eff6ff; border-color: #93c5fd; }
QWidget#TableCheckWrap[taskState="pending"] { background: #fff8e6; border-left: 4px solid #f59e0b; }
QWidget#TableCheckWrap[taskState="success"] { background: #ecfdf5; border-left: 4px solid #22c55e; }
QWidget#TableCheckWrap[taskState="failed"] { background: #fff1f2; border-left: 4px solid #ef4444; }
QWidget#TableCheckWrap[taskState="running"] { background: #eff6ff; border-left: 4px solid #1677ff; }
QLabel#CellHint { color: #667085; font-size: 12px; background: transparent; border: none; }
QLabel#ParamPill {
    background: #f2f4f7; color: #475467; border-radius: 9px; min-height: 30px; font-size: 12px; font-weight: 600;
}
QLabel#ReferenceMiniThumb {
    background: #f8fafc; color: #475467; border: 1px solid #dfe7f3; border-radius: 8px; font-size: 12px;
}
QLabel#ReferenceMorePill {
    background: #eff6ff; color: #1677ff; border: 1px solid #bfdbfe; border-radius: 17px; font-size: 12px;
    font-weight: 700;
}
QLabel#ReferenceEmptyText { color: #98a2b3; font-size: 12px; background: transparent; border: none; }
QLabel#ReferenceCountBadge[role="badge"] { background: #eff6ff; color: #1677ff; border: 1px solid #bfdbfe; }
QPushButton#ReferenceAddCard { min-width: 110px; max-width: 110px; min-height: 110px; max-height: 110px; padding: 0; }
QFrame#BatchTypeCell QComboBox#CompactCombo { padding: 0 6px; }
QFrame#BatchTypeCell QComboBox#CompactCombo::drop-down { width: 16px; }
QFrame#BatchReferenceCell QPushButton, QFrame#BatchResultCell QPushButton {
    min-height: 28px; max-height: 28px; padding: 0 8px; border-radius: 9px; font-size: 12px;
}
QPushButton[variant="result-primary"] { background: #1677ff; color: #ffffff; border: 1px solid #1677ff; }
QPushButton[variant="result-secondary"] { background: #f8fafc; color: #344054; border: 1px solid #cbd5e1; }
QPushButton[variant="result-success"] { background: #22c55e; color: #ffffff; border: 1px solid #22c55e; }
QPushButton[variant="result-danger"] { background: #ffffff; color: #ef4444; border: 1px solid #fca5a5; }
QPushButton[variant="result-primary"]:hover, QPushButton[variant="result-success"]:hover { color: #ffffff; }
QPushButton[variant="action-primary"], QPushButton[variant="action-warning"], QPushButton[variant="action-success"],
QPushButton[variant="action-danger"], QPushButton[variant="action-muted"] {
    color: #ffffff; font-weight: 700; font-size: 14px; border-radius: 13px; min-height: 44px; padding: 0 2px;
}
QPushButton[variant="action-primary"] { background: #1677ff; border: 1px solid #60a5fa; }
QPushButton[variant="action-primary"]:hover { background: #0b5ed7; color: #ffffff; }
QPushButton[variant="action-primary"][active="true"] { background: #f97316; border: 1px solid #fb923c; }
QPushButton[variant="action-primary"][active="true"]:hover { background: #ea580c; }
QPushButton[variant="action-warning"] { background: #f97316; border: 1px solid #fb923c; }
QPushButton[variant="action-warning"]:hover { background: #ea580c; color: #ffffff; }
QPushButton[variant="action-success"] { background: #22c55e; border: 1px solid #22c55e; }
QPushButton[variant="action-success"]:hover { background: #16a34a; color: #ffffff; }
QPushButton[variant="action-danger"] { background: #ef4444; border: 1px solid #f87171; }
QPushButton[variant="action-danger"]:hover { color: #ffffff; }
QPushButton[variant="action-muted"] { background: #94a3b8; border: 1px solid #cbd5e1; }
QPushButton[variant="action-muted"]:hover { color: #ffffff; }
QPushButton[variant="action-success"]::menu-indicator { width: 0; image: none; }
QFrame#BatchDownloadProgressPanel { background: #f8fafc; border: 1px solid #dbe4f0; border-radius: 12px; }
QLabel#BatchDownloadProgressCaption { color: #1f2937; font-size: 13px; font-weight: 600; background: transparent; }
QProgressBar#BatchDownloadProgressBar {
    min-height: 18px; max-height: 18px; border-radius: 9px; color: #0f172a; font-size: 11px; font-weight: 600;
}
QProgressBar#BatchDownloadProgressBar::chunk { border-radius: 9px; }
QLabel#BatchDownloadPathLabel, QLabel#BatchDownloadHistoryLabel { color: #475467; font-size: 12px; background: transparent; }
QDialog#DateTimePickerDialog { background: #ffffff; border: 1px solid #dfe7f3; border-radius: 16px; }
QLabel[role="pickerTitle"] { color: #101828; font-size: 16px; font-weight: 700; background: transparent; }
QLabel[role="pickerCurrent"] { color: #1677ff; font-size: 13px; font-weight: 600; background: transparent; }
QFrame#PlaceholderPage { background: #ffffff; border: 1px solid #e4e7ec; border-radius: 18px; }
QPushButton { outline: none; }
QPushButton:focus, QPushButton[variant]:focus { border-color: #1677ff; }
QPushButton[variant="largePrimary"]:focus { border: 2px solid #93c5fd; }
QPushButton[variant="loginTab"]:focus { border: 1px solid #93c5fd; }
QPushButton[variant="nav"]:focus { border-color: #334e7a; }
QPushButton[variant="nav"][active="true"]:focus { border-color: #bae6fd; }
QPushButton[variant="primary"]:focus, QPushButton[variant="logout"]:focus, QPushButton#RefreshPointsButton:focus {
    border-color: #93c5fd;
}
QPushButton#RechargePointsButton:focus { border-color: #ffffff; }
QPushButton:disabled, QPushButton[variant]:disabled {
    background: #f2f4f7; color: #98a2b3; border: 1px solid #e4e7ec;
}
QPushButton[variant="largePrimary"]:disabled { background: #cbd5e1; color: #f8fafc; border: none; }
QPushButton[variant="logout"]:disabled, QPushButton#RefreshPointsButton:disabled,
QPushButton#RechargePointsButton:disabled {
    background: #1e293b; color: #64748b; border: 1px solid #334155;
}
)css";

} // namespace

// In the sheet, ties of specificity are settled by order. For example, an active, disabled nav
// entry matches both QPushButton[variant="nav"][active="true"] and QPushButton[variant]:disabled,
// and each of these is a type plus two attribute or pseudo-class parts. At equal weight, the
// disabled rule wins because it comes later, so the entry turns grey. Progress bars hide their
// text by making it transparent; only BatchDownloadProgressBar, at 18 px tall, sets a visible text
// colour again.
const QString& application_style_sheet()
{
    // A function-local static is built on the first call, and every later caller gets a reference
    // to the same QString until the program ends. C++ initialises it exactly once, even when first
    // calls overlap across threads. fromUtf8 decodes the literal's bytes as UTF-8.
    static const QString sheet = QString::fromUtf8(STYLE_SHEET);
    // Returning a const reference avoids a copy per call. The string must not be changed through a
    // cast, since every caller shares it.
    return sheet;
}

// Recomputes which rules apply to the widget after its object name or a dynamic property has
// changed, then asks for a repaint with the new look.
void repolish(QWidget* widget)
{
    // A null widget does nothing, so set_style_property and set_active can pass their argument
    // straight through.
    if (!widget)
        return;
    // The widget's own style is used, because that is the style that carries the style sheet rules
    // for this widget.
    QStyle* style = widget->style();
    // Unpolishing first drops the rules computed for the old property values. Without this step,
    // polish could keep the previous look.
    style->unpolish(widget);
    // Polishing matches the sheet against the widget's current object name and properties. For
    // example, a button whose `active` just became "true" now matches the [active="true"] rule.
    style->polish(widget);
    // The new colours and borders only appear after a repaint, which update schedules for the next
    // event loop pass.
    widget->update();
}

// Leaves the widget untouched when it already holds `value`, so repeated calls with the same text
// cost no polish.
void set_style_property(QWidget* widget, const char* name, const QString& value)
{
    // A null widget returns before any property is read.
    if (!widget)
        return;
    // A widget that never had the property reads back as an invalid QVariant whose text is empty.
    // The isValid check stops that from counting as equal to an empty `value`. For example,
    // TopBar's first set_status(..., false) writes state = "" and re-polishes, while a second such
    // call finds a valid, equal empty string and returns here. The comparison is on text, so a
    // bool property holding true equals "true" and is left as it is.
    if (widget->property(name).toString() == value && widget->property(name).isValid())
        return;
    // A name not declared as a Qt property becomes a dynamic property, which the sheet's
    // [name="value"] selectors read.
    widget->setProperty(name, value);
    // Only a changed value reaches this call. Without it, the widget would keep the rules matched
    // for its old value until something else polished it.
    repolish(widget);
}

// Writes `active` as text because the sheet tests [active="true"] literally for nav, loginTab and
// action-primary buttons. The value false becomes "false", which no rule names, so the widget
// falls back to the plain look of its variant.
void set_active(QWidget* button, bool active)
{
    // Any widget can be passed, not only buttons, and null is ignored further down.
    set_style_property(button, "active", active ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace vd
