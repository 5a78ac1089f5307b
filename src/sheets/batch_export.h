// The results export: the whole batch list as a one-sheet workbook of text,
// a header row and one row per task in list order.
#pragma once

#include "batch/batch_task.h"
#include "sheets/spreadsheet.h"

#include <QList>
#include <QVariantList>

namespace vd {

inline constexpr char EXPORT_FILE_NAME[] = "batch_generate_results.xlsx";

// The header row followed by one row per task.
QList<QVariantList> batch_export_rows(const QList<BatchTask>& tasks);

// Writes the rows to `path` (replaced atomically; an earlier file survives a
// failure).
SheetWriteResult write_batch_results(const QString& path, const QList<BatchTask>& tasks);

} // namespace vd
