// The page's frame and its list's life: layout, loading, saving, counters,
// the batch log copy and the toolbar. Edits live in batch_page_edits.cpp,
// service work in batch_page_jobs.cpp.
#include "batch/ui/batch_page.h"

#include "app/config.h"
#include "app/runtime_paths.h"
#include "app/ui/layout_boundary.h"
#include "app/ui/prompter.h"
#include "app/ui/widget_factories.h"
#include "batch/batch_status.h"
#include "batch/task_file_saver.h"
#include "batch/ui/batch_action_panel.h"
#include "batch/ui/batch_downloads.h"
#include "batch/ui/batch_rewriter.h"
#include "batch/ui/batch_task_table.h"
#include "sheets/ui/batch_sheet_actions.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace vd {

namespace {

constexpr int AUTOSAVE_INTERVAL_MS = 3000;
constexpr int SAVE_DELAY_MS = 800;
constexpr int POLL_INTERVAL_MS = 10000;
constexpr int ACTION_PANEL_WIDTH = 300;

// Order matches the counts array in refresh_batch_metrics: index 0 total, 1 pending, 2 waiting, 3
// in progress, 4 done, 5 failed.
const char* const METRIC_TITLES[] = {"总任务", "待执行", "等待中", "进行中", "已完成", "失败"};

// An empty path in BatchPagePaths selects the runtime default.
QString or_default(const QString& path, const QString& fallback)
{
    return path.isEmpty() ? fallback : path;
}

} // namespace

BatchPage::BatchPage(Workbench& bench, QWidget* parent, const BatchPagePaths& paths)
    : QWidget(parent),
      m_bench(bench),
      m_store(or_default(paths.tasks_file, runtime_paths().batch_tasks_file)),
      m_log(or_default(paths.log_file, runtime_paths().batch_generate_log_file))
{
    // Both types travel in the saver's saved signal; registering them lets that signal be
    // delivered through a queued connection.
    qRegisterMetaType<TaskFileSnapshot>("vd::TaskFileSnapshot");
    qRegisterMetaType<TaskFileSaveResult>("vd::TaskFileSaveResult");
    m_saver = new TaskFileSaver(this);
    connect(m_saver, &TaskFileSaver::saved, this, &BatchPage::on_task_file_saved);

    build_layout();
    // Created after build_layout, since it needs the toolbar's import and export buttons, which
    // this page leaves unconnected.
    m_sheet_actions = new BatchSheetActions(*this, m_bench);

    m_autosave_timer = new QTimer(this);
    // Saves every 3 seconds as a safety net, besides the delayed save after edits.
    m_autosave_timer->setInterval(AUTOSAVE_INTERVAL_MS);
    connect(m_autosave_timer, &QTimer::timeout, this, &BatchPage::save_batch_tasks_to_disk);
    m_save_delay_timer = new QTimer(this);
    m_save_delay_timer->setSingleShot(true);
    // Single-shot: schedule_batch_tasks_save restarts it on every edit, so a burst of edits closer
    // than 800 ms apart ends in one save.
    m_save_delay_timer->setInterval(SAVE_DELAY_MS);
    connect(m_save_delay_timer, &QTimer::timeout, this, &BatchPage::save_batch_tasks_to_disk);
    m_poll_timer = new QTimer(this);
    m_poll_timer->setInterval(POLL_INTERVAL_MS);
    // Timer polls pass false; the refresh button passes true.
    connect(m_poll_timer, &QTimer::timeout, this, [this] { poll_batch_task_status(false); });

    // Lines that workers send on the batch log channel are appended to the page's log file.
    m_bench.set_worker_channel_handler(WorkerChannel::BatchLog,
                                       [this](const QString& line) { m_log.append_batch_log(line); });

    // Loaded after the saver, handlers and timers exist, since loading refreshes the table, the
    // counters and the poll timer; autosave starts only afterwards.
    load_batch_tasks_from_disk();
    m_autosave_timer->start();
}

BatchPage::~BatchPage()
{
    // Waits for a pending write to finish before the page goes away.
    m_saver->flush();
}

// --- Layout -----------------------------------------------------------------------------

void BatchPage::build_layout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("BatchGeneratorPage"));
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(12);
    // Each title gets one value label, kept in the same order so counts[i] lands on the right
    // metric.
    for (const char* title : METRIC_TITLES) {
        const MetricWidgets metric = _metric(QString::fromUtf8(title), QStringLiteral("0"), frame);
        m_metric_values.append(metric.value);
        metrics->addWidget(metric.frame, 1);
    }
    layout->addLayout(metrics);
    layout->addWidget(build_toolbar());

    auto* notice = new QFrame(frame);
    notice->setObjectName(QStringLiteral("BatchNotice"));
    auto* notice_layout = new QVBoxLayout(notice);
    notice_layout->setContentsMargins(14, 10, 14, 10);
    notice_layout->setSpacing(4);
    notice_layout->addWidget(_hint(QStringLiteral("重要提示：所有生成的结果 URL 链接会在 S3 保存 1 "
                                                  "天，请及时下载保存到本地；页面刷新后任务会自动恢复，后端会继续处"
                                                  "理您的生成任务。"),
                                   notice));
    notice_layout->addWidget(_hint(QStringLiteral("特别提醒：批量页面偶尔丢失任务，请到网页端顶部「生成记录」里面批"
                                                  "量下载查看；觉得积分不对请点击「刷新积分」按钮。"),
                                   notice));
    layout->addWidget(notice);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(build_task_panel(), 1);
    m_action_panel = _panel(frame);
    m_action_panel->setObjectName(QStringLiteral("BatchActionPanel"));
    m_action_panel->setFixedWidth(ACTION_PANEL_WIDTH);
    new QVBoxLayout(m_action_panel);
    // build_task_panel has already run in the line above and created m_downloads; the rewriter and
    // the action panel both take it by reference, so this order must stay.
    m_rewriter = new BatchRewriter(*this, m_bench, *m_downloads, this);
    m_actions = new BatchActionPanel(*this, m_bench, *m_downloads, *m_rewriter, m_action_panel);
    // The buttons are recounted whenever the counters change and when a download starts or ends.
    connect(this, &BatchPage::metrics_refreshed, m_actions, &BatchActionPanel::refresh_batch_action_buttons);
    connect(m_downloads, &BatchDownloads::downloads_changed, m_actions,
            &BatchActionPanel::refresh_batch_action_buttons);
    // An automatic request goes straight to the download code, which queues it if the worker slot
    // is taken.
    connect(this, &BatchPage::auto_download_requested, m_downloads,
            [this] { m_downloads->batch_download_results(true); });
    body->addWidget(m_action_panel);
    layout->addLayout(body, 1);
}

QWidget* BatchPage::build_toolbar()
{
    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("BatchToolbar"));
    auto* layout = new QHBoxLayout(toolbar);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    m_add_button = _variant_button(QStringLiteral("+ 添加任务"), "primary", toolbar);
    connect(m_add_button, &QPushButton::clicked, this, &BatchPage::open_add_batch_tasks);
    // Connected by the spreadsheet actions (BatchSheetActions).
    m_import_button = _variant_button(QStringLiteral("↑ 批量导入"), "primary", toolbar);
    m_export_button = _variant_button(QStringLiteral("▤ 导出结果表格"), "secondary", toolbar);
    m_log_button = _variant_button(QStringLiteral("▤ 下载日志"), "secondary", toolbar);
    connect(m_log_button, &QPushButton::clicked, this, &BatchPage::download_batch_log_file);
    m_auto_download = new QCheckBox(QStringLiteral("自动下载"), toolbar);
    // Checked by default; auto_download_enabled reads it when a pending automatic download is
    // about to be retried.
    m_auto_download->setChecked(true);
    m_auto_download->setToolTip(QStringLiteral("生成结果完成后，自动下载到批量下载页设置的保存目录"));
    m_tutorial_button = _variant_button(QStringLiteral("▷ 使用教程"), "warning", toolbar);
    connect(m_tutorial_button, &QPushButton::clicked, this, &BatchPage::open_batch_tutorial);
    m_import_tutorial_button = _variant_button(QStringLiteral("▷ 批量本地导入模板或图片视频教程"), "warning", toolbar);
    connect(m_import_tutorial_button, &QPushButton::clicked, this, &BatchPage::open_batch_import_tutorial);
    m_panel_toggle = _variant_button(QStringLiteral("☰ 收起功能中心"), "primary", toolbar);
    connect(m_panel_toggle, &QPushButton::clicked, this, &BatchPage::toggle_batch_action_panel);
    for (QWidget* widget : {static_cast<QWidget*>(m_add_button), static_cast<QWidget*>(m_import_button),
                            static_cast<QWidget*>(m_export_button), static_cast<QWidget*>(m_log_button)})
        layout->addWidget(widget);
    // The stretch splits the toolbar: list actions on the left, the checkbox, tutorials and panel
    // toggle on the right.
    layout->addStretch(1);
    for (QWidget* widget : {static_cast<QWidget*>(m_auto_download), static_cast<QWidget*>(m_tutorial_button),
                            static_cast<QWidget*>(m_import_tutorial_button), static_cast<QWidget*>(m_panel_toggle)})
        layout->addWidget(widget);
    return toolbar;
}

QWidget* BatchPage::build_task_panel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("BatchTaskPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 15, 16, 16);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(_section_title(QStringLiteral("任务列表"), panel));
    m_summary = _hint(QStringLiteral("先在左侧添加任务，再批量提交。"), panel);
    header->addWidget(m_summary, 1);
    m_refresh_button = _variant_button(QStringLiteral("刷新状态"), "secondary", panel);
    connect(m_refresh_button, &QPushButton::clicked, this, [this] { poll_batch_task_status(true); });
    header->addWidget(m_refresh_button);
    layout->addLayout(header);
    // Created before the table and placed above it; the panel widget belongs to this task panel.
    m_downloads = new BatchDownloads(*this, m_bench, panel);
    // The panel's caption changes every 100 ms during a download; the
    // boundary keeps that from relaying out the page each time.
    layout->addWidget(new LayoutBoundary(m_downloads->panel(), panel));
    m_table = new BatchTaskTable(m_bench, panel);
    // The table reads the store's list through this pointer; it shows changes only after rebuild
    // or refresh_rows.
    m_table->set_tasks(&m_store.tasks());
    layout->addWidget(m_table, 1);
    connect_table();
    return panel;
}

void BatchPage::connect_table()
{
    // Queued: most of these rebuild the table, which may retire the very
    // widget whose signal is being delivered.
    const auto queued = Qt::QueuedConnection;
    connect(m_table, &BatchTaskTable::task_attr_changed, this, &BatchPage::set_task_attr, queued);
    connect(m_table, &BatchTaskTable::task_type_changed, this, &BatchPage::change_task_type, queued);
    connect(m_table, &BatchTaskTable::task_model_changed, this, &BatchPage::change_task_model, queued);
    connect(m_table, &BatchTaskTable::task_check_changed, this, &BatchPage::set_task_selected, queued);
    connect(m_table, &BatchTaskTable::select_all_toggled, this, &BatchPage::set_all_tasks_selected, queued);
    connect(m_table, &BatchTaskTable::add_reference_images_requested, this, &BatchPage::add_reference_images, queued);
    connect(m_table, &BatchTaskTable::clear_task_images_requested, this, &BatchPage::clear_task_images, queued);
    connect(m_table, &BatchTaskTable::generate_requested, this, &BatchPage::submit_batch_task, queued);
    connect(m_table, &BatchTaskTable::retry_requested, this, &BatchPage::retry_batch_task, queued);
    connect(
        m_table, &BatchTaskTable::generate_video_requested, this,
        [this](qint64 local_id) { open_image_to_video_dialog({local_id}); }, queued);
    connect(
        m_table, &BatchTaskTable::download_result_requested, this,
        [this](qint64 local_id, const QString& target) { m_downloads->download_single_batch_task(local_id, target); },
        queued);
    connect(
        m_table, &BatchTaskTable::delete_result_requested, this,
        [this](qint64 local_id, const QString& target) {
            // The video target removes only the video result; any other target removes the task's
            // main result.
            if (target == QLatin1String(TARGET_VIDEO))
                delete_task_video_result(local_id);
            else
                delete_task_result(local_id);
        },
        queued);
}

// --- Lifecycle ------------------------------------------------------------------------------

void BatchPage::on_login(const std::shared_ptr<VerdaluneApiClient>& client)
{
    (void)client;
    // Loads only when the list is not in memory, as after a logout unloaded it; a repeated login
    // leaves the current list alone.
    if (!m_store.batch_tasks_loaded())
        load_batch_tasks_from_disk();
}

void BatchPage::on_logout()
{
    m_poll_timer->stop();
    m_save_delay_timer->stop();
    // Changes of the last seconds reach the file before the list leaves memory.
    save_batch_tasks_to_disk();
    // The list leaves memory only after the save above has handed its snapshot to the saver.
    m_store.unload_for_logout();
    m_sheet_actions->clear_folder_index();
    // Cleared so that a poll outage after the next login is reported again.
    m_poll_outage_reported = false;
    refresh_batch_table(); // saving is suspended: nothing is written
}

void BatchPage::shutdown()
{
    // Timers stop first so that no save starts after the final one; flush then waits for it to
    // finish.
    m_poll_timer->stop();
    m_save_delay_timer->stop();
    save_batch_tasks_to_disk();
    m_saver->flush();
}

void BatchPage::on_busy_changed(bool busy)
{
    // Manual status refresh is blocked while the worker is busy, alongside the action buttons.
    m_refresh_button->setEnabled(!busy);
    m_actions->set_busy(busy);
}

void BatchPage::on_worker_failed()
{
    m_downloads->on_worker_failed();
}

void BatchPage::on_worker_slot_freed()
{
    m_downloads->on_worker_slot_freed();
}

void BatchPage::set_download_options_source(std::function<BatchDownloadOptions()> source)
{
    m_downloads->set_options_source(std::move(source));
}

// --- Loading and saving -------------------------------------------------------------------

void BatchPage::load_batch_tasks_from_disk()
{
    // The table and poll timer are refreshed even if loading failed, and the load result is logged
    // only when it has something to say.
    const TaskFileLoadResult result = m_store.load_batch_tasks_from_disk();
    refresh_batch_table();
    update_poll_timer();
    const QString line = result.batch_log_message();
    if (!line.isEmpty())
        m_log.append_batch_log(line);
}

void BatchPage::save_batch_tasks_to_disk()
{
    // No snapshot means nothing to write, for instance while saving is suspended, and the saver is
    // not called.
    if (std::optional<TaskFileSnapshot> snapshot = m_store.take_save_snapshot())
        m_saver->save(std::move(*snapshot));
}

void BatchPage::schedule_batch_tasks_save()
{
    // While saving is not allowed, edits do not even arm the timer.
    if (!m_store.can_save())
        return;
    m_save_delay_timer->start();
}

void BatchPage::flush_batch_saves()
{
    m_saver->flush();
}

void BatchPage::on_task_file_saved(const TaskFileSnapshot& snapshot, const TaskFileSaveResult& result)
{
    // A write that ends after a logout belongs to the list that was unloaded.
    if (snapshot.file_path == m_store.tasks_file_path() && m_store.batch_tasks_loaded())
        m_store.note_save_result(snapshot, result);
}

void BatchPage::download_batch_log_file()
{
    QWidget* parent = m_bench.window_widget();
    Prompter& prompter = m_bench.prompter();
    QString error;
    // The log file is created if needed, so the copy below always has a source.
    if (!m_log.ensure_batch_log_file(&error)) {
        prompter.warning(parent, QStringLiteral("无法下载日志"), QStringLiteral("创建日志文件失败：%1").arg(error));
        return;
    }
    const QString proposed =
        QDir::home().filePath(BatchLog::suggested_copy_name(QDateTime::currentDateTime()));
    const QString file_name =
        prompter.save_file_name(parent, QStringLiteral("保存批量生成日志"), proposed,
                                QStringLiteral("Log Files (*.log);;Text Files (*.txt);;All Files (*)"));
    // An empty name means the dialog was cancelled: nothing is copied and no message appears.
    if (file_name.isEmpty())
        return;
    if (!m_log.copy_batch_log_to(file_name, &error)) {
        prompter.warning(parent, QStringLiteral("无法下载日志"), QStringLiteral("保存日志失败：%1").arg(error));
        return;
    }
    prompter.information(parent, QStringLiteral("日志已保存"),
                         QStringLiteral("批量生成日志已保存到：\n%1").arg(file_name));
}

// --- Table, counters and summary ------------------------------------------------------------

void BatchPage::refresh_batch_table()
{
    // A full rebuild, then counters with save set, so any change to the whole list is also written
    // to disk.
    m_table->rebuild();
    m_table->refresh_select_all();
    refresh_batch_metrics(true);
}

void BatchPage::refresh_batch_rows(const QList<qint64>& local_ids, bool result_columns, bool save)
{
    // An empty id list skips the table work, but the counters still update and may save.
    if (!local_ids.isEmpty()) {
        m_table->refresh_rows(local_ids, result_columns);
        m_table->refresh_select_all();
    }
    refresh_batch_metrics(save);
}

void BatchPage::refresh_batch_metrics(bool save)
{
    // Statuses not matched below count only in the total. Example: tasks pending, running and
    // success give 3, 1, 0, 1, 1, 0.
    int counts[6] = {};
    int selected = 0;
    for (const BatchTask& task : m_store.tasks()) {
        ++counts[0];
        const QString& status = task.status;
        if (status == QLatin1String(STATUS_PENDING))
            ++counts[1];
        else if (status == QLatin1String(STATUS_WAITING))
            ++counts[2];
        else if (status == QLatin1String(STATUS_SUBMITTING) || status == QLatin1String(STATUS_RUNNING))
            ++counts[3];
        else if (status == QLatin1String(STATUS_SUCCESS))
            ++counts[4];
        else if (status == QLatin1String(STATUS_FAILED))
            ++counts[5];
        if (task.selected)
            ++selected;
    }
    for (int i = 0; i < m_metric_values.size(); ++i)
        m_metric_values[i]->setText(QString::number(counts[i]));
    m_summary->setText(QStringLiteral("当前 %1 个任务，已勾选 %2 个；选中任务优先批量处理，未选中时批量下载会下载全部成功结果。")
                           .arg(counts[0])
                           .arg(selected));
    // Sent before the save, so the action buttons follow the counters without waiting for disk
    // work.
    emit metrics_refreshed();
    if (save)
        save_batch_tasks_to_disk();
}

// --- Toolbar ------------------------------------------------------------------------------------

void BatchPage::toggle_batch_action_panel()
{
    // The panel's visibility and the button text are both derived from this flag, so the two stay
    // in step.
    m_action_panel_collapsed = !m_action_panel_collapsed;
    m_action_panel->setVisible(!m_action_panel_collapsed);
    m_panel_toggle->setText(m_action_panel_collapsed ? QStringLiteral("☰ 展开功能中心")
                                                     : QStringLiteral("☰ 收起功能中心"));
}

void BatchPage::open_batch_tutorial()
{
    m_bench.prompter().open_url(QUrl(app_config().batch_tutorial_url));
}

void BatchPage::open_batch_import_tutorial()
{
    m_bench.prompter().open_url(QUrl(app_config().import_tutorial_url));
}

bool BatchPage::auto_download_enabled() const
{
    return m_auto_download->isChecked();
}

bool BatchPage::is_poll_timer_active() const
{
    return m_poll_timer->isActive();
}

// The poll ids are rebuilt first, so the timer follows the current list.
void BatchPage::update_poll_timer()
{
    m_store.rebuild_batch_poll_ids();
    // Polling runs only if there are ids to poll and a task is still active; otherwise the timer
    // stops.
    if (!m_store.batch_poll_ids().isEmpty() && has_active_record(m_store.tasks()))
        m_poll_timer->start();
    else
        m_poll_timer->stop();
}

} // namespace vd
