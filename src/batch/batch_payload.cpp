/*
 * Turns a batch task into the JSON request for either its main stage or its video stage, checks
 * its reference pictures beforehand, and applies the service's answer back to the task list.
 * check_group_references looks at the same values that build_batch_payload would prepare and
 * returns the first problem it finds. build_batch_payload chooses the model, prompt, ratio and
 * media for the stage, uploading existing local files through the caller's ReferenceUploader.
 * mark_batch_stage_submitting resets a stage before sending, and apply_batch_submission matches
 * each result entry to a task, moving its stage to running or failed.
 */
#include "batch/batch_payload.h"

#include "catalogue/model_catalogue.h"
#include "common/json_coerce.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vd {

namespace {

// JSON strings carry the text as UTF-8.
Json json_text(const QString& text)
{
    return Json(to_utf8(text));
}

Json json_list(const QStringList& values)
{
    Json list = Json::array();
    for (const QString& value : values)
        list.push_back(json_text(value));
    return list;
}

// Any other target value means the main stage.
bool is_video_target(const QString& target)
{
    return target == QLatin1String(TARGET_VIDEO);
}

// The first `max_count` non-empty trimmed values: exactly the ones that
// prepare_url_list works on, since every non-empty value prepares to a
// non-empty one (or the upload fails).
QStringList first_values(const QStringList& values, int max_count)
{
    QStringList kept;
    for (const QString& value : values) {
        if (kept.size() >= max_count)
            break;
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept;
}

// Why this reference value must stop the group; empty when it may go.
QString reference_problem(const QString& value)
{
    // Empty values and web addresses never stop the group.
    const QString text = value.trimmed();
    if (text.isEmpty() || is_url(text))
        return {};
    const QFileInfo info(text);
    // An existing file must pass validate_local_reference_image, and its reason is reported
    // together with the path. A value that is not a file but looks like a path is reported as
    // missing; any other text passes unchanged.
    if (info.exists() && info.isFile()) {
        const QString reason = validate_local_reference_image(text);
        return reason.isEmpty() ? QString() : QStringLiteral("%1：%2").arg(reason, text);
    }
    if (looks_like_local_path(text))
        return QStringLiteral("参考图片不存在：%1").arg(text);
    return {};
}

bool is_truthy(const Json& value)
{
    // null and any other JSON kind count as false; a value is true only when it is true, a
    // non-zero number, a non-empty string, or a non-empty array or object.
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string())
        return !value.get<std::string>().empty();
    if (value.is_array() || value.is_object())
        return !value.empty();
    return false;
}


} // namespace

bool is_url(const QString& text)
{
    // The check ignores case and surrounding spaces.
    const QString lower = text.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

bool is_supported_image_path(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // dot > 0 rejects names with no dot and names such as ".png" that have nothing before the dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && RESULT_IMAGE_EXTENSIONS.contains(name.mid(dot).toLower());
}

QString validate_local_reference_image(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return QStringLiteral("图片文件不存在");
    if (!is_supported_image_path(path))
        return QStringLiteral("请选择图片文件");
    // Files larger than MAX_REFERENCE_IMAGE_SIZE bytes are refused.
    if (info.size() > MAX_REFERENCE_IMAGE_SIZE)
        return QStringLiteral("图片大小不能超过10MB");
    return {};
}

bool looks_like_local_path(const QString& text)
{
    // Text counts as a path when it starts with "/", "\" or "~", starts with a drive letter such
    // as "C:", or contains any slash or backslash. So "pics/a.png" counts as a path, but "a.png"
    // does not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('\\'))
           || trimmed.startsWith(QLatin1Char('~')) || drive.match(trimmed).hasMatch()
           || trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'));
}

QString batch_stage_model(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue)
{
    // The main stage always uses the task's model; the video stage uses image_to_video_model, or
    // the catalogue's default video model when that is empty.
    if (!is_video_target(target))
        return task.model;
    return task.image_to_video_model.isEmpty() ? catalogue.default_model_for_type(QStringLiteral("video"))
                                               : task.image_to_video_model;
}

QString check_group_references(const QList<BatchTask>& tasks, const QString& target, const ModelCatalogue& catalogue)
{
    for (const BatchTask& task : tasks) {
        QStringList values;
        // For the video stage, the checked values are the video sources, capped at the stage
        // model's picture limit.
        if (is_video_target(target)) {
            const QString model = batch_stage_model(task, target, catalogue);
            values = first_values(video_source_values(task),
                                  catalogue.max_images_for_model(QStringLiteral("video"), model));
        } else {
            // For the main stage, the checked values are the capped reference pictures plus the
            // first frame, and the last frame only when a first frame is set. This mirrors
            // build_batch_payload, which prepares the last frame only after a non-empty first
            // frame.
            values = first_values(task.urls, catalogue.max_images_for_model(task.model_type, task.model));
            values.append(task.first_frame_url);
            if (!task.first_frame_url.trimmed().isEmpty())
                values.append(task.last_frame_url);
        }
        for (const QString& value : values) {
            const QString problem = reference_problem(value);
            if (!problem.isEmpty())
                return problem;
        }
    }
    return {};
}

QString prepare_url_value(const QString& text, const ReferenceUploader& upload)
{
    const QString value = text.trimmed();
    // Only existing files are uploaded and replaced by what upload returns. URLs, empty values and
    // any other text come back unchanged.
    if (value.isEmpty() || is_url(value))
        return value;
    const QFileInfo info(value);
    if (info.exists() && info.isFile())
        return upload(value);
    return value;
}

QStringList prepare_url_list(const QStringList& values, int max_count, const ReferenceUploader& upload)
{
    QStringList prepared;
    for (const QString& value : values) {
        // The limit counts only non-empty prepared values, so empty entries take no slot: ["",
        // "a", "b"] with a limit of 1 yields ["a"].
        if (prepared.size() >= max_count)
            break;
        const QString url = prepare_url_value(value, upload);
        if (!url.isEmpty())
            prepared.append(url);
    }
    return prepared;
}

QStringList video_source_values(const BatchTask& task)
{
    // Explicit video sources take priority; otherwise the main result comes first, followed by the
    // extra sources.
    if (!task.video_source_urls.isEmpty())
        return task.video_source_urls;
    QStringList values;
    if (!task.result_url.isEmpty())
        values.append(task.result_url);
    values.append(task.image_to_video_extra_source_urls);
    return values;
}

QStringList video_source_urls_for_task(const BatchTask& task, const QString& model, const ModelCatalogue& catalogue,
                                       const ReferenceUploader& upload)
{
    return prepare_url_list(video_source_values(task), catalogue.max_images_for_model(QStringLiteral("video"), model),
                            upload);
}

Json build_batch_payload(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue,
                         const ReferenceUploader& upload)
{
    const bool video_target = is_video_target(target);
    const QString model = batch_stage_model(task, target, catalogue);
    const QString model_type = video_target ? QStringLiteral("video") : task.model_type;
    const bool video_type = model_type == QLatin1String("video");

    QString prompt = task.prompt;
    QString ratio = task.aspect_ratio;
    QStringList references;
    QString first_frame;
    QString last_frame;
    if (video_target) {
        // The video prompt is the image-to-video prompt if it has text, else the task prompt, else
        // "根据图片生成视频".
        prompt = !task.image_to_video_prompt.trimmed().isEmpty() ? task.image_to_video_prompt
                 : !task.prompt.trimmed().isEmpty()              ? task.prompt
                                                                 : QStringLiteral("根据图片生成视频");
        // An empty image-to-video ratio falls back to the catalogue's default ratio for the model.
        ratio = task.image_to_video_aspect_ratio.isEmpty() ? catalogue.default_ratio_for_model(model_type, model)
                                                           : task.image_to_video_aspect_ratio;
        references = video_source_urls_for_task(task, model, catalogue, upload);
    } else {
        references = prepare_url_list(task.urls, catalogue.max_images_for_model(task.model_type, model), upload);
        first_frame = prepare_url_value(task.first_frame_url, upload);
        // The last frame is prepared, and uploaded if it is a local file, only when a first frame
        // is present.
        if (!first_frame.isEmpty())
            last_frame = prepare_url_value(task.last_frame_url, upload);
    }

    QStringList sent_urls;
    // There are three cases. When a first frame is set, no references are sent. For a video model
    // the catalogue marks as first-frame, a single reference becomes the first frame: a video
    // stage with one source sends firstFrameUrl set to that source and an empty urls list.
    // Otherwise the references go into "urls".
    if (!first_frame.isEmpty()) {
        // The frames win: reference pictures are prepared but not sent.
    } else if (video_type && catalogue.is_first_frame_model(model) && references.size() == 1) {
        first_frame = references.front();
    } else {
        sent_urls = references;
    }

    QStringList video_urls;
    const ModelMeta* meta = video_type ? catalogue.find_meta(model_type, model) : nullptr;
    // At most one reference clip is added for video types, and none when the model's metadata
    // marks reference media as exclusive and pictures are present; metadata is looked up only for
    // video types.
    if (video_type && !(meta && meta->reference_media_exclusive && !references.isEmpty()))
        video_urls = prepare_url_list(task.video_urls, 1, upload);

    // The same local id fills all three id fields, and resolve_batch_result_index can match a
    // result by any of them.
    const QString id = QString::number(task.local_id);
    Json payload = Json::object();
    payload["localTaskId"] = json_text(id);
    payload["clientTaskId"] = json_text(id);
    payload["requestTaskId"] = json_text(id);
    payload["model"] = json_text(model);
    payload["modelType"] = json_text(model_type);
    payload["prompt"] = json_text(prompt);
    payload["aspectRatio"] = json_text(ratio);
    payload["sourcePage"] = "BatchGenerate";
    payload["channel"] = 1;
    payload["urls"] = json_list(sent_urls);
    payload["videoUrls"] = json_list(video_urls);
    payload["firstFrameUrl"] = json_text(first_frame);
    payload["lastFrameUrl"] = json_text(last_frame);
    if (video_type) {
        // The video stage uses the task's image-to-video duration or the catalogue default; a
        // main-stage video uses task.duration.
        const qint64 duration = video_target ? task.image_to_video_duration.value_or(
                                                   catalogue.default_duration_for_model(model))
                                             : task.duration;
        payload["duration"] = duration;
        const QString resolution = video_target ? task.image_to_video_resolution : task.video_resolution;
        // "quality" is sent only when a resolution is set, in normalized form.
        if (!resolution.trimmed().isEmpty())
            payload["quality"] = json_text(normalize_video_resolution(resolution));
        // For models that support audio, the model's default audio setting, when it has one,
        // overrides the task's choice; otherwise the key is omitted.
        if (meta && meta->supports_audio.value_or(false))
            payload["generateAudio"] = meta->default_generate_audio.value_or(task.generate_audio);
    } else if (model_type == QLatin1String("nanoBanana") && !video_target && !task.image_size.isEmpty()) {
        payload["imageSize"] = json_text(task.image_size);
    }
    return payload;
}

void mark_batch_stage_submitting(BatchTask& task, const QString& target)
{
    // The previous record id is moved into old_record_ids before it is cleared, so the earlier
    // generation can still be found. Progress 3 marks the stage as sent but not yet answered.
    std::optional<qint64>& record = is_video_target(target) ? task.video_record_id : task.record_id;
    if (record)
        task.old_record_ids.append(*record);
    record.reset();
    if (is_video_target(target)) {
        task.video_status = QString::fromLatin1(STATUS_SUBMITTING);
        task.video_progress = 3;
        task.video_error.clear();
    } else {
        task.status = QString::fromLatin1(STATUS_SUBMITTING);
        task.progress = 3;
        task.error.clear();
    }
}

void mark_batch_stage_failed(BatchTask& task, const QString& target, const QString& error)
{
    // Only the status and error change; progress and record id are left as they were.
    if (is_video_target(target)) {
        task.video_status = QString::fromLatin1(STATUS_FAILED);
        task.video_error = error;
    } else {
        task.status = QString::fromLatin1(STATUS_FAILED);
        task.error = error;
    }
}

const Json& batch_answer_data(const Json& answer)
{
    // An answer may wrap its content in "data"; when "data" is not an object, the answer itself is
    // read.
    const Json& data = json_member(answer, "data");
    return data.is_object() ? data : answer;
}

std::optional<int> resolve_batch_result_index(const Json& entry, const QList<qint64>& local_ids, const QSet<int>& used)
{
    // Matching order: a valid, unused "index" first, then the three id fields compared as decimal
    // text, then the first unused position. With local_ids [5, 9] and nothing used yet,
    // {"localTaskId":"9"} gives 1, and an entry with neither index nor id gives 0. It returns
    // nullopt only when every position is used.
    if (const Json& index = json_member(entry, "index"); index.is_number_integer()) {
        const qint64 position = index.get<qint64>();
        if (position >= 0 && position < local_ids.size() && !used.contains(static_cast<int>(position)))
            return static_cast<int>(position);
    }
    for (const char* key : {"localTaskId", "clientTaskId", "requestTaskId"}) {
        const QString text = json_to_text(json_member(entry, key));
        if (text.isEmpty())
            continue;
        for (int position = 0; position < local_ids.size(); ++position) {
            if (!used.contains(position) && QString::number(local_ids[position]) == text)
                return position;
        }
    }
    for (int position = 0; position < local_ids.size(); ++position) {
        if (!used.contains(position))
            return position;
    }
    return std::nullopt;
}

BatchSubmitOutcome apply_batch_submission(QList<BatchTask>& tasks, const QList<qint64>& local_ids,
                                          const QString& target, const Json& answer)
{
    const bool video_target = is_video_target(target);
    const Json& data = batch_answer_data(answer);
    BatchSubmitOutcome outcome;
    // A count that json_to_whole cannot read is taken as 0.
    outcome.success_count = static_cast<int>(json_to_whole(json_member(data, "successCount")).value_or(0));
    outcome.fail_count = static_cast<int>(json_to_whole(json_member(data, "failCount")).value_or(0));

    // Positions in local_ids are mapped to rows by local id; a task no longer in the list gives
    // nullptr and is skipped.
    QHash<qint64, qsizetype> row_of;
    for (qsizetype row = 0; row < tasks.size(); ++row)
        row_of.insert(tasks[row].local_id, row);
    auto task_at = [&](int position) -> BatchTask* {
        const auto found = row_of.constFind(local_ids[position]);
        return found == row_of.constEnd() ? nullptr : &tasks[*found];
    };

    QSet<int> used;
    const Json& results = json_member(data, "results");
    if (results.is_array()) {
        for (const Json& entry : results) {
            const std::optional<int> position = resolve_batch_result_index(entry, local_ids, used);
            if (!position)
                continue;
            // The position is marked used even when its task is gone, so a later entry cannot
            // claim it.
            used.insert(*position);
            BatchTask* task = task_at(*position);
            if (!task)
                continue;
            QString& status = video_target ? task->video_status : task->status;
            int& progress = video_target ? task->video_progress : task->progress;
            if (is_truthy(json_member(entry, "success"))) {
                // On success the stage becomes running at progress 10, and its record id is
                // replaced with the entry's "recordId".
                status = QString::fromLatin1(STATUS_RUNNING);
                progress = 10;
                (video_target ? task->video_record_id : task->record_id) = json_to_whole(json_member(entry, "recordId"));
            } else {
                // A failure without an error text is recorded as "提交失败".
                const QString error = json_to_text(json_member(entry, "error"));
                mark_batch_stage_failed(*task, target, error.isEmpty() ? QStringLiteral("提交失败") : error);
            }
        }
    }
    // Every sent task still in the list is reported in touched_ids. Those that no result entry
    // matched are set to running at progress 5.
    for (int position = 0; position < local_ids.size(); ++position) {
        BatchTask* task = task_at(position);
        if (!task)
            continue;
        outcome.touched_ids.append(task->local_id);
        if (used.contains(position))
            continue;
        (video_target ? task->video_status : task->status) = QString::fromLatin1(STATUS_RUNNING);
        (video_target ? task->video_progress : task->progress) = 5;
    }
    return outcome;
}

} // namespace vd
