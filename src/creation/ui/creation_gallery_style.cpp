#include "creation/ui/creation_gallery_style.h"

namespace vd::creation {

// Filled with the rules of the gallery tiles (CreationCard and its parts,
// QPushButton[cardQuick="true"], CreationEmpty) together with the gallery.
QString creation_gallery_style_fragment()
{
    return {};
}

} // namespace vd::creation
