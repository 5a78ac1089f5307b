// The work of one preview on a pool thread: fetching a picture into the
// cache, taking a still frame of a video with ffmpeg, and decoding a cached
// file for the memory cache. Each touches only its own files; the caller
// hands the outcome to the user-interface thread.
#pragma once

#include <QImage>
#include <QString>

#include <atomic>

namespace vd {

namespace net {
class Fetcher;
}

// Pictures larger than this (either side) are decoded at this size at most:
// thumbnails and tiles are far smaller, and a full decode of a huge result
// would pass the image reader's allocation limit and show nothing.
inline constexpr int PREVIEW_DECODE_LIMIT = 2048;

// GET `url` into `cache_file`: the body goes to a temporary file beside it
// that is renamed into place only once the whole body arrived with a
// success status, so an interrupted fetch never leaves a truncated picture.
// False on any failure; `error` says why, for the log.
bool fetch_preview_file(net::Fetcher& fetcher, const QString& url, const QString& cache_file, int timeout_ms,
                        const std::atomic<bool>* abort_flag, QString* error = nullptr);

// The whole body of `url` in memory (the image viewer), at most `max_bytes`.
// False on failure, with the member's words in `error`.
bool fetch_preview_bytes(net::Fetcher& fetcher, const QString& url, int timeout_ms, qint64 max_bytes,
                         const std::atomic<bool>* abort_flag, QByteArray* body, QString* error);

// Removes the temporary files of fetches and frame runs that a crash or a
// killed process left in `cache_dir`, when they are older than `max_age_s`
// (a younger one may belong to another instance of the program fetching
// right now). Returns how many were removed. Cache files are never touched.
int remove_stale_preview_temporaries(const QString& cache_dir, qint64 max_age_s);

struct FrameRun {
    bool ok = false;
    bool timed_out = false;
};

// Runs `ffmpeg` once for the frame of `source` (see ffmpeg_frame_arguments)
// into a temporary file in the cache folder, killed after `timeout_ms` or
// when `abort_flag` rises; a frame is renamed into `cache_file` only when
// ffmpeg ended well and wrote it. A leftover temporary file is always removed.
// `ca_file` as for ffmpeg_frame_arguments.
FrameRun extract_video_frame(const QString& ffmpeg, const QString& source, const QString& cache_file, int timeout_ms,
                             const std::atomic<bool>* abort_flag, const QString& ca_file = {});

struct DecodedPreview {
    QImage image;         // null when the file is not a picture
    bool reduced = false; // decoded smaller than the file, to cover a label
};

// Decodes a picture file. With a `cover` size, a larger picture is decoded
// just large enough to cover it (JPEG decoders do that at a fraction of the
// cost of a full decode); a label that is larger later decodes again. Never
// more than PREVIEW_DECODE_LIMIT on a side.
DecodedPreview decode_preview_file(const QString& path, const QSize& cover = QSize());

// True when `preview` is enough for a label of `size`: not reduced, or large
// enough to cover it.
bool preview_covers(const DecodedPreview& preview, const QSize& size);

// A copy of `image` with the play symbol of video posters: a dark circle of
// side video_play_overlay_side with a white outline and a white triangle.
QImage draw_video_play_overlay(const QImage& image);

} // namespace vd
