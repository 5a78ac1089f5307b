// The batch page's action panel in a window logged in to the local stand-in
// service: every button's text and enabled state, the removing and clearing
// operations, and what bulk retry, regenerate all and the bulk prompt
// rewrite send to the service.
#include "batch/ui/batch_action_panel.h"
#include "batch/ui/batch_downloads.h"
#include "batch/ui/batch_page.h"
#include "batch/ui/batch_rewriter.h"
#include "catalogue/model_catalogue.h"
#include "tests/batch_ui/batch_window.h"
#include "tests/support/sandbox_fixture.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using vd::BatchPage;
using vd::BatchTask;
using vd::test::SandboxFixture;

namespace {

// The batch submit and prompt polish endpoints, as api_path builds them for the service. The tests
// count the requests sent to them.
const std::string GENERATE_PATH = SandboxFixture::api_path("/member/generation-record/batch-generate");
const std::string POLISH_PATH = SandboxFixture::api_path("/member/aigc/prompt/polish");

// Turns one code letter into a status name. p, and any letter not listed, gives pending.
QString status_of(QChar code)
{
    switch (code.unicode()) {
    case 's':
        return u"success"_s;
    case 'f':
        return u"failed"_s;
    case 'r':
        return u"running"_s;
    case 'u':
        return u"submitting"_s;
    case 'w':
        return u"waiting"_s;
    default:
        return u"pending"_s;
    }
}

// Adds list setup, button lookup and request counting on top of the logged-in window.
struct Session : vd::test::BatchWindow {
    using BatchWindow::BatchWindow;

    // Tasks from codes such as "isf*": type (i image, v video), main and
    // video status (p s f r u w), "*" for checked. Finished stages get a
    // result on the stand-in's file host.
    QList<qint64> set_tasks(const QString& codes)
    {
        QList<BatchTask> tasks;
        QList<qint64> ids;
        qint64 id = 1;
        // SkipEmptyParts makes an empty code string produce an empty list, as the "empty" rows
        // need.
        for (const QString& code : codes.split(u',', Qt::SkipEmptyParts)) {
            const bool image = code.at(0) == u'i';
            // The aspect ratio is left empty. The prompt is the fixed text with the id, and the
            // rewrite test looks for it as a prefix.
            BatchTask task(id, image ? u"nanoBanana"_s : u"video"_s, image ? u"nano-banana-fast"_s : u"ray"_s, {},
                           u"提示 %1"_s.arg(id));
            task.status = status_of(code.at(1));
            task.video_status = status_of(code.at(2));
            task.selected = code.endsWith(u'*');
            if (task.status == u"success")
                task.result_url = fixture.server().files_base_url() + u"r/%1.%2"_s.arg(id).arg(image ? u"png" : u"mp4");
            if (task.video_status == u"success")
                task.video_result_url = fixture.server().files_base_url() + u"r/v%1.mp4"_s.arg(id);
            // Running, submitting and waiting tasks get record 9000 + id. Task 2, for example,
            // gets 9002, which later checks expect to survive.
            if (task.status == u"running" || task.status == u"submitting" || task.status == u"waiting")
                task.record_id = 9000 + id;
            tasks.append(task);
            ids.append(id++);
        }
        // The list is replaced directly. Rebuilding poll ids and refreshing the table makes
        // buttons and the poll timer recount.
        page->store().mutable_tasks() = tasks;
        page->rebuild_batch_poll_ids();
        page->refresh_batch_table();
        return ids;
    }

    QPushButton* button(const QString& key) const { return page->actions()->button(key); }
    const BatchTask* task(qint64 id) const { return page->find_task(id); }
    QList<qint64> ids() const
    {
        QList<qint64> out;
        for (const BatchTask& task : page->batch_tasks())
            out.append(task.local_id);
        return out;
    }
    // Counts the tasks in the last submit request. The body is read either as a bare array or as
    // an object with "tasks". The result is 0 when nothing was sent.
    int sent_tasks() const
    {
        const auto requests = fixture.requests_to(GENERATE_PATH);
        if (requests.empty() || !requests.back().json)
            return 0;
        const vd::Json& body = *requests.back().json;
        return body.is_array() ? int(body.size()) : int(body.value("tasks", vd::Json::array()).size());
    }
};

// Queued and running times of 600 seconds keep submitted records unfinished for the whole test, so
// statuses stay as submitted.
vd::sandbox::SandboxOptions slow_records()
{
    vd::sandbox::SandboxOptions options;
    options.queued_seconds = 600;
    options.running_seconds = 600;
    return options;
}

} // namespace

class BatchActionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> m_rules_session;

private slots:
    void init() { vd::reset_model_catalogue(); }
    // Releases the window that all button_rules rows share, once every slot has run.
    void cleanupTestCase() { m_rules_session.reset(); }

    void button_rules_data()
    {
        // Each row gives the task codes, whether a job holds the slot, the button key, and the
        // expected label and enabled state.
        QTest::addColumn<QString>("tasks");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty: delete") << u""_s << false << u"delete_selected"_s << u"删除选中 (0)"_s << false;
        QTest::newRow("empty: clear all") << u""_s << false << u"clear_all"_s << u"删除并清空所有任务"_s << false;
        QTest::newRow("empty: regenerate") << u""_s << false << u"regenerate_all"_s << u"全部重新生成"_s << false;
        QTest::newRow("empty: download") << u""_s << false << u"download"_s << u"批量下载 (0) ▾"_s << false;
        QTest::newRow("checked: delete") << u"ipp*,ipp"_s << false << u"delete_selected"_s << u"删除选中 (1)"_s << true;
        QTest::newRow("checked: delete while busy")
            << u"ipp*"_s << true << u"delete_selected"_s << u"删除选中 (1)"_s << true;
        // Of the four tasks only task 1 is a checked pending image. The checked success isp* does
        // not count, so the label shows 1.
        QTest::newRow("images") << u"ipp*,vpp*,vpp,isp*"_s << false << u"generate_images"_s << u"批量生成图片 (1)"_s
                                << true;
        QTest::newRow("videos") << u"ipp*,vpp*,vpp"_s << false << u"generate_videos"_s << u"批量生成视频 (1)"_s << true;
        QTest::newRow("videos while busy")
            << u"vpp*"_s << true << u"generate_videos"_s << u"批量生成视频 (1)"_s << false;
        QTest::newRow("image to video") << u"isp*,isr*,ipp*"_s << false << u"image_to_video"_s << u"批量图生视频 (1)"_s
                                        << true;
        // With tasks checked, checked pending and success tasks both count. Unchecked, only failed
        // stages do, and "isp,irp" gives 0.
        QTest::newRow("retry checked success and pending")
            << u"isp*,ipp*"_s << false << u"retry_failed"_s << u"批量重试 (2)"_s << true;
        QTest::newRow("retry one failed") << u"ifp,ipp"_s << false << u"retry_failed"_s << u"批量重试 (1)"_s << true;
        QTest::newRow("retry while busy") << u"ifp"_s << true << u"retry_failed"_s << u"批量重试 (1)"_s << false;
        QTest::newRow("retry nothing") << u"isp,irp"_s << false << u"retry_failed"_s << u"批量重试 (0)"_s << false;
        QTest::newRow("delete failed while busy")
            << u"ifp,isf"_s << true << u"delete_failed"_s << u"删除失败 (2)"_s << true;
        // Once something is checked only checked failed tasks count, so the unchecked isf is left
        // out.
        QTest::newRow("delete failed among checked")
            << u"ifp*,isf"_s << false << u"delete_failed"_s << u"删除失败 (1)"_s << true;
        QTest::newRow("regenerate: only busy ones")
            << u"irp,iup"_s << false << u"regenerate_all"_s << u"全部重新生成"_s << false;
        QTest::newRow("regenerate: waiting counts")
            << u"irp,iwp"_s << false << u"regenerate_all"_s << u"全部重新生成"_s << true;
        // Each result counts: the image's own result and its video, plus the video task's result,
        // giving 3.
        QTest::newRow("download all results")
            << u"iss,vsp,ipp"_s << false << u"download"_s << u"批量下载 (3) ▾"_s << true;
        QTest::newRow("download checked only")
            << u"iss*,vsp"_s << false << u"download"_s << u"批量下载 (2) ▾"_s << true;
        QTest::newRow("download while busy") << u"isp"_s << true << u"download"_s << u"批量下载 (1) ▾"_s << false;
        // Only the two pending tasks count. The running and finished ones are left out when
        // nothing is checked.
        QTest::newRow("rewrite pending") << u"ipp,ipp,irp,isp"_s << false << u"rewrite"_s << u"批量改写 (2)"_s << true;
        QTest::newRow("check pending") << u"ipp*,ipp"_s << false << u"select_empty"_s << u"勾选未生成任务 (2)"_s
                                       << true;
        QTest::newRow("uncheck pending") << u"ipp*,ipp*,isp"_s << false << u"select_empty"_s << u"取消勾选未生成 (2)"_s
                                         << true;
        QTest::newRow("no pending") << u"isp"_s << false << u"select_empty"_s << u"勾选未生成任务 (0)"_s << false;
        QTest::newRow("clear prompts") << u"irp"_s << true << u"clear_prompts"_s << u"清空所有提示词"_s << true;
        QTest::newRow("clear images") << u"ipp"_s << false << u"clear_images"_s << u"清空所有图片"_s << true;
        QTest::newRow("completed") << u"iss"_s << false << u"clear_completed"_s << u"清空已完成"_s << true;
        // A task whose video is still running keeps Clear completed disabled.
        QTest::newRow("completed with a running video")
            << u"isr,ipp"_s << false << u"clear_completed"_s << u"清空已完成"_s << false;
    }
    void button_rules()
    {
        QFETCH(QString, tasks);
        QFETCH(bool, busy);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        // One window for every row: only the list differs.
        if (!m_rules_session)
            m_rules_session = std::make_unique<Session>(slow_records());
        Session& s = *m_rules_session;
        QVERIFY(s.logged_in);
        s.set_tasks(tasks);
        if (busy) {
            s.occupy_job_slot();
            QVERIFY(s.window->is_worker_busy());
        }
        QCOMPARE(s.button(key)->text(), text);
        QCOMPARE(s.button(key)->isEnabled(), enabled);
        s.release = true;
        // Release ends the held job, and idle waits for it and any job it queued.
        QVERIFY(s.idle());
        // The busy state's end gives the buttons back.
        if (busy && key != u"delete_selected" && key != u"delete_failed" && key != u"clear_prompts")
            QVERIFY(s.button(key)->isEnabled());
    }

    void panel_layout()
    {
        Session s;
        QVERIFY(s.logged_in);
        const QStringList keys{u"delete_selected"_s, u"generate_images"_s, u"generate_videos"_s, u"image_to_video"_s,
                               u"retry_failed"_s,    u"delete_failed"_s,   u"regenerate_all"_s,  u"download"_s,
                               u"rewrite"_s,         u"select_empty"_s,    u"clear_prompts"_s,   u"clear_images"_s,
                               u"clear_completed"_s, u"clear_all"_s};
        // There are 14 keys, and the panel must hold exactly that many buttons.
        QCOMPARE(s.page->actions()->batch_action_buttons().size(), keys.size());
        for (const QString& key : keys) {
            QVERIFY2(s.button(key), qPrintable(key));
            QVERIFY(s.button(key)->property("variant").toString().startsWith(u"action-"_s));
            QVERIFY(s.button(key)->minimumHeight() >= 44);
        }
        QCOMPARE(s.button(u"clear_completed"_s)->property("variant").toString(), u"action-success"_s);
        QCOMPARE(s.button(u"rewrite"_s)->property("variant").toString(), u"action-muted"_s);
        QVERIFY(s.button(u"select_empty"_s)->isCheckable());
    }

    void check_pending_toggles()
    {
        Session s;
        QVERIFY(s.logged_in);
        // Tasks 1 and 2 are pending and task 2 is already checked. The label counts pending tasks,
        // 2, not checked ones.
        s.set_tasks(u"ipp,ipp*,isp"_s);
        QPushButton* toggle = s.button(u"select_empty"_s);
        // The first click checks every pending task. The second unchecks them and turns the
        // "active" property back to false.
        toggle->click();
        QCOMPARE(toggle->text(), u"取消勾选未生成 (2)"_s);
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->property("active").toString(), u"true"_s);
        QVERIFY(s.task(1)->selected && s.task(2)->selected && !s.task(3)->selected);
        toggle->click();
        QCOMPARE(toggle->text(), u"勾选未生成任务 (2)"_s);
        QCOMPARE(toggle->property("active").toString(), u"false"_s);
        QVERIFY(!s.task(1)->selected && !s.task(2)->selected);
        QVERIFY(s.batch_log().contains(u"已勾选未生成任务 2"_s));
        QVERIFY(s.batch_log().contains(u"已取消勾选未生成任务 2"_s));

        s.set_tasks(u"isp"_s);
        s.page->actions()->toggle_pending_task_selection();
        // last_box gives the latest box as kind, title and text joined by bars.
        QCOMPARE(s.last_box(), u"information|没有未生成任务|当前没有待执行的未生成任务"_s);
    }

    void removing_operations()
    {
        Session s(slow_records());
        QVERIFY(s.logged_in);
        vd::BatchActionPanel& actions = *s.page->actions();

        // Nothing checked: a message, nothing removed.
        s.set_tasks(u"ipp,isp"_s);
        actions.delete_selected_batch_tasks();
        QCOMPARE(s.last_box(), u"information|没有选中|请先选中要删除的任务"_s);
        QCOMPARE(s.ids(), (QList<qint64>{1, 2}));
        s.set_tasks(u"ipp*,isp,irp*"_s);
        actions.delete_selected_batch_tasks();
        QCOMPARE(s.ids(), QList<qint64>{2});
        QVERIFY(s.batch_log().contains(u"已删除 2 个任务"_s));

        // Without asking, every task with a failed stage, except one whose
        // video the service is still making.
        const qsizetype boxes = s.prompter->boxes.size();
        // Tasks 1 and 2 have a failed stage and go. Task 4's main stage failed but its video is
        // running, so it stays.
        s.set_tasks(u"ifp,isf,ipp,ifr"_s);
        actions.delete_failed_batch_tasks();
        QCOMPARE(s.ids(), (QList<qint64>{3, 4}));
        QCOMPARE(s.prompter->boxes.size(), boxes);
        QVERIFY(s.batch_log().contains(u"已删除失败任务 2 个"_s));

        // The finished image and the finished video task go. The task with a running video stays,
        // as do the pending and failed ones.
        s.set_tasks(u"iss,vsp,isr,ipp,ifp"_s);
        actions.clear_completed_batch_tasks();
        QCOMPARE(s.ids(), (QList<qint64>{3, 4, 5}));
        QVERIFY(s.batch_log().contains(u"已清空完成任务 2 个"_s));

        // The running task gives a poll id, so the poll timer is on before clearing.
        s.set_tasks(u"irp,ipp"_s);
        s.page->update_poll_timer();
        QVERIFY(s.page->is_poll_timer_active());
        // Answering no keeps the list. Answering yes empties it, stops the timer and clears the
        // poll ids.
        s.prompter->question_answer = false;
        actions.clear_batch_tasks();
        QCOMPARE(s.last_box(), u"question|清空任务|确定要清空当前批量生成任务吗？"_s);
        QCOMPARE(s.ids().size(), 2);
        s.prompter->question_answer = true;
        actions.clear_batch_tasks();
        QVERIFY(s.ids().isEmpty());
        QVERIFY(!s.page->is_poll_timer_active());
        QVERIFY(s.page->store().batch_poll_ids().isEmpty());
        QVERIFY(s.batch_log().contains(u"已清空任务"_s));
    }

    void clearing_prompts_and_images()
    {
        Session s(slow_records());
        QVERIFY(s.logged_in);
        s.set_tasks(u"ipp,irp"_s);
        s.page->store().update_task(1, [](BatchTask& task) {
            // Task 1 gets a reference image and a video prompt so that both clears have something
            // to remove.
            task.urls = {u"https://files.example/ref.png"_s};
            task.image_to_video_prompt = u"推进"_s;
        });
        s.page->actions()->clear_all_batch_prompts();
        QVERIFY(s.task(1)->prompt.isEmpty() && s.task(1)->image_to_video_prompt.isEmpty());
        // A running task keeps what its generation was sent with.
        QCOMPARE(s.task(2)->prompt, u"提示 2"_s);
        QCOMPARE(s.task(2)->record_id, std::optional<qint64>(9002));
        s.page->actions()->clear_all_batch_images();
        QVERIFY(s.task(1)->urls.isEmpty());
        QVERIFY(s.batch_log().contains(u"已清空所有提示词"_s));
        QVERIFY(s.batch_log().contains(u"已清空所有参考图片"_s));
    }

    void submitting_checked_pending_tasks()
    {
        Session s(slow_records());
        QVERIFY(s.logged_in);
        // Only task 1 is a checked pending image. Task 4 is checked but finished, and task 2 is a
        // video.
        s.set_tasks(u"ipp*,vpp*,ipp,isp*"_s);
        s.button(u"generate_images"_s)->click();
        QVERIFY(s.idle());
        QCOMPARE(s.sent_tasks(), 1);
        QCOMPARE(s.task(1)->status, u"running"_s);
        QCOMPARE(s.task(3)->status, u"pending"_s);
        QCOMPARE(s.task(2)->status, u"pending"_s);

        s.set_tasks(u"ipp"_s);
        s.page->batch_generate_videos();
        QCOMPARE(s.last_box(), u"information|没有任务|请先勾选待生成的视频任务"_s);
        s.page->batch_generate_images();
        QCOMPARE(s.last_box(), u"information|没有任务|请先勾选待生成的图片任务"_s);
    }

    void bulk_retry_sends_failed_main_stages_first()
    {
        Session s(slow_records());
        QVERIFY(s.logged_in);
        s.set_tasks(u"ifp,isf,ifp,isp"_s);
        // Task 1 already had record 71. After the retry it must appear in old_record_ids.
        s.page->store().update_task(1, [](BatchTask& task) { task.record_id = 71; });
        s.button(u"retry_failed"_s)->click();
        QVERIFY(s.idle());
        // The failed main stages of tasks 1 and 3 go out together in one request of two.
        QCOMPARE(s.fixture.requests_to(GENERATE_PATH).size(), std::size_t(1));
        QCOMPARE(s.sent_tasks(), 2);
        QCOMPARE(s.task(1)->status, u"running"_s);
        QVERIFY(s.task(1)->old_record_ids.contains(71));
        QCOMPARE(s.task(3)->status, u"running"_s);
        QCOMPARE(s.task(2)->video_status, u"failed"_s); // waits for a later retry

        // The retried tasks are checked now, and checked running tasks
        // are no retry targets; without checks the failed video stage is.
        QVERIFY(s.task(1)->selected && s.task(3)->selected);
        QCOMPARE(s.button(u"retry_failed"_s)->text(), u"批量重试 (0)"_s);
        s.page->set_all_tasks_selected(false);
        // The short wait lets the queued refresh update the button label before it is read.
        QTest::qWait(10);
        QCOMPARE(s.button(u"retry_failed"_s)->text(), u"批量重试 (1)"_s);
        s.button(u"retry_failed"_s)->click();
        QVERIFY(s.idle());
        QCOMPARE(s.fixture.requests_to(GENERATE_PATH).size(), std::size_t(2));
        QCOMPARE(s.sent_tasks(), 1);
        QCOMPARE(s.task(2)->video_status, u"running"_s);

        s.set_tasks(u"isp,irp"_s);
        s.page->actions()->batch_retry_tasks();
        QCOMPARE(s.last_box(), u"information|没有可重试任务|请先勾选要重新生成的任务，或保留列表中的失败任务"_s);
    }

    void regenerate_all_skips_running_tasks()
    {
        Session s(slow_records());
        QVERIFY(s.logged_in);
        // The question counts two tasks, the submitting and the finished one. The running task 2
        // keeps record 9002.
        s.set_tasks(u"iup,irp,iss"_s);
        s.prompter->question_answer = false;
        s.button(u"regenerate_all"_s)->click();
        QCOMPARE(s.last_box(), u"question|全部重新生成|确定要重置并重新生成 2 个任务吗？"_s);
        QCOMPARE(s.task(3)->status, u"success"_s);
        s.prompter->question_answer = true;
        s.button(u"regenerate_all"_s)->click();
        QVERIFY(s.idle());
        QCOMPARE(s.sent_tasks(), 2);
        QCOMPARE(s.task(1)->status, u"running"_s);
        QCOMPARE(s.task(2)->record_id, std::optional<qint64>(9002));
        QCOMPARE(s.task(3)->status, u"running"_s);
        // Task 3's finished video stays a success while its main stage is sent again.
        QCOMPARE(s.task(3)->video_status, u"success"_s);
    }

    void bulk_rewrite()
    {
        Session s(slow_records());
        QVERIFY(s.logged_in);
        s.set_tasks(u"ipp,ipp,vpp,ipp,ipp,isp"_s);
        // Tasks 2 and 4 get blank prompts and are skipped. Task 5 gets a prompt the service
        // refuses to rewrite.
        s.page->store().update_task(2, [](BatchTask& task) { task.prompt = u"  "_s; });
        s.page->store().update_task(4, [](BatchTask& task) { task.prompt.clear(); });
        s.page->store().update_task(5, [](BatchTask& task) { task.prompt = u"[unsafe] 坏"_s; });
        s.page->refresh_batch_table();
        // Tasks 1 to 5 are pending and count. The finished task 6 does not.
        QCOMPARE(s.button(u"rewrite"_s)->text(), u"批量改写 (5)"_s);
        s.button(u"rewrite"_s)->click();
        QVERIFY(s.idle());

        const auto calls = s.fixture.requests_to(POLISH_PATH);
        // Polish is called for tasks 1, 3 and 5, so the second call is task 3's and carries the
        // video type.
        QCOMPARE(calls.size(), std::size_t(3));
        QCOMPARE(calls.at(1).json->value("type", std::string()), std::string("video"));
        QCOMPARE(calls.at(0).json->value("language", std::string()), std::string("zh"));
        QCOMPARE(calls.at(0).json->value("sourcePage", std::string()), std::string("BatchGenerate"));
        QVERIFY(s.task(1)->prompt.startsWith(u"提示 1，"_s));
        QVERIFY(s.task(3)->prompt.startsWith(u"提示 3，"_s));
        QCOMPARE(s.task(5)->prompt, u"[unsafe] 坏"_s);
        vd::BatchDownloads& panel = *s.page->downloads();
        QVERIFY(!panel.panel()->isHidden());
        // The caption counts 3 processed, 2 rewritten, 2 skipped blanks and 1 failure. The path
        // line stays hidden because nothing is downloaded.
        QCOMPARE(panel.caption_label()->text(), u"批量改写完成 · 已处理 3 / 3 · 成功 2，跳过 2，失败 1"_s);
        QCOMPARE(panel.progress_bar()->value(), 100);
        QVERIFY(panel.path_label()->isHidden());
        QVERIFY(s.batch_log().contains(u"开始批量改写提示词：3 个任务"_s));
        QVERIFY(s.batch_log().contains(u"改写失败：任务 5 - 提示词包含违规内容，无法改写"_s));
        QVERIFY(s.batch_log().contains(u"批量改写完成：成功 2，跳过空提示词 2，失败 1"_s));

        // A finished task keeps its result on screen.
        for (BatchTask& task : s.page->store().mutable_tasks())
            task.selected = task.local_id == 6;
        s.page->refresh_batch_table();
        const QString result = s.task(6)->result_url;
        s.button(u"rewrite"_s)->click();
        QVERIFY(s.idle());
        QVERIFY(s.task(6)->prompt.startsWith(u"提示 6，"_s));
        QCOMPARE(s.task(6)->status, u"success"_s);
        QCOMPARE(s.task(6)->result_url, result);

        s.set_tasks(u"ipp"_s);
        s.page->store().update_task(1, [](BatchTask& task) { task.prompt.clear(); });
        // A checked pending task with an empty prompt gets the no-prompt box. A list with no
        // pending task gets the no-task box.
        s.page->rewriter()->batch_rewrite_tasks();
        QCOMPARE(s.last_box(), u"information|没有可改写提示词|选中的任务提示词为空，无法改写"_s);
        s.set_tasks(u"isp"_s);
        s.page->rewriter()->batch_rewrite_tasks();
        QCOMPARE(s.last_box(), u"information|没有可改写任务|请先添加未生成任务，或勾选要改写的任务"_s);
    }
};

// QTEST_MAIN creates the widget application that the window and buttons need.
QTEST_MAIN(BatchActionsTest)
#include "tst_batch_actions.moc"
