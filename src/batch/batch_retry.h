// What the task table shows of a task's state and what a retry, or an
// image-to-video submission, changes in it before the group goes out.
//
// Plain functions on BatchTask values: the page decides when to call them
// (busy checks, message boxes, the submission itself); these only hold the
// rules, so that they are exercised without any window.
#pragma once

#include "batch/batch_task.h"

#include <QList>
#include <QString>

#include <optional>

namespace vd {

class ModelCatalogue;

inline constexpr char TASK_STATE_PENDING[] = "pending";
inline constexpr char TASK_STATE_RUNNING[] = "running";
inline constexpr char TASK_STATE_SUCCESS[] = "success";
inline constexpr char TASK_STATE_FAILED[] = "failed";

// "failed" when either stage failed; else "running" when either is active;
// else "success" when either succeeded; else "pending".
QString batch_task_visual_state(const BatchTask& task);

// An image task whose main stage succeeded with a result and whose video
// stage is neither "running" nor "submitting".
bool is_image_to_video_candidate(const BatchTask& task);

enum class RetryRefusal {
    None,
    // The stage is being worked on ("submitting", "running", "waiting"): a
    // second submission would charge the member twice and leave the first
    // record unpolled.
    StageActive,
    // The video stage needs the main stage's picture.
    MissingImageResult,
};

RetryRefusal batch_retry_refusal(const BatchTask& task, const QString& target);

// Clears the stage to "pending" for a new submission: the former record id
// joins `old_record_ids`, the result, error and progress go. The main stage
// also forgets its result type and, for an image task, the video stage's
// sources (they start with the main result). Snapshots stay as they are.
void reset_batch_stage_for_retry(BatchTask& task, const QString& target);

// One parameter set for every task of an image-to-video submission; empty
// members fall back per task.
struct ImageToVideoParameters {
    QString model;
    QString aspect_ratio;
    std::optional<qint64> duration;
    QString resolution;
    QString prompt;
};

// Caches the task's snapshots, then sets its image-to-video parameters:
// from `shared` when given, else from the task's own (spreadsheet) values,
// each falling back to the video model's defaults; the prompt falls back to
// the task's image-to-video prompt, then its main prompt. The sources become
// the main result followed by the extra pictures.
void apply_image_to_video_parameters(BatchTask& task, const std::optional<ImageToVideoParameters>& shared,
                                     const ModelCatalogue& catalogue);

// "按 Excel 参数生成" is offered only when every chosen task came from a
// spreadsheet row with image-to-video settings.
bool all_excel_image_to_video_ready(const QList<BatchTask>& tasks);

} // namespace vd
