// The page's retry of one stage and its image-to-video submissions: the
// checks and messages here, the rules in batch/batch_retry.h, the dialog in
// image_to_video_dialog.h, the submission itself in the group submission.
#include "app/ui/prompter.h"
#include "batch/batch_retry.h"
#include "batch/ui/batch_page.h"
#include "batch/ui/image_to_video_dialog.h"
#include "catalogue/model_catalogue.h"

namespace vd {

// Returns true only when the stage was reset and handed to the group submission. Every refusal
// returns false: a busy job, an unknown id, a missing image result or a stage still active, the
// last without a message. target chooses which stage is retried.
bool BatchPage::retry_batch_task(qint64 local_id, const QString& target)
{
    // Checked before the task is even looked up, so a running job refuses every retry.
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("任务处理中"),
                                       QStringLiteral("当前有请求正在执行，请稍后再重试"));
        return false;
    }
    const BatchTask* task = find_task(local_id);
    if (!task)
        return false;
    switch (batch_retry_refusal(*task, target)) {
    case RetryRefusal::MissingImageResult:
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("缺少图片结果"),
                                       QStringLiteral("请先生成图片后再重试图生视频"));
        return false;
    case RetryRefusal::StageActive:
        // The service is still working on the stage: a second submission
        // would be charged again and the first record never polled.
        return false;
    case RetryRefusal::None:
        break;
    }
    // The store is reset first; the poll ids are then rebuilt and the row refreshed, so both read
    // the reset stage; the submission comes last.
    m_store.update_task(local_id, [&target](BatchTask& stage) { reset_batch_stage_for_retry(stage, target); });
    rebuild_batch_poll_ids();
    refresh_batch_rows({local_id}, true, false);
    submit_batch_task_group({local_id}, target);
    return true;
}

// The qualified name is needed: inside the class, the member of the same name would hide the
// namespace function.
bool BatchPage::is_image_to_video_candidate(qint64 local_id) const
{
    const BatchTask* task = find_task(local_id);
    return task && vd::is_image_to_video_candidate(*task);
}

// Ids without a task are left out of the dialog, yet all of local_ids goes to the submission,
// where update_task failing drops them.
void BatchPage::open_image_to_video_dialog(const QList<qint64>& local_ids)
{
    QList<BatchTask> tasks;
    for (qint64 local_id : local_ids) {
        if (const BatchTask* task = find_task(local_id))
            tasks.append(*task);
    }
    if (tasks.isEmpty())
        return;
    ImageToVideoDialog dialog(tasks, m_bench.window_widget());
    run_image_to_video_dialog(dialog);
    switch (dialog.choice()) {
    case ImageToVideoDialog::Choice::ExcelParameters:
        // Excel parameters: shared stays empty, so each task keeps its own values.
        submit_image_to_video_tasks(local_ids, true, {});
        break;
    case ImageToVideoDialog::Choice::SharedParameters:
        submit_image_to_video_tasks(local_ids, false, dialog.parameters());
        break;
    case ImageToVideoDialog::Choice::Cancelled:
        break;
    }
}

// With use_task_parameters, parameters is ignored and apply_image_to_video_parameters gets
// nullopt. Otherwise every task receives the same dialog values. Only ids whose update_task
// succeeds join the group; an empty group submits nothing.
void BatchPage::submit_image_to_video_tasks(const QList<qint64>& local_ids, bool use_task_parameters,
                                            const ImageToVideoParameters& parameters)
{
    const auto catalogue = current_model_catalogue();
    std::optional<ImageToVideoParameters> shared;
    if (!use_task_parameters)
        shared = parameters;
    QList<qint64> group;
    for (qint64 local_id : local_ids) {
        if (m_store.update_task(local_id, [&](BatchTask& task) {
                apply_image_to_video_parameters(task, shared, *catalogue);
            }))
            group.append(local_id);
    }
    if (!group.isEmpty())
        submit_batch_task_group(group, QString::fromLatin1(TARGET_VIDEO));
}

} // namespace vd
