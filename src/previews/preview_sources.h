// The rules that name a preview: its cache key and file, whether a source is
// fetched or read from disk, the kind of a result, the ffmpeg call that takes
// a still frame, and where the ffmpeg program is. Pure functions, any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vd {

// Sent with every preview and viewer fetch.
inline constexpr char PREVIEW_USER_AGENT[] = "Mozilla/5.0 VerdaluneDesktop/1.0";
inline constexpr int PREVIEW_FETCH_TIMEOUT_MS = 10000;
inline constexpr int VIEWER_FETCH_TIMEOUT_MS = 20000;
inline constexpr int FRAME_TIMEOUT_MS = 25000;

// SHA-1 of the source's UTF-8 text, 40 lower-case hex digits. The source is
// taken exactly as given: two spellings of one address are two keys.
QString preview_image_key(const QString& source);
// SHA-1 of "video:" followed by the source.
QString preview_video_key(const QString& source);
// The key and the source's picture extension, or ".png" when it has none
// of the result picture extensions.
QString preview_image_file_name(const QString& key, const QString& source);
// The key and ".jpg".
QString preview_video_file_name(const QString& key);
// Where ffmpeg writes before the frame is renamed into place: the key,
// ".tmp", then ".jpg" (ffmpeg picks its writer by the last extension).
QString preview_temporary_frame_name(const QString& key);

// An http or https address: fetched. Anything else is a local path.
bool is_remote_source(const QString& source);
// A leading "~" (alone or before a separator) becomes the home folder.
QString expand_home(const QString& path);

// "image" or "video" for a result URL: its extension first (a video's, or a
// fallback type "video", gives "video"; then a picture's gives "image"),
// else "image" for the fallback type "nanoBanana" and "video" otherwise.
QString media_type_for_result(const QString& url, const QString& fallback_type);

// The play symbol's side on a picture of w x h: max(28, 0.26 x min(w, h)).
double video_play_overlay_side(double width, double height);

// What ffmpeg may read for `source`: an http(s) URL as it is, or an existing
// local file (a leading "~" expanded) as an absolute "file:" path. Anything
// else (other protocols, relative or missing paths) gives nothing, so a
// service answer or a spreadsheet cell cannot make ffmpeg open a device, a
// concatenation or another protocol.
std::optional<QString> ffmpeg_frame_input(const QString& source);
// The whole argument list of one frame extraction: one second in, one
// frame, 360 pixels wide, with the protocol list fixed before the input.
// An https input is read with the peer's certificate verified (ffmpeg does
// not by default), against `ca_file` when given, else the system's
// authorities; other inputs get no TLS options, which ffmpeg would refuse.
QStringList ffmpeg_frame_arguments(const QString& input, const QString& output, const QString& ca_file = {});

// "ffmpeg" on the program search path; else the one shipped beside the
// program (in its folder or its "ffmpeg" subfolder); else "".
QString find_ffmpeg_executable();

// "mm:ss", or "hh:mm:ss" from one hour on; whole seconds rounded down.
QString format_media_time(qint64 milliseconds);

} // namespace vd
