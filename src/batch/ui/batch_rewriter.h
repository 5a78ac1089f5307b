// BatchRewriter: the action panel's bulk prompt rewrite. The targets'
// prompts go one after another to the service's prompt polishing in the
// window's background job; progress shows in the download panel, and the
// new prompts replace the old ones when the job ends (results and cached
// snapshots stay as they are). A failed item leaves its task unchanged.
//
// Lives on the user-interface thread; the job's progress events arrive as
// worker messages.
#pragma once

#include <QList>
#include <QObject>

namespace vd {

class BatchDownloads;
class BatchPage;
class Workbench;
struct RewriteItemResult;

class BatchRewriter final : public QObject {
    Q_OBJECT
public:
    BatchRewriter(BatchPage& page, Workbench& bench, BatchDownloads& downloads, QObject* parent);

    void batch_rewrite_tasks();
    void handle_rewrite_event(const QString& payload);
    void on_rewrite_done(const QList<RewriteItemResult>& results, int requested, int submitted);

private:
    BatchPage& m_page;
    Workbench& m_bench;
    BatchDownloads& m_downloads;
    int m_total = 0;
};

} // namespace vd
