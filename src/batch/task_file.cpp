/*
 * Builds and reads the task-file JSON document, and replaces a file on disk by writing a temporary
 * file and renaming it over the target. serialize_task_file wraps each task's JSON with a format
 * version, the next id and the save time. parse_task_file reverses that: it keeps the entries that
 * convert, counts the ones that don't, and derives a next id that is never below one past the
 * largest loaded id. write_file_durably does not depend on the document format: it writes and
 * syncs the temp file, renames it, then syncs the folder, and deletes the temp file when any step
 * fails.
 */
#include "batch/task_file.h"

#include "catalogue/model_catalogue.h"
#include "common/json_coerce.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace vd {
namespace {

// Converts a QString into the path std::filesystem expects: wide UTF-16 on Windows, Qt's local
// file-name encoding elsewhere, so the rename addresses the same name that QFile opened.
std::filesystem::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), static_cast<size_t>(encoded.size())));
#endif
}

// QFile::flush only empties Qt's own buffer; this asks the OS to push the file to the disk. On
// platforms other than Unix and Windows it reports success without syncing.
bool sync_file(QFile& file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

// The rename is only durable once the folder entry itself is on the disk.
void sync_folder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(folder);
    // A folder that cannot be opened is skipped and its fsync result is ignored, so the write
    // still counts as succeeded.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

std::string serialize_task_file(const QList<BatchTask>& tasks, qint64 next_batch_task_id, const QString& saved_at)
{
    Json document = Json::object();
    document["version"] = 1;
    document["nextBatchTaskId"] = next_batch_task_id;
    document["savedAt"] = to_utf8(saved_at);
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(static_cast<size_t>(tasks.size()));
    for (const BatchTask& task : tasks)
        list.push_back(batch_task_to_json(task));
    document["tasks"] = std::move(list);
    return write_json(document, JsonStyle::Pretty);
}

TaskFileParse parse_task_file(std::string_view bytes)
{
    TaskFileParse result;
    const auto document = parse_json(bytes);
    if (!document) {
        result.error = QStringLiteral("the task file is not valid UTF-8 JSON");
        return result;
    }
    if (!document->is_object()) {
        result.error = QStringLiteral("the task file's top level is not an object");
        return result;
    }
    TaskFileContents contents;
    const auto tasks = document->find("tasks");
    // A missing or null "tasks" reads as an empty list. Any other non-array value makes the whole
    // file unreadable instead of dropping entries.
    if (tasks != document->end() && !tasks->is_null() && !tasks->is_array()) {
        result.error = QStringLiteral("the task file's \"tasks\" is not a list");
        return result;
    }
    qint64 largest_id = 0;
    if (tasks != document->end() && tasks->is_array()) {
        contents.tasks.reserve(static_cast<qsizetype>(tasks->size()));
        // The catalogue is fetched once and passed to every entry's conversion.
        const auto catalogue = current_model_catalogue();
        QString problem;
        for (const Json& entry : *tasks) {
            if (auto task = batch_task_from_dict(entry, *catalogue, &problem)) {
                largest_id = std::max(largest_id, task->local_id);
                contents.tasks.append(std::move(*task));
            } else if (++contents.dropped_entries <= 5) {
                contents.problems.append(problem);
            }
        }
    }
    qint64 saved_next = 0;
    // A boolean nextBatchTaskId is ignored, and a value json_to_whole cannot convert reads as 0.
    if (const auto next = document->find("nextBatchTaskId"); next != document->end() && !next->is_boolean())
        saved_next = json_to_whole(*next).value_or(0);
    // Guards the +1 against overflow: when the largest id is the qint64 maximum, that id itself is
    // used.
    const qint64 after_largest = largest_id < std::numeric_limits<qint64>::max() ? largest_id + 1 : largest_id;
    // Example: saved 3 with loaded ids 4 and 7 gives after_largest 8, so the next id is 8. An
    // empty file with no saved id gives 1.
    contents.next_batch_task_id = std::max({saved_next, after_largest, qint64{1}});
    result.contents = std::move(contents);
    return result;
}

FileWriteResult write_file_durably(const QString& path, const QString& temp_path, std::string_view bytes)
{
    FileWriteResult result;
    QFile temp(temp_path);
    // Truncate keeps a temp file left over from an earlier failed write from contributing stale
    // trailing bytes.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(temp_path, temp.errorString());
        return result;
    }
    const auto size = static_cast<qint64>(bytes.size());
    // A short write, a failed flush or a failed sync all stop before the rename, so `path` keeps
    // its old contents and the partial temp file is deleted.
    if (temp.write(bytes.data(), size) != size || !temp.flush() || !sync_file(temp)) {
        result.error = QStringLiteral("cannot write %1: %2").arg(temp_path, temp.errorString());
        temp.close();
        QFile::remove(temp_path);
        return result;
    }
    temp.close();
    std::error_code error;
    // std::filesystem::rename replaces an existing target in one step. On error, `path` is left as
    // it was and the temp file is removed.
    std::filesystem::rename(native_path(temp_path), native_path(path), error);
    if (error) {
        result.error = QStringLiteral("cannot replace %1: %2").arg(path, QString::fromStdString(error.message()));
        QFile::remove(temp_path);
        return result;
    }
    sync_folder(QFileInfo(path).absolutePath());
    result.ok = true;
    return result;
}

} // namespace vd
