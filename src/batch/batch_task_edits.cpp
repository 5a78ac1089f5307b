/*
 * Applies user edits to a BatchTask: creating one from options, writing a named field, switching
 * its type or model, adding or clearing reference images, and discarding results. Edits that can
 * change what a task would produce are bracketed by cache_task_result_snapshots before the change
 * and restore_task_result_snapshots after it, so the snapshot store sees both the old and the new
 * parameters. set_task_attr does this on a copy and commits only when write_field reports a
 * change. It returns a TaskEditEffect telling the caller whether to rebuild or merely save.
 */
#include "batch/batch_task_edits.h"

#include "batch/batch_payload.h"
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace vd {

namespace {

const QString VIDEO_TYPE = QString::fromLatin1(VIDEO_MODEL_TYPE);

// The main result, when there is one, comes first, followed by the extra sources. This is the
// order video_source_urls is built in wherever this helper is used.
QStringList result_followed_by_extras(const BatchTask& task)
{
    QStringList sources;
    if (!task.result_url.isEmpty())
        sources.append(task.result_url);
    sources.append(task.image_to_video_extra_source_urls);
    return sources;
}

// Assigns when the value differs; true when it did.
template <typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Distinguishes "cleared" from "unreadable". Null or invalid gives ok=true with nullopt,
// QVariant("12") gives 12, and "abc" gives ok=false.
std::optional<qint64> whole_number(const QVariant& value, bool* ok)
{
    *ok = true;
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    const qint64 number = value.toLongLong(ok);
    return *ok ? std::optional<qint64>(number) : std::nullopt;
}

// Writes one editable field; false when the value is the same, the field is
// unknown or the value is not of the field's kind.
bool write_field(BatchTask& task, const QString& field, const QVariant& value)
{
    const QString text = value.toString();
    if (field == QLatin1String("prompt"))
        return assign(task.prompt, text.trimmed());
    struct TextField {
        const char* name;
        QString BatchTask::*member;
    };
    static const TextField text_fields[] = {
        {"model_type", &BatchTask::model_type},
        {"model", &BatchTask::model},
        {"aspect_ratio", &BatchTask::aspect_ratio},
        {"image_size", &BatchTask::image_size},
        {"video_resolution", &BatchTask::video_resolution},
        {"audio_url", &BatchTask::audio_url},
        {"first_frame_url", &BatchTask::first_frame_url},
        {"last_frame_url", &BatchTask::last_frame_url},
        {"image_to_video_prompt", &BatchTask::image_to_video_prompt},
        {"image_to_video_model", &BatchTask::image_to_video_model},
        {"image_to_video_aspect_ratio", &BatchTask::image_to_video_aspect_ratio},
        {"image_to_video_resolution", &BatchTask::image_to_video_resolution},
    };
    for (const TextField& entry : text_fields) {
        if (field == QLatin1String(entry.name))
            return assign(task.*(entry.member), text);
    }
    struct ListField {
        const char* name;
        QStringList BatchTask::*member;
    };
    static const ListField list_fields[] = {
        {"urls", &BatchTask::urls},
        {"video_urls", &BatchTask::video_urls},
        {"image_to_video_extra_source_urls", &BatchTask::image_to_video_extra_source_urls},
        {"video_source_urls", &BatchTask::video_source_urls},
    };
    for (const ListField& entry : list_fields) {
        if (field == QLatin1String(entry.name))
            return value.canConvert<QStringList>() && assign(task.*(entry.member), value.toStringList());
    }
    struct FlagField {
        const char* name;
        bool BatchTask::*member;
    };
    static const FlagField flag_fields[] = {
        {"selected", &BatchTask::selected},
        {"generate_audio", &BatchTask::generate_audio},
        {"excel_imported", &BatchTask::excel_imported},
        {"excel_image_to_video_ready", &BatchTask::excel_image_to_video_ready},
    };
    for (const FlagField& entry : flag_fields) {
        if (field == QLatin1String(entry.name))
            return assign(task.*(entry.member), value.toBool());
    }
    bool ok = false;
    if (field == QLatin1String("duration")) {
        const std::optional<qint64> number = whole_number(value, &ok);
        // duration cannot be cleared: a null yields nullopt, so nothing is written and the call
        // reports no change.
        return ok && number && assign(task.duration, *number);
    }
    if (field == QLatin1String("image_to_video_duration")) {
        const std::optional<qint64> number = whole_number(value, &ok);
        // Unlike duration, a null here clears the optional.
        return ok && assign(task.image_to_video_duration, number);
    }
    return false;
}

QString default_video_model_of(const BatchTask& task)
{
    return task.image_to_video_model.isEmpty() ? default_model_for_type(VIDEO_TYPE) : task.image_to_video_model;
}

} // namespace

// Defaults chain in the same order as the reader: model from type, ratio from type and model, then
// duration from model.
BatchTask create_batch_task(qint64 local_id, const NewBatchTask& options)
{
    const QString& type = options.model_type;
    const QString model = options.model.isEmpty() ? default_model_for_type(type) : options.model;
    const QString ratio = options.aspect_ratio.isEmpty() ? default_ratio_for_model(type, model) : options.aspect_ratio;
    BatchTask task(local_id, type, model, ratio, options.prompt.trimmed());
    task.duration = options.duration ? *options.duration : default_duration_for_model(model);
    const bool image = task.is_image();
    // An image task keeps only image_size and a video task keeps only video_resolution; the other
    // one is left empty.
    task.image_size = image ? options.image_size : QString();
    task.video_resolution = image ? QString() : options.video_resolution;
    task.urls = options.urls;
    task.first_frame_url = options.first_frame_url;
    task.last_frame_url = options.last_frame_url;
    task.image_to_video_prompt = options.image_to_video_prompt;
    task.image_to_video_model = options.image_to_video_model;
    task.image_to_video_aspect_ratio = options.image_to_video_aspect_ratio;
    task.image_to_video_resolution = options.image_to_video_resolution;
    task.image_to_video_duration = options.image_to_video_duration;
    task.image_to_video_extra_source_urls = options.image_to_video_extra_source_urls;
    task.excel_imported = options.excel_imported;
    task.excel_image_to_video_ready = options.excel_image_to_video_ready;
    // A task created with a result starts as successful, and the result is cached as the main
    // snapshot for its current parameters.
    if (!options.result_url.isEmpty()) {
        task.status = QString::fromLatin1(STATUS_SUCCESS);
        task.result_url = options.result_url;
        task.result_type = image ? QString::fromLatin1(IMAGE_MODEL_TYPE) : QString();
        task.video_source_urls = result_followed_by_extras(task);
        cache_task_result_snapshot(task, QString::fromLatin1(TARGET_MAIN));
    }
    return task;
}

// Strips the unit character and anything from the first "(", then truncates the number toward
// zero. For example, "8 (x)" gives 8 and "7.9" gives 7. Unparseable, infinite or huge text passes
// no preference, leaving the choice to default_duration_for_model.
int parse_duration(const QString& text, const QString& model)
{
    QString cleaned = text;
    cleaned.remove(QStringLiteral("秒"));
    const qsizetype bracket = cleaned.indexOf(QLatin1Char('('));
    if (bracket >= 0)
        cleaned.truncate(bracket);
    bool ok = false;
    const double number = cleaned.trimmed().toDouble(&ok);
    std::optional<qint64> preferred;
    // The 1e15 bound keeps the cast to qint64 within range.
    if (ok && std::isfinite(number) && std::abs(number) < 1e15)
        preferred = static_cast<qint64>(std::trunc(number));
    return default_duration_for_model(model, preferred);
}

// Splits on CRLF as one break and on the other line and paragraph separators listed. Lines are
// trimmed and blank ones dropped, so "a\r\n\r\n b" gives ["a", "b"].
QStringList split_prompt_text(const QString& text)
{
    static const QRegularExpression boundary(
        QStringLiteral("\r\n|[\n\r\x0b\x0c\x1c\x1d\x1e\u0085\u2028\u2029]"));
    QStringList lines;
    for (const QString& line : text.split(boundary)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// Two or more lines are returned as they are, whatever task_count is. Otherwise the single line,
// or empty text when there are none, is repeated task_count times. For example, ["x"] with 3 gives
// three "x", and a negative count gives an empty list.
QStringList prompts_for_task_count(const QStringList& lines, int task_count)
{
    if (lines.size() > 1)
        return lines;
    const QString prompt = lines.isEmpty() ? QString() : lines.first();
    QStringList prompts;
    for (int i = 0; i < std::max(task_count, 0); ++i)
        prompts.append(prompt);
    return prompts;
}

bool is_result_relevant_field(const QString& field)
{
    static const QStringList fields = {
        QStringLiteral("urls"),
        QStringLiteral("model"),
        QStringLiteral("prompt"),
        QStringLiteral("duration"),
        QStringLiteral("image_size"),
        QStringLiteral("model_type"),
        QStringLiteral("aspect_ratio"),
        QStringLiteral("first_frame_url"),
        QStringLiteral("last_frame_url"),
        QStringLiteral("video_resolution"),
        QStringLiteral("video_source_urls"),
        QStringLiteral("image_to_video_model"),
        QStringLiteral("image_to_video_prompt"),
        QStringLiteral("image_to_video_duration"),
        QStringLiteral("image_to_video_resolution"),
        QStringLiteral("image_to_video_aspect_ratio"),
        QStringLiteral("image_to_video_extra_source_urls"),
    };
    return fields.contains(field);
}

// Works on a copy so a rejected write leaves the task, including its snapshots, untouched. A
// relevant field restores snapshots and asks for a rebuild, except prompt, which only schedules a
// save. Non-relevant fields also only schedule a save.
TaskEditEffect set_task_attr(BatchTask& task, const QString& field, const QVariant& value)
{
    BatchTask changed = task;
    cache_task_result_snapshots(changed);
    if (!write_field(changed, field, value))
        return TaskEditEffect::None;
    const bool relevant = is_result_relevant_field(field);
    if (relevant)
        restore_task_result_snapshots(changed);
    task = std::move(changed);
    return relevant && field != QLatin1String("prompt") ? TaskEditEffect::Rebuild : TaskEditEffect::ScheduleSave;
}

// An empty or unchanged type is a no-op. Otherwise model, ratio, duration and image size are reset
// from the new type, and video_resolution is cleared.
bool change_task_type(BatchTask& task, const QString& type)
{
    if (type.isEmpty() || type == task.model_type)
        return false;
    cache_task_result_snapshots(task);
    task.model_type = type;
    task.model = default_model_for_type(type);
    task.aspect_ratio = default_ratio_for_model(type, task.model);
    task.duration = default_duration_for_model(task.model);
    task.image_size = task.is_image() && supports_image_size(task.model) ? default_image_size_for_model(task.model)
                                                                          : QString();
    task.video_resolution.clear();
    restore_task_result_snapshots(task);
    return true;
}

// The current duration is passed as the preferred value, and image tasks refresh image_size while
// video tasks normalize their resolution.
bool change_task_model(BatchTask& task, const QString& model)
{
    if (model.isEmpty() || model == task.model)
        return false;
    cache_task_result_snapshots(task);
    task.model = model;
    task.aspect_ratio = default_ratio_for_model(task.model_type, model);
    task.duration = default_duration_for_model(model, task.duration);
    if (task.is_image())
        task.image_size = supports_image_size(model) ? default_image_size_for_model(model) : QString();
    else
        task.video_resolution = normalize_video_resolution(task.video_resolution);
    restore_task_result_snapshots(task);
    return true;
}

// With the extras cleared, video_source_urls is rebuilt to hold at most the main result.
void clear_task_images(BatchTask& task)
{
    cache_task_result_snapshots(task);
    task.urls.clear();
    task.first_frame_url.clear();
    task.last_frame_url.clear();
    task.image_to_video_extra_source_urls.clear();
    task.video_source_urls = result_followed_by_extras(task);
    restore_task_result_snapshots(task);
}

// The dropped record id is kept in old_record_ids. video_source_urls is cleared because it starts
// from the main result; the video stage itself is left as it is.
void delete_task_result(BatchTask& task)
{
    remove_task_result_snapshot(task, QString::fromLatin1(TARGET_MAIN));
    if (task.record_id)
        task.old_record_ids.append(*task.record_id);
    task.record_id.reset();
    task.result_url.clear();
    task.result_type.clear();
    task.status = QString::fromLatin1(STATUS_PENDING);
    task.progress = 0;
    task.error.clear();
    task.video_source_urls.clear();
}

void delete_task_video_result(BatchTask& task)
{
    remove_task_result_snapshot(task, QString::fromLatin1(TARGET_VIDEO));
    if (task.video_record_id)
        task.old_record_ids.append(*task.video_record_id);
    task.video_record_id.reset();
    task.video_result_url.clear();
    task.video_error.clear();
    task.video_status = QString::fromLatin1(STATUS_PENDING);
    task.video_progress = 0;
}

// Splits the paths into valid ones and problem lines. Each problem line is prefixed with the file
// name, or with the whole path when that name is empty.
ReferenceFileCheck check_reference_files(const QStringList& paths)
{
    ReferenceFileCheck check;
    for (const QString& path : paths) {
        const QString problem = validate_local_reference_image(path);
        if (problem.isEmpty()) {
            check.valid.append(path);
            continue;
        }
        const QString name = QFileInfo(path).fileName();
        check.problems.append(QStringLiteral("%1：%2").arg(name.isEmpty() ? path : name, problem));
    }
    return check;
}

// After a successful image, new files extend the video stage's extra sources, counted against the
// video model's limit with the result as one source. Otherwise they extend urls, counted with the
// first and last frames. For example, with a limit of 4, one url and a first frame set, room is 2,
// and three new files keep two with trimmed set.
ReferenceAddOutcome add_reference_files(BatchTask& task, const QStringList& valid_files)
{
    ReferenceAddOutcome outcome;
    outcome.to_extra_sources =
        task.is_image() && task.status == QLatin1String(STATUS_SUCCESS) && !task.result_url.isEmpty();
    QStringList present;
    qsizetype used = 0;
    if (outcome.to_extra_sources) {
        outcome.max_count = max_images_for_model(VIDEO_TYPE, default_video_model_of(task));
        present = task.image_to_video_extra_source_urls;
        used = 1 + present.size(); // the result image is the first source
    } else {
        outcome.max_count = max_images_for_model(task.model_type, task.model);
        present = task.urls;
        used = present.size() + (task.first_frame_url.isEmpty() ? 0 : 1) + (task.last_frame_url.isEmpty() ? 0 : 1);
    }
    const qsizetype room = outcome.max_count - used;
    if (room <= 0) {
        outcome.no_room = true;
        return outcome;
    }
    QStringList added;
    for (const QString& file : valid_files) {
        // Files already present or repeated in the input are skipped before trimming, so kept
        // counts distinct new files only.
        if (!present.contains(file) && !added.contains(file))
            added.append(file);
    }
    if (added.size() > room) {
        outcome.trimmed = true;
        added = added.mid(0, room);
    }
    outcome.kept = static_cast<int>(added.size());
    cache_task_result_snapshots(task);
    if (outcome.to_extra_sources) {
        task.image_to_video_extra_source_urls.append(added);
        task.video_source_urls = result_followed_by_extras(task);
    } else {
        task.urls.append(added);
    }
    restore_task_result_snapshots(task);
    return outcome;
}

} // namespace vd
