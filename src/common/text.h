// Small text tests shared by parsers of outside input.
#pragma once

#include <QStringView>

namespace vd {

// True when `text` is not empty and holds only the ASCII digits 0-9 (not the
// other Unicode digits, which number parsers would refuse or misread).
bool is_ascii_digits(QStringView text);

} // namespace vd
