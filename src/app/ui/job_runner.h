// The window's single background job.
//
// JobRunner owns the job slot: at most one QThread with one Worker at a time,
// and the completion callback of that job. It lives on the user-interface
// thread; the Worker runs the job on the job thread and reports back through
// queued signals, so the callback, the failure and the messages all arrive on
// the user-interface thread.
//
// Policy: the callback runs before the job's thread has quit, so
// is_worker_busy() is still true inside it. A follow-up job therefore goes
// through when_worker_free(), which starts it once the thread has ended.
// Closing the window raises the shared abort flag, so transfers end within a
// moment; a job that still does not end is left behind rather than waited on.
#pragma once

#include "app/ui/workbench.h"

#include <QObject>
#include <QPointer>

#include <deque>

class QThread;

namespace vd {

class Worker : public QObject {
    Q_OBJECT
public:
    Worker(WorkerJob job, std::shared_ptr<std::atomic<bool>> abort_flag);

    // Valid after `finished`; taken once by the receiver on the
    // user-interface thread (the queued signal orders the hand-over).
    std::any take_result() { return std::move(m_result); }

public slots:
    void run();

signals:
    void message(const QString& text);
    void finished();
    void failed(const QString& text);

private:
    WorkerJob m_job;
    std::shared_ptr<std::atomic<bool>> m_abort_flag;
    std::any m_result;
};

// The one-line message of a caught error for the member.
QString worker_error_message(const std::exception_ptr& error);

class JobRunner : public QObject {
    Q_OBJECT
public:
    explicit JobRunner(std::shared_ptr<std::atomic<bool>> abort_flag, QObject* parent = nullptr);
    ~JobRunner() override;

    bool run_worker(WorkerJob job, WorkerCallback done);
    bool is_worker_busy() const;
    void when_worker_free(std::function<void()> start);

    // Raises the abort flag and gives a running job `wait_ms` to end.
    void shutdown(int wait_ms);

signals:
    // true when a job starts; after its callback or failure, whether another
    // job started meanwhile (false when none did).
    void busy_changed(bool busy);
    // The failure display: a job or its callback failed with this message.
    void job_failed(const QString& message);
    void worker_message(const QString& text);
    // The job's thread ended and the slot is free.
    void slot_freed();

private:
    void on_worker_success(Worker* worker, quint64 job);
    void on_worker_failure(const QString& text, quint64 job);
    void complete_job(quint64 job);
    void on_worker_thread_finished(QThread* thread);
    void release_ended_thread();
    void start_waiting_jobs();

    std::shared_ptr<std::atomic<bool>> m_abort_flag;
    QPointer<QThread> m_worker_thread;
    WorkerCallback m_worker_done_callback;
    quint64 m_job_serial = 0;
    quint64 m_job_awaiting_completion = 0; // the started job whose result is not yet delivered
    std::deque<std::function<void()>> m_waiting;
    bool m_shut_down = false;
};

} // namespace vd
