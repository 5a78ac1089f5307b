// Results belong to the parameters that produced them. A stage's signature
// is a digest of its result-relevant parameters; a successful result is
// cached under it, and after an edit the stage takes back the result of the
// new signature (or falls back to "pending"). Stored signatures must stay
// valid across versions, so the digested text is fixed to the byte.
#pragma once

#include "batch/batch_task.h"

#include <QString>

namespace vd {

class ModelCatalogue;

// The parameters of the stage as the sorted-key object that is digested.
Json batch_result_signature_fields(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue);

// "{target}:{40 lower-case hex digits of SHA-1}".
QString batch_result_signature(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue);
QString batch_result_signature(const BatchTask& task, const QString& target);

// Stores the stage's current success under its signature (nothing unless
// the stage is "success" with a result URL).
void cache_task_result_snapshot(BatchTask& task, const QString& target);
// The same with the stage's signature computed beforehand (an empty one
// is computed here).
void cache_task_result_snapshot(BatchTask& task, const QString& target, const QString& signature);
void cache_task_result_snapshots(BatchTask& task);

// Drops the snapshot of the current signature; true when there was one.
bool remove_task_result_snapshot(BatchTask& task, const QString& target);

// Re-derives the stage from the snapshot of its current signature: true and
// "success" when there is one with a URL, otherwise the stage is cleared to
// "pending". Both targets: main first, since the main result is the video
// stage's first source.
bool restore_task_result_snapshot(BatchTask& task, const QString& target);
void restore_task_result_snapshots(BatchTask& task);

} // namespace vd
