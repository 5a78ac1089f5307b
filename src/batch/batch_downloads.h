// The batch page's result downloads: which task results a download takes,
// the file each one becomes, the short history of outcomes, and the links
// to saved files. The transfer itself is the download engine's; the page
// runs it and shows these. Pure functions and values, any thread.
#pragma once

#include "batch/batch_task.h"
#include "download/download_manager.h"

#include <QList>
#include <QString>

namespace vd {

inline constexpr char DOWNLOAD_FILTER_ALL[] = "all";
inline constexpr char DOWNLOAD_FILTER_IMAGES[] = "images";
inline constexpr char DOWNLOAD_FILTER_VIDEOS[] = "videos";

// An http or https address; anything else is a local path (a picture given
// as a result at import).
bool is_remote_result_url(const QString& url);

// The file of one stage ("main" or "video"): named
// "{prefix}_{local_id}_{stem}{ext}" with prefix "video" for the video stage
// and "generation" for the main one, stem the first 48 characters of the
// trimmed prompt (else "task_{local_id}"), ext the URL's extension when it
// is a picture or video extension, else ".mp4" for videos and ".png" for
// pictures: a result address must not be able to save an executable.
DownloadFile download_file_from_task(const BatchTask& task, const QString& target);

// The result files of the tasks (only the checked ones with
// `checked_only`), in list order: the main stage's for "all", or for
// "images"/"videos" when its kind matches; the video stage's for "all" and
// "videos". Only finished stages with a remote result count.
QList<DownloadFile> batch_download_files(const QList<BatchTask>& tasks, bool checked_only, const QString& filter);

// "当前没有可下载的成功{图片|视频|结果}".
QString no_download_message(const QString& filter);

// The recent outcomes of batch downloads: newest first, one per URL, at
// most 50. Kept for the process only.
struct BatchDownloadHistoryEntry {
    QString url;
    QString file_name;
    QString outcome; // "success", "skipped", "failed"
    QString target_path;
};

class BatchDownloadHistory {
public:
    static constexpr int MAX_ENTRIES = 50;
    static constexpr int SHOWN_ENTRIES = 6;

    // Replaces the URL's older entry and puts this one first; an empty
    // file name reads "未命名文件".
    void remember(const QString& url, const QString& file_name, const QString& outcome, const QString& target_path);
    const QList<BatchDownloadHistoryEntry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // The history label's rich text ("" when empty).
    QString html() const;

private:
    QList<BatchDownloadHistoryEntry> m_entries;
};

// '<a href="{file URL}" style="...">{label or path}</a>', both escaped.
QString local_path_link(const QString& path, const QString& label = {});

// Whether a link of the progress panel may be opened: a file URL of an
// existing folder, or of an existing regular file with a picture or video
// extension. Anything else (web addresses, programs, scripts) is refused.
bool is_openable_local_link(const QString& link);

// Whether a local result may be handed to the desktop's default
// application: an existing regular file with a picture or video extension.
bool is_openable_local_media(const QString& path);

// "下载完成 · 已处理 {done} / {files} · 成功 {success}，跳过 {skipped}，失败 {failed}".
QString batch_download_finish_caption(const DownloadCounts& counts, int files);

} // namespace vd
