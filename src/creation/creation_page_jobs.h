// The creation page's background work: each function is one job body, run
// on a plain thread with copies of what it needs (the shared service client,
// paths, the ffmpeg program), never with the page. They block, talk to the
// service or the file host, and throw ApiError (or MediaValidationError for
// a file the member cannot use) with a message ready to show.
#pragma once

#include "common/json.h"
#include "creation/creation_records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace vd {
class VerdaluneApiClient;
namespace net {
class TrustPolicy;
}
} // namespace vd

namespace vd::creation {

// One offset page of the history (24 rows).
struct HistoryPageResult {
    Json rows = Json::array(); // all rows of the page, in-window or not
    bool has_more = false;
};
HistoryPageResult fetch_history_page(VerdaluneApiClient& client, int page_no);

// The pending poll: the lite status of the first 100 ids; when some rows
// finished without media URLs, the full status of exactly those ids, whose
// rows are then the whole result.
Json poll_pending_records(VerdaluneApiClient& client, const QStringList& ids);

// The consistency sync: up to `budget` rows by the cursor pages, or, when
// any cursor step fails, by offset pages 1 .. min(page_no, 50) (a failure
// there throws).
Json sync_history_rows(VerdaluneApiClient& client, int budget, int page_no);

// The dictionaries "ai_model_image" and "ai_model_video", as answered.
struct CatalogAnswers {
    Json image;
    Json video;
};
CatalogAnswers fetch_catalog_answers(VerdaluneApiClient& client);

// Checks, prepares (a re-encoded copy of an image above the limit, removed
// afterwards) and uploads each local image in order; one failure fails all.
// The items: "url", "previewPath", "name", "size", "source".
Json upload_reference_images(VerdaluneApiClient& client, const QStringList& paths,
                             const QString& temporary_parent = QString());
// A frame: prepared and uploaded like a reference image. {"url", "name"}.
Json upload_frame(VerdaluneApiClient& client, const QString& path);
// Audio, unchanged: {"url", "name", "source"}.
Json upload_audio(VerdaluneApiClient& client, const QString& path);
// Video, unchanged, its duration measured first: {"url", "name",
// "sourceDuration" (seconds or null), "source"}.
Json upload_video(VerdaluneApiClient& client, const QString& path, const QString& ffmpeg_path);

// Fetches `url` (http or https only, else "作品链接无效") into `path`
// through a QSaveFile: an error status, a cut transfer or silence of
// `data_timeout_ms` leaves an existing file as it was and no partial one.
// The transfer itself has no time limit.
inline constexpr int WORK_DOWNLOAD_DATA_TIMEOUT_MS = 60000;
void download_work(const QString& url, const QString& path, std::shared_ptr<const net::TrustPolicy> trust,
                   const std::atomic<bool>* abort_flag, int data_timeout_ms = WORK_DOWNLOAD_DATA_TIMEOUT_MS);

} // namespace vd::creation
