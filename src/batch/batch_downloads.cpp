/*
 * Decides which finished batch results can be downloaded, names each resulting file, keeps a short
 * history of download outcomes, and builds and checks links to saved files. batch_download_files
 * walks the task list and calls download_file_from_task once for each finished stage with a remote
 * result; that call sets the file's record id, kind and name. The history is a newest-first list
 * that remember deduplicates by URL and html renders. The two link checks share
 * is_existing_media_file, so clickable panel links and the open-media check accept the same files.
 */
#include "batch/batch_downloads.h"

#include "app/settings_keys.h"
#include "common/media_types.h"
#include "common/text.h"

#include <QFileInfo>
#include <QUrl>

namespace vd {

namespace {

// Longest prompt prefix, in characters, used as the file-name stem.
constexpr int STEM_CHARS = 48;

// Extensions are looked up with their leading dot; has_media_suffix adds the dot before calling
// this.
bool is_media_extension(const QString& extension)
{
    return RESULT_IMAGE_EXTENSIONS.contains(extension) || RESULT_VIDEO_EXTENSIONS.contains(extension);
}

// A name without a dot has an empty suffix and is rejected, so it never turns into a lookup of a
// bare ".".
bool has_media_suffix(const QFileInfo& info)
{
    const QString suffix = info.suffix().toLower();
    return !suffix.isEmpty() && is_media_extension(QLatin1Char('.') + suffix);
}

// An existing regular file (after following links) of a media kind, judged
// by its own name and by the name of what a link points to.
bool is_existing_media_file(const QString& path)
{
    // exists and isFile follow symbolic links, so a link to a regular file passes this first test.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !has_media_suffix(info))
        return false;
    // The link's target is checked as well: a link named like a picture that points at a file with
    // another extension is refused. A broken link has an empty canonical path, which fails isFile.
    const QFileInfo target(info.canonicalFilePath());
    return target.isFile() && has_media_suffix(target);
}

} // namespace

bool is_remote_result_url(const QString& url)
{
    const QString text = url.trimmed();
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

DownloadFile download_file_from_task(const BatchTask& task, const QString& target)
{
    // Any target other than the video one means the main stage; the main stage is a video whenever
    // the task is not an image task.
    const bool video_stage = target == QLatin1String(TARGET_VIDEO);
    const bool is_video = video_stage || !task.is_image();
    DownloadFile file;
    const std::optional<qint64>& record = video_stage ? task.video_record_id : task.record_id;
    // When the stage has no record id yet, the task's local id is used in its place.
    file.record_id = record ? record : std::optional<qint64>(task.local_id);
    file.source_type = QStringLiteral("batch");
    file.url = video_stage ? task.video_result_url : task.result_url;
    file.media_type = is_video ? QStringLiteral("video") : QStringLiteral("image");

    // The stem is trimmed again because cutting at 48 characters can end on a space. An empty
    // prompt on task 7 gives the stem "task_7".
    QString stem = left_code_points(task.prompt.trimmed(), STEM_CHARS).trimmed();
    if (stem.isEmpty())
        stem = QStringLiteral("task_%1").arg(task.local_id);
    // Whatever extension comes from the URL, one outside the picture and video lists (including an
    // empty one) is replaced. For example, the video stage of task 12 with prompt "dance" and no
    // usable extension becomes "video_12_dance.mp4".
    QString extension = extract_file_extension({file.url});
    if (!is_media_extension(extension))
        extension = is_video ? QStringLiteral(".mp4") : QStringLiteral(".png");
    file.file_name = QStringLiteral("%1_%2_%3%4")
                         .arg(video_stage ? QStringLiteral("video") : QStringLiteral("generation"))
                         .arg(task.local_id)
                         .arg(stem, extension);
    return file;
}

QList<DownloadFile> batch_download_files(const QList<BatchTask>& tasks, bool checked_only, const QString& filter)
{
    // A filter matching none of the three constants selects nothing, so the list comes back empty.
    const bool all = filter == QLatin1String(DOWNLOAD_FILTER_ALL);
    const bool images = filter == QLatin1String(DOWNLOAD_FILTER_IMAGES);
    const bool videos = filter == QLatin1String(DOWNLOAD_FILTER_VIDEOS);
    QList<DownloadFile> files;
    for (const BatchTask& task : tasks) {
        if (checked_only && !task.selected)
            continue;
        // A main stage counts only when it succeeded and its result is a web address; local
        // results are never downloaded.
        if (task.status == QLatin1String(STATUS_SUCCESS) && is_remote_result_url(task.result_url)) {
            DownloadFile file = download_file_from_task(task, QString::fromLatin1(TARGET_MAIN));
            const bool is_video = file.media_type == QLatin1String("video");
            // The kind check uses the media type chosen in download_file_from_task, so with
            // "images" the main result of a non-image task is skipped.
            if (all || (images && !is_video) || (videos && is_video))
                files.append(std::move(file));
        }
        // The video stage is checked independently of the main stage, so one task can add two
        // files: its main result and its video.
        if ((all || videos) && task.video_status == QLatin1String(STATUS_SUCCESS) &&
            is_remote_result_url(task.video_result_url))
            files.append(download_file_from_task(task, QString::fromLatin1(TARGET_VIDEO)));
    }
    return files;
}

QString no_download_message(const QString& filter)
{
    // This is also the text used for "all" and for any unknown filter.
    QString kind = QStringLiteral("结果");
    if (filter == QLatin1String(DOWNLOAD_FILTER_IMAGES))
        kind = QStringLiteral("图片");
    else if (filter == QLatin1String(DOWNLOAD_FILTER_VIDEOS))
        kind = QStringLiteral("视频");
    return QStringLiteral("当前没有可下载的成功%1").arg(kind);
}

// --- History ---------------------------------------------------------------------------

void BatchDownloadHistory::remember(const QString& url, const QString& file_name, const QString& outcome,
                                    const QString& target_path)
{
    // Only one entry is kept per URL: the older entry is removed before the new one is put first,
    // so a retried download moves to the top.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).url == url) {
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.prepend({url, file_name.isEmpty() ? QStringLiteral("未命名文件") : file_name, outcome, target_path});
    // Trimming from the end drops the oldest entries beyond MAX_ENTRIES.
    if (m_entries.size() > MAX_ENTRIES)
        m_entries.resize(MAX_ENTRIES);
}

QString BatchDownloadHistory::html() const
{
    if (m_entries.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("<b>最近下载记录（%1 个）</b>").arg(m_entries.size());
    // Only the newest SHOWN_ENTRIES are rendered. With 10 entries, six lines are shown, followed
    // by "... 还有 4 条记录".
    const qsizetype shown = std::min<qsizetype>(SHOWN_ENTRIES, m_entries.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const BatchDownloadHistoryEntry& entry = m_entries.at(i);
        // A "skipped" outcome counts as saved, like "success"; any other outcome is shown as a
        // failure.
        const bool saved = entry.outcome == QLatin1String("success") || entry.outcome == QLatin1String("skipped");
        if (saved) {
            // A saved entry links to its path when one is known, and otherwise shows the escaped
            // file name. Everything is escaped before it goes into rich text.
            const QString where =
                entry.target_path.isEmpty() ? entry.file_name.toHtmlEscaped() : local_path_link(entry.target_path);
            lines << QStringLiteral("<span style=\"color:#15803d;\">✓ 下载成功</span>：") + where;
        } else {
            lines << QStringLiteral("<span style=\"color:#dc2626;\">✕ 下载失败，稍后自动重试</span>：") +
                         entry.file_name.toHtmlEscaped();
        }
    }
    if (m_entries.size() > shown)
        lines << QStringLiteral("... 还有 %1 条记录").arg(m_entries.size() - shown);
    return lines.join(QStringLiteral("<br>"));
}

// --- Links -----------------------------------------------------------------------------

QString local_path_link(const QString& path, const QString& label)
{
    // The home folder is expanded only for the URL; the visible text keeps the path as it was
    // given.
    const QString expanded = expand_home_folder(path);
    // toEncoded percent-encodes spaces and non-ASCII characters; the result is then HTML-escaped
    // to fit inside the attribute.
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(expanded).toEncoded());
    const QString text = label.isEmpty() ? path : label;
    return QStringLiteral("<a href=\"%1\" style=\"color:#1677ff;text-decoration:none;\">%2</a>")
        .arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

bool is_openable_local_link(const QString& link)
{
    // Only file URLs can pass, so http and other schemes are refused here.
    const QUrl url(link);
    if (!url.isValid() || !url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    // Any existing folder is accepted; a file must also pass the media checks of
    // is_existing_media_file.
    if (QFileInfo(path).isDir())
        return true;
    return is_existing_media_file(path);
}

bool is_openable_local_media(const QString& path)
{
    // The path is trimmed and its home folder expanded before the checks, matching how
    // local_path_link builds its URLs.
    return is_existing_media_file(expand_home_folder(path.trimmed()));
}

QString batch_download_finish_caption(const DownloadCounts& counts, int files)
{
    // Every finished file counts toward done, whatever its outcome; files is the total supplied by
    // the caller.
    const int done = counts.success + counts.skipped + counts.failed;
    return QStringLiteral("下载完成 · 已处理 %1 / %2 · 成功 %3，跳过 %4，失败 %5")
        .arg(done)
        .arg(files)
        .arg(counts.success)
        .arg(counts.skipped)
        .arg(counts.failed);
}

} // namespace vd
