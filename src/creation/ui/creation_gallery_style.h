// The gallery's part of the creation style sheet: the tiles, their quick
// buttons and the empty state. Kept in its own file beside the gallery
// widgets; CREATION_STYLESHEET appends it.
#pragma once

#include <QString>

namespace vd::creation {

QString creation_gallery_style_fragment();

} // namespace vd::creation
