// Sizes in the units a member reads: "512 B", "1.5 KB", "3.2 GB". Used by
// the download progress captions and the update dialog.
#pragma once

#include <QString>

namespace vd {

// Below 1024 the whole number and " B"; then KB, MB and GB with one decimal
// (1536 -> "1.5 KB"); GB is the largest unit. Negative counts read as 0.
QString format_bytes(qint64 bytes);

} // namespace vd
