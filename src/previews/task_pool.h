// TaskPool: at most N plain threads working through one queue of jobs, for
// preview fetches and frame extractions. A table of thousands of results
// queues thousands of jobs, not thousands of threads.
//
// Threads start when jobs wait and fewer than N run, and end as soon as the
// queue is empty, so an idle pool holds none. Each thread keeps one Fetcher
// for all its jobs, so its connections to a file host are reused. Jobs must
// not touch widgets: they report through signal holders of their own.
// Destroying the pool drops the jobs not yet started; running ones finish
// (they keep the pool's shared part alive).
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vd {

namespace net {
class Fetcher;
class TrustPolicy;
} // namespace net

class TaskPool {
public:
    // A job gets its thread's Fetcher (made on first use, with `trust`).
    using Job = std::function<void(net::Fetcher& fetcher)>;

    // Threads are named "{name}-{n}" in the log.
    TaskPool(const QString& name, int max_threads, std::shared_ptr<const net::TrustPolicy> trust = nullptr);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(Job job);

    int max_threads() const;
    // Threads running now, and the most that ever ran at once.
    int running_threads() const;
    int peak_threads() const;
    int queued_jobs() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vd
