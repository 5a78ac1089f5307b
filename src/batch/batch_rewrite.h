// The bulk prompt rewrite: the items sent to the service's prompt polishing,
// how one answer is read, the progress events the job sends while it runs,
// and the captions the progress panel shows. Pure functions, any thread.
#pragma once

#include "batch/batch_task.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vd {

struct RewriteItem {
    qint64 local_id = 0;
    QString prompt; // trimmed, not empty
    QString type;   // "image" or "video"
};

// The targets (in their order) that have a prompt to rewrite.
QList<RewriteItem> batch_rewrite_items(const QList<BatchTask>& tasks, const QList<qint64>& target_ids);

// The body of one polishing request.
Json rewrite_request_body(const RewriteItem& item);

struct RewriteItemResult {
    qint64 local_id = 0;
    bool success = false;
    QString prompt; // the new prompt on success
    QString error;  // on failure
};

// One answer: its "data" object (or the answer itself) succeeds with a
// non-empty "polishedPrompt" and a "status" that is empty or "success" in
// any case; otherwise the error is "error", else "msg", else "改写失败".
RewriteItemResult read_rewrite_answer(qint64 local_id, const Json& answer);

// Rewrites the items one after another. `polish` calls the service (it
// may throw; the failure's text becomes the item's error); `report` gets
// the JSON text of every progress event. A failed item never stops the run.
QList<RewriteItemResult> run_batch_rewrite(const QList<RewriteItem>& items,
                                           const std::function<Json(const Json& body)>& polish,
                                           const std::function<void(const QString& event)>& report);

// {"done", "total", "status", "local_id"} as compact JSON, UTF-8 kept.
QString rewrite_event_json(int done, int total, const QString& status, qint64 local_id);

struct RewriteProgressView {
    int percent = 0;
    QString caption;
    int total = 0;
};

// The panel's state for one event; nothing for text that is not an event.
// `remembered_total` stands in for an event without a total.
std::optional<RewriteProgressView> rewrite_progress_view(const QString& payload, int remembered_total);

struct RewriteSummary {
    int success = 0;
    int failed = 0;
    int skipped = 0;
    int total = 0; // items submitted
};

// "批量改写完成 · 已处理 {handled} / {total} · 成功 {success}，跳过 {skipped}，失败 {failed}".
QString rewrite_finish_caption(const RewriteSummary& summary);

} // namespace vd
