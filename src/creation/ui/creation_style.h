// The creation page's style sheet, keyed on object names and on the dynamic
// properties the creation widgets set: the button roles creationNav,
// creationChip, creationSoft and creationPrimary, creationField, active,
// compact and dropActive (and the gallery's status, hovered and cardQuick,
// whose rules come from creation_gallery_style.h). Set on the page as a
// whole.
#pragma once

#include <QString>

namespace vd::creation {

extern const QString CREATION_STYLESHEET;

} // namespace vd::creation
