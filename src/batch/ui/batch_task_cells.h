// The cell widgets of one task table row, built from a task as it is then.
// Every control is set to the task's value before it is connected, so a
// build never reports a change; what the member changes afterwards is
// emitted through the table's signals with the task's local_id.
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

// Column 0: the row's tick box centred in "TableCheckWrap".
QWidget* build_batch_check_cell(const BatchTask& task, BatchTaskTable& table);
// Column 2: type and model, the parameter combos, the reference limit.
QWidget* build_batch_type_cell(const BatchTask& task, BatchTaskTable& table, const ModelCatalogue& catalogue);
// Column 3: the prompt editor.
QWidget* build_batch_prompt_cell(const BatchTask& task, BatchTaskTable& table);
// Column 4: reference thumbnails, their count, "添加" and "清空".
QWidget* build_batch_reference_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table,
                                    const ModelCatalogue& catalogue);
// Column 5: the main stage's result, failure, progress or waiting card.
QWidget* build_batch_result_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table);
// Column 6: the image-to-video stage ("-" for a video task).
QWidget* build_batch_video_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table);

// The row's reference sources in shown order: `urls`, both frames, and for
// an image task with a main result its extra image-to-video pictures;
// trimmed, without empties and repeats.
QStringList batch_reference_sources(const BatchTask& task);

// Sets "taskState" on the cell and every widget inside it. With `polish`,
// widgets whose value changed are re-polished (a cell already on screen).
void apply_batch_task_state(QWidget* cell, const QString& state, bool polish);

} // namespace vd
