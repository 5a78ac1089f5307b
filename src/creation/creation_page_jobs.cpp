/*
 * Blocking jobs for the creation page, each a series of VerdaluneApiClient calls made off the
 * user-interface thread, returning Json or small result structs. They cover history paging and
 * sync, polling of pending records, the two model dictionaries, uploads of reference media, and
 * saving a finished work to disk. Errors propagate as exceptions: ApiError from the client or the
 * download, MediaValidationError from the media checks. History sync tries the cursor pages first
 * and, on ApiError, falls back to offset pages.
 */
#include "creation/creation_page_jobs.h"

#include "creation/creation_media.h"
#include "creation/creation_page_state.h"
#include "creation/creation_values.h"
#include "net/fetcher.h"
#include "service/api_client.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace vd::creation {
namespace {

// Any ids past the first 100 are not polled by this call.
constexpr int STATUS_BATCH = 100;
constexpr int CURSOR_PAGE_LIMIT = 100;

QueryParams history_query(int page_no, int page_size)
{
    return {{QStringLiteral("pageNo"), QString::number(page_no)},
            {QStringLiteral("pageSize"), QString::number(page_size)},
            {QStringLiteral("sourcePage"), QString::fromLatin1(SOURCE_PAGE)}};
}

QString cursor_text(const Json& value)
{
    // A null cursor becomes empty text, which ends the walk or leaves the snapshot as it was.
    return value.is_null() ? QString() : text(value);
}

Json cursor_walk(VerdaluneApiClient& client, int budget)
{
    Json rows = Json::array();
    QString cursor;
    QString snapshot;
    while (static_cast<int>(rows.size()) < budget) {
        // Each page asks only for what the budget still allows: a budget of 250 asks for 100, 100,
        // then 50.
        QueryParams query = history_query(1, std::min(CURSOR_PAGE_LIMIT, budget - static_cast<int>(rows.size())));
        if (!cursor.isEmpty())
            query.emplace_back(QStringLiteral("cursorId"), cursor);
        if (!snapshot.isEmpty())
            query.emplace_back(QStringLiteral("snapshotMaxId"), snapshot);
        const RecordPage page = normalise_page(client.get_generation_record_cursor_page(query));
        for (const Json& row : page.records)
            rows.push_back(row);
        // An empty snapshot id keeps the previous one, so later pages stay on the snapshot the
        // walk started from.
        if (const QString id = cursor_text(page.snapshot_max_id); !id.isEmpty())
            snapshot = id;
        cursor = cursor_text(page.next_cursor_id);
        // The walk stops when the service says there is no more or gives no cursor, even if the
        // budget is not reached.
        if (!page.has_more || cursor.isEmpty())
            break;
    }
    return rows;
}

QString file_name(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Writes the body into a QSaveFile, refusing an error status before any
// byte is written.
class SaveFileSink final : public net::FetchSink {
public:
    explicit SaveFileSink(QSaveFile& file) : m_file(file) {}
    // Returning false refuses a non-2xx response; the status is kept so download_work can report
    // it.
    bool on_response(const net::FetchHead& head) override
    {
        m_status = head.status;
        return head.status >= 200 && head.status < 300;
    }
    bool on_data(const char* data, size_t size) override
    {
        // A short write stops the transfer, and the flag lets download_work report a disk failure
        // rather than a network one.
        m_write_failed = m_file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size);
        return !m_write_failed;
    }
    int status() const { return m_status; }
    bool write_failed() const { return m_write_failed; }

private:
    QSaveFile& m_file;
    int m_status = 0;
    bool m_write_failed = false;
};

} // namespace

HistoryPageResult fetch_history_page(VerdaluneApiClient& client, int page_no)
{
    const RecordPage page = normalise_page(client.get_generation_record_page(history_query(page_no, HISTORY_PAGE_SIZE)));
    HistoryPageResult out;
    out.rows = page.records;
    // A total that counts records outside the window (or gone since) keeps
    // "fewer than the total" true for ever: an empty page ends the paging.
    out.has_more = !page.records.empty() && page_has_more(page, static_cast<int>(page.records.size()));
    return out;
}

Json poll_pending_records(VerdaluneApiClient& client, const QStringList& ids)
{
    std::vector<qint64> numbers = numeric_ids(ids);
    // Only the first 100 ids are kept.
    if (numbers.size() > STATUS_BATCH)
        numbers.resize(STATUS_BATCH);
    if (numbers.empty())
        return Json::array();
    // The lightweight status comes first; success rows without URLs are fetched again with the
    // full status call, and then only that call's rows are returned.
    const Json lite = answer_list_data(client.get_batch_task_status_lite(numbers));
    QStringList without_urls;
    for (const Json& row : lite) {
        const CreationRecord record = normalise_record(row);
        if (record.status == u"success" && record.urls.isEmpty() && !record.id.isEmpty())
            without_urls.append(record.id);
    }
    if (without_urls.isEmpty())
        return lite;
    return answer_list_data(client.get_batch_task_status(numeric_ids(without_urls)));
}

Json sync_history_rows(VerdaluneApiClient& client, int budget, int page_no)
{
    try {
        return cursor_walk(client, budget);
    } catch (const ApiError&) {
        // The offset pages below are the fallback for a service without the
        // cursor pages, or one whose cursor broke mid-walk.
    }
    Json rows = Json::array();
    // The fallback reads at most page_no pages, capped at HISTORY_MAX_PAGES, and stops at the
    // first short page.
    const int pages = std::min(page_no, HISTORY_MAX_PAGES);
    for (int page_index = 1; page_index <= pages; ++page_index) {
        const RecordPage page =
            normalise_page(client.get_generation_record_page(history_query(page_index, HISTORY_PAGE_SIZE)));
        for (const Json& row : page.records)
            rows.push_back(row);
        if (static_cast<int>(page.records.size()) < HISTORY_PAGE_SIZE)
            break;
    }
    return rows;
}

CatalogAnswers fetch_catalog_answers(VerdaluneApiClient& client)
{
    CatalogAnswers out;
    // The two calls run in order; an exception from either gives no partial result.
    out.image = client.get_dict_data_by_type(QStringLiteral("ai_model_image"));
    out.video = client.get_dict_data_by_type(QStringLiteral("ai_model_video"));
    return out;
}

Json upload_reference_images(VerdaluneApiClient& client, const QStringList& paths, const QString& temporary_parent)
{
    Json items = Json::array();
    for (const QString& path : paths) {
        const QString checked = validate_image_path(path);
        const PreparedUpload prepared = prepare_image_upload(checked, IMAGE_UPLOAD_LIMIT, temporary_parent);
        // The PreparedUpload must stay alive until the upload ends, because destroying it removes
        // the compressed copy.
        const QString url = client.upload_file(prepared.path());
        Json item = Json::object();
        item["url"] = to_utf8(url);
        // previewPath, name and size describe the member's original file, even when the uploaded
        // file is the compressed copy.
        item["previewPath"] = to_utf8(checked);
        item["name"] = to_utf8(file_name(checked));
        item["size"] = QFileInfo(checked).size();
        item["source"] = "desktop_upload";
        items.push_back(std::move(item));
    }
    return items;
}

Json upload_frame(VerdaluneApiClient& client, const QString& path)
{
    // prepare_image_upload runs the image checks itself, with the default limit and the system's
    // temporary folder.
    const PreparedUpload prepared = prepare_image_upload(path);
    const QString url = client.upload_file(prepared.path());
    return Json{{"url", to_utf8(url)}, {"name", to_utf8(file_name(path))}};
}

Json upload_audio(VerdaluneApiClient& client, const QString& path)
{
    const QString checked = validate_audio_path(path);
    const QString url = client.upload_file(checked);
    return Json{{"url", to_utf8(url)}, {"name", to_utf8(file_name(checked))}, {"source", "desktop_upload"}};
}

Json upload_video(VerdaluneApiClient& client, const QString& path, const QString& ffmpeg_path)
{
    const QString checked = validate_video_path(path);
    // The duration is measured before the upload; when it is unknown, sourceDuration is sent as
    // null and the upload still goes ahead.
    const std::optional<double> seconds = video_duration_seconds(checked, ffmpeg_path);
    const QString url = client.upload_file(checked);
    Json item = Json::object();
    item["url"] = to_utf8(url);
    item["name"] = to_utf8(file_name(checked));
    item["sourceDuration"] = seconds ? number_json(*seconds) : Json();
    item["source"] = "desktop_upload";
    return item;
}

void download_work(const QString& url, const QString& path, std::shared_ptr<const net::TrustPolicy> trust,
                   const std::atomic<bool>* abort_flag, int data_timeout_ms)
{
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    // Only absolute http or https links with a host are fetched.
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw ApiError(QStringLiteral("作品链接无效"));
    // Nothing appears at `path` until commit; cancelWriting discards the partial body.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ApiError(QStringLiteral("无法写入文件：%1").arg(file.errorString()));
    net::TransferRules rules;
    rules.data_timeout_ms = data_timeout_ms;
    rules.follow_redirects = true;
    rules.user_agent = "VerdaluneDesktop/1.0";
    net::Fetcher fetcher(std::move(trust));
    SaveFileSink sink(file);
    const net::FetchResult result = fetcher.get(parsed.toString(QUrl::FullyEncoded), {}, rules, abort_flag, sink);
    // Checked first, because a refused write also stops the transfer and would otherwise be
    // reported as a network failure.
    if (sink.write_failed()) {
        file.cancelWriting();
        throw ApiError(QStringLiteral("无法写入文件：%1").arg(file.errorString()));
    }
    // An answered non-2xx response was refused by the sink before any byte was written; a 404 is
    // reported as HTTP 404.
    if (result.answered && (sink.status() < 200 || sink.status() >= 300)) {
        file.cancelWriting();
        throw ApiError(QStringLiteral("下载失败（HTTP %1）").arg(sink.status()));
    }
    if (result.failure != net::TransferFailure::None) {
        file.cancelWriting();
        // A timeout means no data arrived for data_timeout_ms; any other failure is reported as an
        // interruption.
        throw ApiError(result.failure == net::TransferFailure::Timeout
                           ? QStringLiteral("下载超时：长时间没有收到数据，请稍后重试")
                           : QStringLiteral("下载中断，请稍后重试"));
    }
    // The commit renames the finished temporary file onto `path`.
    if (!file.commit())
        throw ApiError(QStringLiteral("无法保存文件：%1").arg(file.errorString()));
}

} // namespace vd::creation
