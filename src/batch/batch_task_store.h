// BatchTaskStore owns the batch list, `next_batch_task_id`, the poll ids and
// the persistence state of "batch-tasks.json". It lives on the UI thread;
// the page wires it to its timers and widgets.
//
// Saving is split so that the UI thread never waits for the disk: a save
// snapshot is O(1) (the list is an implicitly shared QList, so the snapshot
// shares it; an edit made while a write is still running copies it once),
// and write_task_file_snapshot() serialises and writes it on any thread.
// Every mutable access counts as a change (a revision number), so a save can
// be skipped when nothing was touched since the last good one.
//
// Task pointers and references taken from the store are only valid until
// the next call that saves or snapshots; identify tasks by local_id across
// event-loop turns and in jobs.
#pragma once

#include "batch/batch_task.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vd {

// Everything one save needs; safe to move to another thread.
struct TaskFileSnapshot {
    QList<BatchTask> tasks;
    qint64 next_batch_task_id = 1;
    QString saved_at;
    QString file_path;
    // Keep the unreadable file found at load before writing over it.
    bool backup_unreadable_file = false;
    quint64 revision = 0;
};

struct TaskFileSaveResult {
    bool ok = false;
    QString error;       // for the application log
    QString backup_path; // set when an unreadable file was kept aside
};

// Serialises and writes the snapshot: "batch-tasks.json.tmp" first, then an
// atomic rename. Any thread; one save at a time per file.
TaskFileSaveResult write_task_file_snapshot(const TaskFileSnapshot& snapshot);

struct TaskFileLoadResult {
    enum class Outcome { NoFile, Loaded, Unreadable };
    Outcome outcome = Outcome::NoFile;
    int loaded_count = 0;
    int dropped_count = 0;
    QString error;

    // The line for the member's batch log, empty when there is none.
    QString batch_log_message() const;
};

class BatchTaskStore {
public:
    explicit BatchTaskStore(QString tasks_file_path);

    const QString& tasks_file_path() const { return m_file_path; }

    const QList<BatchTask>& tasks() const { return m_tasks; }
    // Every edit of the list goes through here (it marks the list changed).
    QList<BatchTask>& mutable_tasks()
    {
        ++m_revision;
        return m_tasks;
    }
    // Counts mutable accesses: equal numbers mean the list is unchanged.
    quint64 revision() const { return m_revision; }
    const BatchTask* find_task(qint64 local_id) const;
    BatchTask* find_mutable_task(qint64 local_id);
    // Applies `edit` to the task; false when there is no such task.
    bool update_task(qint64 local_id, const std::function<void(BatchTask&)>& edit);

    qint64 next_batch_task_id() const { return m_next_batch_task_id; }
    // Hands out the next number and advances the counter.
    qint64 take_next_batch_task_id() { return m_next_batch_task_id++; }
    // For a caller that discards the tasks it just numbered (the import).
    void set_next_batch_task_id(qint64 value) { m_next_batch_task_id = value; }

    bool batch_tasks_loaded() const { return m_loaded; }
    bool batch_persistence_suspended() const { return m_suspended; }
    void set_batch_persistence_suspended(bool suspended) { m_suspended = suspended; }

    // Puts the tasks, in their order, in front of the list.
    void prepend_batch_tasks(const QList<BatchTask>& tasks);

    const QSet<qint64>& batch_poll_ids() const { return m_poll_ids; }
    void rebuild_batch_poll_ids();

    // Reads the task file into the list (saving is suspended meanwhile).
    TaskFileLoadResult load_batch_tasks_from_disk();

    // Logout: the list empties in memory, the file keeps it, saving stops
    // until the next load.
    void unload_for_logout();

    // Saving is allowed (loaded and not suspended).
    bool can_save() const { return m_loaded && !m_suspended; }
    bool has_unsaved_changes() const;

    // A snapshot to write, or nullopt when saving is not allowed or (unless
    // `force`) nothing changed since the last good save.
    std::optional<TaskFileSnapshot> take_save_snapshot(bool force = false) const;
    // Records the outcome of writing `snapshot` (UI thread).
    void note_save_result(const TaskFileSnapshot& snapshot, const TaskFileSaveResult& result);

    // Snapshot, write and note on the calling thread; false when nothing was
    // written (not allowed, unchanged, or failed; failures are logged).
    bool save_batch_tasks_to_disk(bool force = false);

    // Brings every task within the current catalogue; true when one changed.
    bool normalize_batch_tasks_after_model_sync();

private:
    QString m_file_path;
    QList<BatchTask> m_tasks;
    quint64 m_revision = 0;
    quint64 m_saved_revision = 0;
    qint64 m_saved_next_id = 0;
    bool m_has_saved_state = false;
    qint64 m_next_batch_task_id = 1;
    bool m_loaded = false;
    bool m_suspended = false;
    bool m_unreadable_file_pending = false;
    QSet<qint64> m_poll_ids;
};

} // namespace vd
