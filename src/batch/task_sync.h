// Keeping the batch list valid after the model catalogue changed.
#pragma once

#include "batch/batch_task.h"

#include <optional>

namespace vd {

class ModelCatalogue;

// The task as it must be under `catalogue`: a pending task whose model is no
// longer offered moves to the type's default model; every task's ratio,
// output size, duration, resolution and reference images are brought within
// its model's choices. Result fields are never touched. Nullopt when the
// task is already valid.
std::optional<BatchTask> normalized_after_model_sync(const BatchTask& task, const ModelCatalogue& catalogue);

} // namespace vd
