// Checks of the local files a member picks as creation references, before
// they are uploaded: kind by extension, images readable, videos within the
// size limit; images above the service's limit re-encoded as a JPEG that
// fits; and a video's duration, which the service bills edits by.
//
// Safe off the user-interface thread (QImage and friends, no pixmaps); the
// upload preparation and the duration probe block their worker thread.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class QTemporaryDir;

namespace vd::creation {

inline constexpr qint64 IMAGE_UPLOAD_LIMIT = 10LL * 1024 * 1024;
inline constexpr qint64 VIDEO_UPLOAD_LIMIT = 100LL * 1024 * 1024;
inline constexpr int PROBE_TIMEOUT_MS = 15000;

extern const QStringList AUDIO_EXTENSIONS;

// A file the member cannot use; the message is shown to them unchanged.
class MediaValidationError : public std::runtime_error {
public:
    explicit MediaValidationError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Each returns the checked path (a leading "~" expanded) or throws.
QString validate_image_path(const QString& path);
QString validate_audio_path(const QString& path);
QString validate_video_path(const QString& path, qint64 limit = VIDEO_UPLOAD_LIMIT);

// The file to upload for a reference image. For a file within the limit,
// the member's own file. Otherwise a re-encoded JPEG named
// "{base name}-compressed.jpg" inside a private temporary folder made for
// this upload alone, removed with everything in it when the last copy of
// the handle goes away, whether the upload worked or not.
class PreparedUpload {
public:
    const QString& path() const { return m_path; }
    bool is_temporary() const { return m_folder != nullptr; }

private:
    friend PreparedUpload prepare_image_upload(const QString&, qint64, const QString&);
    QString m_path;
    std::shared_ptr<QTemporaryDir> m_folder;
};

// `parent` is where the private folder is made (the system's temporary
// folder when empty).
PreparedUpload prepare_image_upload(const QString& path, qint64 limit = IMAGE_UPLOAD_LIMIT,
                                    const QString& parent = QString());

// Seconds of a video (positive), from the ffprobe beside `ffmpeg_path`, or
// from the "Duration:" line ffmpeg prints when ffprobe is missing or fails;
// nullopt when neither tells. Throws only for the video checks. Both tools
// run without a shell and may open local files only: a video is outside
// input, and a playlist saved as .mp4 could make them fetch addresses.
std::optional<double> video_duration_seconds(const QString& path, const QString& ffmpeg_path);

} // namespace vd::creation
