#include "creation/ui/creation_gallery_style.h"

namespace vd::creation {

// The rules of the gallery tiles (CreationCard and its parts,
// QPushButton[cardQuick="true"], CreationEmpty and its labels) live here,
// beside the gallery. CREATION_STYLESHEET is put together during static
// initialisation, so the text must be built inside this function (or from
// constant character arrays), never from another namespace-scope QString.
QString creation_gallery_style_fragment()
{
    return {};
}

} // namespace vd::creation
