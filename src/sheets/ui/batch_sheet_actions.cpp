/*
 * Connects the batch page's import and export buttons, and the import dialog's template button, to
 * the page's task store, the import dialog and the prompter. For an import, the page's next task
 * id is read and handed to the dialog so it can number its preview from it. The counter is then
 * restored, and if the dialog is accepted the tasks take real ids in the same order. Export writes
 * the page's tasks to a chosen .xlsx file. The template download first asks the page to sync model
 * options, then writes the template into the downloads folder and opens it; failures are logged
 * and shown through the prompter.
 */
#include "sheets/ui/batch_sheet_actions.h"

#include "app/logging.h"
#include "app/settings_keys.h"
#include "app/ui/prompter.h"
#include "app/ui/workbench.h"
#include "batch/ui/batch_page.h"
#include "catalogue/model_catalogue.h"
#include "download/download_names.h"
#include "sheets/batch_export.h"
#include "sheets/batch_template.h"

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace vd {

BatchSheetActions::BatchSheetActions(BatchPage& page, Workbench& bench)
    : QObject(&page), m_page(page), m_bench(bench),
      m_downloads_folder(QDir::home().filePath(QStringLiteral("Downloads")))
{
    // Only the folder path is restored from settings; the index starts empty.
    m_folder.folder = m_bench.settings().value(QString::fromLatin1(BATCH_IMAGE_FOLDER_KEY)).toString();
    connect(m_page.import_button(), &QPushButton::clicked, this, &BatchSheetActions::open_batch_import_dialog);
    connect(m_page.export_button(), &QPushButton::clicked, this, &BatchSheetActions::export_batch_results);
    m_page.import_button()->setEnabled(true);
    m_page.export_button()->setEnabled(true);
}

void BatchSheetActions::open_batch_import_dialog()
{
    BatchTaskStore& store = m_page.store();
    const qint64 start_id = store.next_batch_task_id();
    BatchImportDialog dialog(m_bench, m_folder, start_id, m_bench.window_widget());
    connect(dialog.template_button(), &QPushButton::clicked, this, &BatchSheetActions::download_latest_import_template);
    // A set runner replaces the modal exec, so tests decide acceptance without showing a window.
    const bool accepted = m_dialog_runner ? m_dialog_runner(dialog) : dialog.exec() == QDialog::Accepted;
    // Restored whether or not the dialog was accepted, so the taking below starts again at
    // start_id. For example, with start_id 41 and three previewed tasks, the tasks get 41, 42 and
    // 43, matching the preview.
    store.set_next_batch_task_id(start_id);
    // A dialog that still has a job in flight is treated as cancelled, so a preview that job was
    // about to replace is never imported.
    if (!accepted || dialog.is_busy() || dialog.preview().tasks.isEmpty())
        return;
    const BatchImportResult& preview = dialog.preview();
    // The preview numbered its tasks from start_id on; taking the ids here
    // gives them exactly those numbers and moves the counter past them.
    QList<BatchTask> tasks = preview.tasks;
    for (BatchTask& task : tasks)
        task.local_id = store.take_next_batch_task_id();
    // The tasks go on top of the list before the table is rebuilt, so the rebuilt table shows
    // them.
    m_page.prepend_batch_tasks(tasks);
    m_page.refresh_batch_table();
    m_page.append_batch_log(import_log_line(preview));
}

void BatchSheetActions::export_batch_results()
{
    QWidget* parent = m_bench.window_widget();
    Prompter& prompter = m_bench.prompter();
    const QList<BatchTask>& tasks = m_page.batch_tasks();
    if (tasks.isEmpty()) {
        prompter.information(parent, QStringLiteral("没有任务"), QStringLiteral("当前没有可导出的任务"));
        return;
    }
    const QString path = prompter.save_file_name(parent, QStringLiteral("导出结果表格"),
                                                 QDir::home().filePath(QString::fromLatin1(EXPORT_FILE_NAME)),
                                                 QStringLiteral("Excel Files (*.xlsx)"));
    // An empty path means the save dialog was dismissed; nothing is written or logged.
    if (path.isEmpty())
        return;
    const SheetWriteResult result = write_batch_results(path, tasks);
    if (!result.ok()) {
        log_error(QStringLiteral("Export batch results failed"), result.error);
        prompter.warning(parent, QStringLiteral("导出失败"), result.error);
        return;
    }
    m_page.append_batch_log(QStringLiteral("已导出结果表格：%1").arg(path));
    // The export has succeeded by this point; truncated cells are reported both in the log and to
    // the member.
    if (result.cut_cells > 0) {
        const QString note = QStringLiteral("有 %1 个单元格超过表格单元格 %2 个字符的上限，已截断。")
                                 .arg(result.cut_cells)
                                 .arg(EXCEL_MAX_CELL_CHARS);
        m_page.append_batch_log(note);
        prompter.information(parent, QStringLiteral("部分内容已截断"), note);
    }
}

void BatchSheetActions::download_latest_import_template()
{
    // The sync needs the worker, so the template is not written at all while it is busy.
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("请稍后"),
                                       QStringLiteral("当前有任务正在处理，暂时无法同步模型配置。"));
        return;
    }
    // After the sync, successful or not, on the next turn of the event loop.
    const auto write = [this] {
        QTimer::singleShot(0, this, [this] { download_import_template(QStringLiteral("excel")); });
    };
    // A false return means the sync did not start and will not call back, so the template is
    // written at once. Otherwise `write` runs as the sync's callback, and the timer moves the file
    // writing out of that callback.
    if (!m_page.sync_remote_model_options(write, false, false))
        write();
}

void BatchSheetActions::download_import_template(const QString& file_type)
{
    (void)file_type; // only the Excel template exists
    QWidget* parent = m_bench.window_widget();
    Prompter& prompter = m_bench.prompter();
    QDir().mkpath(m_downloads_folder);
    const QString target =
        next_local_file_path(QDir(m_downloads_folder).filePath(QString::fromUtf8(TEMPLATE_FILE_NAME)));
    const SheetWriteResult result =
        write_batch_import_template(target, build_batch_template_models(*current_model_catalogue()));
    if (!result.ok()) {
        log_error(QStringLiteral("Write batch import template failed"), result.error);
        prompter.warning(parent, QStringLiteral("模板保存失败"), result.error);
        return;
    }
    m_page.append_batch_log(QStringLiteral("已保存导入模板：%1").arg(target));
    // The template is already saved when opening fails, so the member is shown its native path
    // instead of a failure.
    if (!prompter.open_url(QUrl::fromLocalFile(target))) {
        log_warning(QStringLiteral("Open downloaded batch import template failed"));
        prompter.information(parent, QStringLiteral("模板已保存"),
                             QStringLiteral("已保存到：\n%1\n\n未能自动打开，请从该路径手动打开。")
                                 .arg(QDir::toNativeSeparators(target)));
    }
}

} // namespace vd
