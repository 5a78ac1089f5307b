/*
 * Drives the batch page's result downloads on the user-interface thread and keeps the progress
 * panel in step with them. A request comes by hand, for one row, or automatically. It is checked
 * against the shared worker slot, narrowed to distinct files and handed to DownloadManager inside
 * a Workbench worker job; an automatic request first asks the folder's DownloadState which URLs
 * are already saved. Engine events come back through the BatchDownloadEvent channel into
 * m_progress, and a single-shot timer merges panel redraws while m_history_clock slows history
 * redraws further. The job's completion callback records saved paths, writes the final caption and
 * links, and emits downloads_changed; m_auto_pending holds a blocked automatic request until
 * on_worker_slot_freed retries it.
 */
#include "batch/ui/batch_downloads.h"

#include "app/logging.h"
#include "app/settings_keys.h"
#include "app/ui/prompter.h"
#include "app/ui/workbench.h"
#include "batch/ui/batch_page.h"
#include "download/download_state.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace vd {

namespace {

// Cap on per-file links in the finished panel: with 8 saved paths, 5 links are shown followed by a
// "3 more" line, while the batch log still gets all 8.
constexpr int SHOWN_SAVED_PATHS = 5;

// The state store sits inside the download folder itself, so each save folder keeps its own record
// of what was downloaded there.
QString state_file(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(DOWNLOAD_STATE_FILE_NAME));
}

// Keeps the input order and any repeated URLs; callers use it to ask the state store about exactly
// the files they hold.
QStringList urls_of(const QList<DownloadFile>& files)
{
    QStringList urls;
    urls.reserve(files.size());
    for (const DownloadFile& file : files)
        urls.append(file.url);
    return urls;
}

// What a download job hands back.
struct DownloadRun {
    // Filled inside the worker job and handed back through std::any, where the completion callback
    // reads it with a matching any_cast.
    DownloadCounts counts;
    QHash<QString, QString> saved; // URL -> path, after the run
};

constexpr int PANEL_REFRESH_MS = 100;
// The history is rich text, laid out anew on every redraw: during a run it is
// redrawn at most this often, the caption and bar every PANEL_REFRESH_MS.
constexpr qint64 HISTORY_REFRESH_MS = 1000;

} // namespace

BatchDownloads::BatchDownloads(BatchPage& page, Workbench& bench, QWidget* panel_parent)
    : QObject(panel_parent), m_page(page), m_bench(bench)
{
    // Until a source is set, runs use BatchDownloadOptions defaults. The function is called at the
    // start of each run, so later option changes reach the next download.
    m_options = [] { return BatchDownloadOptions{}; };
    build_panel(panel_parent);
    // Single-shot and started only when idle (see schedule_panel_refresh), so a burst of engine
    // events yields one redraw per interval.
    m_panel_timer = new QTimer(this);
    m_panel_timer->setSingleShot(true);
    m_panel_timer->setInterval(PANEL_REFRESH_MS);
    connect(m_panel_timer, &QTimer::timeout, this, &BatchDownloads::refresh_panel_now);
    // Every engine event of a running batch download arrives here on the UI thread, after the
    // worker's report callback has renamed its prefix.
    m_bench.set_worker_channel_handler(WorkerChannel::BatchDownloadEvent,
                                       [this](const QString& payload) { handle_batch_download_event(payload); });
}

void BatchDownloads::build_panel(QWidget* parent)
{
    m_panel = new QFrame(parent);
    m_panel->setObjectName(QStringLiteral("BatchDownloadProgressPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    m_caption = new QLabel(QStringLiteral("等待下载"), m_panel);
    m_caption->setObjectName(QStringLiteral("BatchDownloadProgressCaption"));
    m_caption->setWordWrap(true);
    m_bar = new QProgressBar(m_panel);
    m_bar->setObjectName(QStringLiteral("BatchDownloadProgressBar"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(true);
    m_bar->setFormat(QStringLiteral("%p%"));
    m_path_label = new QLabel(m_panel);
    m_path_label->setObjectName(QStringLiteral("BatchDownloadPathLabel"));
    m_history_label = new QLabel(m_panel);
    m_history_label->setObjectName(QStringLiteral("BatchDownloadHistoryLabel"));
    // Both labels start hidden and appear only once they have content, so an idle panel shows just
    // the caption and the bar.
    for (QLabel* label : {m_path_label, m_history_label}) {
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        // Links are ours to check: never handed to the desktop unseen.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Every activated link goes through open_local_path_link, which decides what may be
        // opened.
        connect(label, &QLabel::linkActivated, this, &BatchDownloads::open_local_path_link);
        label->hide();
    }
    layout->addWidget(m_caption);
    layout->addWidget(m_bar);
    layout->addWidget(m_path_label);
    layout->addWidget(m_history_label);
    m_panel->hide();
}

QList<DownloadFile> BatchDownloads::batch_download_files(bool checked_only, const QString& filter) const
{
    return vd::batch_download_files(m_page.batch_tasks(), checked_only, filter);
}

// --- Starting downloads ---------------------------------------------------------------

void BatchDownloads::batch_download_results(bool automatic, const QString& filter)
{
    if (automatic) {
        start_automatic_download();
        return;
    }
    QWidget* parent = m_bench.window_widget();
    // A manual request while the slot is taken is refused with a message rather than queued; only
    // automatic requests are remembered.
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(parent, QStringLiteral("任务处理中"),
                                       QStringLiteral("当前有请求正在执行，请稍后再下载"));
        return;
    }
    const QList<BatchTask>& tasks = m_page.batch_tasks();
    // Any checked row switches to checked-only; with none checked, every matching result is
    // downloaded.
    const bool checked_only =
        std::any_of(tasks.cbegin(), tasks.cend(), [](const BatchTask& task) { return task.selected; });
    const QList<DownloadFile> files = batch_download_files(checked_only, filter);
    if (files.isEmpty()) {
        // The message depends on the filter, so a pictures-only request with no pictures says so.
        m_bench.prompter().information(parent, QStringLiteral("没有结果"), no_download_message(filter));
        return;
    }
    run_batch_download(files, false);
}

void BatchDownloads::start_automatic_download()
{
    // The request is kept rather than dropped; on_worker_slot_freed retries it once the slot is
    // free.
    if (m_bench.is_worker_busy()) {
        m_auto_pending = true;
        return;
    }
    m_auto_pending = false;
    // Automatic runs ignore the checkboxes and the media filter: every result is a candidate.
    const QList<DownloadFile> files = batch_download_files(false, QString::fromLatin1(DOWNLOAD_FILTER_ALL));
    const QString folder = prepare_download_folder();
    if (folder.isEmpty())
        return;
    // One query of the folder's state store tells what is saved already; it
    // runs as a job of its own, since it also looks at every file on disk.
    const QStringList urls = urls_of(files);
    const bool started = m_bench.run_worker(
        [folder, urls](const WorkerContext&) -> std::any {
            // An empty list skips opening the state store; the callback then sees an empty map and
            // goes idle.
            if (urls.isEmpty())
                return QHash<QString, QString>();
            DownloadState state(state_file(folder));
            return state.successful_existing_paths(urls);
        },
        [this, files](std::any& result) {
            // Files already on disk are entered in the history without a redraw each; one redraw
            // follows if any were found.
            const auto& saved = std::any_cast<const QHash<QString, QString>&>(result);
            QList<DownloadFile> remaining;
            for (const DownloadFile& file : files) {
                const auto found = saved.constFind(file.url);
                if (found == saved.cend())
                    remaining.append(file);
                else
                    remember_batch_download_result(file.url, QFileInfo(*found).fileName(), QStringLiteral("success"),
                                                   *found, false);
            }
            if (!saved.isEmpty())
                refresh_batch_download_history();
            // Nothing new to fetch: the panel is reset and shows the waiting caption instead of a
            // zero-file run.
            if (remaining.isEmpty()) {
                show_idle_state();
                return;
            }
            // The download itself is deferred with when_worker_free instead of run now, so it
            // starts only once the worker slot is free.
            m_bench.when_worker_free([this, remaining] { run_batch_download(remaining, true); });
        });
    // If the query job could not start, the request stays pending and is retried on the next freed
    // slot.
    if (!started)
        m_auto_pending = true;
}

void BatchDownloads::download_single_batch_task(qint64 local_id, const QString& target)
{
    const BatchTask* task = m_page.find_task(local_id);
    if (!task)
        return;
    const DownloadFile file = download_file_from_task(*task, target);
    // A row without a result URL is ignored silently.
    if (file.url.trimmed().isEmpty())
        return;
    // A local result path is opened in place, never copied into the download folder.
    if (!is_remote_result_url(file.url)) {
        open_local_result(file.url, file.media_type);
        return;
    }
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("任务处理中"),
                                       QStringLiteral("当前有请求正在执行，请稍后再下载"));
        return;
    }
    run_batch_download({file}, false);
}

void BatchDownloads::open_local_result(const QString& path, const QString& media_type)
{
    const QString expanded = expand_home_folder(path.trimmed());
    // Only pictures and videos go to the desktop's default application: a
    // result path from a spreadsheet must not start a program.
    if (is_openable_local_media(expanded)) {
        // If the desktop refuses the picture or video, the app's own media opener is tried.
        if (!m_bench.prompter().open_url(QUrl::fromLocalFile(expanded)))
            m_bench.open_media_url(expanded, media_type);
        return;
    }
    // Any other existing file goes only to open_media_url, never to the desktop.
    if (QFileInfo(expanded).isFile()) {
        m_bench.open_media_url(expanded, media_type);
        return;
    }
    m_bench.prompter().warning(m_bench.window_widget(), QStringLiteral("无法打开文件"),
                               QStringLiteral("本地结果文件不存在：%1").arg(QDir::toNativeSeparators(expanded)));
}

QString BatchDownloads::prepare_download_folder()
{
    const QString folder = QDir::cleanPath(expand_home_folder(m_bench.save_batch_download_directory()));
    // mkpath also succeeds when the folder already exists. An empty setting fails here and the
    // warning shows an empty path.
    if (!folder.isEmpty() && QDir().mkpath(folder))
        return folder;
    m_bench.prompter().warning(
        m_bench.window_widget(), QStringLiteral("无法写入保存目录"),
        QStringLiteral("请检查批量生成下载路径是否有效：%1").arg(QDir::toNativeSeparators(folder)));
    return {};
}

void BatchDownloads::run_batch_download(const QList<DownloadFile>& requested, bool automatic)
{
    // Counted as the engine downloads them: tasks sharing a result share
    // its file, and a total counting both would never be reached.
    const QList<DownloadFile> files = distinct_download_files(requested);
    if (m_bench.is_worker_busy()) {
        if (automatic)
            m_auto_pending = true;
        else
            m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("任务处理中"),
                                           QStringLiteral("当前有请求正在执行，请稍后再下载"));
        return;
    }
    const QString folder = prepare_download_folder();
    if (folder.isEmpty())
        return;
    // Options are read once per run, so changing them mid-download does not affect it.
    const BatchDownloadOptions options = m_options();
    // Set before the job starts: handle_batch_download_event builds saved-file paths from m_output
    // and the engine's file names.
    m_output = folder;
    m_progress.reset(files);
    m_total_files = static_cast<int>(files.size());
    m_success_paths.clear();
    m_success_set.clear();
    const QString mode_text = automatic ? QStringLiteral("自动下载") : QStringLiteral("批量下载");
    show_panel_state(0, QStringLiteral("%1准备中：0 / %2 个文件").arg(mode_text).arg(m_total_files), false);
    m_path_label->setText(QStringLiteral("保存目录：") + local_path_link(folder));
    m_path_label->show();
    m_page.append_batch_log(QStringLiteral("%1下载开始：%2 个文件，保存到 %3")
                                .arg(automatic ? QStringLiteral("自动") : QStringLiteral("批量"))
                                .arg(m_total_files)
                                .arg(QDir::toNativeSeparators(folder)));

    // Prefixes are turned into QStrings here and captured by value, so the worker lambda reads no
    // member of this object.
    const QString event_prefix = QString::fromLatin1(DOWNLOAD_EVENT_PREFIX);
    const QString batch_event_prefix = QString::fromLatin1(BATCH_DOWNLOAD_EVENT_PREFIX);
    const QString batch_log_prefix = QString::fromLatin1(BATCH_LOG_PREFIX);
    m_bench.run_worker(
        [files, folder, options, event_prefix, batch_event_prefix,
         batch_log_prefix](const WorkerContext& context) -> std::any {
            // The engine's lines become the batch page's: events for the
            // panel, everything else for the batch log.
            const DownloadReport report = [&](const QString& text) {
                // Event lines keep their payload but swap prefixes, so they reach
                // handle_batch_download_event; every other line is sent on with the batch log
                // prefix.
                if (text.startsWith(event_prefix))
                    context.report(batch_event_prefix + text.mid(event_prefix.size()));
                else
                    context.report(batch_log_prefix + text);
            };
            DownloadState state(state_file(folder));
            // The job's abort flag is handed to the manager, which lets a cancelled job stop the
            // downloads.
            DownloadManager manager(state, context.abort_flag.get());
            DownloadRun run;
            run.counts = manager.download_many(files, folder, options.concurrency, options.proxy_url, report);
            // The store is queried again after the run, so the history lists the paths that are
            // actually on disk, including files saved by earlier runs.
            run.saved = state.successful_existing_paths(urls_of(files));
            return run;
        },
        [this](std::any& result) {
            const auto& run = std::any_cast<const DownloadRun&>(result);
            // Stopped first so that a pending timed refresh cannot overwrite the final caption
            // written below.
            m_panel_timer->stop();
            for (auto it = run.saved.cbegin(); it != run.saved.cend(); ++it)
                remember_batch_download_result(it.key(), QFileInfo(it.value()).fileName(), QStringLiteral("success"),
                                               it.value(), false);
            refresh_batch_download_history();
            finish_batch_download_progress(run.counts);
            m_page.append_batch_log(QStringLiteral("下载结束：成功 %1，跳过 %2，失败 %3")
                                        .arg(run.counts.success)
                                        .arg(run.counts.skipped)
                                        .arg(run.counts.failed));
            emit downloads_changed();
        });
    // Emitted right after the job is launched, so the action buttons are refreshed for the running
    // download; the callback emits again when it ends.
    emit downloads_changed();
}

// --- Progress ----------------------------------------------------------------------------

void BatchDownloads::handle_batch_download_event(const QString& payload)
{
    // Payloads that m_progress does not take produce no panel change at all.
    if (!m_progress.apply_event(payload))
        return;
    const std::optional<Json> parsed = parse_json(to_utf8(payload));
    const QString url = json_string(parsed->at("url"));
    const DownloadProgressEntry* entry = m_progress.entry(url);
    const auto kind = parsed->find("event");
    // Only a file_done event with a known entry changes the history.
    if (entry && kind != parsed->end() && *kind == "file_done") {
        QString target;
        // Skipped files count as saved too, since they already exist in the folder; failures get
        // an empty target path.
        if (entry->outcome == QLatin1String("success") || entry->outcome == QLatin1String("skipped")) {
            target = QDir(m_output).filePath(entry->file_name);
            // The set stops duplicates while the list keeps the order files finished in, which
            // sets the order of the finished panel's links.
            if (!m_success_set.contains(target)) {
                m_success_set.insert(target);
                m_success_paths.append(target);
            }
        }
        // Stored without a redraw; the stale flag makes refresh_panel_now redraw the rich-text
        // history later.
        remember_batch_download_result(url, entry->file_name, entry->outcome, target, false);
        m_history_stale = true;
    }
    schedule_panel_refresh();
}

void BatchDownloads::schedule_panel_refresh()
{
    // Later events never push the deadline back: events at 0, 20 and 50 ms produce one redraw at
    // 100 ms.
    if (!m_panel_timer->isActive())
        m_panel_timer->start();
}

void BatchDownloads::refresh_panel_now()
{
    if (m_history_stale) {
        // The history is redrawn only if it was never drawn or at least 1000 ms have passed;
        // otherwise the timer is armed again and the caption and bar still update now.
        if (!m_history_clock.isValid() || m_history_clock.hasExpired(HISTORY_REFRESH_MS))
            refresh_batch_download_history();
        else
            schedule_panel_refresh(); // drawn once its time comes, even if the engine goes quiet
    }
    refresh_batch_download_progress();
}

void BatchDownloads::refresh_batch_download_progress()
{
    const int percent = m_progress.estimated_percent();
    show_panel_state(percent, m_progress.caption_with(percent), false);
}

void BatchDownloads::show_panel_state(int percent, const QString& caption, bool hide_path)
{
    m_panel->show();
    // Setting an unchanged value is skipped, so identical percentages do not repaint the bar.
    if (m_bar->value() != percent)
        m_bar->setValue(percent);
    m_caption->setText(caption);
    // hide_path only hides: the path label is shown elsewhere, by run_batch_download and
    // finish_batch_download_progress.
    if (hide_path)
        m_path_label->hide();
}

void BatchDownloads::show_idle_state()
{
    m_panel_timer->stop();
    // Clears progress and saved-path state of any earlier run, so the idle caption does not mix
    // with old counts; the history is kept.
    m_progress.clear();
    m_total_files = 0;
    m_success_paths.clear();
    m_success_set.clear();
    show_panel_state(0, QStringLiteral("自动下载等待新结果：当前没有新增可下载文件"), true);
    emit downloads_changed();
}

void BatchDownloads::finish_batch_download_progress(const DownloadCounts& counts)
{
    // A zero-file total stays at 0% instead of showing a full bar.
    show_panel_state(m_total_files > 0 ? 100 : 0, batch_download_finish_caption(counts, m_total_files), false);
    const QString folder_link = local_path_link(m_output, QStringLiteral("打开保存目录"));
    // With nothing saved only the folder link is shown and the batch log gets no path lines.
    if (m_success_paths.isEmpty()) {
        m_path_label->setText(QStringLiteral("保存目录：") + local_path_link(m_output));
    } else {
        QStringList lines{QStringLiteral("保存成功：") + folder_link};
        for (qsizetype i = 0; i < std::min<qsizetype>(SHOWN_SAVED_PATHS, m_success_paths.size()); ++i)
            lines << local_path_link(m_success_paths.at(i));
        if (m_success_paths.size() > SHOWN_SAVED_PATHS)
            lines << QStringLiteral("... 还有 %1 个文件").arg(m_success_paths.size() - SHOWN_SAVED_PATHS);
        m_path_label->setText(lines.join(QStringLiteral("<br>")));
        QStringList saved;
        saved.reserve(m_success_paths.size());
        for (const QString& path : std::as_const(m_success_paths))
            saved << QStringLiteral("保存路径：%1").arg(QDir::toNativeSeparators(path));
        m_page.append_batch_log_lines(saved);
    }
    m_path_label->show();
}

// --- History and links ----------------------------------------------------------------------

void BatchDownloads::remember_batch_download_result(const QString& url, const QString& file_name,
                                                    const QString& outcome, const QString& target_path, bool refresh)
{
    m_history.remember(url, file_name, outcome, target_path);
    // Callers that add many results pass false and redraw once at the end.
    if (refresh)
        refresh_batch_download_history();
}

void BatchDownloads::refresh_batch_download_history()
{
    m_history_stale = false;
    // Restarting the clock here is what refresh_panel_now measures the 1000 ms against.
    m_history_clock.start();
    m_history_label->setVisible(!m_history.isEmpty());
    m_history_label->setText(m_history.html());
}

void BatchDownloads::open_local_path_link(const QString& link)
{
    // Only links that pass is_openable_local_link reach the desktop; refused and failed links both
    // end in the same warning.
    if (is_openable_local_link(link) && m_bench.prompter().open_url(QUrl(link)))
        return;
    const QUrl url(link);
    // A file URL is shown as a native path; anything else is shown as given.
    const QString shown = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : link;
    log_warning(QStringLiteral("Refused or failed to open a download link"));
    m_bench.prompter().warning(m_bench.window_widget(), QStringLiteral("无法打开"),
                               QStringLiteral("文件不存在或无法打开：%1").arg(shown));
}

// --- Window hooks ------------------------------------------------------------------------------

void BatchDownloads::on_worker_slot_freed()
{
    // The checkbox is checked again here, so unticking it while a request waits drops that
    // request.
    if (m_auto_pending && !m_bench.is_worker_busy() && m_page.auto_download_enabled())
        start_automatic_download();
}

void BatchDownloads::on_worker_failed()
{
    // The stopped timer can no longer redraw, so a stale history is drawn here directly.
    m_panel_timer->stop();
    if (m_history_stale)
        refresh_batch_download_history();
    // The caption changes only if the panel is visible, so a failed job with no download shown
    // leaves it hidden.
    if (!m_panel->isHidden())
        m_caption->setText(QStringLiteral("下载失败，请点击「下载日志」查看详情"));
}

} // namespace vd
