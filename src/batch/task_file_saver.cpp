/*
 * Runs task-file writes one at a time on a single pool thread. save starts a write when idle;
 * otherwise it parks the snapshot in the one waiting slot, replacing any older one there. The pool
 * job puts its result in m_completed under the mutex and queues deliver_completed onto the saver's
 * thread. That call clears the busy flag, starts the waiting snapshot and emits saved. flush runs
 * both writes to completion synchronously.
 */
#include "batch/task_file_saver.h"

#include "app/plain_thread.h"

#include <QMutexLocker>

namespace vd {

TaskFileSaver::TaskFileSaver(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

TaskFileSaver::~TaskFileSaver()
{
    m_pool.waitForDone();
}

void TaskFileSaver::save(TaskFileSnapshot snapshot)
{
    if (m_writing) {
        m_waiting = std::move(snapshot);
        return;
    }
    start_write(std::move(snapshot));
}

void TaskFileSaver::start_write(TaskFileSnapshot snapshot)
{
    m_writing = true;
    // The job captures `this`; the destructor waits for the pool, so the object outlives every
    // running job.
    m_pool.start([this, snapshot = std::move(snapshot)]() {
        lower_current_thread_priority();
        TaskFileSaveResult result = write_task_file_snapshot(snapshot);
        {
            const QMutexLocker lock(&m_mutex);
            m_completed.emplace(snapshot, std::move(result));
        }
        QMetaObject::invokeMethod(this, &TaskFileSaver::deliver_completed, Qt::QueuedConnection);
    });
}

void TaskFileSaver::deliver_completed()
{
    std::optional<std::pair<TaskFileSnapshot, TaskFileSaveResult>> completed;
    {
        const QMutexLocker lock(&m_mutex);
        completed.swap(m_completed);
    }
    if (!completed)
        return; // already delivered by flush()
    // The waiting write starts before `saved` is emitted. A slot that calls save() therefore sees
    // m_writing set and parks its snapshot instead of starting a second write.
    m_writing = false;
    if (m_waiting) {
        TaskFileSnapshot next = std::move(*m_waiting);
        m_waiting.reset();
        start_write(std::move(next));
    }
    emit saved(completed->first, completed->second);
}

void TaskFileSaver::flush()
{
    // The first wait and delivery finish the running write and start the waiting one; the second
    // pair finishes that one. The queued deliveries that arrive later find m_completed empty and
    // return.
    m_pool.waitForDone();
    deliver_completed();
    m_pool.waitForDone();
    deliver_completed();
}

} // namespace vd
