// Making new batch tasks and changing existing ones: the rules behind the
// task dialog, the spreadsheet import and the row editors. Pure functions on
// task values; the page applies them to its list and decides what to rebuild.
//
// Every change of a result-relevant field goes through cache, change,
// restore: the stage's result is kept under the parameters that produced it,
// so a task whose parameters come back to an earlier set gets that set's
// result back, and a new set falls back to "pending".
#pragma once

#include "batch/batch_task.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace vd {

// The named arguments of create_batch_task; every one is optional.
struct NewBatchTask {
    QString prompt;
    QString model_type = QStringLiteral("nanoBanana");
    QString model;        // empty: the type's default model
    QString aspect_ratio; // empty: the model's default ratio
    std::optional<qint64> duration; // none: the model's default duration
    QString image_size;       // image tasks only
    QString video_resolution; // video tasks only
    QStringList urls;
    QString first_frame_url;
    QString last_frame_url;
    QString result_url; // an existing result: the task starts as "success"
    QString image_to_video_prompt;
    QString image_to_video_model;
    QString image_to_video_aspect_ratio;
    QString image_to_video_resolution;
    std::optional<qint64> image_to_video_duration;
    QStringList image_to_video_extra_source_urls;
    bool excel_imported = false;
    bool excel_image_to_video_ready = false;
};

// A task numbered `local_id` (not yet in any list).
BatchTask create_batch_task(qint64 local_id, const NewBatchTask& options);

// A duration label such as "15秒 (180积分)" → whole seconds the model offers
// (the model's default when the text names none it offers).
int parse_duration(const QString& text, const QString& model);

// The prompt editor's lines: split at every Unicode line boundary, trimmed,
// empty lines dropped.
QStringList split_prompt_text(const QString& text);

// Prompts for the dialog's tasks: no line gives `task_count` empty prompts,
// one line is repeated `task_count` times, several lines give one each.
QStringList prompts_for_task_count(const QStringList& lines, int task_count);

bool is_result_relevant_field(const QString& field);

enum class TaskEditEffect {
    None,         // nothing changed
    ScheduleSave, // saved later; the rows are left as they are
    Rebuild,      // the table is rebuilt (and saved)
};

// Sets one field by its file name. Unknown fields and values of the wrong
// kind change nothing.
TaskEditEffect set_task_attr(BatchTask& task, const QString& field, const QVariant& value);

// False when nothing changed (same type; empty or same model).
bool change_task_type(BatchTask& task, const QString& type);
bool change_task_model(BatchTask& task, const QString& model);

// Empties the reference images, both frames and the extra sources.
void clear_task_images(BatchTask& task);
// Drops the result of the stage and its snapshot; the old record id is kept.
void delete_task_result(BatchTask& task);
void delete_task_video_result(BatchTask& task);

// Local picture files checked for use as references.
struct ReferenceFileCheck {
    QStringList valid;    // acceptable, in the given order
    QStringList problems; // "{name}：{message}" for every refused file
};
ReferenceFileCheck check_reference_files(const QStringList& paths);

// Adding checked files to a task: extra sources of the image-to-video stage
// for an image task with a result, else reference images.
struct ReferenceAddOutcome {
    bool to_extra_sources = false;
    int max_count = 0;
    bool no_room = false; // nothing was changed
    bool trimmed = false; // only `kept` of the new files were taken
    int kept = 0;
};
ReferenceAddOutcome add_reference_files(BatchTask& task, const QStringList& valid_files);

} // namespace vd
