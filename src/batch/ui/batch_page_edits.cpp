// New tasks through the add-task dialog and the per-task edits the table's
// rows call. Each edit changes the task by local id and then either
// rebuilds the table (which saves) or only schedules a save.
#include "app/ui/prompter.h"
#include "batch/ui/batch_page.h"
#include "batch/ui/batch_task_dialog.h"
#include "batch/ui/batch_task_table.h"

#include <QDir>
#include <QPushButton>

namespace vd {

// Refuses with a box while the background job runs, because the silent sync below would otherwise
// fail without a word. The add button shows the sync label and stays disabled until finish runs,
// so a second click cannot start another sync; finish restores the saved label and then opens the
// dialog.
void BatchPage::open_add_batch_tasks()
{
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("请稍后"),
                                       QStringLiteral("当前有任务正在处理，等处理完成后再同步最新模型。"));
        return;
    }
    const QString text = m_add_button->text();
    m_add_button->setText(QStringLiteral("同步模型..."));
    m_add_button->setEnabled(false);
    auto finish = [this, text] {
        m_add_button->setText(text);
        m_add_button->setEnabled(true);
        add_batch_tasks();
    };
    // A sync that cannot start leaves the catalogue as it is, as a failed
    // one does: the dialog opens all the same.
    if (!sync_remote_model_options(finish, true, false))
        finish();
}

// The dialog runs through m_dialog_runner when one is set, else modally; a refusal changes
// nothing. Each accepted option becomes a task with its own local id, all go in front of the list,
// and the table rebuild saves them: three options log "已添加 3 个任务".
void BatchPage::add_batch_tasks()
{
    BatchTaskDialog dialog(m_bench, m_log, m_bench.window_widget());
    const bool accepted = m_dialog_runner ? m_dialog_runner(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    const QList<NewBatchTask> options = dialog.task_options();
    QList<BatchTask> tasks;
    tasks.reserve(options.size());
    for (const NewBatchTask& option : options)
        tasks.append(create_batch_task(option));
    prepend_batch_tasks(tasks);
    refresh_batch_table();
    m_log.append_batch_log(QStringLiteral("已添加 %1 个任务").arg(options.size()));
}

// Each call takes the store's next local id through take_next_batch_task_id.
BatchTask BatchPage::create_batch_task(const NewBatchTask& options)
{
    return vd::create_batch_task(m_store.take_next_batch_task_id(), options);
}

void BatchPage::prepend_batch_tasks(const QList<BatchTask>& tasks)
{
    m_store.prepend_batch_tasks(tasks);
}

// A missing task or an unchanged tick returns early, so no save is scheduled. Only the select-all
// box and the counters are refreshed, the counters without their own save, and the delayed save
// writes the change.
void BatchPage::set_task_selected(qint64 local_id, bool selected)
{
    const BatchTask* task = m_store.find_task(local_id);
    if (!task || task->selected == selected)
        return;
    m_store.update_task(local_id, [selected](BatchTask& changed) { changed.selected = selected; });
    m_table->refresh_select_all();
    refresh_batch_metrics(false);
    schedule_batch_tasks_save();
}

// An empty list returns without a log line; otherwise the ticks are written straight into the list
// and the full table rebuild saves them.
void BatchPage::set_all_tasks_selected(bool selected)
{
    if (m_store.tasks().isEmpty())
        return;
    for (BatchTask& task : m_store.mutable_tasks())
        task.selected = selected;
    refresh_batch_table();
    m_log.append_batch_log(selected ? QStringLiteral("已全选所有任务") : QStringLiteral("已取消全选所有任务"));
}

void BatchPage::apply_edit(qint64 local_id, const std::function<TaskEditEffect(BatchTask&)>& edit)
{
    const BatchTask* current = m_store.find_task(local_id);
    if (!current)
        return;
    // Edit a copy: a task that does not change leaves the list untouched.
    BatchTask task = *current;
    // None returns before the store is touched, so an edit that changes nothing schedules no save
    // and bumps nothing.
    const TaskEditEffect effect = edit(task);
    if (effect == TaskEditEffect::None)
        return;
    m_store.update_task(local_id, [&task](BatchTask& stored) { stored = std::move(task); });
    // Poll ids are rebuilt after every stored edit, so polling follows the task as it now is.
    m_store.rebuild_batch_poll_ids();
    // Rebuild refreshes the whole table, which saves; any other effect keeps the rows as drawn and
    // only schedules the delayed save.
    if (effect == TaskEditEffect::Rebuild)
        refresh_batch_table();
    else
        schedule_batch_tasks_save();
}

void BatchPage::set_task_attr(qint64 local_id, const QString& field, const QVariant& value)
{
    apply_edit(local_id, [&](BatchTask& task) { return vd::set_task_attr(task, field, value); });
}

// The bool from vd::change_task_type picks the effect: true rebuilds the table, false leaves the
// list untouched.
void BatchPage::change_task_type(qint64 local_id, const QString& type)
{
    apply_edit(local_id, [&](BatchTask& task) {
        return vd::change_task_type(task, type) ? TaskEditEffect::Rebuild : TaskEditEffect::None;
    });
}

void BatchPage::change_task_model(qint64 local_id, const QString& model)
{
    apply_edit(local_id, [&](BatchTask& task) {
        return vd::change_task_model(task, model) ? TaskEditEffect::Rebuild : TaskEditEffect::None;
    });
}

// Shows at most the first five problems, one per line: with eight bad files the box lists five. An
// empty list shows nothing.
void BatchPage::report_invalid_files(const QStringList& problems)
{
    if (problems.isEmpty())
        return;
    m_bench.prompter().warning(m_bench.window_widget(), QStringLiteral("部分图片无法添加"),
                               problems.mid(0, 5).join(QLatin1Char('\n')));
}

// A vanished task returns before the file picker opens. Valid files are still added when others
// are reported as problems.
void BatchPage::add_reference_images(qint64 local_id)
{
    if (!m_store.find_task(local_id))
        return;
    QWidget* parent = m_bench.window_widget();
    Prompter& prompter = m_bench.prompter();
    const QStringList files =
        prompter.open_file_names(parent, QStringLiteral("添加参考图片"), QDir::homePath(),
                                 QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    if (files.isEmpty())
        return;
    const ReferenceFileCheck check = check_reference_files(files);
    report_invalid_files(check.problems);
    if (check.valid.isEmpty())
        return;
    ReferenceAddOutcome outcome;
    // outcome is filled inside the edit; no_room returns None, so a full task stays unchanged and
    // only the limit box follows.
    apply_edit(local_id, [&](BatchTask& task) {
        outcome = add_reference_files(task, check.valid);
        return outcome.no_room ? TaskEditEffect::None : TaskEditEffect::Rebuild;
    });
    // The message names original images when the files went to the extra sources, else reference
    // images; trimmed appends how many were kept.
    const QString what = outcome.to_extra_sources ? QStringLiteral("当前图生视频模型最多支持 %1 张原始图片")
                                                  : QStringLiteral("当前模型最多支持 %1 张参考图片");
    if (outcome.no_room) {
        prompter.information(parent, QStringLiteral("已达上限"), what.arg(outcome.max_count));
    } else if (outcome.trimmed) {
        prompter.information(parent, QStringLiteral("已按模型上限保留"),
                             what.arg(outcome.max_count) + QStringLiteral("，已保留前 %1 张").arg(outcome.kept));
    }
}

// Always reports Rebuild, so the table refreshes and saves even when the task had no images.
void BatchPage::clear_task_images(qint64 local_id)
{
    apply_edit(local_id, [](BatchTask& task) {
        vd::clear_task_images(task);
        return TaskEditEffect::Rebuild;
    });
}

// Likewise always rebuilds and saves, whether or not a result was present.
void BatchPage::delete_task_result(qint64 local_id)
{
    apply_edit(local_id, [](BatchTask& task) {
        vd::delete_task_result(task);
        return TaskEditEffect::Rebuild;
    });
}

// Same for the video result, through vd::delete_task_video_result.
void BatchPage::delete_task_video_result(qint64 local_id)
{
    apply_edit(local_id, [](BatchTask& task) {
        vd::delete_task_video_result(task);
        return TaskEditEffect::Rebuild;
    });
}

} // namespace vd
