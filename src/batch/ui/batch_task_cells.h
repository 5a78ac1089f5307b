// The cell widgets of one task table row, showing a task as it is then.
// Every control is set to the task's value while it cannot report a change
// (before it is connected, or with its signals blocked), so showing a task
// never changes it; what the member changes afterwards is emitted through
// the table's signals with the task's local_id.
// User-interface thread.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace vd {

struct BatchTask;
class BatchTaskTable;
class ModelCatalogue;
class Workbench;

// Columns 0, 2 and 3 are made once per pooled row and bound to one task
// after another: binding sets every control with its signals blocked, and
// the signals carry the task bound last.
// Column 0: the row's tick box centred in "TableCheckWrap".
QWidget* create_batch_check_cell(BatchTaskTable& table);
void bind_batch_check_cell(QWidget* cell, const BatchTask& task);
// Column 2 ("BatchTypeCell"): type and model, the parameter combos, the
// reference limit.
QWidget* create_batch_type_cell(BatchTaskTable& table);
void bind_batch_type_cell(QWidget* cell, const BatchTask& task, const ModelCatalogue& catalogue);
// Column 3: the prompt editor.
QWidget* create_batch_prompt_cell(BatchTaskTable& table);
void bind_batch_prompt_cell(QWidget* cell, const BatchTask& task);

// Columns 4 to 6 are built anew for each binding.
// Column 4: reference thumbnails, their count, "添加" and "清空".
QWidget* build_batch_reference_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table,
                                    const ModelCatalogue& catalogue);
// Column 5: the main stage's result, failure, progress or waiting card.
QWidget* build_batch_result_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table);
// Column 6: the image-to-video stage ("-" for a video task).
QWidget* build_batch_video_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table);

// What a reference, result or image-to-video cell shows (and which task its
// buttons name) depends only on the fields in its key, and on the stage's
// progress: a bound cell whose key is unchanged is kept, its progress
// panel (if it shows one) set to the progress now.
QString batch_reference_cell_key(const BatchTask& task, const ModelCatalogue& catalogue);
QString batch_result_cell_key(const BatchTask& task);
QString batch_video_cell_key(const BatchTask& task);
// Sets the progress panel of a kept result (or, with `video`,
// image-to-video) cell to the stage's progress; nothing without a panel.
void update_batch_stage_progress(QWidget* cell, const BatchTask& task, bool video);

// The row's reference sources in shown order: `urls`, both frames, and for
// an image task with a main result its extra image-to-video pictures;
// trimmed, without empties and repeats.
QStringList batch_reference_sources(const BatchTask& task);

// Sets "taskState" on the cell and every widget inside it. With `polish`,
// widgets whose value changed are re-polished (a cell already on screen).
void apply_batch_task_state(QWidget* cell, const QString& state, bool polish);

} // namespace vd
