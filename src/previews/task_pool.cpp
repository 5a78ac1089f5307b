/*
 * Runs queued jobs on at most max_threads plain threads, each with its own Fetcher, made from the
 * pool's trust policy for its first job. submit queues a job and starts a thread only while fewer
 * than the maximum run. A thread takes jobs until the queue is empty or the pool is closed, then
 * lowers the count and exits, so idle threads end and a later submit starts a new one. All state
 * sits in Shared behind one mutex, held by the pool and by each thread through a shared_ptr, so
 * the destructor only closes and empties the queue and never waits for a running job.
 */
#include "previews/task_pool.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "net/fetcher.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

namespace vd {

struct TaskPool::Shared {
    QString name;
    // At least 1, set by the constructor.
    int max_threads = 1;
    std::shared_ptr<const net::TrustPolicy> trust;
    mutable std::mutex lock;
    std::deque<Job> queue;
    // Threads started and not yet exited: submit raises it before the thread starts, and a thread
    // lowers it under the lock just before it ends.
    int running = 0;
    // The highest value running has reached.
    int peak = 0;
    // Numbers the thread names, from 1.
    int started = 0;
    bool closed = false;
};

namespace {

void work(const std::shared_ptr<TaskPool::Shared>& shared)
{
    // Made for the thread's first job and kept for all of its later ones.
    std::optional<net::Fetcher> fetcher;
    for (;;) {
        TaskPool::Job job;
        {
            std::lock_guard guard(shared->lock);
            // The exit check and the decrement share the lock with submit's check, so a pushed job
            // is either taken by a thread that has not yet exited or finds the count lowered and
            // starts a new thread.
            if (shared->closed || shared->queue.empty()) {
                --shared->running;
                return;
            }
            // The job runs outside the lock, so other threads and submit are not held up by it.
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        if (!fetcher)
            fetcher.emplace(shared->trust);
        try {
            job(*fetcher);
        } catch (...) {
            // The thread goes on with the next job: its count must stay right.
            log_exception(LogLevel::Error, QStringLiteral("%1 job failed").arg(shared->name), std::current_exception());
        }
    }
}

} // namespace

TaskPool::TaskPool(const QString& name, int max_threads, std::shared_ptr<const net::TrustPolicy> trust)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->name = name;
    // Zero or a negative count becomes 1.
    m_shared->max_threads = std::max(1, max_threads);
    m_shared->trust = std::move(trust);
}

TaskPool::~TaskPool()
{
    std::lock_guard guard(m_shared->lock);
    m_shared->closed = true;
    // Queued jobs never run; a thread finishing its current job sees closed and exits.
    m_shared->queue.clear();
}

void TaskPool::submit(Job job)
{
    int number = 0;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->queue.push_back(std::move(job));
        // At the maximum, the job waits for a thread that is already running.
        if (m_shared->running >= m_shared->max_threads)
            return;
        ++m_shared->running;
        m_shared->peak = std::max(m_shared->peak, m_shared->running);
        number = ++m_shared->started;
    }
    // The thread holds the shared part, so it outlives the pool when the
    // window closes during a job.
    start_plain_thread(QStringLiteral("%1-%2").arg(m_shared->name).arg(number), [shared = m_shared] { work(shared); });
}

int TaskPool::max_threads() const
{
    return m_shared->max_threads;
}

int TaskPool::running_threads() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->running;
}

int TaskPool::peak_threads() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->peak;
}

int TaskPool::queued_jobs() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->queue.size();
}

} // namespace vd
