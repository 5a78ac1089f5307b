/*
 * Runs the bulk download page: it lays out the control panel and the workspace, keeps the two time
 * fields inside a window of the last three days with the start never after the end, and reacts to
 * the window's job and logout hooks. A manifest pull runs as a background job that fetches and
 * parses the answer; its completion is dropped when the epoch has moved on, and otherwise fills
 * the model. apply_download_filter rebuilds the model's rows and every count and caption from the
 * current type and search. start_download takes the ticked files, checks that the folder takes
 * files and runs the download job, whose event lines drive the bar until on_download_done or
 * on_worker_failed clears m_downloading.
 */
#include "download/ui/download_page.h"

#include "app/constants.h"
#include "app/logging.h"
#include "app/ui/log_view.h"
#include "app/ui/prompter.h"
#include "common/json.h"
#include "download/download_state.h"
#include "download/result_manifest.h"
#include "download/ui/datetime_picker_dialog.h"
#include "download/ui/download_file_model.h"
#include "service/api_client.h"
#include "service/api_error.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryFile>
#include <QTimer>
#include <QCheckBox>
#include <QFileInfo>

#include <filesystem>
#include <numeric>
#include <system_error>

namespace vd {

namespace {

// Shown by show_initial_look, so it comes back after every logout.
const QString INITIAL_SUMMARY = QStringLiteral("选择左侧条件后拉取Verdalune生成记录，清单只包含结果图片和视频。");
const QString INITIAL_EMPTY_STATE =
    QStringLiteral("暂无清单\n请先在左侧选择时间范围，然后点击“拉取下载清单”。");

// Drops the milliseconds, so 10:15:30.742 becomes 10:15:30.000; the range bounds and the
// quick-range values are then whole seconds.
QDateTime now_to_the_second()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
}

// Only a bare "~" or "~" followed by a slash or backslash is expanded, after trimming; "~/pics"
// becomes the home path plus "/pics", because mid(1) keeps the separator, while "~name" passes
// unchanged.
QString expand_home(const QString& path)
{
    const QString text = path.trimmed();
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")) || text.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + text.mid(1);
    return text;
}

// Creates the folder with its parents; the system's reason when that fails.
std::optional<QString> make_folder(const QString& folder)
{
    std::error_code code;
    // The error-code overload reports failure instead of throwing, and the UTF-16 path keeps
    // non-ASCII folder names intact.
    std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), code);
    if (code)
        return QString::fromLocal8Bit(code.message().c_str());
    // Turns any case where no folder stands at the path afterwards into an error, even when
    // creation reported none.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("不是文件夹");
    return std::nullopt;
}

} // namespace

DownloadPage::DownloadPage(Workbench& workbench, QWidget* parent) : QWidget(parent), m_workbench(workbench)
{
    setObjectName(QStringLiteral("DownloadPage"));
    // Stretch factor 1 gives all spare width to the workspace; the control panel keeps its own
    // size.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(build_control_panel());
    layout->addWidget(build_workspace(), 1);

    // The default runner shows the dialog modally; set_picker_runner replaces it so tests need no
    // modal loop.
    m_picker_runner = [](DateTimePickerDialog& dialog) -> std::optional<QDateTime> {
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.selected_datetime();
    };
    // Single shot: every start() in apply_download_filter pushes the refresh back, so it runs
    // once, 80 ms after the last filter change.
    m_selection_timer = new QTimer(this);
    m_selection_timer->setSingleShot(true);
    m_selection_timer->setInterval(80);
    connect(m_selection_timer, &QTimer::timeout, this, &DownloadPage::update_download_selection_state);
    // Both fields go through _on_date_changed, which is told which one moved so that the other one
    // gives way.
    connect(m_start_input, &QDateTimeEdit::dateTimeChanged, this, [this] { _on_date_changed(true); });
    connect(m_end_input, &QDateTimeEdit::dateTimeChanged, this, [this] { _on_date_changed(false); });
    // Cleared again in the destructor, so the workbench never calls into a destroyed page.
    m_workbench.set_worker_channel_handler(WorkerChannel::DownloadEvent,
                                           [this](const QString& payload) { handle_download_event(payload); });

    // Sets the range to today; show_initial_look then overwrites the texts and hides the table.
    set_quick_range(QStringLiteral("today"));
    show_initial_look();
}

DownloadPage::~DownloadPage()
{
    m_workbench.set_worker_channel_handler(WorkerChannel::DownloadEvent, {});
}

// --- Time range ------------------------------------------------------------------

void DownloadPage::_refresh_date_limits()
{
    const QDateTime now = now_to_the_second();
    // The window moves with the clock, so the limits are recomputed on every call instead of once.
    const QDateTime earliest = now.addDays(-3);
    // The old guard value is restored rather than cleared, so a call from inside a guarded section
    // leaves that section guarded.
    const bool was_updating = m_date_updating;
    m_date_updating = true;
    // A value outside the new range moves to the nearer bound.
    m_start_input->setDateTimeRange(earliest, now);
    m_end_input->setDateTimeRange(earliest, now);
    m_date_updating = was_updating;
}

// Ignores changes made by the page itself; otherwise, when the start is after the end, the other
// field follows the one that moved. Start set to 14:00 with end 12:00 makes the end 14:00; end set
// to 09:00 with start 10:00 makes the start 09:00. The guard keeps the follow-up change from
// re-entering.
void DownloadPage::_on_date_changed(bool start_changed)
{
    if (m_date_updating)
        return;
    _refresh_date_limits();
    if (m_start_input->dateTime() <= m_end_input->dateTime())
        return;
    m_date_updating = true;
    if (start_changed)
        m_end_input->setDateTime(m_start_input->dateTime());
    else
        m_start_input->setDateTime(m_end_input->dateTime());
    m_date_updating = false;
}

void DownloadPage::set_quick_range(const QString& mode)
{
    _refresh_date_limits();
    const QDateTime now = now_to_the_second();
    const QDateTime earliest = now.addDays(-3);
    QDateTime start;
    // "24h" starts one day back and "3d" at the earliest bound; any other mode, "today" included,
    // starts at midnight today, never before the earliest bound.
    if (mode == QLatin1String("24h"))
        start = now.addDays(-1);
    else if (mode == QLatin1String("3d"))
        start = earliest;
    else
        start = std::max(QDateTime(now.date(), QTime(0, 0)), earliest);
    // Both values are written under the guard, so a start briefly after the old end is not
    // corrected by _on_date_changed.
    m_date_updating = true;
    m_start_input->setDateTime(start);
    m_end_input->setDateTime(now);
    m_date_updating = false;
}

void DownloadPage::open_datetime_picker(QDateTimeEdit* field, const QString& label)
{
    // Refreshed first, so the dialog offers the current window as its limits.
    _refresh_date_limits();
    DateTimePickerDialog dialog(field->dateTime(), field->minimumDateTime(), field->maximumDateTime(),
                                QStringLiteral("选择%1时间").arg(label), this);
    dialog.adjustSize();
    // Places the dialog just below the field, 72 pixels to the left and 8 down.
    dialog.move(field->mapToGlobal(field->rect().bottomLeft()) + QPoint(-72, 8));
    const std::optional<QDateTime> chosen = m_picker_runner(dialog);
    if (chosen && chosen->isValid())
        field->setDateTime(*chosen); // the field's limits clamp it
}

bool DownloadPage::eventFilter(QObject* watched, QEvent* event)
{
    // A left release on a time field or on any child of it opens the picker instead of editing in
    // place; returning true consumes the event.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (QDateTimeEdit* field : {m_start_input, m_end_input}) {
            if (field && (watched == field || field->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
                open_datetime_picker(field, field == m_start_input ? QStringLiteral("开始") : QStringLiteral("结束"));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString DownloadPage::date_text(const QDateTimeEdit* field) const
{
    return field->dateTime().toString(QLatin1String(DATETIME_FORMAT));
}

void DownloadPage::set_range_metric(const QString& start, const QString& end)
{
    m_range_value->setText(range_metric_text(start, end));
}

// --- Manifest --------------------------------------------------------------------

namespace {

// What the pull job hands back: the answer and the files read from it.
struct PulledManifest {
    Json manifest;
    QList<DownloadEntry> entries;
};

} // namespace

// Fails fast while another job runs or when no source is ticked. Every input is read here and
// captured by value, because the job body runs off the user-interface thread and must not touch
// widgets.
void DownloadPage::load_manifest()
{
    if (m_workbench.is_worker_busy()) {
        m_workbench.append_log(QStringLiteral("正在处理上一项任务，请稍后再拉取清单"));
        return;
    }
    std::shared_ptr<VerdaluneApiClient> client = m_workbench.client();
    _refresh_date_limits();
    const bool include_generation = m_include_generation->isChecked();
    const bool include_app = m_include_app->isChecked();
    if (!include_generation && !include_app) {
        m_workbench.prompter().warning(m_workbench.window_widget(), QStringLiteral("请选择下载内容"),
                                       QStringLiteral("请至少勾选“图片/视频生成”或“应用生成”中的一个。"));
        return;
    }
    const QString start = date_text(m_start_input);
    const QString end = date_text(m_end_input);
    const QString sources = download_sources_text(include_generation, include_app);
    const QString scope = m_scope_combo->currentData().toString();

    set_state_text(QStringLiteral("拉取中"));
    m_summary->setText(QStringLiteral("正在拉取 %1 至 %2 的%3结果文件...").arg(start, end, sources));
    m_empty_state->setText(QStringLiteral("正在拉取清单，请稍候..."));

    // Captured so the completion can tell whether on_logout ran meanwhile.
    const int epoch = m_epoch;
    m_workbench.run_worker(
        [client, scope, include_generation, include_app, start, end](const WorkerContext&) -> std::any {
            // A null client means no login; the job ends with that ApiError instead of a result.
            if (!client)
                throw ApiError(QStringLiteral("请先登录"));
            PulledManifest pulled;
            pulled.manifest = client->get_manifest(scope, include_generation, include_app, start, end);
            pulled.entries = build_download_entries(pulled.manifest);
            return pulled;
        },
        [this, epoch, sources](std::any& result) {
            if (epoch != m_epoch)
                return; // the member logged out meanwhile
            // Stored only when the answer is accepted, so the log line names the sources of this
            // request.
            m_sources_text = sources;
            PulledManifest& pulled = std::any_cast<PulledManifest&>(result);
            on_manifest_loaded(std::move(pulled.manifest), std::move(pulled.entries));
        });
}

// Parses the entries here, on the user-interface thread.
void DownloadPage::on_manifest_loaded(const Json& manifest)
{
    on_manifest_loaded(manifest, build_download_entries(manifest));
}

void DownloadPage::on_manifest_loaded(Json manifest, QList<DownloadEntry> files)
{
    // A non-object answer becomes an empty object, so the find calls below always have an object
    // to search; a missing time key gives an empty Json to format_api_datetime.
    m_manifest = manifest.is_object() ? std::move(manifest) : Json::object();
    // set_entries leaves no rows; apply_download_filter then supplies them through set_shown.
    m_model->set_entries(std::move(files));
    const auto time_of = [this](const char* key) {
        const auto it = m_manifest->find(key);
        return format_api_datetime(it == m_manifest->end() ? Json() : *it);
    };
    set_range_metric(time_of("startTime"), time_of("endTime"));
    apply_download_filter();

    const QList<DownloadEntry>& entries = m_model->entries();
    // Every entry index, so the log counts the whole manifest and not the filtered rows: three
    // entries give {0, 1, 2}.
    QList<int> all(entries.size());
    std::iota(all.begin(), all.end(), 0);
    m_workbench.append_log(QStringLiteral("清单完成：%1记录 %2 条，结果图片/视频 %3 个")
                               .arg(m_sources_text.isEmpty() ? download_sources_text(m_include_generation->isChecked(),
                                                                                    m_include_app->isChecked())
                                                             : m_sources_text)
                               .arg(count_distinct_records(entries, all))
                               .arg(entries.size()));
    const auto truncated = m_manifest->find("truncated");
    // Warns only on a boolean true; a missing or non-boolean flag is ignored.
    if (truncated != m_manifest->end() && truncated->is_boolean() && truncated->get<bool>())
        m_workbench.append_log(QStringLiteral("提示：已达到服务端保护上限，请缩小范围或分批处理"));
}

void DownloadPage::apply_download_filter()
{
    if (!m_manifest)
        return; // nothing pulled yet: the first look stays
    const QString type = m_media_filter->currentText();
    const QString search = m_search_input->text().trimmed();
    // Both counts are taken before the list is moved into the model.
    QList<int> shown = filter_download_entries(m_model->entries(), type, search);
    const int files = static_cast<int>(shown.size());
    const int records = count_distinct_records(m_model->entries(), shown);
    m_model->set_shown(std::move(shown));

    update_download_selection_state();
    // The immediate call above updates the button now; the timer repeats the update 80 ms later.
    m_selection_timer->start();

    m_record_count->setText(QString::number(records));
    m_file_count->setText(QString::number(files));
    // A running download keeps its bar, caption and state: the rows it
    // downloads were taken when it started.
    if (!m_downloading) {
        // At least 1, so an empty list keeps a 0..1 range instead of min equal to max, which Qt
        // draws as a busy indicator.
        m_progress_bar->setRange(0, std::max(1, files));
        m_progress_bar->setValue(0);
        set_state_text(files > 0 ? QStringLiteral("可下载") : QStringLiteral("无文件"));
    }
    m_empty_state->setVisible(files == 0);
    m_table->setVisible(files > 0);
    if (files > 0) {
        const QString type_text = type == QString::fromUtf8(MEDIA_FILTER_ALL) ? QStringLiteral("全部类型") : type;
        const QString search_text = search.isEmpty() ? QString() : QStringLiteral("，文件名包含“%1”").arg(search);
        m_summary->setText(QStringLiteral("当前筛选：%1%2，记录 %3 条、结果文件 %4 个。")
                               .arg(type_text, search_text)
                               .arg(records)
                               .arg(files));
        if (!m_downloading)
            m_progress_caption->setText(
                QStringLiteral("已勾选 %1 / %2 个文件").arg(m_model->ticked_count()).arg(files));
    } else {
        m_empty_state->setText(
            QStringLiteral("当前范围没有匹配类型的结果文件\n可以切换类型或扩大到近 3 天后重试。"));
        m_summary->setText(QStringLiteral("当前筛选和搜索条件下没有可下载的生成结果图片或视频。"));
        if (!m_downloading)
            m_progress_caption->setText(QStringLiteral("暂无下载任务"));
    }
}

void DownloadPage::update_download_selection_state()
{
    const int ticked = m_model->ticked_count();
    // Enabled only when no job runs and at least one row is ticked.
    m_start_button->setEnabled(!m_workbench.is_worker_busy() && ticked > 0);
    const int rows = m_model->rowCount();
    // During a download the caption belongs to the progress events, so it is left alone.
    if (rows > 0 && !m_downloading)
        m_progress_caption->setText(QStringLiteral("已勾选 %1 / %2 个文件").arg(ticked).arg(rows));
}

// --- Download --------------------------------------------------------------------

QString DownloadPage::output_folder() const
{
    return expand_home(m_folder_input->text());
}

int DownloadPage::concurrency() const
{
    return m_concurrency->value();
}

QString DownloadPage::proxy_url() const
{
    return m_proxy_check->isChecked() ? m_proxy_input->text().trimmed() : QString();
}

// Fails on an empty path, on a folder that cannot be made, or on one where no file can be created;
// on failure it warns the member and returns false.
bool DownloadPage::prepare_output_folder(const QString& folder)
{
    std::optional<QString> error;
    if (folder.isEmpty())
        error = QStringLiteral("保存目录为空");
    else
        error = make_folder(folder);
    if (!error) {
        // A folder that takes no files would fail every download one by one.
        QTemporaryFile probe(folder + QStringLiteral("/.verdalune_write_check_XXXXXX"));
        if (!probe.open())
            error = probe.errorString();
    }
    if (!error)
        return true;
    m_workbench.prompter().warning(m_workbench.window_widget(), QStringLiteral("无法写入保存目录"),
                                   QStringLiteral("请检查保存目录是否有效：%1").arg(*error));
    return false;
}

void DownloadPage::start_download()
{
    if (m_workbench.is_worker_busy()) {
        m_workbench.append_log(QStringLiteral("正在处理上一项任务，请稍后再开始下载"));
        return;
    }
    // Taken now, so later filtering or ticking does not change what this job downloads.
    const QList<DownloadFile> files = m_model->ticked_files();
    if (files.isEmpty()) {
        m_workbench.prompter().information(m_workbench.window_widget(), QStringLiteral("没有文件"),
                                           QStringLiteral("请先勾选要下载的图片或视频"));
        return;
    }
    const QString folder = QDir::cleanPath(output_folder());
    if (!prepare_output_folder(folder))
        return;
    const QString proxy = proxy_url();
    const int threads = concurrency();
    // Sets m_downloading before the job can report, since handle_download_event drops events while
    // it is false.
    begin_download_progress(files, folder);
    const bool started = m_workbench.run_worker(
        [files, folder, threads, proxy](const WorkerContext& context) -> std::any {
            // The state file lives inside the target folder, and the manager watches the job's
            // abort flag.
            DownloadState state(folder + QLatin1Char('/') + QLatin1String(DOWNLOAD_STATE_FILE_NAME));
            DownloadManager manager(state, context.abort_flag.get());
            return manager.download_many(files, folder, threads, proxy, context.report);
        },
        [this](std::any& result) { on_download_done(std::any_cast<DownloadCounts&>(result)); });
    // run_worker declined the job, so no completion will arrive to clear the flag.
    if (!started)
        m_downloading = false;
}

void DownloadPage::begin_download_progress(const QList<DownloadFile>& files, const QString& folder)
{
    const int count = static_cast<int>(files.size());
    const QString shown_folder = QDir::toNativeSeparators(folder);
    m_progress.reset(files);
    m_download_total_files = count;
    // A percent range, matching DownloadProgress::percent, replacing the file-count range the
    // filter set.
    m_progress_bar->setRange(0, 100);
    m_progress_bar->setValue(0);
    set_state_text(QStringLiteral("下载中"));
    m_progress_caption->setText(QStringLiteral("下载中 0% · 已完成 0 / %1 个文件").arg(count));
    m_summary->setText(QStringLiteral("正在下载到：%1").arg(shown_folder));
    m_workbench.append_log(QStringLiteral("开始下载：%1 个文件，保存到 %2").arg(count).arg(shown_folder));
    m_downloading = true;
}

void DownloadPage::handle_download_event(const QString& payload)
{
    // Returns when the progress state does not take the line, or when no download of this page is
    // running.
    if (!m_progress.apply_event(payload) || !m_downloading)
        return;
    const int percent = m_progress.percent();
    // Sets the bar only when the percent changes, sparing redraws on frequent events.
    if (m_progress_bar->value() != percent)
        m_progress_bar->setValue(percent);
    m_progress_caption->setText(m_progress.caption());
}

void DownloadPage::on_download_done(const DownloadCounts& counts)
{
    m_downloading = false;
    // Files the engine handled, whatever the outcome; the caption sets it against the total known
    // to the progress state.
    const int handled = counts.success + counts.skipped + counts.failed;
    set_state_text(QStringLiteral("已完成"));
    m_progress_bar->setRange(0, 100);
    // With no files the bar stays empty rather than showing a full bar.
    if (m_download_total_files > 0)
        m_progress_bar->setValue(100);
    m_progress_caption->setText(
        QStringLiteral("完成 100% · 已处理 %1 / %2 个文件").arg(handled).arg(m_progress.total_files()));
    m_summary->setText(QStringLiteral("下载完成：成功 %1，跳过 %2，失败 %3。")
                           .arg(counts.success)
                           .arg(counts.skipped)
                           .arg(counts.failed));
    const QString line =
        QStringLiteral("下载结束：成功 %1，跳过 %2，失败 %3").arg(counts.success).arg(counts.skipped).arg(counts.failed);
    m_workbench.append_log(line);
    log_info(QStringLiteral("Bulk download finished: %1 success, %2 failed").arg(counts.success).arg(counts.failed));
}

// --- Folder buttons ----------------------------------------------------------------

void DownloadPage::choose_output_folder()
{
    const QString chosen = m_workbench.prompter().existing_directory(m_workbench.window_widget(),
                                                                      QStringLiteral("选择保存目录"), output_folder());
    if (!chosen.isEmpty())
        m_folder_input->setText(QDir::toNativeSeparators(chosen));
}

void DownloadPage::open_output_folder()
{
    // Creates a missing folder before opening it, so the button also works before the first
    // download.
    const QString folder = QDir::cleanPath(output_folder());
    std::optional<QString> error = folder.isEmpty() ? std::optional<QString>(QStringLiteral("保存目录为空"))
                                                    : make_folder(folder);
    if (!error && !m_workbench.prompter().open_local_folder(folder))
        error = QStringLiteral("系统未能打开该目录");
    if (error)
        m_workbench.prompter().warning(m_workbench.window_widget(), QStringLiteral("无法打开目录"),
                                       QStringLiteral("请检查保存目录是否有效：%1").arg(*error));
}

// --- Window hooks --------------------------------------------------------------------

void DownloadPage::on_busy_changed(bool busy)
{
    m_busy = busy;
    m_manifest_button->setEnabled(!busy);
    // Checks both the page's busy flag and the workbench's job state, and needs a ticked row.
    m_start_button->setEnabled(!busy && !m_workbench.is_worker_busy() && m_model->ticked_count() > 0);
}

void DownloadPage::on_worker_failed()
{
    // Cleared so the next apply_download_filter may reset the bar, state and caption again.
    m_downloading = false;
    set_state_text(QStringLiteral("失败"));
    m_progress_caption->setText(QStringLiteral("操作失败"));
    m_summary->setText(QStringLiteral("操作失败，请查看下方日志后重试。"));
}

void DownloadPage::on_worker_slot_freed()
{
    update_download_selection_state();
}

void DownloadPage::on_logout()
{
    // Any manifest job still in flight now fails the epoch check in its completion and is dropped.
    ++m_epoch;
    // With no manifest, apply_download_filter returns at once until the next pull.
    m_manifest.reset();
    m_model->clear();
    m_progress.clear();
    m_download_total_files = 0;
    m_selection_timer->stop();
    {
        // Blocked so clearing these inputs emits no change signals while the rest of the page is
        // reset.
        const QSignalBlocker search_blocker(m_search_input);
        const QSignalBlocker filter_blocker(m_media_filter);
        m_search_input->clear();
        m_media_filter->setCurrentIndex(0);
    }
    m_include_generation->setChecked(true);
    m_include_app->setChecked(false);
    show_initial_look();
}

void DownloadPage::show_initial_look()
{
    m_record_count->setText(QStringLiteral("0"));
    m_file_count->setText(QStringLiteral("0"));
    set_range_metric({}, {});
    set_state_text(QStringLiteral("待拉取"));
    m_start_button->setEnabled(false);
    // A 0..1 range with value 0 draws an empty bar, not Qt's busy indicator.
    m_progress_bar->setRange(0, 1);
    m_progress_bar->setValue(0);
    m_progress_caption->setText(QStringLiteral("等待下载任务"));
    m_summary->setText(INITIAL_SUMMARY);
    m_empty_state->setText(INITIAL_EMPTY_STATE);
    m_empty_state->show();
    m_table->hide();
}

void DownloadPage::set_state_text(const QString& text)
{
    m_state_value->setText(text);
}

} // namespace vd
