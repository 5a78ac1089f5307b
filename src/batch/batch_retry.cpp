/*
 * Holds the per-task rules for the batch table's state, for retries and for image-to-video
 * submissions. Each function reads or changes only the BatchTask it is given. The stages are
 * linked through result_url: resetting an image task's main stage clears its video sources.
 * apply_image_to_video_parameters rebuilds those sources from whatever result_url then holds.
 */
#include "batch/batch_retry.h"

#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"


namespace vd {

QString batch_task_visual_state(const BatchTask& task)
{
    // Failure is checked first, so a failed stage outweighs an active or successful one. For
    // example, a main "success" with a video "failed" shows as failed.
    if (task.status == u"failed" || task.video_status == u"failed")
        return QString::fromLatin1(TASK_STATE_FAILED);
    if (is_active_status(task.status) || is_active_status(task.video_status))
        return QString::fromLatin1(TASK_STATE_RUNNING);
    if (task.status == u"success" || task.video_status == u"success")
        return QString::fromLatin1(TASK_STATE_SUCCESS);
    return QString::fromLatin1(TASK_STATE_PENDING);
}

bool is_image_to_video_candidate(const BatchTask& task)
{
    // Only "running" and "submitting" block the video stage here. A video stage in any other state
    // still qualifies, including failed or already successful ones.
    return task.is_image() && task.status == u"success" && !task.result_url.isEmpty() &&
           task.video_status != u"running" && task.video_status != u"submitting";
}

RetryRefusal batch_retry_refusal(const BatchTask& task, const QString& target)
{
    if (target == u"video") {
        // The missing picture is checked before activity, so a task without a main result reports
        // MissingImageResult even while its video stage is active.
        if (task.result_url.isEmpty())
            return RetryRefusal::MissingImageResult;
        return is_active_status(task.video_status) ? RetryRefusal::StageActive : RetryRefusal::None;
    }
    return is_active_status(task.status) ? RetryRefusal::StageActive : RetryRefusal::None;
}

void reset_batch_stage_for_retry(BatchTask& task, const QString& target)
{
    if (target == u"video") {
        // The former id is appended before reset() drops it, so it stays listed in old_record_ids.
        if (task.video_record_id)
            task.old_record_ids.append(*task.video_record_id);
        task.video_status = QString::fromLatin1(STATUS_PENDING);
        task.video_record_id.reset();
        task.video_result_url.clear();
        task.video_error.clear();
        task.video_progress = 0;
        return;
    }
    if (task.record_id)
        task.old_record_ids.append(*task.record_id);
    task.record_id.reset();
    task.status = QString::fromLatin1(STATUS_PENDING);
    task.progress = 0;
    task.error.clear();
    task.result_url.clear();
    task.result_type.clear();
    // Only image tasks clear their video sources, because those sources begin with the main result
    // being discarded.
    if (task.is_image())
        task.video_source_urls.clear();
}

void apply_image_to_video_parameters(BatchTask& task, const std::optional<ImageToVideoParameters>& shared,
                                     const ModelCatalogue& catalogue)
{
    const QString video_type = QString::fromLatin1(VIDEO_MODEL_TYPE);
    // Snapshots are cached before any parameter below is overwritten.
    cache_task_result_snapshots(task);

    // When `shared` is given, an empty shared member falls to the catalogue default, not to the
    // task's own value. Only the prompt also falls back to the task.
    QString model = shared ? shared->model : task.image_to_video_model;
    if (model.isEmpty())
        model = catalogue.default_model_for_type(video_type);
    QString ratio = shared ? shared->aspect_ratio : task.image_to_video_aspect_ratio;
    // The ratio default depends on the model resolved just above, so the order of these steps
    // matters.
    if (ratio.isEmpty())
        ratio = catalogue.default_ratio_for_model(video_type, model);
    const std::optional<qint64> duration = shared ? shared->duration : task.image_to_video_duration;
    const QString resolution = shared ? shared->resolution : task.image_to_video_resolution;
    QString prompt = shared ? shared->prompt : QString();
    if (prompt.isEmpty())
        prompt = task.image_to_video_prompt;
    if (prompt.isEmpty())
        prompt = task.prompt;

    task.image_to_video_model = model;
    task.image_to_video_aspect_ratio = ratio;
    // A missing duration takes the model's default. An empty resolution stays empty, since no
    // default is applied to it.
    task.image_to_video_duration = duration.value_or(catalogue.default_duration_for_model(model));
    task.image_to_video_resolution = resolution;
    task.image_to_video_prompt = prompt;
    QStringList sources;
    // With no main result, the sources hold only the extra pictures.
    if (!task.result_url.isEmpty())
        sources.append(task.result_url);
    sources.append(task.image_to_video_extra_source_urls);
    task.video_source_urls = sources;
}

bool all_excel_image_to_video_ready(const QList<BatchTask>& tasks)
{
    // An empty selection gives false, so the spreadsheet option is never offered when nothing is
    // chosen.
    if (tasks.isEmpty())
        return false;
    for (const BatchTask& task : tasks) {
        if (!task.excel_image_to_video_ready)
            return false;
    }
    return true;
}

} // namespace vd
