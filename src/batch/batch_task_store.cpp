/*
 * Keeps the batch task list in memory and moves it to and from the task file. Loading replaces the
 * list with what parse_task_file returns, rebuilds the set of record ids to poll and marks the
 * current revision as saved; an unreadable file leaves the list empty and flags that the next save
 * must first rename the bad file aside. Saving is split into take_save_snapshot,
 * write_task_file_snapshot and note_save_result so the write can run on another thread;
 * save_batch_tasks_to_disk runs all three on the calling thread. Every edit in this file reaches
 * the list through mutable_tasks(), whose revision count is how has_unsaved_changes tells a
 * changed list from a saved one.
 */
#include "batch/batch_task_store.h"

#include "app/constants.h"
#include "app/logging.h"
#include "batch/task_file.h"
#include "batch/task_sync.h"
#include "catalogue/model_catalogue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace vd {
namespace {

// Moves the unreadable file aside under a name of its own so that the save
// after it cannot destroy the member's only copy.
std::optional<QString> keep_unreadable_file(const QString& path, QString* error)
{
    // A missing file needs no keeping: the empty string means nothing was moved, which is not a
    // failure, and note_save_result treats an empty backup path as no backup.
    if (!QFileInfo::exists(path))
        return QString();
    // The stamp has one-second resolution, so a second bad file kept within the same second gets a
    // counter from 2 appended, as "<path>.bad-<stamp>-2", until the name is free.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = QStringLiteral("%1.bad-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = QStringLiteral("%1.bad-%2-%3").arg(path, stamp).arg(n);
    // A failed rename returns nullopt, and the caller then returns with ok still false, so the
    // unreadable file is never written over.
    if (!QFile::rename(path, backup)) {
        *error = QStringLiteral("cannot keep the unreadable task file as %1").arg(backup);
        return std::nullopt;
    }
    return backup;
}

} // namespace

TaskFileSaveResult write_task_file_snapshot(const TaskFileSnapshot& snapshot)
{
    TaskFileSaveResult result;
    const QString folder = QFileInfo(snapshot.file_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return result;
    }
    // The bad file is moved aside before anything is written.
    if (snapshot.backup_unreadable_file) {
        const auto backup = keep_unreadable_file(snapshot.file_path, &result.error);
        if (!backup)
            return result;
        result.backup_path = *backup;
    }
    const std::string bytes = serialize_task_file(snapshot.tasks, snapshot.next_batch_task_id, snapshot.saved_at);
    const FileWriteResult written =
        write_file_durably(snapshot.file_path, snapshot.file_path + QStringLiteral(".tmp"), bytes);
    result.ok = written.ok;
    result.error = written.error;
    return result;
}

// NoFile, or a file that loaded with no tasks, gives the empty string, so no line is written.
QString TaskFileLoadResult::batch_log_message() const
{
    if (outcome == Outcome::Unreadable)
        return QStringLiteral("本地批量生成任务恢复失败，已从空列表启动");
    if (outcome == Outcome::Loaded && loaded_count > 0)
        return QStringLiteral("已恢复本地批量生成任务 %1 个").arg(loaded_count);
    return {};
}

BatchTaskStore::BatchTaskStore(QString tasks_file_path) : m_file_path(std::move(tasks_file_path)) {}

// Linear search returning the first task with that local_id; the pointer points into m_tasks and
// stays valid only while the list is not changed or detached.
const BatchTask* BatchTaskStore::find_task(qint64 local_id) const
{
    for (const BatchTask& task : m_tasks) {
        if (task.local_id == local_id)
            return &task;
    }
    return nullptr;
}

BatchTask* BatchTaskStore::find_mutable_task(qint64 local_id)
{
    // Searching through the const path first means a miss never counts as an edit; only a found
    // task bumps the revision.
    const BatchTask* found = find_task(local_id);
    if (!found)
        return nullptr;
    // Index first: the mutable access below may move the list (detach).
    const qsizetype index = found - m_tasks.constData();
    return &mutable_tasks()[index];
}

// A found task counts as changed even if `edit` leaves it as it was, so the next save will run.
bool BatchTaskStore::update_task(qint64 local_id, const std::function<void(BatchTask&)>& edit)
{
    BatchTask* task = find_mutable_task(local_id);
    if (!task)
        return false;
    edit(*task);
    return true;
}

void BatchTaskStore::prepend_batch_tasks(const QList<BatchTask>& tasks)
{
    // Returning early keeps the revision unchanged for an empty input.
    if (tasks.isEmpty())
        return;
    mutable_tasks() = tasks + m_tasks;
}

// A task adds up to two ids: the main record while its status is active and the video record while
// the video status is active.
void BatchTaskStore::rebuild_batch_poll_ids()
{
    m_poll_ids.clear();
    // std::as_const keeps the loop on the const begin/end, so a list shared with a snapshot is not
    // detached.
    for (const BatchTask& task : std::as_const(m_tasks)) {
        if (task.record_id && is_active_status(task.status))
            m_poll_ids.insert(*task.record_id);
        if (task.video_record_id && is_active_status(task.video_status))
            m_poll_ids.insert(*task.video_record_id);
    }
}

TaskFileLoadResult BatchTaskStore::load_batch_tasks_from_disk()
{
    TaskFileLoadResult result;
    // Saving is suspended while the list is replaced, and the list is emptied first so a failed
    // read leaves it empty.
    m_suspended = true;
    mutable_tasks().clear();
    // Reset so a bad-file flag from an earlier load cannot carry over to a file that now reads.
    m_unreadable_file_pending = false;
    if (!QFileInfo::exists(m_file_path)) {
        result.outcome = TaskFileLoadResult::Outcome::NoFile;
    } else {
        QFile file(m_file_path);
        std::optional<TaskFileContents> contents;
        // An open failure leaves `contents` empty, so it takes the Unreadable path just like a
        // parse failure.
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("cannot open %1: %2").arg(m_file_path, file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            TaskFileParse parsed =
                parse_task_file(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
            contents = std::move(parsed.contents);
            result.error = parsed.error;
        }
        if (contents) {
            result.outcome = TaskFileLoadResult::Outcome::Loaded;
            result.loaded_count = static_cast<int>(contents->tasks.size());
            result.dropped_count = contents->dropped_entries;
            mutable_tasks() = std::move(contents->tasks);
            // max keeps the counter from going back below a number already handed out.
            m_next_batch_task_id = std::max(m_next_batch_task_id, contents->next_batch_task_id);
            if (result.dropped_count > 0) {
                log_warning(QStringLiteral("Dropped %1 unusable batch task entries: %2")
                                .arg(result.dropped_count)
                                .arg(contents->problems.join(QStringLiteral("; "))));
            }
        } else {
            result.outcome = TaskFileLoadResult::Outcome::Unreadable;
            m_unreadable_file_pending = true;
            log_error(QStringLiteral("Load batch tasks failed"), result.error);
        }
    }
    // After an unreadable file the list is empty, so the poll set ends up empty too.
    rebuild_batch_poll_ids();
    m_loaded = true;
    // What is in memory now is what the file holds, unless the file could
    // not be read: then the next save must run (and keep the bad file).
    m_saved_revision = m_revision;
    m_saved_next_id = m_next_batch_task_id;
    m_has_saved_state = result.outcome != TaskFileLoadResult::Outcome::Unreadable;
    m_suspended = false;
    return result;
}

// can_save() becomes false through both flags; the next load sets the saved state again and resets
// the bad-file flag.
void BatchTaskStore::unload_for_logout()
{
    m_suspended = true;
    m_loaded = false;
    mutable_tasks().clear();
    m_has_saved_state = false;
    m_poll_ids.clear();
}

bool BatchTaskStore::has_unsaved_changes() const
{
    // The id is compared separately because take_next_batch_task_id advances it without touching
    // the revision.
    return !m_has_saved_state || m_saved_revision != m_revision || m_saved_next_id != m_next_batch_task_id;
}

std::optional<TaskFileSnapshot> BatchTaskStore::take_save_snapshot(bool force) const
{
    if (!can_save() || (!force && !has_unsaved_changes()))
        return std::nullopt;
    TaskFileSnapshot snapshot;
    snapshot.tasks = m_tasks;
    snapshot.next_batch_task_id = m_next_batch_task_id;
    snapshot.saved_at = QDateTime::currentDateTime().toString(QString::fromLatin1(DATETIME_FORMAT));
    snapshot.file_path = m_file_path;
    snapshot.backup_unreadable_file = m_unreadable_file_pending;
    // The revision at snapshot time is what note_save_result marks as saved, not the revision when
    // the write ends.
    snapshot.revision = m_revision;
    return snapshot;
}

void BatchTaskStore::note_save_result(const TaskFileSnapshot& snapshot, const TaskFileSaveResult& result)
{
    // Once the bad file has been moved aside it needs no keeping again, even if the write after it
    // failed.
    if (!result.backup_path.isEmpty()) {
        m_unreadable_file_pending = false;
        log_warning(QStringLiteral("Kept the unreadable batch task file as %1").arg(result.backup_path));
    }
    if (!result.ok) {
        log_error(QStringLiteral("Save batch tasks failed"), result.error);
        return;
    }
    m_unreadable_file_pending = false;
    // Edits made while the write was running leave m_revision above this value, so they still
    // count as unsaved.
    m_saved_revision = snapshot.revision;
    m_saved_next_id = snapshot.next_batch_task_id;
    m_has_saved_state = true;
}

bool BatchTaskStore::save_batch_tasks_to_disk(bool force)
{
    const auto snapshot = take_save_snapshot(force);
    if (!snapshot)
        return false;
    const TaskFileSaveResult result = write_task_file_snapshot(*snapshot);
    note_save_result(*snapshot, result);
    return result.ok;
}

bool BatchTaskStore::normalize_batch_tasks_after_model_sync()
{
    // Taken once so every task in the loop is checked against the same catalogue.
    const auto catalogue = current_model_catalogue();
    bool changed = false;
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        // Only a task that changes counts as an edit (and needs a save).
        if (auto normalized = normalized_after_model_sync(m_tasks.at(i), *catalogue)) {
            mutable_tasks()[i] = std::move(*normalized);
            changed = true;
        }
    }
    return changed;
}

} // namespace vd
