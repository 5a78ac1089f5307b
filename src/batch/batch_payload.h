// Turning a group of batch tasks into the "tasks" list of one batch
// generation request, and the service's answer back into task states.
//
// Payload building runs in the background job on copies of the tasks; it
// uploads local reference pictures through the given uploader (one after
// another, uncached: the service keys nothing by file). Before the first
// upload the whole group's references are checked, so that a hand-edited
// task file or a spreadsheet can never make the program upload an arbitrary
// file, nor send a local path to the service as if it were a URL.
#pragma once

#include "batch/batch_task.h"
#include "common/json.h"
#include "common/media_types.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vd {

class ModelCatalogue;

inline constexpr qint64 MAX_REFERENCE_IMAGE_SIZE = 10485760;

bool is_url(const QString& text);
bool is_supported_image_path(const QString& path);
// Empty when the file is an acceptable reference picture, else the reason:
// "图片文件不存在", "请选择图片文件", "图片大小不能超过10MB" (checked in that order).
QString validate_local_reference_image(const QString& path);
// Absolute, led by a drive letter, or holding a path separator.
bool looks_like_local_path(const QString& text);

// Local file path → its URL on the service; throws ApiError on failure.
using ReferenceUploader = std::function<QString(const QString& path)>;

// The first reference of the group that must stop it before anything is
// uploaded, as the member's message; empty when every reference is a URL, an
// acceptable local picture, or plain text that is sent as it is.
QString check_group_references(const QList<BatchTask>& tasks, const QString& target,
                               const ModelCatalogue& catalogue);

// Trimmed; a URL as it is; an existing local file uploaded and replaced by its
// URL; any other text kept.
QString prepare_url_value(const QString& text, const ReferenceUploader& upload);
// Prepares in order, drops empty results, stops at `max_count` prepared values.
QStringList prepare_url_list(const QStringList& values, int max_count, const ReferenceUploader& upload);

// The image-to-video stage's sources before preparing: `video_source_urls`,
// or the result followed by the extra sources.
QStringList video_source_values(const BatchTask& task);
QStringList video_source_urls_for_task(const BatchTask& task, const QString& model, const ModelCatalogue& catalogue,
                                       const ReferenceUploader& upload);

// The model a stage is generated with: the task's for "main"; the
// image-to-video model (the default video model when empty) for "video".
QString batch_stage_model(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue);

// One element of the request's "tasks" list.
Json build_batch_payload(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue,
                         const ReferenceUploader& upload);

// Marks the group's stages "submitting" at 3 % with the error cleared; the
// previous record id moves to `old_record_ids`, so a stage the answer leaves
// out can never be polled against an earlier record.
void mark_batch_stage_submitting(BatchTask& task, const QString& target);
// A failed upload or request: every stage of the group fails with `error`.
void mark_batch_stage_failed(BatchTask& task, const QString& target, const QString& error);

// The answer's "data" object when present, else the answer.
const Json& batch_answer_data(const Json& answer);

// Position of one result entry among the submitted tasks (by "index", then
// the echoed ids, then the first unused position); nullopt when none is left.
std::optional<int> resolve_batch_result_index(const Json& entry, const QList<qint64>& local_ids,
                                              const QSet<int>& used);

struct BatchSubmitOutcome {
    int success_count = 0; // the service's counts, for the log line
    int fail_count = 0;
    QList<qint64> touched_ids; // local ids of the group's tasks still in the list
};

// Applies the answer to the group (`local_ids`, in sent order) within `tasks`;
// tasks deleted meanwhile are skipped.
BatchSubmitOutcome apply_batch_submission(QList<BatchTask>& tasks, const QList<qint64>& local_ids,
                                          const QString& target, const Json& answer);

} // namespace vd
