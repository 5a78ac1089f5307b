/*
 * Builds the batch action buttons and keeps their labels and enabled states in step with the task
 * list. build creates every button through add_button, which registers it under a key in
 * m_buttons, and wires it to a panel operation, a page slot, the download menu or the rewriter.
 * refresh_batch_action_buttons recomputes the counts from the page's tasks and rewrites each
 * button by key. Buttons that submit work, download or rewrite also require the worker to be idle.
 * Each operation changes the page's store, then updates polling and refreshes the table, and most
 * then append a log line.
 */
#include "batch/ui/batch_action_panel.h"

#include "app/ui/prompter.h"
#include "app/ui/widget_factories.h"
#include "app/ui/workbench.h"
#include "batch/batch_bulk_actions.h"
#include "batch/batch_retry.h"
#include "batch/ui/batch_downloads.h"
#include "batch/ui/batch_page.h"
#include "batch/ui/batch_rewriter.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace vd {

namespace {

constexpr int ACTION_BUTTON_MIN_HEIGHT = 44;

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

BatchActionPanel::BatchActionPanel(BatchPage& page, Workbench& bench, BatchDownloads& downloads,
                                   BatchRewriter& rewriter, QFrame* frame)
    : QObject(frame), m_page(page), m_bench(bench), m_downloads(downloads), m_rewriter(rewriter),
      m_busy(bench.is_worker_busy())
{
    build(frame);
    refresh_batch_action_buttons();
}

void BatchActionPanel::build(QFrame* frame)
{
    // Reuses the frame's vertical layout when it already has one; otherwise it creates one on the
    // frame.
    auto* layout = qobject_cast<QVBoxLayout*>(frame->layout());
    if (!layout)
        layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    layout->addWidget(_section_title(QStringLiteral("批量处理"), frame));
    auto* bulk = new QGridLayout;
    bulk->setSpacing(10);
    // Creates the button through add_button so its key is registered for set(), places it in the
    // grid cell, and returns it for the caller to connect.
    const auto place = [this, frame](QGridLayout* grid, int row, int column, const QString& key, const QString& text,
                                     const char* kind) {
        QPushButton* button = add_button(key, text, kind, frame);
        grid->addWidget(button, row, column);
        return button;
    };
    // The "(0)" labels are only initial. The constructor's call to refresh_batch_action_buttons
    // replaces them with real counts.
    connect(place(bulk, 0, 0, QStringLiteral("delete_selected"), QStringLiteral("删除选中 (0)"), "danger"),
            &QPushButton::clicked, this, &BatchActionPanel::delete_selected_batch_tasks);
    connect(place(bulk, 0, 1, QStringLiteral("generate_images"), QStringLiteral("批量生成图片 (0)"), "primary"),
            &QPushButton::clicked, &m_page, &BatchPage::batch_generate_images);
    connect(place(bulk, 1, 0, QStringLiteral("generate_videos"), QStringLiteral("批量生成视频 (0)"), "primary"),
            &QPushButton::clicked, &m_page, &BatchPage::batch_generate_videos);
    connect(place(bulk, 1, 1, QStringLiteral("image_to_video"), QStringLiteral("批量图生视频 (0)"), "warning"),
            &QPushButton::clicked, this, &BatchActionPanel::batch_image_to_video);
    connect(place(bulk, 2, 0, QStringLiteral("retry_failed"), QStringLiteral("批量重试 (0)"), "danger"),
            &QPushButton::clicked, this, &BatchActionPanel::batch_retry_tasks);
    connect(place(bulk, 2, 1, QStringLiteral("delete_failed"), QStringLiteral("删除失败 (0)"), "danger"),
            &QPushButton::clicked, this, &BatchActionPanel::delete_failed_batch_tasks);
    connect(place(bulk, 3, 0, QStringLiteral("regenerate_all"), QStringLiteral("全部重新生成"), "warning"),
            &QPushButton::clicked, this, &BatchActionPanel::batch_regenerate_all);
    QPushButton* download = place(bulk, 3, 1, QStringLiteral("download"), QStringLiteral("批量下载 (0)"), "success");
    // The menu is parented to its button, so it is destroyed with the button.
    m_download_menu = new QMenu(download);
    const std::pair<const char*, const char*> entries[] = {{"下载全部结果", DOWNLOAD_FILTER_ALL},
                                                           {"只下载图片", DOWNLOAD_FILTER_IMAGES},
                                                           {"只下载视频", DOWNLOAD_FILTER_VIDEOS}};
    for (const auto& [text, filter] : entries) {
        // Each action captures its filter as a QString by value and passes it to
        // batch_download_results.
        const QString filter_text = QString::fromLatin1(filter);
        connect(m_download_menu->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                [this, filter_text] { m_downloads.batch_download_results(false, filter_text); });
    }
    // Clicking opens the menu at the button's bottom-left corner, converted to global coordinates.
    connect(download, &QPushButton::clicked, this,
            [this, download] { m_download_menu->popup(download->mapToGlobal(QPoint(0, download->height()))); });
    connect(place(bulk, 4, 0, QStringLiteral("rewrite"), QStringLiteral("批量改写 (0)"), "muted"),
            &QPushButton::clicked, &m_rewriter, &BatchRewriter::batch_rewrite_tasks);
    QPushButton* select_empty =
        place(bulk, 4, 1, QStringLiteral("select_empty"), QStringLiteral("勾选未生成任务 (0)"), "primary");
    // The checked state and the "active" property only mirror whether all pending tasks are
    // checked; refresh_batch_action_buttons keeps both in step.
    select_empty->setCheckable(true);
    select_empty->setProperty("active", QStringLiteral("false"));
    connect(select_empty, &QPushButton::clicked, this, &BatchActionPanel::toggle_pending_task_selection);
    layout->addLayout(bulk);

    layout->addWidget(separator(frame));
    layout->addWidget(_section_title(QStringLiteral("清空操作"), frame));
    auto* clearing = new QGridLayout;
    clearing->setSpacing(10);
    connect(place(clearing, 0, 0, QStringLiteral("clear_prompts"), QStringLiteral("清空所有提示词"), "muted"),
            &QPushButton::clicked, this, &BatchActionPanel::clear_all_batch_prompts);
    connect(place(clearing, 0, 1, QStringLiteral("clear_images"), QStringLiteral("清空所有图片"), "warning"),
            &QPushButton::clicked, this, &BatchActionPanel::clear_all_batch_images);
    connect(place(clearing, 1, 0, QStringLiteral("clear_completed"), QStringLiteral("清空已完成"), "success"),
            &QPushButton::clicked, this, &BatchActionPanel::clear_completed_batch_tasks);
    connect(place(clearing, 1, 1, QStringLiteral("clear_all"), QStringLiteral("删除并清空所有任务"), "danger"),
            &QPushButton::clicked, this, &BatchActionPanel::clear_batch_tasks);
    layout->addLayout(clearing);
    layout->addStretch(1);
}

QPushButton* BatchActionPanel::add_button(const QString& key, const QString& text, const char* kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Example: kind "danger" with key "clear_all" gives variant "action-danger" and object name
    // "BatchAction_clear_all".
    button->setProperty("variant", QStringLiteral("action-%1").arg(QString::fromLatin1(kind)));
    button->setMinimumHeight(ACTION_BUTTON_MIN_HEIGHT);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QStringLiteral("BatchAction_%1").arg(key));
    m_buttons.insert(key, button);
    return button;
}

// --- Buttons ---------------------------------------------------------------------------------

void BatchActionPanel::set(const QString& key, const QString& text, bool enabled)
{
    // set() expects every key it is given to have been registered by add_button during build.
    QPushButton* button = m_buttons.value(key);
    // The text is reassigned only when it differs, avoiding a needless update on every refresh.
    if (button->text() != text)
        button->setText(text);
    button->setEnabled(enabled);
}

void BatchActionPanel::refresh_batch_action_buttons()
{
    const BatchActionCounts c = batch_action_counts(m_page.batch_tasks());
    // m_busy starts from the workbench's worker state and changes only through set_busy.
    const bool idle = !m_busy;
    // Deleting and clearing ignore the busy flag. Submitting, downloading and rewriting need idle.
    // Example: 3 checked tasks while busy shows "删除选中 (3)" enabled with the generate buttons
    // disabled.
    const bool has_tasks = c.total > 0;
    set(QStringLiteral("delete_selected"), QStringLiteral("删除选中 (%1)").arg(c.checked), c.checked > 0);
    set(QStringLiteral("generate_images"), QStringLiteral("批量生成图片 (%1)").arg(c.generate_images),
        c.generate_images > 0 && idle);
    set(QStringLiteral("generate_videos"), QStringLiteral("批量生成视频 (%1)").arg(c.generate_videos),
        c.generate_videos > 0 && idle);
    set(QStringLiteral("image_to_video"), QStringLiteral("批量图生视频 (%1)").arg(c.image_to_video),
        c.image_to_video > 0 && idle);
    set(QStringLiteral("retry_failed"), QStringLiteral("批量重试 (%1)").arg(c.retry_shown),
        c.retry_targets > 0 && idle);
    set(QStringLiteral("delete_failed"), QStringLiteral("删除失败 (%1)").arg(c.delete_failed), c.delete_failed > 0);
    set(QStringLiteral("regenerate_all"), QStringLiteral("全部重新生成"), c.can_regenerate && idle);
    set(QStringLiteral("download"), QStringLiteral("批量下载 (%1) ▾").arg(c.downloads), c.downloads > 0 && idle);
    set(QStringLiteral("rewrite"), QStringLiteral("批量改写 (%1)").arg(c.rewrite), c.rewrite > 0 && idle);
    set(QStringLiteral("select_empty"),
        c.all_pending_checked ? QStringLiteral("取消勾选未生成 (%1)").arg(c.pending)
                              : QStringLiteral("勾选未生成任务 (%1)").arg(c.pending),
        c.pending > 0);
    set(QStringLiteral("clear_prompts"), QStringLiteral("清空所有提示词"), has_tasks);
    set(QStringLiteral("clear_images"), QStringLiteral("清空所有图片"), has_tasks);
    set(QStringLiteral("clear_completed"), QStringLiteral("清空已完成"), c.clear_completed > 0);
    set(QStringLiteral("clear_all"), QStringLiteral("删除并清空所有任务"), has_tasks);

    // The retry label shows retry_shown, but whether retry is enabled depends on retry_targets.
    QPushButton* select_empty = m_buttons.value(QStringLiteral("select_empty"));
    const QString active = c.all_pending_checked ? QStringLiteral("true") : QStringLiteral("false");
    {
        // Blocked so the programmatic check change emits no signals from the button.
        const QSignalBlocker blocker(select_empty);
        select_empty->setChecked(c.all_pending_checked);
    }
    if (select_empty->property("active").toString() != active) {
        select_empty->setProperty("active", active);
        // Unpolish then polish re-applies the style after the property changes; this is done only
        // on a real change.
        select_empty->style()->unpolish(select_empty);
        select_empty->style()->polish(select_empty);
    }
}

void BatchActionPanel::set_busy(bool busy)
{
    m_busy = busy;
    refresh_batch_action_buttons();
}

// --- Operations --------------------------------------------------------------------------------

int BatchActionPanel::remove_tasks(const QList<qint64>& local_ids)
{
    // Returns 0 for an empty list without refreshing anything.
    if (local_ids.isEmpty())
        return 0;
    // A set gives constant-time lookups inside removeIf and collapses duplicate ids.
    const QSet<qint64> doomed(local_ids.cbegin(), local_ids.cend());
    const qsizetype removed = m_page.store().mutable_tasks().removeIf(
        [&doomed](const BatchTask& task) { return doomed.contains(task.local_id); });
    // The poll timer is updated after the removal, before the table is rebuilt.
    m_page.update_poll_timer();
    m_page.refresh_batch_table();
    return static_cast<int>(removed);
}

void BatchActionPanel::delete_selected_batch_tasks()
{
    QList<qint64> checked;
    for (const BatchTask& task : m_page.batch_tasks()) {
        if (task.selected)
            checked.append(task.local_id);
    }
    if (checked.isEmpty()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("没有选中"),
                                       QStringLiteral("请先选中要删除的任务"));
        return;
    }
    const int removed = remove_tasks(checked);
    m_page.append_batch_log(QStringLiteral("已删除 %1 个任务").arg(removed));
}

void BatchActionPanel::batch_image_to_video()
{
    QList<qint64> candidates;
    for (const BatchTask& task : m_page.batch_tasks()) {
        // Only checked tasks that pass is_image_to_video_candidate are offered to the dialog.
        if (task.selected && is_image_to_video_candidate(task))
            candidates.append(task.local_id);
    }
    if (candidates.isEmpty()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("没有可用图片"),
                                       QStringLiteral("请先勾选带有生成结果图片的任务"));
        return;
    }
    m_page.open_image_to_video_dialog(candidates);
}

void BatchActionPanel::batch_retry_tasks()
{
    const RetryGroups groups = batch_retry_target_groups(m_page.batch_tasks());
    if (groups.size() == 0) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("没有可重试任务"),
                                       QStringLiteral("请先勾选要重新生成的任务，或保留列表中的失败任务"));
        return;
    }
    // One group per submission: the video stages wait for a later retry
    // when main stages go now.
    const bool main = !groups.main.isEmpty();
    // Example: main {1, 2} with video {5} resets and submits tasks 1 and 2 as TARGET_MAIN; task 5
    // stays for a later retry. Only when main is empty is the video group sent.
    const QString target = QString::fromLatin1(main ? TARGET_MAIN : TARGET_VIDEO);
    for (qint64 id : main ? groups.main : groups.video)
        m_page.store().update_task(id, [&target](BatchTask& task) { reset_for_bulk_retry(task, target); });
    m_page.rebuild_batch_poll_ids();
    m_page.refresh_batch_table();
    m_page.submit_batch_task_group(main ? groups.main : groups.video, target);
}

void BatchActionPanel::delete_failed_batch_tasks()
{
    const QList<qint64> failed = failed_tasks_to_delete(m_page.batch_tasks());
    // Nothing to delete means no log line.
    if (failed.isEmpty())
        return;
    const int removed = remove_tasks(failed);
    m_page.append_batch_log(QStringLiteral("已删除失败任务 %1 个").arg(removed));
}

void BatchActionPanel::batch_regenerate_all()
{
    const QList<qint64> candidates = batch_regenerate_candidates(m_page.batch_tasks());
    QWidget* parent = m_bench.window_widget();
    if (candidates.isEmpty()) {
        m_bench.prompter().information(parent, QStringLiteral("没有任务"), QStringLiteral("当前没有可重新生成的任务"));
        return;
    }
    // Declining leaves every task untouched.
    if (!m_bench.prompter().question(parent, QStringLiteral("全部重新生成"),
                                     QStringLiteral("确定要重置并重新生成 %1 个任务吗？").arg(candidates.size())))
        return;
    for (qint64 id : candidates)
        m_page.store().update_task(id, [](BatchTask& task) { reset_for_regenerate(task); });
    m_page.rebuild_batch_poll_ids();
    m_page.refresh_batch_table();
    // Every candidate is submitted as a main-target stage after its reset.
    m_page.submit_batch_task_group(candidates, QString::fromLatin1(TARGET_MAIN));
}

void BatchActionPanel::toggle_pending_task_selection()
{
    const QList<qint64> pending = pending_batch_tasks(m_page.batch_tasks());
    if (pending.isEmpty()) {
        m_bench.prompter().information(m_bench.window_widget(), QStringLiteral("没有未生成任务"),
                                       QStringLiteral("当前没有待执行的未生成任务"));
        // Clicking the checkable button already toggled its checked state, so the refresh puts it
        // back.
        refresh_batch_action_buttons();
        return;
    }
    // Read once before the loop: every pending task is set to the opposite. Example: with 4
    // pending and 2 of them checked, all 4 become checked.
    const bool all_checked = batch_action_counts(m_page.batch_tasks()).all_pending_checked;
    for (qint64 id : pending)
        m_page.store().update_task(id, [all_checked](BatchTask& task) { task.selected = !all_checked; });
    m_page.refresh_batch_table();
    m_page.append_batch_log(all_checked ? QStringLiteral("已取消勾选未生成任务 %1").arg(pending.size())
                                        : QStringLiteral("已勾选未生成任务 %1").arg(pending.size()));
}

void BatchActionPanel::clear_all_batch_prompts()
{
    // Applies to every task, whatever its status or selection.
    for (BatchTask& task : m_page.store().mutable_tasks())
        clear_task_prompts(task);
    m_page.refresh_batch_table();
    m_page.append_batch_log(QStringLiteral("已清空所有提示词"));
}

void BatchActionPanel::clear_all_batch_images()
{
    for (BatchTask& task : m_page.store().mutable_tasks())
        clear_task_reference_images(task);
    m_page.refresh_batch_table();
    m_page.append_batch_log(QStringLiteral("已清空所有参考图片"));
}

void BatchActionPanel::clear_completed_batch_tasks()
{
    const int removed = remove_tasks(completed_tasks_to_clear(m_page.batch_tasks()));
    // remove_tasks skips the refresh when given no ids, so the table is refreshed here for that
    // case.
    if (removed == 0)
        m_page.refresh_batch_table();
    m_page.append_batch_log(QStringLiteral("已清空完成任务 %1 个").arg(removed));
}

void BatchActionPanel::clear_batch_tasks()
{
    // An empty list returns without asking for confirmation.
    if (m_page.batch_tasks().isEmpty())
        return;
    if (!m_bench.prompter().question(m_bench.window_widget(), QStringLiteral("清空任务"),
                                     QStringLiteral("确定要清空当前批量生成任务吗？")))
        return;
    m_page.store().mutable_tasks().clear();
    // The poll timer is updated after the list is emptied, as in remove_tasks.
    m_page.update_poll_timer();
    m_page.refresh_batch_table();
    m_page.append_batch_log(QStringLiteral("已清空任务"));
}

} // namespace vd
