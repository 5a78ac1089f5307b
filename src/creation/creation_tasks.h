// From what the member composed (the draft) to the generation tasks sent
// with batch_generate, and the reading of its answer.
//
// A draft is a JSON map with snake_case keys ("mode", "model", "count",
// "aspect_ratio", "image_size", "duration", "resolution", "generate_audio",
// "first_frame_url", "last_frame_url", "reference_audio",
// "reference_videos", "prompt", "reference_images", "uploads_pending",
// "edit_video_source_duration", "edit_video_duration",
// "edit_video_billing_duration"); it is also what the page saves. A task is
// the ordered JSON object the service receives.
#pragma once

#include "common/json.h"
#include "creation/creation_catalog.h"
#include "creation/creation_records.h"

#include <QStringList>

namespace vd::creation {

// The messages that stop a submission, in a fixed order; empty when the
// draft may be submitted. Without a model, only that is reported.
QStringList validate_draft(const Json& draft, const CreationModel* model);

Json build_creation_task(const Json& draft, const CreationModel& model);

// clamp_count(draft count) independent copies of the task.
Json build_batch_tasks(const Json& draft, const CreationModel& model);

struct BatchResult {
    Json results = Json::array();
    Json successful_record_ids = Json::array(); // as the service gave them
    QStringList failures;
};
BatchResult normalise_batch_response(const Json& answer);

// The task to submit again for `record`: the snapshot's "task" unchanged
// when there is one, else a task rebuilt from the record's prompt, ratio,
// duration, references and size.
Json build_retry_task(const CreationRecord& record, const CreationModel& model, const Json& snapshot = Json());

} // namespace vd::creation
