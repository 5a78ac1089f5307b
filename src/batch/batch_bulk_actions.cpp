/*
 * Decides which batch tasks each bulk action applies to, and resets tasks for those actions. Most
 * selectors work in two modes: when any task is checked they act on checked tasks only, otherwise
 * on tasks picked by status. batch_action_counts makes one pass over the list and gathers, under
 * the same rules, the counts these selectors would yield, plus a few flags.
 */
#include "batch/batch_bulk_actions.h"

#include "batch/batch_downloads.h"
#include "batch/batch_retry.h"
#include "batch/batch_task_edits.h"
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"

#include <algorithm>

namespace vd {

namespace {

bool is(const QString& status, const char* value)
{
    return status == QLatin1String(value);
}

bool any_checked(const QList<BatchTask>& tasks)
{
    return std::any_of(tasks.cbegin(), tasks.cend(), [](const BatchTask& task) { return task.selected; });
}

// Tasks being submitted or running are never rewrite targets; otherwise checked mode takes checked
// tasks and unchecked mode takes pending ones.
bool is_rewrite_target(const BatchTask& task, bool checked_mode)
{
    if (is(task.status, STATUS_RUNNING) || is(task.status, STATUS_SUBMITTING))
        return false;
    return checked_mode ? task.selected : is(task.status, STATUS_PENDING);
}

// A video stage can be retried on its own only when the main stage succeeded with a result URL and
// the video stage failed.
bool is_video_retry_target(const BatchTask& task)
{
    return is(task.status, STATUS_SUCCESS) && !task.result_url.isEmpty() && is(task.video_status, STATUS_FAILED);
}

// Gives 0 to 2: a succeeded main result and a succeeded video result each count when their URL is
// remote.
int downloadable_stages(const BatchTask& task)
{
    return (is(task.status, STATUS_SUCCESS) && is_remote_result_url(task.result_url) ? 1 : 0) +
           (is(task.video_status, STATUS_SUCCESS) && is_remote_result_url(task.video_result_url) ? 1 : 0);
}

} // namespace

bool has_active_stage(const BatchTask& task)
{
    return is_active_status(task.status) || is_active_status(task.video_status);
}

bool has_failed_stage(const BatchTask& task)
{
    return is(task.status, STATUS_FAILED) || is(task.video_status, STATUS_FAILED);
}

QList<qint64> pending_batch_tasks(const QList<BatchTask>& tasks)
{
    QList<qint64> ids;
    for (const BatchTask& task : tasks) {
        if (is(task.status, STATUS_PENDING))
            ids.append(task.local_id);
    }
    return ids;
}

QList<qint64> batch_rewrite_target_tasks(const QList<BatchTask>& tasks)
{
    const bool checked_mode = any_checked(tasks);
    QList<qint64> ids;
    for (const BatchTask& task : tasks) {
        if (is_rewrite_target(task, checked_mode))
            ids.append(task.local_id);
    }
    return ids;
}

RetryGroups batch_retry_target_groups(const QList<BatchTask>& tasks)
{
    RetryGroups groups;
    const bool checked_mode = any_checked(tasks);
    // In checked mode every checked task not in an active status goes to the main group, whatever
    // its state. Unchecked mode sends failed main stages to the main group and video-only failures
    // to the video group.
    for (const BatchTask& task : tasks) {
        if (checked_mode) {
            if (task.selected && !is_active_status(task.status))
                groups.main.append(task.local_id);
        } else if (is(task.status, STATUS_FAILED)) {
            groups.main.append(task.local_id);
        } else if (is_video_retry_target(task)) {
            groups.video.append(task.local_id);
        }
    }
    return groups;
}

QList<qint64> batch_regenerate_candidates(const QList<BatchTask>& tasks)
{
    QList<qint64> ids;
    for (const BatchTask& task : tasks) {
        // Only running tasks are excluded here; submitting tasks remain candidates.
        if (!is(task.status, STATUS_RUNNING))
            ids.append(task.local_id);
    }
    return ids;
}

QList<qint64> failed_tasks_to_delete(const QList<BatchTask>& tasks)
{
    const bool checked_mode = any_checked(tasks);
    QList<qint64> ids;
    for (const BatchTask& task : tasks) {
        // A task with a failed stage is deletable only while neither stage is active, so a failed
        // main stage whose video is still in progress stays.
        if ((!checked_mode || task.selected) && has_failed_stage(task) && !has_active_stage(task))
            ids.append(task.local_id);
    }
    return ids;
}

QList<qint64> completed_tasks_to_clear(const QList<BatchTask>& tasks)
{
    QList<qint64> ids;
    for (const BatchTask& task : tasks) {
        // Either stage having succeeded qualifies, as long as no stage is still active.
        const bool succeeded = is(task.status, STATUS_SUCCESS) || is(task.video_status, STATUS_SUCCESS);
        if (succeeded && !has_active_stage(task))
            ids.append(task.local_id);
    }
    return ids;
}

void reset_for_bulk_retry(BatchTask& task, const QString& target)
{
    reset_batch_stage_for_retry(task, target);
    // The retried task is left checked, and any checked task puts the selectors into checked mode
    // for the next bulk action.
    task.selected = true;
}

void reset_for_regenerate(BatchTask& task)
{
    // Drops the main stage's saved result snapshot, then returns the task to pending with its
    // error, result URL, progress and record id cleared; video fields are left as they are.
    remove_task_result_snapshot(task, QString::fromLatin1(TARGET_MAIN));
    task.status = QString::fromLatin1(STATUS_PENDING);
    task.error.clear();
    task.result_url.clear();
    task.progress = 0;
    task.record_id.reset();
    task.selected = true;
}

bool clear_task_prompts(BatchTask& task)
{
    if (has_active_stage(task))
        return false;
    // Snapshots are cached before the prompts are cleared and restored afterwards, so the task
    // keeps its results across the edit. The clear is refused while a stage is active.
    cache_task_result_snapshots(task);
    task.prompt.clear();
    task.image_to_video_prompt.clear();
    restore_task_result_snapshots(task);
    return true;
}

bool clear_task_reference_images(BatchTask& task)
{
    if (has_active_stage(task))
        return false;
    clear_task_images(task);
    return true;
}

BatchActionCounts batch_action_counts(const QList<BatchTask>& tasks)
{
    BatchActionCounts counts;
    const bool checked_mode = any_checked(tasks);
    int failed_stages = 0;
    for (const BatchTask& task : tasks) {
        ++counts.total;
        const bool pending = is(task.status, STATUS_PENDING);
        if (task.selected) {
            ++counts.checked;
            if (pending && task.is_image())
                ++counts.generate_images;
            if (pending && task.model_type == QLatin1String(VIDEO_MODEL_TYPE))
                ++counts.generate_videos;
            if (is_image_to_video_candidate(task))
                ++counts.image_to_video;
        }
        if (pending)
            ++counts.pending;
        const bool failed = has_failed_stage(task);
        if (failed)
            ++failed_stages;
        // Same rule as batch_retry_target_groups, with main and video targets counted together.
        if (checked_mode ? task.selected && !is_active_status(task.status)
                         : is(task.status, STATUS_FAILED) || is_video_retry_target(task))
            ++counts.retry_targets;
        if ((!checked_mode || task.selected) && failed && !has_active_stage(task))
            ++counts.delete_failed;
        // Becomes true as soon as one task is neither running nor submitting.
        if (!is(task.status, STATUS_RUNNING) && !is(task.status, STATUS_SUBMITTING))
            counts.can_regenerate = true;
        if (!checked_mode || task.selected)
            counts.downloads += downloadable_stages(task);
        if (is_rewrite_target(task, checked_mode))
            ++counts.rewrite;
        if ((is(task.status, STATUS_SUCCESS) || is(task.video_status, STATUS_SUCCESS)) && !has_active_stage(task))
            ++counts.clear_completed;
    }
    // In unchecked mode this shows how many tasks have any failed stage, not the target count. A
    // failed main stage counts in both, but a task with only a failed video and no result URL
    // counts here and not as a target.
    counts.retry_shown = checked_mode ? counts.retry_targets : failed_stages;
    // True only when at least one task is pending and every pending task is checked; an empty list
    // gives false.
    counts.all_pending_checked =
        counts.pending > 0 && std::all_of(tasks.cbegin(), tasks.cend(), [](const BatchTask& t) {
            return !is(t.status, STATUS_PENDING) || t.selected;
        });
    return counts;
}

} // namespace vd
