// Small text tests shared by parsers of outside input.
#pragma once

#include <QString>
#include <QStringView>

namespace vd {

// True when `text` is not empty and holds only the ASCII digits 0-9 (not the
// other Unicode digits, which number parsers would refuse or misread).
bool is_ascii_digits(QStringView text);

// The number of characters (code points) of `text`: a surrogate pair counts once.
qsizetype code_point_count(QStringView text);

// The first `count` characters (code points) of `text`, never half a pair.
QString left_code_points(QStringView text, qsizetype count);

} // namespace vd
