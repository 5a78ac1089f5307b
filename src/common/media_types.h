// Result media kinds shared by the batch and download sides.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace vd {

// Lower case, with the dot.
extern const QStringList RESULT_IMAGE_EXTENSIONS;
extern const QStringList RESULT_VIDEO_EXTENSIONS;

// For the first value whose trimmed text is not empty: the extension of the
// last path component after cutting the text at the first "?" and then at the
// first "#", lower-cased with its dot ("" when there is none). Empty when no
// value has text.
QString extract_file_extension(std::initializer_list<QString> values);

} // namespace vd
