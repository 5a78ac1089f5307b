// The recharge page's own style sheet, keyed on object names and on the
// dynamic properties the page sets (packageCard, selected, memberCardTier,
// memberCardPackage, memberCardAction, paymentMethod, state, historyTab,
// upgradeTarget, emphasis). Set on the page; the "quiet" buttons take the
// window's sheet.
#pragma once

#include <QString>

namespace vd {

extern const QString RECHARGE_STYLESHEET;

} // namespace vd
