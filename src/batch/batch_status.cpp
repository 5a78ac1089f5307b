/*
 * Polls the service for submitted stages and folds the answers into tasks. batch_status_record_ids
 * gathers the active record ids. fetch_batch_status_items makes the lite call for all of them,
 * then the full call only for finished items without a URL, and merges full items over lite ones
 * by id. apply_status_fields moves a stage's status, progress, result and error from one item.
 * apply_batch_status_items then caches a snapshot for every stage that reached success, optionally
 * using signatures that status_success_signatures computed earlier by replaying the same field
 * changes on a copy.
 */
#include "batch/batch_status.h"

#include "batch/result_snapshots.h"
#include "common/json_coerce.h"
#include "service/api_client.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vd {
namespace {

// The order of these keys is the order of precedence when an object carries several of them.
constexpr const char* RESULT_URL_KEYS[] = {"s3Urls",       "s3Url",       "resultUrls", "resultUrl",
                                           "originalUrls", "originalUrl", "url",        "videoUrl"};


bool is_finished_status(std::optional<qint64> status)
{
    // Statuses 1 to 3 all count as finished. Status 4 is handled as failure in
    // apply_status_fields, and every other value, including a missing one, counts as still
    // running.
    return status && *status >= 1 && *status <= 3;
}

std::optional<qint64> item_id(const Json& item)
{
    const Json& id = json_member(item, "id");
    // A blank id gives nullopt without conversion; other values give whatever json_to_whole
    // yields.
    return json_is_blank(id) ? std::nullopt : json_to_whole(id);
}

const Json& as_list(const Json& value)
{
    // The static empty array keeps the returned reference valid when the value is not an array.
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

} // namespace

QString first_result_url(const Json& value)
{
    // For example, {"s3Urls": ["", " a "]} skips the empty element and returns "a". Numbers,
    // booleans and null yield nothing.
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
        // Both stages of a task may contribute an id. Sorting then unique() drops repeats, because
        // unique only removes adjacent equal values.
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
        // A finished item that already carries a URL needs no full call.
        if (id && is_finished_status(json_to_whole(json_member(item, "status"))) && first_result_url(item).isEmpty())
            ids.push_back(*id);
    }
    return ids;
}

Json merge_full_status_items(const Json& lite_items, const Json& full_items)
{
    QHash<qint64, const Json*> full_by_id;
    for (const Json& item : as_list(full_items)) {
        // A later full item with the same id overwrites an earlier one.
        if (const std::optional<qint64> id = item_id(item); id && item.is_object())
            full_by_id.insert(*id, &item);
    }
    Json merged = Json::array();
    for (const Json& item : as_list(lite_items)) {
        const std::optional<qint64> id = item_id(item);
        const auto found = id ? full_by_id.constFind(*id) : full_by_id.constEnd();
        // The result keeps the lite order and length. Lite items without a full counterpart stay
        // as they are, and full items whose id is not in the lite list are dropped.
        merged.push_back(found != full_by_id.constEnd() ? **found : item);
    }
    return merged;
}

Json fetch_batch_status_items(VerdaluneApiClient& client, const std::vector<qint64>& record_ids)
{
    Json lite = client.get_batch_task_status_lite(record_ids);
    // A non-array lite answer is treated as empty, so no full call follows.
    if (!lite.is_array())
        lite = Json::array();
    const std::vector<qint64> full_ids = full_status_ids(lite);
    if (full_ids.empty())
        return lite;
    return merge_full_status_items(lite, client.get_batch_task_status(full_ids));
}

namespace {

// Success means the stage was already successful before this item; NewSuccess means it has just
// become successful.
enum class StageChange { Other, Success, NewSuccess };

// The stage's fields after the item; the snapshot is left to the caller.
StageChange apply_status_fields(BatchTask& task, const Json& item, bool video)
{
    QString& status = video ? task.video_status : task.status;
    int& progress = video ? task.video_progress : task.progress;
    QString& result_url = video ? task.video_result_url : task.result_url;
    QString& error = video ? task.video_error : task.error;

    // Progress never moves backwards and stays within 0..100. For example, current 40 with
    // reported 30 stays at 40, and reported 140 becomes 100.
    const qint64 reported = json_to_whole(json_member(item, "progress")).value_or(0);
    progress = static_cast<int>(std::clamp<qint64>(std::max<qint64>(progress, reported), 0, 100));
    const std::optional<qint64> service_status = json_to_whole(json_member(item, "status"));
    // "s3Urls" is tried first, then the whole item through the key order of first_result_url.
    if (is_finished_status(service_status)) {
        QString url = first_result_url(json_member(item, "s3Urls"));
        if (url.isEmpty())
            url = first_result_url(item);
        // A finished record without a URL stays "running" at 95 %, so it remains active and is
        // polled again.
        if (url.isEmpty()) {
            status = QString::fromLatin1(STATUS_RUNNING);
            progress = 95;
            return StageChange::Other;
        }
        // Compared before the overwrite, so repeated polls of an already successful stage give
        // Success rather than NewSuccess.
        const bool was_success = status == QLatin1String(STATUS_SUCCESS);
        status = QString::fromLatin1(STATUS_SUCCESS);
        progress = 100;
        result_url = url;
        if (!video) {
            // A main success records the task's model type as the result type. For image tasks, it
            // also rebuilds the video sources from the new URL followed by the extras.
            task.result_type = task.model_type;
            if (task.is_image()) {
                task.video_source_urls = QStringList{url} + task.image_to_video_extra_source_urls;
            }
        }
        return was_success ? StageChange::Success : StageChange::NewSuccess;
    }
    // Status 4 fails the stage with the service's message, or a fixed text when it is empty.
    if (service_status == 4) {
        const QString message = json_to_text(json_member(item, "errorMessage"));
        status = QString::fromLatin1(STATUS_FAILED);
        error = message.isEmpty() ? QStringLiteral("生成失败") : message;
        return StageChange::Other;
    }
    // Any other status keeps the stage running. A retry message is stored as the error, and an
    // empty one leaves the previous error untouched.
    status = QString::fromLatin1(STATUS_RUNNING);
    if (const QString retry = json_to_text(json_member(item, "retryMessage")); !retry.isEmpty())
        error = retry;
    return StageChange::Other;
}

// Object items by record id; a later duplicate wins.
QHash<qint64, const Json*> index_status_items(const Json& items)
{
    QHash<qint64, const Json*> by_id;
    for (const Json& item : as_list(items)) {
        if (!item.is_object())
            continue;
        if (const std::optional<qint64> id = item_id(item))
            by_id.insert(*id, &item);
    }
    return by_id;
}

const Json* find_item(const QHash<qint64, const Json*>& by_id, const std::optional<qint64>& record_id)
{
    if (!record_id)
        return nullptr;
    const auto found = by_id.constFind(*record_id);
    return found != by_id.constEnd() ? *found : nullptr;
}

} // namespace

bool apply_status_item(BatchTask& task, const Json& item, const QString& target)
{
    const StageChange change = apply_status_fields(task, item, target == QLatin1String(TARGET_VIDEO));
    if (change == StageChange::Other)
        return false;
    // A snapshot is cached only for a stage that succeeded, whether newly or again.
    cache_task_result_snapshot(task, target);
    return change == StageChange::NewSuccess;
}

StatusSignatures status_success_signatures(const QList<BatchTask>& tasks, const Json& items,
                                           const ModelCatalogue& catalogue)
{
    const QHash<qint64, const Json*> by_id = index_status_items(items);
    StatusSignatures signatures;
    if (by_id.isEmpty())
        return signatures;
    const QString main = QString::fromLatin1(TARGET_MAIN);
    const QString video = QString::fromLatin1(TARGET_VIDEO);
    for (const BatchTask& task : tasks) {
        const Json* main_item = find_item(by_id, task.record_id);
        const Json* video_item = find_item(by_id, task.video_record_id);
        if (!main_item && !video_item)
            continue;
        // The stages in the order the page applies them: the main result
        // becomes the video stage's first source.
        BatchTask after = task;
        StageSignatures stage;
        if (main_item && apply_status_fields(after, *main_item, false) != StageChange::Other)
            stage.main = batch_result_signature(after, main, catalogue);
        if (video_item && apply_status_fields(after, *video_item, true) != StageChange::Other)
            stage.video = batch_result_signature(after, video, catalogue);
        // Tasks with no succeeding stage get no entry; apply_batch_status_items then passes an
        // empty signature for them.
        if (!stage.main.isEmpty() || !stage.video.isEmpty())
            signatures.insert(task.local_id, stage);
    }
    return signatures;
}

StatusApplyOutcome apply_batch_status_items(QList<BatchTask>& tasks, const Json& items,
                                            const StatusSignatures* signatures)
{
    const QHash<qint64, const Json*> by_id = index_status_items(items);
    StatusApplyOutcome outcome;
    if (by_id.isEmpty())
        return outcome;
    const QString main = QString::fromLatin1(TARGET_MAIN);
    const QString video = QString::fromLatin1(TARGET_VIDEO);
    auto apply = [&](BatchTask& task, const Json& item, bool is_video) {
        const StageChange change = apply_status_fields(task, item, is_video);
        if (change == StageChange::Other)
            return;
        outcome.new_success |= change == StageChange::NewSuccess;
        const QString& target = is_video ? video : main;
        QString signature;
        if (signatures) {
            // The signature is looked up by local id. A task or stage missing from the map leaves
            // it empty.
            if (const auto known = signatures->constFind(task.local_id); known != signatures->constEnd())
                signature = is_video ? known->video : known->main;
        }
        cache_task_result_snapshot(task, target, signature);
    };
    for (BatchTask& task : tasks) {
        const Json* main_item = find_item(by_id, task.record_id);
        const Json* video_item = find_item(by_id, task.video_record_id);
        // Main is applied before video, the same order status_success_signatures replays, so the
        // video stage sees updated sources.
        if (main_item)
            apply(task, *main_item, false);
        if (video_item)
            apply(task, *video_item, true);
        // A task counts as touched when an item matched it, even if that item changed no stage to
        // success.
        if (main_item || video_item)
            outcome.touched_ids.append(task.local_id);
    }
    return outcome;
}

bool has_active_record(const QList<BatchTask>& tasks)
{
    return std::any_of(tasks.begin(), tasks.end(), [](const BatchTask& task) {
        // A stage counts only with both a record id and an active status, so a pending stage that
        // has not been submitted does not keep polling alive.
        return (task.record_id && is_active_status(task.status))
               || (task.video_record_id && is_active_status(task.video_status));
    });
}

} // namespace vd
