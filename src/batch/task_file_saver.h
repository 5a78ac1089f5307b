// TaskFileSaver writes task-file snapshots off the UI thread, one at a time.
//
// Autosave, a rebuild and closing can all ask for a save; the task file's
// writer uses one fixed ".tmp" name per file, so two writes must never run
// together, and an older snapshot must never land after a newer one. The
// saver therefore runs at most one write and keeps at most one snapshot
// waiting: a newer request replaces the waiting one. Lives on the UI thread;
// `saved` is emitted there for every finished write.
#pragma once

#include "batch/batch_task_store.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <optional>

namespace vd {

class TaskFileSaver : public QObject {
    Q_OBJECT
public:
    explicit TaskFileSaver(QObject* parent = nullptr);
    ~TaskFileSaver() override;

    // Writes the snapshot now, or after the running write.
    void save(TaskFileSnapshot snapshot);
    bool is_busy() const { return m_writing || m_waiting.has_value(); }
    // Waits for the running and the waiting write (closing the window);
    // `saved` is emitted for both before it returns.
    void flush();

signals:
    void saved(const vd::TaskFileSnapshot& snapshot, const vd::TaskFileSaveResult& result);

private:
    void start_write(TaskFileSnapshot snapshot);
    void deliver_completed();

    QThreadPool m_pool;
    bool m_writing = false;
    std::optional<TaskFileSnapshot> m_waiting;
    QMutex m_mutex; // guards m_completed, filled on the pool thread
    std::optional<std::pair<TaskFileSnapshot, TaskFileSaveResult>> m_completed;
};

} // namespace vd
