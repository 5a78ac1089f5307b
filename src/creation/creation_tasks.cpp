/*
 * Turns a member's draft into the task objects sent to the service, reads the batch answer, and
 * rebuilds a task for retrying a record. build_creation_task fills the shared fields and the kept
 * reference images, then either adds the video fields (through add_video_fields, add_edit_video
 * and library_asset) or the image size and URLs, and finally passes everything through
 * in_task_order. validate_draft stands apart and is meant to run before building.
 * build_batch_tasks copies one built task, and build_retry_task either returns a saved task
 * untouched or makes a one-copy draft from the record and builds it the usual way.
 */
#include "creation/creation_tasks.h"

#include "common/json_coerce.h"
#include "creation/creation_values.h"

#include <algorithm>
#include <cmath>

namespace vd::creation {
namespace {

// The order the service documents for a task's fields.
constexpr const char* TASK_FIELD_ORDER[] = {
    "model", "modelType", "prompt", "aspectRatio", "sourcePage", "channel", "referenceImageNames",
    "referenceImageMeta", "imageSize", "urls", "duration", "generateAudio", "firstFrameUrl", "lastFrameUrl",
    "editVideoUrl", "editVideoName", "editVideoDuration", "editVideoBillingDuration", "editVideoSourceDuration",
    "editVideoRecordId", "videoUrls", "referenceVideoNames", "audioUrl", "supportsAudioInput", "assetGroupId",
    "assetProjectName"};

// The keys copied from each kept reference item into "referenceImageMeta", in this order; blank
// values are left out.
constexpr const char* META_KEYS[] = {"url",        "name",          "displayName",   "title",
                                     "quickImportName", "size",     "lastModified",  "previewUrl",
                                     "fileUrl",    "source",        "assetGroupId",  "assetProjectName",
                                     "assetGroupKind", "assetRecordId"};

// A plain JSON list of URL texts, used as "urls" by both the image and the video branch.
Json references_urls_json(const QStringList& urls)
{
    Json list = Json::array();
    for (const QString& url : urls)
        list.push_back(to_utf8(url));
    return list;
}

// Copies only the keys named in TASK_FIELD_ORDER, in that list's order. A key set on a task but
// missing from that list is dropped without notice, so a new task field must be added there too.
Json in_task_order(const Json& fields)
{
    Json task = Json::object();
    for (const char* key : TASK_FIELD_ORDER) {
        const auto found = fields.find(key);
        if (found != fields.end())
            task[key] = *found;
    }
    return task;
}

// Up to `limit` reference items of a draft list: maps with a URL under one
// of its names, or plain URL texts.
Json take_references(const Json& value, int limit)
{
    Json items = Json::array();
    // A limit of zero or less keeps nothing, so a model that allows no references sends none.
    if (limit <= 0)
        return items;
    // as_sequence also accepts a JSON list text or a comma-separated text, so "a.png,b.png" gives
    // two items.
    for (const Json& element : as_sequence(value)) {
        if (static_cast<int>(items.size()) >= limit)
            break;
        if (element.is_object()) {
            const QString url = text(first(element, {"url", "fileUrl", "file_url", "path"}));
            // Maps without a URL are skipped and do not count toward `limit`.
            if (url.isEmpty())
                continue;
            Json item = element;
            // The URL is stored again under "url", trimmed, even when it was found under "fileUrl"
            // or "path", so later readers only need "url".
            item["url"] = to_utf8(url);
            items.push_back(std::move(item));
            continue;
        }
        const QString url = text(element);
        if (url.isEmpty())
            continue;
        items.push_back(Json{{"url", to_utf8(url)}, {"name", to_utf8(url.mid(url.lastIndexOf(u'/') + 1))}});
    }
    return items;
}

std::optional<double> non_zero(const std::optional<double>& value)
{
    // Treats 0 as unset, so a duration of 0 falls through to the next source instead of being
    // sent.
    return value && *value != 0 ? value : std::nullopt;
}

void add_edit_video(Json& task, const Json& draft, const Json& video)
{
    // The source length comes from the video item first and the draft second, and stays nullopt
    // when neither has a number.
    std::optional<double> source = number(first(video, {"sourceDuration", "source_duration", "duration"}));
    if (!source)
        source = number(first(draft, {"edit_video_source_duration"}));
    // Output length: a non-zero draft value, else the source length rounded up and clamped to
    // 3..15, else 15. A source of 7.2 gives 8, and a source of 40 gives 15.
    double output = 15;
    if (const std::optional<double> asked = non_zero(number(first(draft, {"edit_video_duration"}))))
        output = *asked;
    else if (source && *source != 0)
        output = std::clamp(std::ceil(*source), 3.0, 15.0);
    // Billing: a non-zero draft value, else the rounded-up source plus the output, else the
    // output. A source of 7.2 bills 8 + 8 = 16, and a source of 40 bills 40 + 15 = 55.
    double billing = output;
    if (const std::optional<double> asked = non_zero(number(first(draft, {"edit_video_billing_duration"}))))
        billing = *asked;
    else if (source)
        billing = std::ceil(*source) + output;

    // This replaces any "duration" set earlier by add_video_fields, because an edit task's length
    // is the edited output.
    task["duration"] = number_json(output);
    task["editVideoUrl"] = video["url"];
    task["editVideoName"] = to_utf8(text(first(video, {"name", "displayName"}), QStringLiteral("原视频")));
    task["editVideoDuration"] = number_json(output);
    // Stays null rather than being left out when the source length is unknown.
    task["editVideoSourceDuration"] = source ? Json(*source) : Json();
    task["editVideoBillingDuration"] = number_json(billing);
    const Json& record_id = first(video, {"recordId", "record_id"});
    if (!record_id.is_null())
        task["editVideoRecordId"] = record_id;
}

// The library asset a task draws on: the first library reference image,
// else the library audio.
const Json* library_asset(const Json& references, const Json& audio)
{
    // A library asset is a map whose "source" is "jimeng_asset" and whose "assetGroupId" is set.
    const auto is_asset = [](const Json& item) {
        return item.is_object() && text(first(item, {"source"})) == u"jimeng_asset" &&
               !first(item, {"assetGroupId"}).is_null();
    };
    for (const Json& item : references) {
        if (is_asset(item))
            return &item;
    }
    // The pointer refers into `references` or `audio`, so it is only valid while the caller's
    // values are alive.
    return is_asset(audio) ? &audio : nullptr;
}

void add_video_fields(Json& task, const Json& draft, const CreationModel& model, const QStringList& reference_urls,
                      const Json& references)
{
    // The draft's resolution, normalised, wins over the model default. When both are empty,
    // "imageSize" is left out.
    QString resolution = normalise_resolution(text(first(draft, {"resolution"})));
    if (resolution.isEmpty())
        resolution = model.default_resolution;
    if (!resolution.isEmpty())
        task["imageSize"] = to_utf8(resolution);
    // Duration order: the draft, then the model's fixed duration, then its default, with zeros
    // skipped at each step. When none is found, "duration" is left out.
    std::optional<double> duration = non_zero(number(first(draft, {"duration"})));
    if (!duration)
        duration = non_zero(model.fixed_duration);
    if (!duration)
        duration = non_zero(model.default_duration);
    if (duration)
        task["duration"] = number_json(*duration);
    if (model.supports_audio) {
        // The draft's generate_audio is used whenever the key is present; the model default
        // applies only when the key is absent. Models without audio never get the field.
        task["generateAudio"] = draft.is_object() && draft.contains("generate_audio")
                                    ? truthy(draft.at("generate_audio"))
                                    : model.default_generate_audio;
    }

    const QString first_frame = text(first(draft, {"first_frame_url"}));
    const QString last_frame = text(first(draft, {"last_frame_url"}));
    // A last frame is sent only together with an explicit first frame.
    if (model.supports_first_frame && !first_frame.isEmpty()) {
        task["firstFrameUrl"] = to_utf8(first_frame);
        if (model.supports_last_frame && !last_frame.isEmpty())
            task["lastFrameUrl"] = to_utf8(last_frame);
    } else if (reference_urls.size() == 1 && model.supports_first_frame) {
        task["firstFrameUrl"] = to_utf8(reference_urls.first());
    } else if (!reference_urls.isEmpty()) {
        task["urls"] = references_urls_json(reference_urls);
    }

    // Edit models take up to max_edit_videos and use only the first one. Reference models send
    // every kept URL with its name.
    const Json videos = take_references(first(draft, {"reference_videos"}),
                                        model.supports_video_edit ? model.max_edit_videos : model.max_videos);
    if (model.supports_video_edit && !videos.empty()) {
        add_edit_video(task, draft, videos.front());
    } else if (model.supports_video_reference && !videos.empty()) {
        Json urls = Json::array();
        Json names = Json::array();
        for (const Json& video : videos) {
            urls.push_back(video["url"]);
            names.push_back(to_utf8(text(first(video, {"name", "displayName"}))));
        }
        task["videoUrls"] = std::move(urls);
        task["referenceVideoNames"] = std::move(names);
    }

    const Json& audio = first(draft, {"reference_audio"});
    const QString audio_url =
        audio.is_object() ? text(first(audio, {"url", "fileUrl", "file_url"})) : text(audio);
    // Seedance models take reference audio even when supports_audio_input is false.
    if (!audio_url.isEmpty() && (model.supports_audio_input || model.is_seedance)) {
        task["audioUrl"] = to_utf8(audio_url);
        task["supportsAudioInput"] = true;
    }

    // References are searched before the audio. Only references kept by take_references count,
    // while the audio is the draft's raw value.
    if (const Json* asset = library_asset(references, audio)) {
        const QString project = text(first(*asset, {"assetProjectName"}));
        task["assetGroupId"] = first(*asset, {"assetGroupId"});
        task["assetProjectName"] = to_utf8(project.isEmpty() ? QStringLiteral("default") : project);
    }
}

} // namespace

QStringList validate_draft(const Json& draft, const CreationModel* model)
{
    // Without a model, only this one message is returned; none of the other checks run.
    if (!model)
        return {QStringLiteral("创作模型尚未加载")};
    QStringList messages;
    if (text(first(draft, {"prompt"})).isEmpty())
        messages.append(QStringLiteral("请先输入提示词"));
    if (total_points(*model, draft) <= 0)
        messages.append(QStringLiteral("当前模型积分配置异常"));
    if (truthy(first(draft, {"uploads_pending"})))
        messages.append(QStringLiteral("参考素材还在上传"));
    if (!text(first(draft, {"last_frame_url"})).isEmpty() && text(first(draft, {"first_frame_url"})).isEmpty())
        messages.append(QStringLiteral("上传尾帧前需要先上传首帧"));
    // The source-length range is checked only when an edit model has reference videos and the
    // draft gives a length. A missing length passes.
    if (model->supports_video_edit && !as_sequence(first(draft, {"reference_videos"})).empty()) {
        const std::optional<double> source = number(first(draft, {"edit_video_source_duration"}));
        if (source && (*source < 3 || *source > 60))
            messages.append(QStringLiteral("编辑原视频时长必须为 3-60 秒"));
    }
    return messages;
}

Json build_creation_task(const Json& draft, const CreationModel& model)
{
    Json task = Json::object();
    task["model"] = to_utf8(model.value);
    // Every model that is not a video model gets modelType "nanoBanana".
    task["modelType"] = model.is_video() ? "video" : "nanoBanana";
    task["prompt"] = to_utf8(text(first(draft, {"prompt"})));
    const QString ratio = text(first(draft, {"aspect_ratio"}));
    task["aspectRatio"] = to_utf8(ratio.isEmpty() ? model.default_aspect_ratio : ratio);
    task["sourcePage"] = SOURCE_PAGE;
    task["channel"] = CHANNEL;

    // The number of reference images is capped by model.max_images. Their URLs feed both the video
    // and the image branch below.
    const Json references = take_references(first(draft, {"reference_images"}), model.max_images);
    QStringList reference_urls;
    if (!references.empty()) {
        Json names = Json::array();
        Json meta = Json::array();
        for (const Json& item : references) {
            // take_references always sets "url", so every kept item gives exactly one URL, name
            // and meta entry, and the three lists stay the same length.
            reference_urls.append(json_string(item["url"]));
            names.push_back(to_utf8(text(first(item, {"name", "displayName", "title"}))));
            Json described = Json::object();
            for (const char* key : META_KEYS) {
                const auto found = item.find(key);
                if (found != item.end() && !json_is_blank(*found))
                    described[key] = *found;
            }
            meta.push_back(std::move(described));
        }
        task["referenceImageNames"] = std::move(names);
        task["referenceImageMeta"] = std::move(meta);
    }

    if (model.is_video()) {
        add_video_fields(task, draft, model, reference_urls, references);
    } else {
        // Image sizes are normalised ("1024 X 768" becomes "1024x768"). An empty result falls back
        // to the model default, or is left out.
        QString size = normalise_size(text(first(draft, {"image_size"})));
        if (size.isEmpty())
            size = model.default_image_size;
        if (!size.isEmpty())
            task["imageSize"] = to_utf8(size);
        if (!reference_urls.isEmpty())
            task["urls"] = references_urls_json(reference_urls);
    }
    return in_task_order(task);
}

Json build_batch_tasks(const Json& draft, const CreationModel& model)
{
    // The task is built once, so all copies are identical. count comes from clamp_count on the
    // draft's "count".
    const Json task = build_creation_task(draft, model);
    Json tasks = Json::array();
    const int count = clamp_count(first(draft, {"count"}));
    for (int copy = 0; copy < count; ++copy)
        tasks.push_back(task);
    return tasks;
}

BatchResult normalise_batch_response(const Json& answer)
{
    // Reads "data" when it is a map; otherwise it reads the answer itself.
    const Json& data = answer.is_object() && answer.contains("data") && answer["data"].is_object() ? answer["data"]
                                                                                                  : answer;
    BatchResult result;
    // A non-map body, or one without a "results" list, gives an empty result with no failures.
    if (!data.is_object())
        return result;
    const auto found = data.find("results");
    if (found == data.end() || !found->is_array())
        return result;
    // The whole list is kept, non-map elements included, so results can be longer than ids plus
    // failures.
    result.results = *found;
    for (const Json& element : *found) {
        if (!element.is_object())
            continue;
        const auto success = element.find("success");
        // Only an explicit boolean false counts as a failure. A missing or non-boolean "success"
        // counts as success when an id is present. For [{success:false,msg:"x"},{recordId:5}], the
        // failures are ["x"] and the ids are [5].
        if (success != element.end() && success->is_boolean() && !success->get<bool>()) {
            result.failures.append(text(first(element, {"error", "msg", "message"}), QStringLiteral("任务提交失败")));
            continue;
        }
        const Json& id = first(element, {"recordId", "record_id", "id"});
        if (!id.is_null())
            result.successful_record_ids.push_back(id);
    }
    return result;
}

Json build_retry_task(const CreationRecord& record, const CreationModel& model, const Json& snapshot)
{
    if (snapshot.is_object()) {
        const auto task = snapshot.find("task");
        // A saved task is returned exactly as stored, without being ordered again or checked
        // against `model`.
        if (task != snapshot.end() && task->is_object())
            return *task;
    }
    Json draft = Json::object();
    draft["mode"] = to_utf8(model.kind);
    draft["model"] = to_utf8(model.value);
    draft["count"] = 1;
    // The record's references go as plain URL texts, so their names become the last path segment.
    draft["prompt"] = to_utf8(record.prompt);
    draft["aspect_ratio"] = to_utf8(record.ratio);
    // A missing duration is written as null, which number() reads as unset, so the model's fixed
    // or default duration applies.
    draft["duration"] = record.duration ? Json(*record.duration) : Json();
    Json references = Json::array();
    for (const QString& url : record.references)
        references.push_back(to_utf8(url));
    draft["reference_images"] = std::move(references);
    const Json& size =
        first(record.raw, {"imageSize", "image_size", "quality", "videoResolution", "video_resolution", "resolution"});
    if (model.is_video()) {
        draft["resolution"] = to_utf8(text(size));
        // For video, the draft always carries generate_audio, so model.default_generate_audio is
        // never used in a retry.
        draft["generate_audio"] = truthy(first(record.raw, {"generateAudio", "generate_audio", "withAudio", "with_audio"}));
    } else {
        draft["image_size"] = to_utf8(text(size));
    }
    return build_creation_task(draft, model);
}

} // namespace vd::creation
