// The page's service work in the window's single background job: the model
// sync before the dialog and before every submission, the group submission
// with its uploads, and the status poll. Jobs get copies (ids, tasks, the
// pinned catalogue); their answers are applied by local id or record id.
#include "app/logging.h"
#include "app/ui/prompter.h"
#include "batch/batch_payload.h"
#include "batch/batch_status.h"
#include "batch/model_sync.h"
#include "batch/ui/batch_page.h"
#include "catalogue/model_catalogue.h"
#include "service/api_client.h"
#include "service/api_error.h"

#include <QTimer>

namespace vd {

namespace {

constexpr int AUTO_DOWNLOAD_DELAY_MS = 200;

// What a submission or poll job hands back: the answer, or why it failed.
struct JobAnswer {
    Json answer;
    QString error;
    bool failed = false;
};

JobAnswer failed_answer(const QString& message)
{
    return JobAnswer{Json(), message, true};
}

// A poll's items with the signatures of the stages they make succeed.
struct PollAnswer {
    Json items;
    StatusSignatures signatures;
};

} // namespace

bool BatchPage::with_client(std::function<void(std::shared_ptr<VerdaluneApiClient>)> use)
{
    if (std::shared_ptr<VerdaluneApiClient> client = m_bench.client()) {
        use(std::move(client));
        return true;
    }
    try {
        m_bench.ensure_client(std::move(use));
        return true;
    } catch (const ApiError& error) {
        log_warning(QStringLiteral("No service client for the batch page: %1").arg(error.message()));
        return false;
    }
}

// --- Model sync ----------------------------------------------------------------------------

bool BatchPage::sync_remote_model_options(std::function<void()> callback, bool silent, bool require_success)
{
    if (m_bench.is_worker_busy()) {
        if (!silent) {
            m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("请稍后"),
                                           QStringLiteral("当前有任务正在处理，暂时无法同步模型配置。"));
        }
        return false;
    }
    auto finish = [this, callback, silent, require_success](const RemoteModelDicts& result) {
        const bool synced = on_remote_model_options_loaded(result, silent);
        if (callback && (synced || !require_success)) {
            // The sync's own job thread is still ending; the follow-up may
            // start a job of its own.
            m_bench.when_worker_free(callback);
        } else if (require_success && !silent) {
            m_bench.prompter().warning(m_bench.window_widget(), QStringLiteral("模型同步失败"),
                                       QStringLiteral("无法同步网页端最新模型积分，请稍后重试。"));
        }
    };
    return with_client([this, finish](std::shared_ptr<VerdaluneApiClient> client) {
        const bool started = m_bench.run_worker(
            [client](const WorkerContext&) -> std::any { return fetch_remote_model_dicts(*client); },
            [finish](std::any& result) { finish(std::any_cast<const RemoteModelDicts&>(result)); });
        if (!started) // another job took the slot while the client was made
            finish(RemoteModelDicts{Json(), Json(), QStringLiteral("当前有任务正在处理")});
    });
}

bool BatchPage::on_remote_model_options_loaded(const RemoteModelDicts& result, bool silent)
{
    const ModelSyncResult outcome = vd::on_remote_model_options_loaded(result, silent, m_store, m_remote_counts, m_log);
    if (outcome.tasks_changed)
        refresh_batch_table();
    return outcome.synced;
}

// --- Submission -----------------------------------------------------------------------------

void BatchPage::submit_batch_task(qint64 local_id)
{
    submit_batch_task_group({local_id}, QString::fromLatin1(TARGET_MAIN));
}

void BatchPage::batch_generate_images()
{
    submit_checked_pending(QString::fromLatin1(IMAGE_MODEL_TYPE));
}

void BatchPage::batch_generate_videos()
{
    submit_checked_pending(QString::fromLatin1(VIDEO_MODEL_TYPE));
}

void BatchPage::submit_checked_pending(const QString& type)
{
    QList<qint64> ids;
    for (const BatchTask& task : m_store.tasks()) {
        if (task.selected && task.status == QLatin1String(STATUS_PENDING) && task.model_type == type)
            ids.append(task.local_id);
    }
    if (ids.isEmpty()) {
        const bool video = type == QLatin1String(VIDEO_MODEL_TYPE);
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("没有任务"),
                                       video ? QStringLiteral("请先勾选待生成的视频任务")
                                             : QStringLiteral("请先勾选待生成的图片任务"));
        return;
    }
    submit_batch_task_group(ids, QString::fromLatin1(TARGET_MAIN));
}

void BatchPage::submit_batch_task_group(const QList<qint64>& local_ids, const QString& target, bool models_synced)
{
    QWidget* parent = m_bench.window_widget();
    Prompter& prompter = m_bench.prompter();
    QList<qint64> ids;
    for (qint64 id : local_ids) {
        if (m_store.find_task(id) && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty()) {
        prompter.information(parent, QStringLiteral("没有待生成任务"), QStringLiteral("请先添加或勾选待生成任务"));
        return;
    }
    if (m_bench.is_worker_busy()) {
        prompter.information(parent, QStringLiteral("任务处理中"), QStringLiteral("当前有请求正在执行，请稍后再试"));
        return;
    }
    if (!models_synced) {
        m_log.append_batch_log(QStringLiteral("提交前同步网页端最新模型积分配置..."));
        auto after_sync = [this, ids, target] {
            QList<BatchTask> group;
            for (qint64 id : ids) {
                if (const BatchTask* task = m_store.find_task(id))
                    group.append(*task);
            }
            const std::optional<ModelCheckProblem> problem =
                ensure_remote_models_available_for_tasks(group, target, m_remote_counts, *current_model_catalogue());
            if (problem) {
                m_bench.prompter().warning(m_bench.window_widget(), problem->title, problem->message);
                return;
            }
            submit_batch_task_group(ids, target, true);
        };
        if (!sync_remote_model_options(after_sync, false, true)) {
            prompter.warning(parent, QStringLiteral("模型同步失败"),
                             QStringLiteral("无法同步网页端最新模型积分，请稍后重试。"));
        }
        return;
    }
    const bool has_client = with_client([this, ids, target](std::shared_ptr<VerdaluneApiClient> client) {
        start_submission(ids, target, client);
    });
    if (!has_client)
        m_bench.on_worker_failed(QStringLiteral("请先登录"));
}

void BatchPage::start_submission(const QList<qint64>& local_ids, const QString& target,
                                 const std::shared_ptr<VerdaluneApiClient>& client)
{
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("任务处理中"),
                                       QStringLiteral("当前有请求正在执行，请稍后再试"));
        return;
    }
    QList<qint64> ids;
    QList<BatchTask> group;
    for (qint64 id : local_ids) {
        if (m_store.update_task(id, [&target](BatchTask& task) { mark_batch_stage_submitting(task, target); })) {
            ids.append(id);
            group.append(*m_store.find_task(id));
        }
    }
    if (ids.isEmpty())
        return;
    m_store.rebuild_batch_poll_ids();
    refresh_batch_rows(ids, true, false);
    const bool video = target == QLatin1String(TARGET_VIDEO);
    m_log.append_batch_log(QStringLiteral("开始提交 %1 个%2任务")
                               .arg(ids.size())
                               .arg(video ? QStringLiteral("图生视频") : QStringLiteral("生成")));

    const std::shared_ptr<const ModelCatalogue> catalogue = current_model_catalogue();
    const bool started = m_bench.run_worker(
        [client, group, target, catalogue](const WorkerContext& context) -> std::any {
            if (!client)
                return failed_answer(QStringLiteral("请先登录"));
            try {
                // Nothing is uploaded unless every reference of the group is
                // a URL or an acceptable local picture.
                const QString problem = check_group_references(group, target, *catalogue);
                if (!problem.isEmpty())
                    return failed_answer(problem);
                const ReferenceUploader upload = [&client](const QString& path) { return client->upload_file(path); };
                Json tasks = Json::array();
                for (const BatchTask& task : group) {
                    if (context.abort_requested())
                        return failed_answer(QStringLiteral("网络请求失败，请稍后重试"));
                    tasks.push_back(build_batch_payload(task, target, *catalogue, upload));
                }
                return JobAnswer{client->batch_generate(tasks), QString(), false};
            } catch (const ApiError& error) {
                return failed_answer(error.message());
            }
        },
        [this, ids, target](std::any& result) {
            const JobAnswer& answer = std::any_cast<const JobAnswer&>(result);
            if (answer.failed)
                on_submission_failed(ids, target, answer.error);
            else
                on_batch_submitted(answer.answer, ids, target);
        });
    if (!started) // the slot was taken while the client was made
        on_submission_failed(ids, target, QStringLiteral("当前有请求正在执行，请稍后再试"));
}

void BatchPage::on_submission_failed(const QList<qint64>& local_ids, const QString& target, const QString& message)
{
    QList<qint64> touched;
    for (qint64 id : local_ids) {
        if (m_store.update_task(id, [&](BatchTask& task) { mark_batch_stage_failed(task, target, message); }))
            touched.append(id);
    }
    m_store.rebuild_batch_poll_ids();
    refresh_batch_rows(touched);
    m_log.append_batch_log(QStringLiteral("提交失败：%1").arg(message));
    m_bench.on_worker_failed(message);
}

void BatchPage::on_batch_submitted(const Json& answer, const QList<qint64>& local_ids, const QString& target)
{
    const BatchSubmitOutcome outcome = apply_batch_submission(m_store.mutable_tasks(), local_ids, target, answer);
    refresh_batch_rows(outcome.touched_ids);
    m_log.append_batch_log(
        QStringLiteral("提交完成：成功 %1，失败 %2").arg(outcome.success_count).arg(outcome.fail_count));
    m_bench.refresh_user_points(true);
    m_store.rebuild_batch_poll_ids();
    if (!m_store.batch_poll_ids().isEmpty()) {
        m_poll_timer->start();
        m_log.append_batch_log(QStringLiteral("已开启生成状态局部刷新，运行中任务会自动更新进度"));
    }
}

// --- Status polling -------------------------------------------------------------------------

void BatchPage::poll_batch_task_status(bool manual)
{
    if (m_bench.is_worker_busy())
        return; // the next tick tries again
    if (batch_status_record_ids(m_store.tasks()).empty()) {
        m_poll_timer->stop();
        return;
    }
    const bool has_client =
        with_client([this, manual](std::shared_ptr<VerdaluneApiClient> client) { start_poll(client, manual); });
    if (!has_client)
        on_poll_failed(QStringLiteral("请先登录"), manual);
}

void BatchPage::start_poll(const std::shared_ptr<VerdaluneApiClient>& client, bool manual)
{
    // Before any login a timer poll has nothing to ask with; it waits for
    // the member instead of failing every ten seconds.
    if (!manual && (!client || client->auth().access_token.isEmpty()))
        return;
    // Taken now: the list may have changed while the client was made.
    const std::vector<qint64> ids = batch_status_record_ids(m_store.tasks());
    if (ids.empty()) {
        m_poll_timer->stop();
        return;
    }
    // The job digests the signatures of the stages that succeed from this
    // copy of the list (shared, not copied). It lets go of the copy before
    // it ends, so that applying the answer does not copy the whole list.
    auto tasks = std::make_shared<QList<BatchTask>>(m_store.tasks());
    const std::shared_ptr<const ModelCatalogue> catalogue = current_model_catalogue();
    const quint64 revision = m_store.revision();
    const bool started = m_bench.run_worker(
        [client, ids, tasks, catalogue](const WorkerContext&) -> std::any {
            const QList<BatchTask> own = std::move(*tasks);
            if (!client)
                return failed_answer(QStringLiteral("请先登录"));
            try {
                PollAnswer answer;
                answer.items = fetch_batch_status_items(*client, ids);
                answer.signatures = status_success_signatures(own, answer.items, *catalogue);
                return answer;
            } catch (const ApiError& error) {
                return failed_answer(error.message());
            }
        },
        [this, manual, revision, catalogue](std::any& result) {
            if (const JobAnswer* failed = std::any_cast<JobAnswer>(&result)) {
                on_poll_failed(failed->error, manual);
                return;
            }
            const PollAnswer& answer = std::any_cast<const PollAnswer&>(result);
            // The signatures fit the list only if nothing changed it (nor
            // the catalogue) while the request ran; otherwise they are
            // digested here as the tasks are now.
            const bool unchanged = m_store.revision() == revision && current_model_catalogue() == catalogue;
            apply_batch_status(answer.items, unchanged ? &answer.signatures : nullptr);
        });
    (void)started; // a busy slot skips this round, like a busy tick
}

void BatchPage::on_poll_failed(const QString& message, bool manual)
{
    log_warning(QStringLiteral("Batch status poll failed: %1").arg(message));
    m_log.append_batch_log(QStringLiteral("刷新生成状态失败：%1").arg(message));
    // The timer keeps running; during an outage one box is enough.
    if (manual || !m_poll_outage_reported) {
        if (!manual)
            m_poll_outage_reported = true;
        m_bench.on_worker_failed(message);
    }
}

void BatchPage::on_batch_status_loaded(const Json& items)
{
    apply_batch_status(items, nullptr);
}

void BatchPage::apply_batch_status(const Json& items, const StatusSignatures* signatures)
{
    m_poll_outage_reported = false;
    if (!m_store.batch_tasks_loaded())
        return; // logged out while the request ran
    const StatusApplyOutcome outcome = apply_batch_status_items(m_store.mutable_tasks(), items, signatures);
    refresh_batch_rows(outcome.touched_ids);
    update_poll_timer();
    if (items.is_array() && !items.empty())
        m_bench.refresh_user_points(true);
    if (outcome.new_success && auto_download_enabled()) {
        QTimer::singleShot(AUTO_DOWNLOAD_DELAY_MS, this, [this] {
            if (auto_download_enabled())
                emit auto_download_requested();
        });
    }
}

} // namespace vd
