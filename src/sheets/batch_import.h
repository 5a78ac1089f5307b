// The rules of the spreadsheet import: a task sheet's rows become new batch
// tasks, local image names are matched against a reference-image folder,
// and the counts the import dialog reports are kept.
//
// Pure functions on values, safe on any thread: the dialog runs the sheet
// read and the folder scan on a thread of its own. A sheet is outside
// input, and it may have been written by someone else: a local path in it
// names a file only when it is absolute, not a network share, and passes
// the reference-image check, so a shared sheet can never make the program
// read or upload an arbitrary file; everything else is matched by file name
// inside the folder the member chose, or stays text.
#pragma once

#include "batch/batch_task.h"
#include "sheets/spreadsheet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <set>

namespace vd {

class ModelCatalogue;

// The image files under a chosen folder, by lower-cased name and by
// lower-cased stem; the first file in path order wins a shared key.
struct ImportImageIndex {
    QString folder;
    QHash<QString, QString> files;
    int image_count = 0; // distinct files

    bool isEmpty() const { return files.isEmpty(); }
};

// Every image file at any depth under `folder`, sorted by lower-cased path.
// Symbolic links (to files or folders) are not followed. A walk that fails
// fills `error` and gives an empty list. `found`, when given, counts the
// images as they are found (read by another thread for progress).
QStringList scan_import_image_folder(const QString& folder, QString* error = nullptr,
                                     std::atomic<int>* found = nullptr);
ImportImageIndex build_import_image_index(const QString& folder, const QStringList& images);

// A local file the import accepts as written in a sheet: an absolute path,
// not a network share (two leading separators), that passes the reference
// image check (a regular file, not a link, an image suffix, at most 10 MiB).
bool is_acceptable_local_reference(const QString& path);

// Turns sheet cells into references, counting folder matches and the names
// that stayed unresolved.
class ImportReferenceResolver {
public:
    explicit ImportReferenceResolver(const ImportImageIndex& index) : m_index(index) {}

    QString resolve_import_reference(const QString& text);
    QStringList resolve_import_references(const QString& text);

    int match_count() const { return m_match_count; }
    // In code-point order.
    const std::set<QString>& unmatched_names() const { return m_unmatched; }

private:
    const ImportImageIndex& m_index;
    int m_match_count = 0;
    std::set<QString> m_unmatched;
};

// Task-sheet durations: the number in the text ("8秒", "10 (120积分)"),
// truncated; a positive one is kept even when the model does not offer it,
// anything else gives the model's default.
int parse_import_duration(const QString& text, const QString& model, const ModelCatalogue& catalogue);

struct BatchImportResult {
    QList<BatchTask> tasks; // numbered from the first id, in sheet order
    int match_count = 0;
    QStringList unmatched_names; // in code-point order
    QString error;               // the reader's text; no tasks then
};

// The tasks of a row table whose first row is the header row, numbered from
// `first_id` on.
BatchImportResult batch_tasks_from_rows(const RowTable& rows, const ImportImageIndex& index,
                                        const ModelCatalogue& catalogue, qint64 first_id);

// read_xlsx_rows and then batch_tasks_from_rows.
BatchImportResult read_batch_xlsx_tasks(const QString& path, const ImportImageIndex& index,
                                        const ModelCatalogue& catalogue, qint64 first_id);

// "可导入 …；已匹配本地参考图 …" and the state of the dialog's check result.
struct ImportCheckText {
    QString text;
    QString state; // "ready" or "warning"
};
ImportCheckText import_check_text(const BatchImportResult& result, bool has_folder_index);

// The batch log line of a confirmed import.
QString import_log_line(const BatchImportResult& result);

} // namespace vd
