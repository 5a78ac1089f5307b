// The service's newest model dictionaries, fetched before the task dialog
// and before every submission, and the check that a group's models are still
// offered. The fetch runs in the background job; applying the result and the
// check run on the UI thread.
#pragma once

#include "batch/batch_task.h"
#include "catalogue/model_dicts.h"
#include "common/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vd {

class BatchLog;
class BatchTaskStore;
class ModelCatalogue;
class VerdaluneApiClient;

struct RemoteModelDicts {
    Json image_items;
    Json video_items;
    QString error; // set when a fetch failed: the other members are then empty
};

// "ai_model_image", then "ai_model_video"; the second is not asked after a
// failed first. Never throws: a failure is logged and carried in `error`.
RemoteModelDicts fetch_remote_model_dicts(VerdaluneApiClient& client);

struct ModelSyncResult {
    bool synced = false;       // at least one dictionary was non-empty
    bool tasks_changed = false; // the list was brought within the new catalogue
};

// Applies a fetched result: merges it into the catalogue in force, stores the
// two counts in `counts` (not after an error), normalises the list and writes
// the batch log line unless `silent`.
ModelSyncResult on_remote_model_options_loaded(const RemoteModelDicts& result, bool silent, BatchTaskStore& store,
                                               RemoteModelCounts& counts, const BatchLog& log);

struct ModelCheckProblem {
    QString title;
    QString message;
};

// Whether the group may be submitted after a sync: every required type had
// models in the last sync, and every task's model is still offered.
std::optional<ModelCheckProblem> ensure_remote_models_available_for_tasks(const QList<BatchTask>& tasks,
                                                                         const QString& target,
                                                                         const RemoteModelCounts& counts,
                                                                         const ModelCatalogue& catalogue);

} // namespace vd
