#include "batch/batch_status.h"

#include "batch/result_snapshots.h"
#include "common/json_coerce.h"
#include "service/api_client.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vd {
namespace {

constexpr const char* RESULT_URL_KEYS[] = {"s3Urls",       "s3Url",       "resultUrls", "resultUrl",
                                           "originalUrls", "originalUrl", "url",        "videoUrl"};


bool is_finished_status(std::optional<qint64> status)
{
    return status && *status >= 1 && *status <= 3;
}

std::optional<qint64> item_id(const Json& item)
{
    const Json& id = json_member(item, "id");
    return json_is_blank(id) ? std::nullopt : json_to_whole(id);
}

const Json& as_list(const Json& value)
{
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

} // namespace

QString first_result_url(const Json& value)
{
    if (value.is_string())
        return from_utf8(value.get<std::string>()).trimmed();
    if (value.is_array()) {
        for (const Json& element : value) {
            const QString url = first_result_url(element);
            if (!url.isEmpty())
                return url;
        }
        return {};
    }
    if (value.is_object()) {
        for (const char* key : RESULT_URL_KEYS) {
            const QString url = first_result_url(json_member(value, key));
            if (!url.isEmpty())
                return url;
        }
    }
    return {};
}

std::vector<qint64> batch_status_record_ids(const QList<BatchTask>& tasks)
{
    std::vector<qint64> ids;
    for (const BatchTask& task : tasks) {
        if (task.record_id && is_active_status(task.status))
            ids.push_back(*task.record_id);
        if (task.video_record_id && is_active_status(task.video_status))
            ids.push_back(*task.video_record_id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<qint64> full_status_ids(const Json& lite_items)
{
    std::vector<qint64> ids;
    for (const Json& item : as_list(lite_items)) {
        if (!item.is_object())
            continue;
        const std::optional<qint64> id = item_id(item);
        if (id && is_finished_status(json_to_whole(json_member(item, "status"))) && first_result_url(item).isEmpty())
            ids.push_back(*id);
    }
    return ids;
}

Json merge_full_status_items(const Json& lite_items, const Json& full_items)
{
    QHash<qint64, const Json*> full_by_id;
    for (const Json& item : as_list(full_items)) {
        if (const std::optional<qint64> id = item_id(item); id && item.is_object())
            full_by_id.insert(*id, &item);
    }
    Json merged = Json::array();
    for (const Json& item : as_list(lite_items)) {
        const std::optional<qint64> id = item_id(item);
        const auto found = id ? full_by_id.constFind(*id) : full_by_id.constEnd();
        merged.push_back(found != full_by_id.constEnd() ? **found : item);
    }
    return merged;
}

Json fetch_batch_status_items(VerdaluneApiClient& client, const std::vector<qint64>& record_ids)
{
    Json lite = client.get_batch_task_status_lite(record_ids);
    if (!lite.is_array())
        lite = Json::array();
    const std::vector<qint64> full_ids = full_status_ids(lite);
    if (full_ids.empty())
        return lite;
    return merge_full_status_items(lite, client.get_batch_task_status(full_ids));
}

bool apply_status_item(BatchTask& task, const Json& item, const QString& target)
{
    const bool video = target == QLatin1String(TARGET_VIDEO);
    QString& status = video ? task.video_status : task.status;
    int& progress = video ? task.video_progress : task.progress;
    QString& result_url = video ? task.video_result_url : task.result_url;
    QString& error = video ? task.video_error : task.error;

    const qint64 reported = json_to_whole(json_member(item, "progress")).value_or(0);
    progress = static_cast<int>(std::clamp<qint64>(std::max<qint64>(progress, reported), 0, 100));
    const std::optional<qint64> service_status = json_to_whole(json_member(item, "status"));
    if (is_finished_status(service_status)) {
        QString url = first_result_url(json_member(item, "s3Urls"));
        if (url.isEmpty())
            url = first_result_url(item);
        if (url.isEmpty()) {
            status = QString::fromLatin1(STATUS_RUNNING);
            progress = 95;
            return false;
        }
        const bool was_success = status == QLatin1String(STATUS_SUCCESS);
        status = QString::fromLatin1(STATUS_SUCCESS);
        progress = 100;
        result_url = url;
        if (!video) {
            task.result_type = task.model_type;
            if (task.is_image()) {
                task.video_source_urls = QStringList{url} + task.image_to_video_extra_source_urls;
            }
        }
        cache_task_result_snapshot(task, target);
        return !was_success;
    }
    if (service_status == 4) {
        const QString message = json_to_text(json_member(item, "errorMessage"));
        status = QString::fromLatin1(STATUS_FAILED);
        error = message.isEmpty() ? QStringLiteral("生成失败") : message;
        return false;
    }
    status = QString::fromLatin1(STATUS_RUNNING);
    if (const QString retry = json_to_text(json_member(item, "retryMessage")); !retry.isEmpty())
        error = retry;
    return false;
}

StatusApplyOutcome apply_batch_status_items(QList<BatchTask>& tasks, const Json& items)
{
    QHash<qint64, const Json*> by_id;
    for (const Json& item : as_list(items)) {
        if (!item.is_object())
            continue;
        if (const std::optional<qint64> id = item_id(item))
            by_id.insert(*id, &item); // a later duplicate wins
    }
    StatusApplyOutcome outcome;
    if (by_id.isEmpty())
        return outcome;
    for (BatchTask& task : tasks) {
        bool touched = false;
        if (task.record_id) {
            if (const auto found = by_id.constFind(*task.record_id); found != by_id.constEnd()) {
                outcome.new_success |= apply_status_item(task, **found, QString::fromLatin1(TARGET_MAIN));
                touched = true;
            }
        }
        if (task.video_record_id) {
            if (const auto found = by_id.constFind(*task.video_record_id); found != by_id.constEnd()) {
                outcome.new_success |= apply_status_item(task, **found, QString::fromLatin1(TARGET_VIDEO));
                touched = true;
            }
        }
        if (touched)
            outcome.touched_ids.append(task.local_id);
    }
    return outcome;
}

bool has_active_record(const QList<BatchTask>& tasks)
{
    return std::any_of(tasks.begin(), tasks.end(), [](const BatchTask& task) {
        return (task.record_id && is_active_status(task.status))
               || (task.video_record_id && is_active_status(task.video_status));
    });
}

} // namespace vd
