#include "app/ui/job_runner.h"

#include "app/crash_handler.h"
#include "app/logging.h"
#include "app/plain_thread.h"
#include "service/api_error.h"

#include <QThread>
#include <QTimer>

namespace vd {

QString worker_error_message(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& api_error) {
        return api_error.message();
    } catch (const std::exception& other) {
        const QString text = QString::fromUtf8(other.what());
        return text.isEmpty() ? QStringLiteral("未知错误") : text;
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

Worker::Worker(WorkerJob job, std::shared_ptr<std::atomic<bool>> abort_flag)
    : m_job(std::move(job)), m_abort_flag(std::move(abort_flag))
{}

void Worker::run()
{
    arm_thread_crash_stack();
    set_current_thread_name(QStringLiteral("Worker"));
    lower_current_thread_priority();
    try {
        WorkerContext context;
        context.report = [this](const QString& text) { emit message(text); };
        context.abort_flag = m_abort_flag;
        m_result = m_job(context);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The trace goes to the log only: the member cannot act on it.
        log_exception(LogLevel::Error, QStringLiteral("Worker failed"), error);
        emit failed(worker_error_message(error));
        return;
    }
    emit finished();
}

JobRunner::JobRunner(std::shared_ptr<std::atomic<bool>> abort_flag, QObject* parent)
    : QObject(parent), m_abort_flag(std::move(abort_flag))
{}

JobRunner::~JobRunner()
{
    shutdown(3000);
}

bool JobRunner::is_worker_busy() const
{
    return m_worker_thread && m_worker_thread->isRunning();
}

bool JobRunner::run_worker(WorkerJob job, WorkerCallback done)
{
    if (m_shut_down)
        return false;
    if (is_worker_busy()) {
        log_warning(QStringLiteral("A background job was refused: another one is still running"));
        return false;
    }
    // A thread that has ended but whose end is not yet processed holds the
    // slot no longer.
    release_ended_thread();
    const quint64 serial = ++m_job_serial;
    m_job_awaiting_completion = serial;
    emit busy_changed(true);
    m_worker_done_callback = std::move(done);

    auto* thread = new QThread;
    auto* worker = new Worker(std::move(job), m_abort_flag);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &Worker::run);
    // Queued to this thread: the callback runs first, then the thread quits.
    connect(worker, &Worker::finished, this, [this, worker, serial] { on_worker_success(worker, serial); });
    connect(worker, &Worker::finished, thread, &QThread::quit);
    connect(worker, &Worker::failed, this, [this, serial](const QString& text) { on_worker_failure(text, serial); });
    connect(worker, &Worker::failed, thread, &QThread::quit);
    connect(worker, &Worker::message, this, &JobRunner::worker_message);
    // Emitted on the job thread: the worker is deleted there as it ends.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] { on_worker_thread_finished(thread); });
    m_worker_thread = thread;
    thread->start();
    return true;
}

void JobRunner::on_worker_success(Worker* worker, quint64 job)
{
    if (m_shut_down)
        return;
    complete_job(job);
    WorkerCallback callback = std::move(m_worker_done_callback);
    m_worker_done_callback = nullptr;
    std::any result = worker->take_result();
    QString failure;
    bool callback_failed = false;
    if (callback) {
        try {
            callback(result);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            log_exception(LogLevel::Error, QStringLiteral("Worker success callback failed"), error);
            failure = worker_error_message(error);
            callback_failed = true;
        }
    }
    // A modal box inside the callback runs a nested event loop, in which a
    // timer may have started the next job: report the state as it is now.
    emit busy_changed(m_job_awaiting_completion != 0);
    if (callback_failed)
        emit job_failed(failure);
}

void JobRunner::on_worker_failure(const QString& text, quint64 job)
{
    if (m_shut_down)
        return;
    complete_job(job);
    m_worker_done_callback = nullptr;
    emit busy_changed(m_job_awaiting_completion != 0);
    emit job_failed(text);
}

void JobRunner::complete_job(quint64 job)
{
    if (m_job_awaiting_completion == job)
        m_job_awaiting_completion = 0;
}

void JobRunner::on_worker_thread_finished(QThread* thread)
{
    if (m_worker_thread != thread)
        return; // already released by release_ended_thread()
    release_ended_thread();
    emit slot_freed();
    start_waiting_jobs();
}

void JobRunner::release_ended_thread()
{
    if (!m_worker_thread)
        return;
    m_worker_thread->deleteLater();
    m_worker_thread = nullptr;
}

void JobRunner::when_worker_free(std::function<void()> start)
{
    m_waiting.push_back(std::move(start));
    if (!is_worker_busy())
        QTimer::singleShot(0, this, &JobRunner::start_waiting_jobs);
}

void JobRunner::start_waiting_jobs()
{
    while (!m_waiting.empty() && !is_worker_busy() && !m_shut_down) {
        std::function<void()> start = std::move(m_waiting.front());
        m_waiting.pop_front();
        try {
            start();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            log_exception(LogLevel::Error, QStringLiteral("Follow-up job failed to start"), error);
            emit job_failed(worker_error_message(error));
        }
    }
}

void JobRunner::shutdown(int wait_ms)
{
    if (m_shut_down)
        return;
    m_shut_down = true;
    m_waiting.clear();
    if (m_abort_flag)
        m_abort_flag->store(true);
    QThread* thread = m_worker_thread;
    if (!thread)
        return;
    disconnect(thread, nullptr, this, nullptr);
    thread->quit();
    if (thread->wait(wait_ms)) {
        delete thread; // the worker went with the thread's end
    } else {
        // Destroying a running QThread ends the process; the job is left to
        // finish on its own, and the process ends without its static
        // destructors (finish_process).
        note_thread_left_running(QStringLiteral("A background job"));
    }
    m_worker_thread = nullptr;
}

} // namespace vd
