/*
 * Runs a bulk prompt rewrite in three steps. First, batch_rewrite_tasks picks the target tasks and
 * the items that have a prompt, then starts run_batch_rewrite in the workbench's background job.
 * That job sends each item's body to polish_prompt and reports every progress event with
 * BATCH_REWRITE_EVENT_PREFIX. Second, the constructor registers handle_rewrite_event for that
 * worker channel, and it turns each event into the download panel's percent and caption. Third,
 * when the job returns, on_rewrite_done writes each successful prompt into the store, counts
 * failures and skipped targets, refreshes the table and logs the summary. m_total is set when the
 * job starts and may be replaced by the total an event reports.
 */
#include "batch/ui/batch_rewriter.h"

#include "app/ui/prompter.h"
#include "app/ui/workbench.h"
#include "batch/batch_bulk_actions.h"
#include "batch/batch_rewrite.h"
#include "batch/ui/batch_downloads.h"
#include "batch/ui/batch_page.h"
#include "service/api_client.h"
#include "service/api_error.h"

#include <algorithm>

namespace vd {

namespace {

// What the job hands back through std::any; the completion handler any_casts to exactly this type.
// requested counts the targets and submitted counts the items that had a prompt.
struct RewriteRun {
    QList<RewriteItemResult> results;
    int requested = 0;
    int submitted = 0;
};

} // namespace

BatchRewriter::BatchRewriter(BatchPage& page, Workbench& bench, BatchDownloads& downloads, QObject* parent)
    : QObject(parent), m_page(page), m_bench(bench), m_downloads(downloads)
{
    m_bench.set_worker_channel_handler(WorkerChannel::BatchRewriteEvent,
                                       [this](const QString& payload) { handle_rewrite_event(payload); });
}

// The cheap checks come first (no targets, no prompts, busy job), each ending with its own message
// and no job started.
void BatchRewriter::batch_rewrite_tasks()
{
    QWidget* parent = m_bench.window_widget();
    Prompter& prompter = m_bench.prompter();
    const QList<qint64> targets = batch_rewrite_target_tasks(m_page.batch_tasks());
    if (targets.isEmpty()) {
        prompter.information(parent, QStringLiteral("没有可改写任务"),
                             QStringLiteral("请先添加未生成任务，或勾选要改写的任务"));
        return;
    }
    const QList<RewriteItem> items = batch_rewrite_items(m_page.batch_tasks(), targets);
    if (items.isEmpty()) {
        prompter.information(parent, QStringLiteral("没有可改写提示词"),
                             QStringLiteral("选中的任务提示词为空，无法改写"));
        return;
    }
    if (m_bench.is_worker_busy()) {
        prompter.information(parent, QStringLiteral("请稍后"), QStringLiteral("当前有任务正在处理，请稍后再改写"));
        return;
    }
    // requested may exceed the item count: with 5 targets and 3 non-empty prompts, on_rewrite_done
    // reports 3 total and 2 skipped.
    const int requested = static_cast<int>(targets.size());
    // client, items and requested are copied into the worker lambda because it outlives this call.
    // context and prefix are taken by reference since they live for the whole run_batch_rewrite
    // call.
    const bool has_client = m_page.with_client([this, items, requested](std::shared_ptr<VerdaluneApiClient> client) {
        // Checked again at the moment the job would start, so m_total and the panel are not reset
        // while another job runs.
        if (m_bench.is_worker_busy()) {
            m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("请稍后"),
                                           QStringLiteral("当前有任务正在处理，请稍后再改写"));
            return;
        }
        m_total = static_cast<int>(items.size());
        m_page.append_batch_log(QStringLiteral("开始批量改写提示词：%1 个任务").arg(m_total));
        m_downloads.show_panel_state(0, QStringLiteral("批量改写准备中：0 / %1 个任务").arg(m_total), true);
        m_bench.run_worker(
            [client, items, requested](const WorkerContext& context) -> std::any {
                RewriteRun run;
                run.requested = requested;
                run.submitted = static_cast<int>(items.size());
                const QString prefix = QString::fromLatin1(BATCH_REWRITE_EVENT_PREFIX);
                run.results = run_batch_rewrite(
                    items,
                    [&client](const Json& body) {
                        // A missing client makes the item's request throw the same login error as
                        // a missing client below.
                        if (!client)
                            throw ApiError(QStringLiteral("请先登录"));
                        return client->polish_prompt(body);
                    },
                    [&context, &prefix](const QString& event) { context.report(prefix + event); });
                return run;
            },
            [this](std::any& result) {
                const auto& run = std::any_cast<const RewriteRun&>(result);
                on_rewrite_done(run.results, run.requested, run.submitted);
            });
    });
    // with_client returns false when there is no client; that case is reported as a worker failure
    // with the login message.
    if (!has_client)
        m_bench.on_worker_failed(QStringLiteral("请先登录"));
}

void BatchRewriter::handle_rewrite_event(const QString& payload)
{
    // Payloads that rewrite_progress_view does not turn into a view are ignored. m_total is passed
    // in as the total known so far.
    const std::optional<RewriteProgressView> view = rewrite_progress_view(payload, m_total);
    if (!view)
        return;
    m_total = view->total;
    m_downloads.show_panel_state(view->percent, view->caption, true);
}

void BatchRewriter::on_rewrite_done(const QList<RewriteItemResult>& results, int requested, int submitted)
{
    RewriteSummary summary;
    summary.total = submitted;
    // Clamped so that a result count larger than requested never yields a negative skip.
    summary.skipped = std::max(0, requested - submitted);
    for (const RewriteItemResult& item : results) {
        if (item.success) {
            // The prompt alone: the result on screen and the cached
            // snapshots belong to the prompt that produced them.
            m_page.store().update_task(item.local_id, [&item](BatchTask& task) { task.prompt = item.prompt; });
            ++summary.success;
            continue;
        }
        ++summary.failed;
        // A failure with an empty error is counted but not logged.
        if (!item.error.isEmpty())
            m_page.append_batch_log(QStringLiteral("改写失败：任务 %1 - %2").arg(item.local_id).arg(item.error));
    }
    m_page.refresh_batch_table();
    // 100 percent once anything was submitted, else 0; an empty run ends with an empty bar.
    m_downloads.show_panel_state(summary.total > 0 ? 100 : 0, rewrite_finish_caption(summary), true);
    m_page.append_batch_log(QStringLiteral("批量改写完成：成功 %1，跳过空提示词 %2，失败 %3")
                                .arg(summary.success)
                                .arg(summary.skipped)
                                .arg(summary.failed));
}

} // namespace vd
