// The rules of the batch page's bulk actions ("功能中心"): which tasks each
// operation takes, what it changes in them, and the counts the panel's
// buttons show. Pure functions on task values; the page asks, confirms,
// applies them to its list and submits.
//
// Removing operations that pick tasks by their state (clear completed,
// delete failed) keep a task any of whose stages the service is still
// working on: its image-to-video generation would be lost with it.
#pragma once

#include "batch/batch_task.h"

#include <QList>
#include <QString>

namespace vd {

// A task with a stage "running", "waiting" or "submitting".
bool has_active_stage(const BatchTask& task);
// A task with either stage "failed".
bool has_failed_stage(const BatchTask& task);

QList<qint64> pending_batch_tasks(const QList<BatchTask>& tasks);

// The checked tasks when any is checked, else the pending ones; never a
// task whose status is "running" or "submitting".
QList<qint64> batch_rewrite_target_tasks(const QList<BatchTask>& tasks);

struct RetryGroups {
    QList<qint64> main;
    QList<qint64> video;
    qsizetype size() const { return main.size() + video.size(); }
};

// With tasks checked: every checked task whose status is not active (main
// group only). Otherwise the failed tasks (main group) and the tasks with a
// main result whose video stage failed (video group).
RetryGroups batch_retry_target_groups(const QList<BatchTask>& tasks);

// Every task whose status is not "running".
QList<qint64> batch_regenerate_candidates(const QList<BatchTask>& tasks);

// The tasks with a failed stage, among the checked ones when any is
// checked, else among all; without the tasks that have an active stage.
QList<qint64> failed_tasks_to_delete(const QList<BatchTask>& tasks);

// The tasks with a stage "success", without those that have an active stage.
QList<qint64> completed_tasks_to_clear(const QList<BatchTask>& tasks);

// A bulk retry of the main stage: the old record id is kept in
// `old_record_ids`, the result and error go, the task is "pending" and checked.
void reset_for_bulk_retry(BatchTask& task, const QString& target);

// "全部重新生成": the result cached for the current parameters is dropped;
// status "pending", no error, result or record, progress 0, checked.
// Result type, old record ids and the video stage stay.
void reset_for_regenerate(BatchTask& task);

// Clear prompts / images of every task through cache, change, restore.
// A task with an active stage is left as it is: restoring would drop the
// record id that its generation is being polled under.
bool clear_task_prompts(BatchTask& task);
bool clear_task_reference_images(BatchTask& task);

// What the panel shows; computed in one pass over the list.
struct BatchActionCounts {
    int total = 0;
    int checked = 0;
    int generate_images = 0;
    int generate_videos = 0;
    int image_to_video = 0;
    int retry_shown = 0;   // the number on "批量重试"
    int retry_targets = 0; // both groups
    int delete_failed = 0;
    bool can_regenerate = false; // a task neither "running" nor "submitting"
    int downloads = 0;
    int rewrite = 0;
    int pending = 0;
    bool all_pending_checked = false;
    int clear_completed = 0;
};

BatchActionCounts batch_action_counts(const QList<BatchTask>& tasks);

} // namespace vd
