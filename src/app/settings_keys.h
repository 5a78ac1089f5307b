// Keys of the member's settings store and their defaults.
#pragma once

#include <QString>

class QSettings;

namespace vd {

inline constexpr char BATCH_DOWNLOAD_DIR_KEY[] = "batchGenerate/downloadDir";
inline constexpr char BATCH_IMAGE_FOLDER_KEY[] = "batchGenerate/imageFolder";

// home/Downloads/verdalune-batch
QString default_batch_download_dir();

// The stored batch download folder; the default when unset or empty.
QString stored_batch_download_dir(const QSettings& settings);

// A leading "~" (alone or before a separator) becomes the home folder.
QString expand_home_folder(const QString& path);

} // namespace vd
