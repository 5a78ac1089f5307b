/*
 * Defines the single Qt style sheet string for the recharge page and its upgrade dialog. Each rule
 * matches either an object name or a dynamic property value, so a widget is styled only once code
 * gives it that objectName or property. Several rules depend on properties that change while the
 * page is shown, such as selected, state and emphasis. Qt does not re-evaluate property selectors
 * by itself, so a widget whose property changes after it is polished needs re-polishing for those
 * rules to apply. Rules later in the string override earlier ones of equal specificity.
 */
#include "recharge/ui/recharge_style.h"

namespace vd {

// Property selectors compare strings, so code must set the exact text, as the upgrade dialog does
// with "upgradeTarget" set to "true". The memberCardTier rules cover only month, quarter and year,
// so any other tier value gets just the untiered base rules. QLabel[memberCardTier] matches a
// label with any value of that property. The [selected="true"] rule on member card frames only
// raises the border width, which keeps each tier's border colour. Emphasis colours apply only to
// labels inside #RechargeUpgradeDetails.
const QString RECHARGE_STYLESHEET = QStringLiteral(R"(
#RechargePageTitle { color: #101828; font-size: 26px; font-weight: 800; }
#RechargePageSubtitle { color: #667085; font-size: 13px; }
QLabel[role="rechargeSection"], #RechargeSectionTitle { color: #101828; font-size: 17px; font-weight: 800; }
#RechargeHint { color: #667085; font-size: 12px; }
#RechargeInlineError { color: #b42318; font-size: 12px; }

#RechargePermanentPointsCard, #RechargeMemberPointsCard, #RechargeCardStatusCard { min-height: 96px; border-radius: 14px; }
#RechargePermanentPointsCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #6576dc, stop:1 #7550a9); }
#RechargeMemberPointsCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #d56ece, stop:1 #de4f72); }
#RechargeCardStatusCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #fff1cf, stop:1 #f5bea9); }
#RechargePointsCardTitle { color: rgba(255, 255, 255, 0.86); font-size: 13px; background: transparent; }
#RechargePointsCardValue { color: white; font-size: 26px; font-weight: 900; background: transparent; }
#RechargePointsCardIcon { color: rgba(255, 255, 255, 0.7); font-size: 30px; background: transparent; }
#RechargeCardStatusName { background: #6d63c9; color: white; border-radius: 13px; padding: 5px 16px; font-weight: 800; }
#RechargeCardStatusExpiry { color: #7a3b12; font-size: 13px; background: transparent; }

#RechargeUpgradeBanner { min-height: 88px; border-radius: 18px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #dc1970, stop:0.55 #ea3f48, stop:1 #f35a17); }
#RechargeUpgradeIcon { color: white; font-size: 28px; font-weight: 900; background: transparent; }
#RechargeUpgradeTitle { color: white; font-size: 19px; font-weight: 900; background: transparent; }
#RechargeUpgradeSubtitle { color: rgba(255, 255, 255, 0.88); font-size: 13px; background: transparent; }
#RechargeUpgradeButton { background: #fffaf8; color: #d82170; min-width: 154px; min-height: 52px; border-radius: 26px;
  border: none; font-size: 15px; font-weight: 900; }
#RechargeUpgradeButton:disabled { color: #e79ab9; }

#RechargePackagesPanel, #RechargeOrderPanel, #RechargeHistoryPanel, #RechargeMemberCardPanel {
  background: white; border: 1px solid #e4e7ec; border-radius: 18px; }

QPushButton[packageCard="true"] { background: #191919; border: 2px solid #3b3b3b; border-radius: 13px; min-height: 218px;
  text-align: left; padding: 0; }
QPushButton[packageCard="true"]:hover { background: #202020; border-color: #7b8490; }
QPushButton[packageCard="true"]:checked { background: #30280d; border: 4px solid #facc15; }
QPushButton[packageCard="true"]:disabled { background: #2a2a2a; border-color: #3b3b3b; }
#RechargePackageSelectedBadge { background: #facc15; color: #422c00; font-weight: 900; font-size: 12px;
  border-top-left-radius: 10px; border-bottom-right-radius: 10px; padding: 4px 9px; }
#RechargePackageBonusBadge { background: #e45b6d; color: white; font-weight: 800; font-size: 12px;
  border-top-right-radius: 10px; border-bottom-left-radius: 10px; padding: 4px 9px; }
#RechargePackagePrice { color: #f4ce38; font-size: 27px; font-weight: 900; border-radius: 10px; padding: 8px 4px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2b2b2b, stop:1 #151515); border: 1px solid transparent; }
#RechargePackagePrice[selected="true"] { color: #ffe66d; border: 1px solid #facc15; }
#RechargePackageTotal { color: #68a9ff; font-size: 13px; font-weight: 800; background: transparent; }
#RechargePackageTotal[selected="true"] { color: #a8d0ff; }
#RechargePackageBonus { color: #ff6d72; font-size: 12px; background: transparent; }
#RechargePackageName { color: #e5e7eb; font-size: 14px; font-weight: 700; background: transparent; }
#RechargePackageName[selected="true"] { color: #ffe15a; font-weight: 900; }

QFrame[memberCardPackage="true"] { min-height: 330px; border-radius: 18px; }
QFrame[memberCardPackage="true"][memberCardTier="month"] { background: #fffdf4; border: 1px solid #e5d28c; }
QFrame[memberCardPackage="true"][memberCardTier="quarter"] { background: #fcf4ff; border: 1px solid #c068e8; }
QFrame[memberCardPackage="true"][memberCardTier="year"] { background: #172036; border: 1px solid #c9a83d; }
QFrame[memberCardPackage="true"][selected="true"] { border-width: 3px; }
QLabel[memberCardTier] { background: transparent; color: #3f2a00; }
QLabel[memberCardTier="quarter"] { color: #5b2184; }
QLabel[memberCardTier="year"] { color: #f6e3a1; }
#MemberCardName { font-size: 16px; font-weight: 900; }
#MemberCardTag { background: #f59e0b; color: white; border-radius: 9px; padding: 2px 9px; font-size: 12px; font-weight: 800; }
#MemberCardTag[memberCardTier="quarter"] { background: #a74ee7; color: white; }
#MemberCardTag[memberCardTier="year"] { background: #cfad38; color: #172036; }
#MemberCardOriginal { color: #98a2b3; font-size: 12px; }
#MemberCardPrice { font-size: 28px; font-weight: 900; }
#MemberCardSaving { color: #dc2626; font-size: 12px; font-weight: 800; }
#MemberCardSaving[memberCardTier="year"] { color: #fbbf24; }
#MemberCardDetails { background: rgba(255, 255, 255, 0.55); border-radius: 12px; }
#MemberCardDetailLabel, #MemberCardDetailValue { font-size: 13px; }
#MemberCardBonus { background: transparent; color: #e11d48; font-size: 13px; font-weight: 800; }
#MemberCardSchedule { font-size: 12px; }
#MemberCardTotal { font-size: 14px; font-weight: 900; }
#MemberCardFeatures { font-size: 12px; }
QPushButton[memberCardAction="true"] { min-height: 42px; border-radius: 12px; border: none; color: white; font-weight: 900; }
QPushButton[memberCardAction="true"][memberCardTier="month"] {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #6c7ee7, stop:1 #7853b5); }
QPushButton[memberCardAction="true"][memberCardTier="quarter"] {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #a74ee7, stop:1 #d5469a); }
QPushButton[memberCardAction="true"][memberCardTier="year"] { background: #cfad38; color: #172036; }
QPushButton[memberCardAction="true"]:disabled { background: #e2e8f0; color: #98a2b3; }

QPushButton[paymentMethod="true"] { background: white; border: 1px solid #cbd5e1; border-radius: 12px; min-height: 44px;
  color: #101828; font-weight: 700; }
QPushButton[paymentMethod="true"]:checked { background: #eff6ff; border: 2px solid #2563eb; }
#RechargePayButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #f97316, stop:1 #ea580c); color: white;
  min-height: 52px; border-radius: 14px; border: none; font-size: 16px; font-weight: 900; }
#RechargePayButton:disabled { background: #fed7aa; }
#RechargeContactButton, #RechargeCorporateButton { color: white; min-height: 46px; border-radius: 12px; border: none;
  font-weight: 800; }
#RechargeContactButton { background: #55b957; }
#RechargeCorporateButton { background: #ee8d20; }
#RechargeSummaryPoints { color: #1d4ed8; font-size: 26px; font-weight: 900; }
#RechargeSummaryAmount { color: #c2410c; font-size: 22px; font-weight: 900; }
#RechargePaymentState { background: #fff7ed; color: #c2410c; border-radius: 12px; padding: 8px; font-weight: 900; }
#RechargePaymentState[state="success"] { background: #ecfdf3; color: #047857; }
#RechargePaymentState[state="error"] { background: #fef2f2; color: #b42318; }
#RechargeQrCode { background: white; border: 1px solid #e2e8f0; border-radius: 16px; padding: 10px; }

QPushButton[historyTab="true"] { background: #f2f4f7; color: #667085; min-height: 38px; border-radius: 10px; border: none;
  padding: 0 16px; font-weight: 700; }
QPushButton[historyTab="true"]:hover { background: #eaf2ff; }
QPushButton[historyTab="true"]:checked { background: #5f82e8; color: white; }
#RechargeHistoryTable, #MemberCardHistoryTable { min-height: 190px; }

#RechargeUpgradeDialog { background: #171717; }
#RechargeUpgradeDialog QLabel { color: #e5e7eb; background: transparent; }
#RechargeUpgradeDialogTitle { color: #f9fafb; font-size: 20px; font-weight: 900; }
#RechargeUpgradeClose { background: transparent; color: #9ca3af; border: none; font-size: 20px; }
#RechargeUpgradeNotice { background: #fff8d9; border: 1px solid #f2c14e; border-radius: 12px; }
#RechargeUpgradeNotice QLabel { color: #6b4e00; }
QPushButton[upgradeTarget="true"] { background: #1d1d1d; border: 1px solid #d1d5db; border-radius: 14px; min-height: 126px;
  color: #f9fafb; font-size: 14px; font-weight: 800; }
QPushButton[upgradeTarget="true"]:hover { border-color: #e7a535; }
QPushButton[upgradeTarget="true"]:checked { background: #fff0cf; color: #3f2a00; border: 2px solid #e7a535; }
#RechargeUpgradeDetails { background: #f8fafc; border-radius: 12px; }
#RechargeUpgradeDetails QLabel { color: #344054; }
#RechargeUpgradeDetails QLabel[emphasis="success"] { color: #65b83f; font-weight: 800; }
#RechargeUpgradeDetails QLabel[emphasis="price"] { color: #d8952c; font-size: 18px; font-weight: 900; }
#RechargeUpgradeDetails QLabel[emphasis="points"] { color: #5598ff; font-weight: 800; }
#RechargeUpgradeConfirm { background: #3778dc; color: white; border: none; border-radius: 12px; min-height: 44px;
  font-weight: 900; padding: 0 18px; }
#RechargeUpgradeConfirm:disabled { background: #475569; color: #cbd5e1; }
#RechargeUpgradeCancel { background: transparent; color: #d1d5db; border: 1px solid #4b5563; border-radius: 12px;
  min-height: 44px; padding: 0 18px; }
)");

} // namespace vd
