// The task file "batch-tasks.json": its document, its reader and the durable
// replace-by-rename that writes it. Pure functions, callable on any thread.
#pragma once

#include "batch/batch_task.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace vd {

struct TaskFileContents {
    QList<BatchTask> tasks;
    qint64 next_batch_task_id = 1;
    int dropped_entries = 0;
    QStringList problems; // why entries were dropped (the first few), for the log
};

struct TaskFileParse {
    std::optional<TaskFileContents> contents; // nullopt: the file is unreadable
    QString error;                            // why, for the application log
};

// Two-space pretty JSON, keys in field order, non-ASCII written as itself.
std::string serialize_task_file(const QList<BatchTask>& tasks, qint64 next_batch_task_id, const QString& saved_at);

// Never throws. Text that is not JSON, or JSON that is not a task file
// object, is unreadable; single bad task entries are dropped (and counted).
TaskFileParse parse_task_file(std::string_view bytes);

struct FileWriteResult {
    bool ok = false;
    QString error;
};

// Writes `bytes` to `temp_path`, flushes it to the disk, renames it over
// `path` and flushes the folder, so that `path` holds either the old or the
// new contents after a crash or power loss, never a mix.
FileWriteResult write_file_durably(const QString& path, const QString& temp_path, std::string_view bytes);

} // namespace vd
