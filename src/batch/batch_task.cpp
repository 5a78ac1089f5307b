/*
 * Converts batch tasks to and from the JSON objects of the task file, and supplies status labels
 * and the per-task list of cached result snapshots. Writing sets every field under its name from
 * FIELD_NAMES. Reading first indexes the object's keys by the Field enum in a FieldReader, then
 * pulls each field through a typed getter with a default. A getter that cannot convert a value
 * throws ConversionError, which batch_task_from_dict turns into nullopt plus a reason. After a
 * successful read, empty model fields get catalogue defaults, and active stages without a record
 * id drop back to pending.
 */
#include "batch/batch_task.h"

#include "catalogue/model_catalogue.h"
#include "catalogue/model_dicts.h"
#include "common/json_coerce.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <unordered_map>

namespace vd {

// Pairs are kept in display order, so callers can walk the list to fill a choice of statuses.
const QList<std::pair<QString, QString>> STATUS_LABELS = {
    {QStringLiteral("pending"), QStringLiteral("待生成")},    {QStringLiteral("waiting"), QStringLiteral("等待中")},
    {QStringLiteral("submitting"), QStringLiteral("提交中")}, {QStringLiteral("running"), QStringLiteral("进行中")},
    {QStringLiteral("success"), QStringLiteral("已完成")},    {QStringLiteral("failed"), QStringLiteral("失败")},
};

// Linear search over the six pairs. A code not in the list comes back unchanged, so "queued" is
// shown as "queued".
QString status_label(const QString& status)
{
    for (const auto& [code, label] : STATUS_LABELS) {
        if (code == status)
            return label;
    }
    return status;
}

bool is_active_status(const QString& status)
{
    return status == u"running" || status == u"waiting" || status == u"submitting";
}

// Returns a pointer into m_entries. It is valid only until this list is next changed, because
// insert may reallocate it and remove shifts the entries.
const ResultSnapshot* ResultSnapshots::find(const QString& signature) const
{
    for (const auto& [key, snapshot] : m_entries) {
        if (key == signature)
            return &snapshot;
    }
    return nullptr;
}

// Keeps each signature at most once and keeps the position of an existing one, so rewriting a
// snapshot does not reorder the file's object.
void ResultSnapshots::insert(const QString& signature, const ResultSnapshot& snapshot)
{
    for (auto& entry : m_entries) {
        if (entry.first == signature) {
            entry.second = snapshot;
            return;
        }
    }
    m_entries.append({signature, snapshot});
}

bool ResultSnapshots::remove(const QString& signature)
{
    // removeIf returns how many entries went. Because insert keeps signatures unique, the count is
    // 0 or 1.
    return m_entries.removeIf([&](const auto& entry) { return entry.first == signature; }) > 0;
}

// Only the prompt is trimmed here. The other strings are stored as given.
BatchTask::BatchTask(qint64 id, QString type, QString model_value, QString ratio, const QString& prompt_text)
    : local_id(id), model_type(std::move(type)), model(std::move(model_value)), aspect_ratio(std::move(ratio)),
      prompt(prompt_text.trimmed())
{}

bool BatchTask::is_image() const
{
    return is_image_model_type(model_type);
}

namespace {

Json text_json(const QString& text)
{
    return to_utf8(text);
}

// An empty optional is written as null, which FieldReader::value reads back as absent.
Json optional_json(const std::optional<qint64>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json list_json(const QStringList& list)
{
    Json array = Json::array();
    // Reserving the array's storage up front avoids growing it once per item.
    array.get_ref<Json::array_t&>().reserve(static_cast<size_t>(list.size()));
    for (const QString& item : list)
        array.push_back(to_utf8(item));
    return array;
}

// Mirrors FieldReader::snapshots: the same keys, and result_type only for the "main" target.
Json snapshot_json(const ResultSnapshot& snapshot)
{
    Json object = Json::object();
    object["target"] = text_json(snapshot.target);
    object["status"] = text_json(snapshot.status);
    object["record_id"] = optional_json(snapshot.record_id);
    object["result_url"] = text_json(snapshot.result_url);
    if (snapshot.target == u"main")
        object["result_type"] = text_json(snapshot.result_type);
    object["error"] = text_json(snapshot.error);
    object["progress"] = snapshot.progress;
    return object;
}

// The file's fields, in order; the reader dispatches on them.
enum Field : int {
    F_LOCAL_ID,
    F_MODEL_TYPE,
    F_MODEL,
    F_ASPECT_RATIO,
    F_PROMPT,
    F_SELECTED,
    F_DURATION,
    F_IMAGE_SIZE,
    F_VIDEO_RESOLUTION,
    F_GENERATE_AUDIO,
    F_AUDIO_URL,
    F_STATUS,
    F_RECORD_ID,
    F_RESULT_URL,
    F_RESULT_TYPE,
    F_ERROR,
    F_PROGRESS,
    F_URLS,
    F_VIDEO_URLS,
    F_FIRST_FRAME_URL,
    F_LAST_FRAME_URL,
    F_VIDEO_STATUS,
    F_VIDEO_RECORD_ID,
    F_VIDEO_RESULT_URL,
    F_VIDEO_ERROR,
    F_VIDEO_PROGRESS,
    F_I2V_PROMPT,
    F_I2V_MODEL,
    F_I2V_ASPECT_RATIO,
    F_I2V_DURATION,
    F_I2V_RESOLUTION,
    F_I2V_EXTRA_SOURCE_URLS,
    F_VIDEO_SOURCE_URLS,
    F_EXCEL_IMPORTED,
    F_EXCEL_I2V_READY,
    F_OLD_RECORD_IDS,
    F_RESULT_SNAPSHOTS,
    // FIELD_COUNT sizes both FIELD_NAMES and FieldReader's slot array, so a new Field needs its
    // key at the same position in FIELD_NAMES.
    FIELD_COUNT
};

constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "local_id",
    "model_type",
    "model",
    "aspect_ratio",
    "prompt",
    "selected",
    "duration",
    "image_size",
    "video_resolution",
    "generate_audio",
    "audio_url",
    "status",
    "record_id",
    "result_url",
    "result_type",
    "error",
    "progress",
    "urls",
    "video_urls",
    "first_frame_url",
    "last_frame_url",
    "video_status",
    "video_record_id",
    "video_result_url",
    "video_error",
    "video_progress",
    "image_to_video_prompt",
    "image_to_video_model",
    "image_to_video_aspect_ratio",
    "image_to_video_duration",
    "image_to_video_resolution",
    "image_to_video_extra_source_urls",
    "video_source_urls",
    "excel_imported",
    "excel_image_to_video_ready",
    "old_record_ids",
    "result_snapshots",
};

// The map is built once on first use; its keys view the string literals in FIELD_NAMES, so they
// stay valid. Keys outside FIELD_NAMES give -1 and are ignored by the reader.
int field_index(std::string_view key)
{
    static const std::unordered_map<std::string_view, int> INDEX = [] {
        std::unordered_map<std::string_view, int> index;
        for (int i = 0; i < FIELD_COUNT; ++i)
            index.emplace(FIELD_NAMES[static_cast<size_t>(i)], i);
        return index;
    }();
    const auto found = INDEX.find(key);
    return found == INDEX.end() ? -1 : found->second;
}

// A failed conversion makes the whole entry unusable; the reason is kept for
// the application log.
struct ConversionError {
    // Points at a FIELD_NAMES literal, which has static storage and a terminating zero, so it
    // stays usable after the throw and can be passed to QLatin1String.
    const char* field;
};

// Holds pointers into the Json object it was built from, so that object must outlive the reader.
class FieldReader {
public:
    explicit FieldReader(const Json& object)
    {
        for (const auto& [key, value] : object.items()) {
            const int index = field_index(key);
            if (index >= 0)
                m_values[static_cast<size_t>(index)] = &value;
        }
    }

    // A key present with a null value still counts, so a required field that is null passes the
    // presence check and is then read as its default. For example, "local_id": null reads as 0 and
    // is then rejected by the local_id ≤ 0 check.
    bool has(Field field) const { return m_values[field] != nullptr; }

    // Null is read as the default: the file's null means "nothing here".
    const Json* value(Field field) const
    {
        const Json* found = m_values[field];
        return found && !found->is_null() ? found : nullptr;
    }

    // Strings are taken as-is, and other scalars such as numbers and booleans go through
    // json_to_text. An array or object aborts the whole entry.
    QString text(Field field, const QString& fallback = {}) const
    {
        const Json* found = value(field);
        if (!found)
            return fallback;
        if (found->is_string())
            return json_string(*found);
        if (found->is_structured())
            throw ConversionError{FIELD_NAMES[field].data()};
        return json_to_text(*found);
    }

    bool flag(Field field, bool fallback) const
    {
        const Json* found = value(field);
        return found ? truthy_flag(*found) : fallback;
    }

    // Only an exactly empty string falls back. A string of spaces goes on to json_to_whole, unlike
    // in optional_whole, which trims first.
    qint64 whole(Field field, qint64 fallback) const
    {
        const Json* found = value(field);
        if (!found || (found->is_string() && found->get_ref<const std::string&>().empty()))
            return fallback;
        const auto number = json_to_whole(*found);
        if (!number)
            throw ConversionError{FIELD_NAMES[field].data()};
        return *number;
    }

    // Bounds the value only to the int range, not to 0–100. For example, 5000000000 becomes
    // INT_MAX and -3 stays -3.
    int percent(Field field) const { return static_cast<int>(std::clamp<qint64>(whole(field, 0), INT_MIN, INT_MAX)); }

    // Returns nullopt for an absent value, a null, or a blank string such as "  ". A value that is
    // present but does not convert aborts the entry.
    std::optional<qint64> optional_whole(Field field) const
    {
        const Json* found = value(field);
        if (!found || (found->is_string() && json_string(*found).trimmed().isEmpty()))
            return std::nullopt;
        const auto number = json_to_whole(*found);
        if (!number)
            throw ConversionError{FIELD_NAMES[field].data()};
        return number;
    }

    // Lenient: a value that is not an array yields an empty list, and null, array or object
    // elements are dropped without error.
    QStringList text_list(Field field) const
    {
        QStringList list;
        const Json* found = value(field);
        if (!found || !found->is_array())
            return list;
        list.reserve(static_cast<qsizetype>(found->size()));
        for (const Json& item : *found) {
            if (item.is_string())
                list.append(json_string(item));
            else if (item.is_primitive() && !item.is_null())
                list.append(json_to_text(item));
        }
        return list;
    }

    // Elements that json_to_whole cannot convert are skipped rather than aborting the entry.
    QList<qint64> whole_list(Field field) const
    {
        QList<qint64> list;
        const Json* found = value(field);
        if (!found || !found->is_array())
            return list;
        for (const Json& item : *found) {
            if (const auto number = item.is_null() ? std::nullopt : json_to_whole(item))
                list.append(*number);
        }
        return list;
    }

    // Lenient like the list getters. A malformed snapshot entry is skipped, and a malformed part
    // of one keeps the ResultSnapshot default; none of this throws ConversionError.
    ResultSnapshots snapshots() const
    {
        ResultSnapshots snapshots;
        const Json* found = value(F_RESULT_SNAPSHOTS);
        if (!found || !found->is_object())
            return snapshots;
        for (const auto& [signature, item] : found->items()) {
            if (!item.is_object())
                continue;
            ResultSnapshot snapshot;
            snapshot.target = snapshot_text(item, "target");
            if (const auto status = item.find("status"); status != item.end() && status->is_string())
                snapshot.status = json_string(*status);
            // The conversion result is stored directly, so a record_id that does not convert
            // leaves the optional empty.
            if (const auto record = item.find("record_id"); record != item.end() && !record->is_null())
                snapshot.record_id = json_to_whole(*record);
            snapshot.result_url = snapshot_text(item, "result_url");
            if (snapshot.target == u"main")
                snapshot.result_type = snapshot_text(item, "result_type");
            snapshot.error = snapshot_text(item, "error");
            // An unconvertible progress becomes 100. An absent or null progress keeps the struct
            // default, which is also 100.
            if (const auto progress = item.find("progress"); progress != item.end() && !progress->is_null()) {
                snapshot.progress =
                    static_cast<int>(std::clamp<qint64>(json_to_whole(*progress).value_or(100), INT_MIN, INT_MAX));
            }
            // Entries are inserted in the object's iteration order, which is the order
            // batch_task_to_json later writes back.
            snapshots.insert(from_utf8(signature), snapshot);
        }
        return snapshots;
    }

private:
    // An array or object here gives empty text instead of an error, in keeping with the lenient
    // snapshot reader.
    static QString snapshot_text(const Json& object, const char* key)
    {
        const auto found = object.find(key);
        if (found == object.end() || found->is_structured())
            return {};
        return json_to_text(*found);
    }

    std::array<const Json*, FIELD_COUNT> m_values{};
};

// Only an active stage without a record id is reset, and a stage that has one keeps its status and
// progress. For example, "submitting" with a null record_id becomes "pending" with progress 0. The
// main stage and the video stage are checked independently.
void reset_inactive_stages(BatchTask& task)
{
    if (is_active_status(task.status) && !task.record_id) {
        task.status = QStringLiteral("pending");
        task.progress = 0;
    }
    if (is_active_status(task.video_status) && !task.video_record_id) {
        task.video_status = QStringLiteral("pending");
        task.video_progress = 0;
    }
}

} // namespace

// Writes every field, including empty and default ones, under the FIELD_NAMES keys, so
// batch_task_from_dict can read the object back field for field.
Json batch_task_to_json(const BatchTask& task)
{
    Json object = Json::object();
    object["local_id"] = task.local_id;
    object["model_type"] = text_json(task.model_type);
    object["model"] = text_json(task.model);
    object["aspect_ratio"] = text_json(task.aspect_ratio);
    object["prompt"] = text_json(task.prompt);
    object["selected"] = task.selected;
    object["duration"] = task.duration;
    object["image_size"] = text_json(task.image_size);
    object["video_resolution"] = text_json(task.video_resolution);
    object["generate_audio"] = task.generate_audio;
    object["audio_url"] = text_json(task.audio_url);
    object["status"] = text_json(task.status);
    object["record_id"] = optional_json(task.record_id);
    object["result_url"] = text_json(task.result_url);
    object["result_type"] = text_json(task.result_type);
    object["error"] = text_json(task.error);
    object["progress"] = task.progress;
    object["urls"] = list_json(task.urls);
    object["video_urls"] = list_json(task.video_urls);
    object["first_frame_url"] = text_json(task.first_frame_url);
    object["last_frame_url"] = text_json(task.last_frame_url);
    object["video_status"] = text_json(task.video_status);
    object["video_record_id"] = optional_json(task.video_record_id);
    object["video_result_url"] = text_json(task.video_result_url);
    object["video_error"] = text_json(task.video_error);
    object["video_progress"] = task.video_progress;
    object["image_to_video_prompt"] = text_json(task.image_to_video_prompt);
    object["image_to_video_model"] = text_json(task.image_to_video_model);
    object["image_to_video_aspect_ratio"] = text_json(task.image_to_video_aspect_ratio);
    object["image_to_video_duration"] = optional_json(task.image_to_video_duration);
    object["image_to_video_resolution"] = text_json(task.image_to_video_resolution);
    object["image_to_video_extra_source_urls"] = list_json(task.image_to_video_extra_source_urls);
    object["video_source_urls"] = list_json(task.video_source_urls);
    object["excel_imported"] = task.excel_imported;
    object["excel_image_to_video_ready"] = task.excel_image_to_video_ready;
    Json old_ids = Json::array();
    for (const qint64 id : task.old_record_ids)
        old_ids.push_back(id);
    object["old_record_ids"] = std::move(old_ids);
    Json snapshots = Json::object();
    for (const auto& [signature, snapshot] : task.result_snapshots.entries())
        snapshots[to_utf8(signature)] = snapshot_json(snapshot);
    object["result_snapshots"] = std::move(snapshots);
    return object;
}

std::optional<BatchTask> batch_task_from_dict(const Json& data, QString* problem)
{
    // Dereferences the current catalogue, so one must be installed before tasks are loaded through
    // this overload.
    return batch_task_from_dict(data, *current_model_catalogue(), problem);
}

std::optional<BatchTask> batch_task_from_dict(const Json& data, const ModelCatalogue& catalogue, QString* problem)
{
    // Writes the reason only when the caller passed a place for it; the result is nullopt either
    // way.
    const auto fail = [problem](const QString& reason) -> std::optional<BatchTask> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    if (!data.is_object())
        return fail(QStringLiteral("task entry is not an object"));
    const FieldReader in(data);
    // These five keys must be present; any other missing key takes its getter's default.
    for (const Field required : {F_LOCAL_ID, F_MODEL_TYPE, F_MODEL, F_ASPECT_RATIO, F_PROMPT}) {
        if (!in.has(required))
            return fail(QStringLiteral("task entry lacks \"%1\"").arg(QLatin1String(FIELD_NAMES[required])));
    }
    BatchTask task;
    // Fields are read in enum order, and the first conversion that fails abandons the whole entry;
    // no partly read task is returned.
    try {
        task.local_id = in.whole(F_LOCAL_ID, 0);
        task.model_type = in.text(F_MODEL_TYPE);
        task.model = in.text(F_MODEL);
        task.aspect_ratio = in.text(F_ASPECT_RATIO);
        task.prompt = in.text(F_PROMPT).trimmed();
        task.selected = in.flag(F_SELECTED, false);
        task.duration = in.whole(F_DURATION, 0);
        task.image_size = in.text(F_IMAGE_SIZE);
        task.video_resolution = in.text(F_VIDEO_RESOLUTION);
        task.generate_audio = in.flag(F_GENERATE_AUDIO, true);
        task.audio_url = in.text(F_AUDIO_URL);
        task.status = in.text(F_STATUS, QStringLiteral("pending"));
        task.record_id = in.optional_whole(F_RECORD_ID);
        task.result_url = in.text(F_RESULT_URL);
        task.result_type = in.text(F_RESULT_TYPE);
        task.error = in.text(F_ERROR);
        task.progress = in.percent(F_PROGRESS);
        task.urls = in.text_list(F_URLS);
        task.video_urls = in.text_list(F_VIDEO_URLS);
        task.first_frame_url = in.text(F_FIRST_FRAME_URL);
        task.last_frame_url = in.text(F_LAST_FRAME_URL);
        task.video_status = in.text(F_VIDEO_STATUS, QStringLiteral("pending"));
        task.video_record_id = in.optional_whole(F_VIDEO_RECORD_ID);
        task.video_result_url = in.text(F_VIDEO_RESULT_URL);
        task.video_error = in.text(F_VIDEO_ERROR);
        task.video_progress = in.percent(F_VIDEO_PROGRESS);
        task.image_to_video_prompt = in.text(F_I2V_PROMPT);
        task.image_to_video_model = in.text(F_I2V_MODEL);
        task.image_to_video_aspect_ratio = in.text(F_I2V_ASPECT_RATIO);
        task.image_to_video_duration = in.optional_whole(F_I2V_DURATION);
        task.image_to_video_resolution = in.text(F_I2V_RESOLUTION);
        task.image_to_video_extra_source_urls = in.text_list(F_I2V_EXTRA_SOURCE_URLS);
        task.video_source_urls = in.text_list(F_VIDEO_SOURCE_URLS);
        task.excel_imported = in.flag(F_EXCEL_IMPORTED, false);
        task.excel_image_to_video_ready = in.flag(F_EXCEL_I2V_READY, false);
        task.old_record_ids = in.whole_list(F_OLD_RECORD_IDS);
        task.result_snapshots = in.snapshots();
    } catch (const ConversionError& error) {
        return fail(QStringLiteral("task entry has an unreadable \"%1\"").arg(QLatin1String(error.field)));
    }
    // Checked after conversion, so a missing-as-null, zero or negative id all reject the entry.
    if (task.local_id <= 0)
        return fail(QStringLiteral("task entry has no positive local_id"));
    if (task.model_type.isEmpty())
        task.model_type = QStringLiteral("nanoBanana");
    // The model default is chosen before the ratio because the ratio default depends on both the
    // type and the model.
    if (task.model.isEmpty())
        task.model = catalogue.default_model_for_type(task.model_type);
    if (task.aspect_ratio.isEmpty())
        task.aspect_ratio = catalogue.default_ratio_for_model(task.model_type, task.model);
    // An absent or null duration reads as 0 and is replaced by the model's default. The struct's
    // own default of 10 is not used on this path.
    if (task.duration == 0)
        task.duration = catalogue.default_duration_for_model(task.model);
    // Runs last so the status check sees the record ids that were just read.
    reset_inactive_stages(task);
    return task;
}

} // namespace vd
