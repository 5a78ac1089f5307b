// Status polling of submitted batch stages: which record ids to ask about,
// the lite-then-full fetch, and applying the service's status items.
//
// The fetch runs in the background job with a copy of the ids; the items are
// applied on the UI thread to the tasks as they are then, matched by record
// id, so items for records no task holds any more are simply ignored.
#pragma once

#include "batch/batch_task.h"
#include "common/json.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace vd {

class ModelCatalogue;
class VerdaluneApiClient;

// The first result URL found in a value: text trimmed, a list's first element
// that yields one, a map's first of "s3Urls", "s3Url", "resultUrls",
// "resultUrl", "originalUrls", "originalUrl", "url", "videoUrl" that yields one.
QString first_result_url(const Json& value);

// Record ids of active stages, without repeats, ascending.
std::vector<qint64> batch_status_record_ids(const QList<BatchTask>& tasks);

// Ids of lite items that are finished (status 1, 2 or 3) but carry no URL.
std::vector<qint64> full_status_ids(const Json& lite_items);

// The lite items with every item replaced by the full item of the same id.
Json merge_full_status_items(const Json& lite_items, const Json& full_items);

// One poll round trip: the lite call with every id, then the full call once,
// only for finished records without a URL. Throws ApiError.
Json fetch_batch_status_items(VerdaluneApiClient& client, const std::vector<qint64>& record_ids);

// Applies one item to one stage; true when the stage has just succeeded.
bool apply_status_item(BatchTask& task, const Json& item, const QString& target);

struct StatusApplyOutcome {
    QList<qint64> touched_ids; // local ids of the tasks an item matched
    bool new_success = false;  // some stage has just succeeded
};

// The result signatures of the stages that `items` make succeed, by local
// id; an empty text for a stage that does not succeed. Digesting thousands
// of signatures takes tens of milliseconds, so the poll job computes them
// from its own copy of the list, with the catalogue it pinned.
struct StageSignatures {
    QString main;
    QString video;
};
using StatusSignatures = QHash<qint64, StageSignatures>;
StatusSignatures status_success_signatures(const QList<BatchTask>& tasks, const Json& items,
                                           const ModelCatalogue& catalogue);

// `signatures`, when given, must come from the same list as `tasks` is now
// and from the current catalogue; a succeeding stage then takes its
// signature from there instead of digesting it.
StatusApplyOutcome apply_batch_status_items(QList<BatchTask>& tasks, const Json& items,
                                            const StatusSignatures* signatures = nullptr);

// Some task still has an active stage with a record id.
bool has_active_record(const QList<BatchTask>& tasks);

} // namespace vd
