/*
 * Fetches the two model dictionaries from the service, folds them into the catalogue in force and
 * checks a group of tasks against the result before submission. fetch_remote_model_dicts turns an
 * ApiError into an error string; on_remote_model_options_loaded either logs that failure or
 * applies the dictionaries, stores how many models each brought and normalises the stored tasks;
 * ensure_remote_models_available_for_tasks then uses those counts and the catalogue to refuse a
 * group.
 */
#include "batch/model_sync.h"

#include "app/logging.h"
#include "batch/batch_log.h"
#include "batch/batch_payload.h"
#include "batch/batch_task_store.h"
#include "catalogue/model_catalogue.h"
#include "service/api_client.h"
#include "service/api_error.h"

#include <algorithm>

namespace vd {

RemoteModelDicts fetch_remote_model_dicts(VerdaluneApiClient& client)
{
    RemoteModelDicts result;
    try {
        result.image_items = client.get_dict_data_by_type(QStringLiteral("ai_model_image"));
        result.video_items = client.get_dict_data_by_type(QStringLiteral("ai_model_video"));
    } catch (const ApiError& error) {
        // The whole result is replaced, so an image dictionary fetched before a failed video fetch
        // is discarded as well.
        result = RemoteModelDicts{Json(), Json(), error.message()};
        log_warning(QStringLiteral("Model dictionary sync failed: %1").arg(error.message()));
    }
    return result;
}

ModelSyncResult on_remote_model_options_loaded(const RemoteModelDicts& result, bool silent, BatchTaskStore& store,
                                               RemoteModelCounts& counts, const BatchLog& log)
{
    ModelSyncResult outcome;
    // After an error `counts` and the task list stay as they were, and both flags of the outcome
    // stay false.
    if (!result.error.isEmpty()) {
        if (!silent)
            log.append_batch_log(QStringLiteral("模型配置同步失败，已使用本地默认配置：%1").arg(result.error));
        return outcome;
    }
    counts = apply_remote_model_dicts(result.image_items, result.video_items);
    outcome.tasks_changed = store.normalize_batch_tasks_after_model_sync();
    // Both counts zero means both dictionaries were empty; the log then says the local defaults
    // stay in use.
    outcome.synced = counts.image != 0 || counts.video != 0;
    if (!silent) {
        if (outcome.synced) {
            const auto catalogue = current_model_catalogue();
            log.append_batch_log(QStringLiteral("已同步后台模型配置：图片模型 %1 个，视频模型 %2 个")
                                     .arg(catalogue->image_options.size())
                                     .arg(catalogue->video_options.size()));
        } else {
            log.append_batch_log(QStringLiteral("后台模型字典为空，已继续使用本地默认配置"));
        }
    }
    return outcome;
}

std::optional<ModelCheckProblem> ensure_remote_models_available_for_tasks(const QList<BatchTask>& tasks,
                                                                         const QString& target,
                                                                         const RemoteModelCounts& counts,
                                                                         const ModelCatalogue& catalogue)
{
    // A video target means every task's image-to-video stage, so only video models are needed;
    // otherwise a task of type "video" needs video models and any other type needs image models.
    const bool video_target = target == QLatin1String(TARGET_VIDEO);
    bool need_image = false;
    bool need_video = video_target;
    if (!video_target) {
        for (const BatchTask& task : tasks)
            (task.model_type == QLatin1String("video") ? need_video : need_image) = true;
    }
    QStringList missing;
    // For example, image tasks with counts.image == 0 are refused here before any model is
    // compared.
    if (need_image && counts.image == 0)
        missing.append(QStringLiteral("图片模型"));
    if (need_video && counts.video == 0)
        missing.append(QStringLiteral("视频模型"));
    if (!missing.isEmpty()) {
        return ModelCheckProblem{QStringLiteral("模型同步失败"),
                                 QStringLiteral("网页端最新%1未同步成功，请刷新后重试。").arg(missing.join(QStringLiteral("、")))};
    }
    // The first task whose stage model is missing from its type's options stops the check; a type
    // with no options at all is not checked.
    for (const BatchTask& task : tasks) {
        const QString type = video_target ? QStringLiteral("video") : task.model_type;
        const QString model = batch_stage_model(task, target, catalogue);
        const QList<ModelOption>& options = catalogue.options_for_type(type);
        const bool offered = std::any_of(options.begin(), options.end(),
                                         [&](const ModelOption& option) { return option.value == model; });
        if (!options.isEmpty() && !offered) {
            return ModelCheckProblem{QStringLiteral("模型已变更"),
                                     QStringLiteral("当前任务模型已被网页端移除或关闭，请刷新模型后重新选择。")};
        }
    }
    return std::nullopt;
}

} // namespace vd
