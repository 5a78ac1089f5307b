// The batch page in a window logged in to the local stand-in service: its
// layout, the task file across logout and login, the add-task dialog and
// polishing, submission with the payload the service receives and the
// answer mapped back, and the status poll with its timer and failures.
#include "app/config.h"
#include "app/ui/main_window.h"
#include "batch/result_snapshots.h"
#include "batch/ui/batch_page.h"
#include "batch/ui/batch_task_dialog.h"
#include "batch/ui/batch_task_table.h"
#include "catalogue/model_catalogue.h"
#include "tests/app_ui/demo_login.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using vd::BatchPage;
using vd::BatchTask;
using vd::BatchTaskDialog;
using vd::Json;
using vd::test::RecordingPrompter;
using vd::test::SandboxFixture;

namespace {

// Drives a BatchPage inside a full MainWindow that talks to a SandboxFixture server, and checks
// results through the page's accessors, the sandbox's request journal, the RecordingPrompter's
// boxes and the task and log files in a temporary directory. Session owns all of these for one
// test: it builds the window with a page factory that records the created page, logs in by typing
// the demo password, and waits for worker jobs to drain. The path constants name the endpoints
// whose requests the tests count, read or fault. Most tests add tasks straight through the page,
// submit a group, wait with idle(), then poll and assert on task fields and messages.
const std::string GENERATE_PATH = SandboxFixture::api_path("/member/generation-record/batch-generate");
const std::string LITE_PATH = SandboxFixture::api_path("/member/generation-record/batch-status-lite");
const std::string FULL_PATH = SandboxFixture::api_path("/member/generation-record/batch-status");
const std::string POLISH_PATH = SandboxFixture::api_path("/member/aigc/prompt/polish");
const std::string DICT_PATH = SandboxFixture::api_path("/system/dict-data/type");
const std::string UPLOAD_PATH = SandboxFixture::api_path("/infra/upload");

// Member order matters: fixture is built before open_window reads its server and store, and dir
// exists before the page factory asks it for file paths; members are destroyed in reverse order,
// so the window goes before the directory and the sandbox.
struct Session {
    SandboxFixture fixture;
    // Handed to every window this Session opens, so answers a test sets on it (save path, chosen
    // file names) are what the window sees, and every box shown is recorded here.
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    QTemporaryDir dir;
    std::unique_ptr<vd::MainWindow> window;
    // Stays nullptr until the window calls the batch factory; after window.reset() it still holds
    // the old address until open_window runs again.
    BatchPage* page = nullptr;

    // Options go straight to the sandbox (for example slow_records()); the window opens at once
    // but is not logged in.
    explicit Session(vd::sandbox::SandboxOptions options = {}) : fixture(options) { open_window(); }

    // Can run again after window.reset() to act as the next start: the sandbox and directory are
    // the same, so the saved task file is still there.
    void open_window()
    {
        vd::MainWindowOptions options;
        options.prompter = prompter;
        options.login_video_path = QString();
        // The factory records the page it makes and gives it the task file and log file inside
        // dir, which tasks_file() and batch_log() read back.
        options.pages.batch = [this](vd::Workbench& workbench, QWidget* parent) {
            page = new BatchPage(workbench, parent, {tasks_file(), dir.filePath(u"batch-generate.log"_s)});
            return page;
        };
        // The client is pointed at the sandbox's base URL, its CA file and its credential store,
        // so every request and saved login goes to the local server.
        options.api_base_url = fixture.server().api_base_url();
        options.client_options.tls_ca_file = fixture.server().ca_file();
        options.client_options.credential_store = fixture.store();
        window = std::make_unique<vd::MainWindow>(options);
    }

    // Same path the factory hands to the page, so reading it shows exactly what the page saved.
    QString tasks_file() const { return dir.filePath(u"batch-tasks.json"_s); }

    // True only if within 10 s the workspace is shown and no worker job is running, so the login's
    // follow-up work has ended as well.
    bool log_in()
    {
        vd::test::type_demo_password_login(*window);
        return QTest::qWaitFor([this] { return window->is_workspace_shown() && !window->is_worker_busy(); }, 10000);
    }

    // Every job (and a follow-up job it queued) has ended.
    bool idle()
    {
        // Three rounds: each waits up to 30 s for the worker, then pauses 60 ms so a job queued by
        // the one that just ended can start before the next check; the last check catches a job
        // started during the final pause.
        for (int round = 0; round < 3; ++round) {
            if (!QTest::qWaitFor([this] { return !window->is_worker_busy(); }, 30000))
                return false;
            QTest::qWait(60);
        }
        return !window->is_worker_busy();
    }

    // Adds tasks through the page as the dialog would.
    QList<qint64> add(const QList<vd::NewBatchTask>& options)
    {
        QList<BatchTask> tasks;
        for (const vd::NewBatchTask& option : options)
            tasks.append(page->create_batch_task(option));
        page->prepend_batch_tasks(tasks);
        page->refresh_batch_table();
        QList<qint64> ids;
        for (const BatchTask& task : tasks)
            ids.append(task.local_id);
        return ids;
    }

    // Leaves model_type unset, so the task is an image task with the given model.
    qint64 add_image(const QString& prompt, const QString& model = u"nano-banana-fast"_s)
    {
        vd::NewBatchTask option;
        option.prompt = prompt;
        option.model = model;
        return add({option}).first();
    }

    // Precondition: id must be on the page, since find_task's result is dereferenced unchecked.
    const BatchTask& task(qint64 id) const { return *page->find_task(id); }

    // Every request the sandbox journaled for one path, used both to count calls and to read their
    // JSON bodies.
    std::vector<vd::sandbox::JournalEntry> requests(const std::string& path) const
    {
        return fixture.requests_to(path);
    }

    // Keeps only warning boxes, each as "title|text", so expectations compare as plain strings;
    // information boxes are left out.
    QStringList warnings() const
    {
        QStringList out;
        for (const RecordingPrompter::Box& box : prompter->boxes) {
            if (box.kind == u"warning"_s)
                out << box.title + u'|' + box.text;
        }
        return out;
    }

    // Returns an empty string when the log cannot be opened, so contains() checks just fail.
    QString batch_log() const
    {
        QFile file(dir.filePath(u"batch-generate.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Keeps records queued then running for 600 s each, far beyond any wait here, unlike the default
// sandbox, whose records finish at the first status call.
vd::sandbox::SandboxOptions slow_records()
{
    vd::sandbox::SandboxOptions options;
    options.queued_seconds = 600;
    options.running_seconds = 600;
    return options;
}

// Only the HTTP status is set; the other Fault fields keep their defaults.
vd::sandbox::Fault status_fault(int status)
{
    vd::sandbox::Fault fault;
    fault.status = status;
    return fault;
}

// Empty when the file is absent, so contains() checks fail instead of the test stopping.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes eight fixed header bytes only, which is enough for the dialog and the upload in these
// tests; the path is returned even if the write failed.
QString write_picture(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("\x89PNG\r\n\x1a\n", 8);
    return path;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies rows for the test of the same
// name.
class TestBatchPage : public QObject {
    Q_OBJECT
private slots:
    // The model catalogue is global, so it is reset before each test to keep one test's synced
    // models out of the next.
    void init() { vd::reset_model_catalogue(); }

    void layout_and_toolbar();
    void task_file_survives_logout_and_login();
    void saves_only_changes();
    void dialog_adds_tasks_in_front_data();
    void dialog_adds_tasks_in_front();
    void dialog_cuts_references_to_the_model();
    void dialog_reference_panel_under_the_style_sheet();
    void polishing_data();
    void polishing();
    void submission_payload_and_answer();
    void refused_and_unindexed_entries();
    void failed_group_fails_every_stage_data();
    void failed_group_fails_every_stage();
    void model_sync_failure_stops_the_group();
    void sync_with_an_empty_dictionary_data();
    void sync_with_an_empty_dictionary();
    void polling_reconciles_and_stops();
    void full_status_only_for_finished_without_url();
    void timer_outage_shows_one_box();
    void edits_through_the_page();
    void row_buttons_reach_the_page();
};

// Runs without login: the named frames exist, the action panel is capped at 300 px, and all six
// metrics start at "0".
void TestBatchPage::layout_and_toolbar()
{
    Session s;
    QVERIFY(s.page->findChild<QFrame*>(u"BatchGeneratorPage"_s));
    QVERIFY(s.page->findChild<QFrame*>(u"BatchToolbar"_s));
    QVERIFY(s.page->findChild<QFrame*>(u"BatchNotice"_s));
    QVERIFY(s.page->findChild<QFrame*>(u"BatchTaskPanel"_s));
    QCOMPARE(s.page->action_panel()->maximumWidth(), 300);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s.page->metric_value(i)->text(), u"0"_s);
    QVERIFY(s.page->import_button()->isEnabled());
    QVERIFY(s.page->export_button()->isEnabled());
    QVERIFY(s.page->auto_download_check()->isChecked());
    QCOMPARE(s.page->summary_label()->text(),
             u"当前 0 个任务，已勾选 0 个；选中任务优先批量处理，未选中时批量下载会下载全部成功结果。"_s);

    // The first click collapses the panel and its button switches to the expand label; the second
    // click brings back the collapse label.
    QTest::mouseClick(s.page->panel_toggle_button(), Qt::LeftButton);
    QCOMPARE(s.page->panel_toggle_button()->text(), u"☰ 展开功能中心"_s);
    QVERIFY(s.page->action_panel()->isHidden());
    QTest::mouseClick(s.page->panel_toggle_button(), Qt::LeftButton);
    QCOMPARE(s.page->panel_toggle_button()->text(), u"☰ 收起功能中心"_s);

    // Both tutorials open through the prompter in call order, matching the URLs from the app
    // config.
    s.page->open_batch_tutorial();
    s.page->open_batch_import_tutorial();
    QCOMPARE(s.prompter->opened_urls.size(), 2);
    QCOMPARE(s.prompter->opened_urls[0].toString(), vd::app_config().batch_tutorial_url);
    QCOMPARE(s.prompter->opened_urls[1].toString(), vd::app_config().import_tutorial_url);

    // The log copy lands where the member chose.
    s.page->append_batch_log(u"第一行"_s);
    // save_file_answer is the path the prompter returns as the member's choice; the log button
    // then writes the log there.
    s.prompter->save_file_answer = s.dir.filePath(u"copy.log"_s);
    QTest::mouseClick(s.page->log_button(), Qt::LeftButton);
    QVERIFY(file_bytes(s.prompter->save_file_answer).contains("第一行"));
    QCOMPARE(s.prompter->boxes.last().title, u"日志已保存"_s);
}

void TestBatchPage::task_file_survives_logout_and_login()
{
    Session s;
    QVERIFY(s.log_in());
    const qint64 first = s.add_image(u"第一只猫"_s);
    s.add_image(u"第二只猫"_s);
    QCOMPARE(s.page->metric_value(0)->text(), u"2"_s);

    // Logout empties the in-memory list but not the file; flush_batch_saves forces any pending
    // write before the file is read.
    s.window->logout();
    QVERIFY(QTest::qWaitFor([&] { return !s.window->is_workspace_shown(); }, 10000));
    s.page->flush_batch_saves();
    QVERIFY(s.page->batch_tasks().isEmpty());
    QVERIFY(file_bytes(s.tasks_file()).contains("第一只猫"));

    // After login the list is loaded newest first, so the first task added is last; the two tasks
    // held first and first+1, so the next new one gets first+2.
    QVERIFY(s.log_in());
    QCOMPARE(s.page->batch_tasks().size(), 2);
    QCOMPARE(s.page->batch_tasks().last().local_id, first);
    QVERIFY(s.batch_log().contains(u"已恢复本地批量生成任务 2 个"_s));
    // Numbering goes on after the loaded tasks.
    QCOMPARE(s.add_image(u"第三只猫"_s), first + 2);

    // A new window (the next start) finds the list before any login.
    s.page->shutdown();
    // Destroying the window after page shutdown and opening a new one with the same dir makes the
    // new page read the file at once, giving 3 tasks before any login.
    s.window.reset();
    s.open_window();
    QCOMPARE(s.page->batch_tasks().size(), 3);
}

void TestBatchPage::saves_only_changes()
{
    Session s;
    s.add_image(u"山"_s);
    s.page->flush_batch_saves();
    QVERIFY(QFile::exists(s.tasks_file()));
    // The file is removed after a save, so it reappears only if a later save really writes.
    QVERIFY(QFile::remove(s.tasks_file()));
    // Nothing changed since the last write: the autosave writes nothing.
    s.page->save_batch_tasks_to_disk();
    s.page->flush_batch_saves();
    QVERIFY(!QFile::exists(s.tasks_file()));

    // A tick is saved by the delayed save, not at once.
    s.page->set_task_selected(s.page->batch_tasks().first().local_id, true);
    // flush_batch_saves does not run the delayed save; the file appears only when its timer fires,
    // within 3 s here.
    s.page->flush_batch_saves();
    QVERIFY(!QFile::exists(s.tasks_file()));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(s.tasks_file()); }, 3000));
    s.page->flush_batch_saves();
    // The saved JSON writes a space after the colon, which the matched text depends on.
    QVERIFY(file_bytes(s.tasks_file()).contains("\"selected\": true"));
}

void TestBatchPage::dialog_adds_tasks_in_front_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("prompts");
    // One line with count 3 yields three copies; several lines ignore the count and give one task
    // per line; an empty editor gives count tasks with empty prompts.
    QTest::newRow("one line, three tasks") << u"夕阳"_s << 3 << QStringList{u"夕阳"_s, u"夕阳"_s, u"夕阳"_s};
    QTest::newRow("three lines, count ignored") << u"一\n二\n三"_s << 5 << QStringList{u"一"_s, u"二"_s, u"三"_s};
    QTest::newRow("empty editor") << QString() << 2 << QStringList{QString(), QString()};
}

void TestBatchPage::dialog_adds_tasks_in_front()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QStringList, prompts);
    Session s;
    QVERIFY(s.log_in());
    s.add_image(u"旧任务"_s);
    QString button_text_during_sync;
    // The runner replaces showing the dialog: it fills the fields, returns true to accept, and
    // records the add button's label at the moment the dialog would open.
    s.page->set_dialog_runner([&](BatchTaskDialog& dialog) {
        button_text_during_sync = s.page->add_button()->text();
        dialog.type_combo()->setCurrentIndex(dialog.type_combo()->findData(u"video"_s));
        dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"ray"_s));
        dialog.resolution_combo()->setCurrentText(u"1080p"_s);
        dialog.count_spin()->setValue(count);
        dialog.prompt_edit()->setPlainText(text);
        return true;
    });
    // The click syncs the catalogue first and only then runs the dialog, so the wait lasts until
    // more than one task exists.
    QTest::mouseClick(s.page->add_button(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return s.page->batch_tasks().size() > 1; }, 10000));
    QCOMPARE(button_text_during_sync, u"+ 添加任务"_s); // restored before the dialog opens
    QVERIFY(!s.requests(DICT_PATH).empty());             // the catalogue was synced first

    // New tasks come first in prompt order with rising ids, and the old task stays at the end;
    // e.g. three lines give one, two, three, then the old task.
    const QList<BatchTask>& tasks = s.page->batch_tasks();
    QCOMPARE(tasks.size(), prompts.size() + 1);
    for (int i = 0; i < prompts.size(); ++i) {
        QCOMPARE(tasks[i].prompt, prompts[i]);
        QCOMPARE(tasks[i].model, u"ray"_s);
        QCOMPARE(tasks[i].video_resolution, u"1080p"_s);
        QCOMPARE(tasks[i].status, u"pending"_s);
        if (i > 0)
            QVERIFY(tasks[i].local_id > tasks[i - 1].local_id);
    }
    QCOMPARE(tasks.last().prompt, u"旧任务"_s);
    QVERIFY(s.batch_log().contains(u"已添加 %1 个任务"_s.arg(prompts.size())));
}

// With a limit of, say, 3, five pictures plus missing.png give p0 to p2 kept, one warning for the
// absent file and one information box about the cap.
void TestBatchPage::dialog_cuts_references_to_the_model()
{
    Session s;
    BatchTaskDialog dialog(*s.window, s.page->batch_log());
    dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"nano-banana-fast"_s));
    const int fast_limit = dialog.reference_limit();
    QStringList files;
    for (int i = 0; i < fast_limit + 2; ++i)
        files << write_picture(s.dir, u"p%1.png"_s.arg(i));
    files << s.dir.filePath(u"missing.png"_s);
    dialog.add_reference_files(files);
    QCOMPARE(dialog.reference_files(), files.mid(0, fast_limit));
    QCOMPARE(s.prompter->lines(),
             (QStringList{u"warning|部分图片无法添加|missing.png：图片文件不存在"_s,
                          u"information|已按模型上限保留|当前模型最多支持 %1 张参考图，已保留前 %1 张"_s.arg(fast_limit)}));
    QCOMPARE(dialog.reference_badge()->text(), u"%1 / %1 张"_s.arg(fast_limit));

    // Adding one more while already at the cap only shows a box.
    dialog.add_reference_files({files.first()});
    QCOMPARE(s.prompter->boxes.last().title, u"已达上限"_s);

    // Switching to veo3.1-pro cuts the kept list to that model's limit, counted from the start.
    dialog.type_combo()->setCurrentIndex(dialog.type_combo()->findData(u"video"_s));
    dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"veo3.1-pro"_s));
    const int pro_limit = vd::max_images_for_model(u"video"_s, u"veo3.1-pro"_s);
    QCOMPARE(dialog.reference_files(), files.mid(0, pro_limit));
    dialog.prompt_edit()->setPlainText(u"a\nb"_s);
    // Two prompt lines give two options, each carrying the same references.
    const QList<vd::NewBatchTask> options = dialog.task_options();
    QCOMPARE(options.size(), 2);
    QCOMPARE(options[1].urls, files.mid(0, pro_limit));
}

// The window's style sheet: the add card keeps its size against the button
// rules' minimum height, and the count badge is dark on the white panel
// (the top bar's badges are light on dark).
void TestBatchPage::dialog_reference_panel_under_the_style_sheet()
{
    Session s;
    BatchTaskDialog dialog(*s.window, s.page->batch_log(), s.window.get());
    // The dialog is shown and exposed so the window's style sheet and layout have taken effect
    // before sizes and colours are read.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto* add = dialog.findChild<QPushButton*>(u"ReferenceAddCard"_s);
    QVERIFY(add);
    QCOMPARE(add->size(), QSize(112, 112));
    // A lightness below 160 on the 0 to 255 scale means dark text.
    QVERIFY(dialog.reference_badge()->palette().color(QPalette::WindowText).lightness() < 160);
}

void TestBatchPage::polishing_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("fault_status");
    QTest::addColumn<QString>("text_after");
    QTest::addColumn<QStringList>("boxes");
    // A bracketed marker in the prompt makes the sandbox refuse in its answer; 500 makes the
    // service fail; " 猫 " is three characters with spaces but one without, and it is refused with
    // no request sent.
    QTest::newRow("polished") << u"一只猫"_s << 0 << u"一只猫，细节丰富，柔和自然光，高清画质，构图均衡"_s << QStringList();
    QTest::newRow("refused in the answer")
        << u"[unsafe] 猫"_s << 0 << u"[unsafe] 猫"_s << QStringList{u"warning|改写失败|提示词包含违规内容，无法改写"_s};
    QTest::newRow("service error") << u"一只猫"_s << 500 << u"一只猫"_s
                                   << QStringList{u"warning|改写失败|服务器繁忙，请稍后重试"_s};
    QTest::newRow("too short") << u" 猫 "_s << 0 << u" 猫 "_s
                               << QStringList{u"warning|无法改写|请先输入提示词（至少2个字符）"_s};
}

void TestBatchPage::polishing()
{
    QFETCH(QString, prompt);
    QFETCH(int, fault_status);
    QFETCH(QString, text_after);
    QFETCH(QStringList, boxes);
    Session s;
    QVERIFY(s.log_in());
    // A zero status means no fault is set for that row.
    if (fault_status)
        s.fixture.server().set_fault(POLISH_PATH, status_fault(fault_status));
    BatchTaskDialog dialog(*s.window, s.page->batch_log());
    dialog.prompt_edit()->setPlainText(prompt);
    // One toggle switches the language to EN, so a request carries "en".
    dialog.toggle_polish_language();
    QCOMPARE(dialog.language_button()->text(), u"EN"_s);
    // Boxes from login are cleared so only the polish outcome is compared.
    s.prompter->boxes.clear();
    QTest::mouseClick(dialog.polish_button(), Qt::LeftButton);
    QVERIFY(s.idle());
    QCOMPARE(dialog.prompt_edit()->toPlainText(), text_after);
    // After every outcome the button has its label back and is enabled again.
    QCOMPARE(dialog.polish_button()->text(), u"✦ 改写"_s);
    QVERIFY(dialog.polish_button()->isEnabled());
    QCOMPARE(s.prompter->lines(), boxes);
    // The request body is checked only for the row that succeeds.
    if (boxes.isEmpty()) {
        const auto sent = s.requests(POLISH_PATH);
        QCOMPARE(sent.size(), size_t(1));
        const Json& body = *sent.front().json;
        QVERIFY(body.value("language", "") == std::string("en"));
        QVERIFY(body.value("type", "") == std::string("image"));
        QVERIFY(body.value("sourcePage", "") == std::string("BatchGenerate"));
        QVERIFY(s.batch_log().contains(u"提示词改写成功"_s));
    }
}

void TestBatchPage::submission_payload_and_answer()
{
    Session s(slow_records());
    QVERIFY(s.log_in());
    vd::NewBatchTask image;
    image.prompt = u"山间清晨"_s;
    image.model = u"nano-banana-pro"_s;
    image.image_size = u"2K"_s;
    // A local path that the submission must upload before sending.
    image.urls = {write_picture(s.dir, u"ref.png"_s)};
    vd::NewBatchTask sized = image;
    sized.prompt = u"无尺寸"_s;
    sized.model = u"nano-banana-fast"_s; // no output size to choose
    sized.image_size.clear();
    sized.urls.clear();
    vd::NewBatchTask video;
    video.prompt = u"城市夜景"_s;
    video.model_type = u"video"_s;
    video.model = u"sora-2"_s;
    video.video_resolution = u"1080p"_s;
    vd::NewBatchTask quiet = video;
    quiet.model = u"veo3.1-fast"_s;
    quiet.video_resolution.clear();
    // Four tasks: sized image with a reference, fast image with no size, sora-2 at 1080p, and
    // veo3.1-fast with no resolution.
    const QList<qint64> ids = s.add({image, sized, video, quiet});

    s.page->submit_batch_task_group(ids, u"main"_s);
    QVERIFY(s.idle());
    // On failure the collected warnings are printed.
    QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join(u'\n')));

    const auto sent = s.requests(GENERATE_PATH);
    QCOMPARE(sent.size(), size_t(1));
    // The tasks array follows the ids' order, each carrying its local id as a string.
    const Json& tasks = (*sent.front().json)["tasks"];
    QCOMPARE(tasks.size(), size_t(4));
    QVERIFY(tasks[0]["localTaskId"] == std::to_string(ids[0]));
    QVERIFY(tasks[0]["imageSize"] == "2K");
    // The path was replaced by an uploaded URL starting with "http", with exactly one upload call.
    QVERIFY(tasks[0]["urls"][0].get<std::string>().rfind("http", 0) == 0); // uploaded, not a path
    QCOMPARE(s.requests(UPLOAD_PATH).size(), size_t(1));
    // Optional fields are left out rather than sent empty: no imageSize for the fast model, no
    // video fields for images, and quality and generateAudio only where a resolution was chosen.
    QVERIFY(!tasks[1].contains("imageSize"));
    QVERIFY(!tasks[0].contains("duration") && !tasks[0].contains("generateAudio"));
    QVERIFY(tasks[2]["quality"] == "1080p");
    QVERIFY(tasks[2]["generateAudio"] == true);
    QVERIFY(!tasks[3].contains("quality"));
    QVERIFY(!tasks[3].contains("generateAudio"));

    // Each accepted task runs at 10 % progress with a record id, and the poll timer is running.
    for (qint64 id : ids) {
        QCOMPARE(s.task(id).status, u"running"_s);
        QCOMPARE(s.task(id).progress, 10);
        QVERIFY(s.task(id).record_id);
    }
    QVERIFY(s.page->is_poll_timer_active());
    QVERIFY(s.batch_log().contains(u"开始提交 4 个生成任务"_s));
    QVERIFY(s.batch_log().contains(u"提交完成：成功 4，失败 0"_s));
    QVERIFY(s.batch_log().contains(u"已开启生成状态局部刷新，运行中任务会自动更新进度"_s));
    QCOMPARE(s.page->metric_value(3)->text(), u"4"_s);
}

void TestBatchPage::refused_and_unindexed_entries()
{
    Session s(slow_records());
    QVERIFY(s.log_in());
    const qint64 bare = s.add_image(u"[refuse-bare] 一"_s);
    const qint64 refused = s.add_image(u"[refuse] 二"_s);
    const qint64 fine = s.add_image(u"[noindex] 三"_s);
    // Sent in this order; the answers come back last first without "index".
    s.page->submit_batch_task_group({fine, refused, bare}, u"main"_s);
    QVERIFY(s.idle());
    // A bare refusal gets the generic error while a refusal with a message keeps it; since the
    // answers come back reversed and unindexed, these results show matching does not rest on
    // answer order.
    QCOMPARE(s.task(bare).status, u"failed"_s);
    QCOMPARE(s.task(bare).error, u"提交失败"_s);
    QCOMPARE(s.task(refused).error, u"内容安全检查未通过，已拒绝提交"_s);
    QCOMPARE(s.task(fine).status, u"running"_s);
    QVERIFY(s.task(fine).record_id);
    QVERIFY(s.batch_log().contains(u"提交完成：成功 1，失败 2"_s));
}

void TestBatchPage::failed_group_fails_every_stage_data()
{
    QTest::addColumn<bool>("missing_reference");
    QTest::addColumn<QString>("error_start");
    // A reference under a directory that does not exist fails before any upload or generate
    // request; otherwise the generate call gets a 503.
    QTest::newRow("local path that is no file") << true << u"参考图片不存在："_s;
    QTest::newRow("request refused by the service") << false << u"服务器繁忙"_s;
}

void TestBatchPage::failed_group_fails_every_stage()
{
    QFETCH(bool, missing_reference);
    QFETCH(QString, error_start);
    Session s;
    QVERIFY(s.log_in());
    vd::NewBatchTask first;
    first.prompt = u"一"_s;
    if (missing_reference)
        first.urls = {s.dir.filePath(u"gone/ref.png"_s)};
    vd::NewBatchTask second;
    second.prompt = u"二"_s;
    // Only the first task has the bad reference, yet both must fail: one failure fails the whole
    // group.
    const QList<qint64> ids = s.add({first, second});
    if (!missing_reference)
        s.fixture.server().set_fault(GENERATE_PATH, status_fault(503));
    s.page->submit_batch_task_group(ids, u"main"_s);
    QVERIFY(s.idle());
    for (qint64 id : ids) {
        QCOMPARE(s.task(id).status, u"failed"_s);
        QVERIFY2(s.task(id).error.startsWith(error_start), qPrintable(s.task(id).error));
    }
    // The group shows one warning, not one per task, and the poll timer is never started.
    QCOMPARE(s.warnings().size(), 1);
    QVERIFY(s.warnings().first().startsWith(u"操作失败|"_s + error_start));
    QVERIFY(s.requests(UPLOAD_PATH).empty());
    if (missing_reference)
        QVERIFY(s.requests(GENERATE_PATH).empty());
    QVERIFY(!s.page->is_poll_timer_active());
}

void TestBatchPage::model_sync_failure_stops_the_group()
{
    Session s;
    QVERIFY(s.log_in());
    const qint64 id = s.add_image(u"一"_s);
    // A 500 on the dictionary endpoint makes the model sync fail.
    s.fixture.server().set_fault(DICT_PATH, status_fault(500));
    s.page->submit_batch_task_group({id}, u"main"_s);
    QVERIFY(s.idle());
    QCOMPARE(s.warnings(), QStringList{u"模型同步失败|无法同步网页端最新模型积分，请稍后重试。"_s});
    // The task stays pending and nothing is sent; the log notes that local defaults are in use.
    QCOMPARE(s.task(id).status, u"pending"_s);
    QVERIFY(s.requests(GENERATE_PATH).empty());
    QVERIFY(s.batch_log().contains(u"模型配置同步失败，已使用本地默认配置："_s));

    // An empty group and a busy slot are refused before any sync.
    s.prompter->boxes.clear();
    // An empty id list gets an information box and no sync.
    s.page->submit_batch_task_group({}, u"main"_s);
    QCOMPARE(s.prompter->lines(), QStringList{u"information|没有待生成任务|请先添加或勾选待生成任务"_s});
}

void TestBatchPage::sync_with_an_empty_dictionary_data()
{
    QTest::addColumn<QStringList>("empty");
    QTest::addColumn<QString>("group");
    // empty lists the dictionary types the sandbox answers empty; group picks the task kind; an
    // empty warning means the task is sent.
    QTest::addColumn<QString>("warning"); // empty: the group is sent

    const QStringList video{u"ai_model_video"_s};
    const QString no_video = u"模型同步失败|网页端最新视频模型未同步成功，请刷新后重试。"_s;
    QTest::newRow("no video models, image task") << video << u"image"_s << QString();
    QTest::newRow("no video models, video task") << video << u"video"_s << no_video;
    QTest::newRow("no video models, image to video") << video << u"image to video"_s << no_video;
    QTest::newRow("no image models, image task")
        << QStringList{u"ai_model_image"_s} << u"image"_s
        << u"模型同步失败|网页端最新图片模型未同步成功，请刷新后重试。"_s;
    QTest::newRow("both empty") << QStringList{u"ai_model_image"_s, u"ai_model_video"_s} << u"image"_s
                                << u"模型同步失败|无法同步网页端最新模型积分，请稍后重试。"_s;
}

// The service answers one or both model dictionaries empty: that type keeps
// the models it had (and is still offered), but its tasks are not sent.
void TestBatchPage::sync_with_an_empty_dictionary()
{
    QFETCH(QStringList, empty);
    QFETCH(QString, group);
    QFETCH(QString, warning);
    vd::sandbox::SandboxOptions options = slow_records();
    for (const QString& type : empty)
        options.empty_dictionaries.push_back(type.toStdString());
    Session s(options);
    QVERIFY(s.log_in());
    // Counted before submission so the video list can be compared after an empty video dictionary.
    const qsizetype video_models = vd::current_model_catalogue()->video_options.size();
    vd::NewBatchTask option;
    option.prompt = u"港口的清晨"_s;
    if (group == u"video"_s)
        option.model_type = u"video"_s;
    if (group == u"image to video"_s)
        option.result_url = u"https://files.example/port.png"_s;
    const qint64 id = s.add({option}).first();

    // The image-to-video row submits the task, which already has a result_url, as group "video".
    s.page->submit_batch_task_group({id}, group == u"image to video"_s ? u"video"_s : u"main"_s);
    QVERIFY(s.idle());
    // A type's remote count is zero exactly when its dictionary came back empty.
    const vd::RemoteModelCounts counts = s.page->remote_model_counts();
    QCOMPARE(counts.image == 0, empty.contains(u"ai_model_image"_s));
    QCOMPARE(counts.video == 0, empty.contains(u"ai_model_video"_s));
    if (counts.video == 0) // the models the list had are still offered
        QCOMPARE(vd::current_model_catalogue()->video_options.size(), video_models);
    if (warning.isEmpty()) {
        QVERIFY(s.warnings().isEmpty());
        QCOMPARE(s.requests(GENERATE_PATH).size(), size_t(1));
        QCOMPARE(s.task(id).status, u"running"_s);
        QVERIFY(s.batch_log().contains(u"已同步后台模型配置：图片模型 %1 个，视频模型 %2 个"_s
                                           .arg(vd::current_model_catalogue()->image_options.size())
                                           .arg(vd::current_model_catalogue()->video_options.size())));
        return;
    }
    QCOMPARE(s.warnings(), QStringList{warning});
    QVERIFY(s.requests(GENERATE_PATH).empty());
    // A task with a result_url reads as success and only its video_status stays pending; an unsent
    // image or video task stays pending.
    QCOMPARE(s.task(id).status, group == u"image to video"_s ? u"success"_s : u"pending"_s);
    QCOMPARE(s.task(id).video_status, u"pending"_s);
}

void TestBatchPage::polling_reconciles_and_stops()
{
    Session s; // records finish at the first status call
    QVERIFY(s.log_in());
    const qint64 a = s.add_image(u"甲"_s);
    const qint64 b = s.add_image(u"乙"_s);
    s.page->submit_batch_task_group({a, b}, u"main"_s);
    QVERIFY(s.idle());
    QVERIFY(s.page->is_poll_timer_active());

    // Counts auto_download_requested emissions from here on.
    QSignalSpy downloads(s.page, &BatchPage::auto_download_requested);
    // true acts as the button press; the false calls elsewhere stand for timer ticks.
    s.page->poll_batch_task_status(true);
    QVERIFY(s.idle());
    // Each finished record gives success, 100 %, a result URL and one snapshot.
    for (qint64 id : {a, b}) {
        QCOMPARE(s.task(id).status, u"success"_s);
        QCOMPARE(s.task(id).progress, 100);
        QVERIFY(!s.task(id).result_url.isEmpty());
        QCOMPARE(s.task(id).result_snapshots.size(), 1);
    }
    // 200 ms after the round; the wait for the job may already have passed it.
    QTRY_COMPARE_WITH_TIMEOUT(downloads.size(), 1, 2000);
    QVERIFY(!s.page->is_poll_timer_active()); // nothing left to watch
    QCOMPARE(s.page->metric_value(4)->text(), u"2"_s);
    s.page->flush_batch_saves();
    QVERIFY(file_bytes(s.tasks_file()).contains("\"status\": \"success\""));

    // Nothing active: the next poll asks nothing and starts no download.
    const size_t lite_calls = s.requests(LITE_PATH).size();
    s.page->poll_batch_task_status(true);
    QVERIFY(s.idle());
    QCOMPARE(s.requests(LITE_PATH).size(), lite_calls);

    // Auto download off: a new success triggers nothing.
    s.page->auto_download_check()->setChecked(false);
    const qint64 c = s.add_image(u"丙"_s);
    s.page->submit_batch_task_group({c}, u"main"_s);
    QVERIFY(s.idle());
    s.page->poll_batch_task_status(true);
    QVERIFY(s.idle());
    QCOMPARE(s.task(c).status, u"success"_s);
    // 300 ms exceeds the 200 ms delay, so a download request would have arrived by now.
    QTest::qWait(300);
    QCOMPARE(downloads.size(), 1);
}

void TestBatchPage::full_status_only_for_finished_without_url()
{
    Session s;
    QVERIFY(s.log_in());
    // About the polls alone: no result download takes the job slot.
    s.page->auto_download_check()->setChecked(false);
    // Prompt markers steer the sandbox: one record gets its URL only from the full status, one
    // never gets one, one fails, one is plain.
    const qint64 late = s.add_image(u"[lateurl] 晚"_s);
    const qint64 none = s.add_image(u"[nourl] 无"_s);
    const qint64 plain = s.add_image(u"普通"_s);
    const qint64 failing = s.add_image(u"[fail] 败"_s);
    s.page->submit_batch_task_group({late, none, plain, failing}, u"main"_s);
    QVERIFY(s.idle());
    s.page->poll_batch_task_status(true);
    QVERIFY(s.idle());

    // The full-status body is a JSON array of record ids; their order is not fixed, so both sides
    // are sorted.
    const auto full = s.requests(FULL_PATH);
    QCOMPARE(full.size(), size_t(1));
    std::vector<qint64> asked;
    for (const Json& id : *full.front().json)
        asked.push_back(id.get<qint64>());
    std::sort(asked.begin(), asked.end());
    std::vector<qint64> expected{*s.task(late).record_id, *s.task(none).record_id};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(asked, expected);

    QCOMPARE(s.task(late).status, u"success"_s);
    QCOMPARE(s.task(plain).status, u"success"_s);
    // The record still without a URL stays running at 95 %, which keeps the timer on.
    QCOMPARE(s.task(none).status, u"running"_s);
    QCOMPARE(s.task(none).progress, 95);
    QCOMPARE(s.task(failing).status, u"failed"_s);
    QVERIFY(!s.task(failing).error.isEmpty());
    QVERIFY(s.page->is_poll_timer_active()); // the record without a URL is asked again
}

void TestBatchPage::timer_outage_shows_one_box()
{
    Session s(slow_records());
    QVERIFY(s.log_in());
    const qint64 id = s.add_image(u"等"_s);
    s.page->submit_batch_task_group({id}, u"main"_s);
    QVERIFY(s.idle());
    s.fixture.server().set_fault(LITE_PATH, status_fault(502));
    // Three timer ticks fail with 502 but show only one warning; the timer keeps running and the
    // task stays running.
    for (int tick = 0; tick < 3; ++tick) {
        s.page->poll_batch_task_status(false);
        QVERIFY(s.idle());
    }
    QCOMPARE(s.warnings().size(), 1);
    QVERIFY(s.page->is_poll_timer_active());
    QCOMPARE(s.task(id).status, u"running"_s);

    s.page->poll_batch_task_status(true); // the button always answers
    QVERIFY(s.idle());
    // A button poll shows its own warning even during an outage.
    QCOMPARE(s.warnings().size(), 2);

    // A good poll ends the outage; the next failure shows its box again.
    s.fixture.server().clear_faults();
    s.page->poll_batch_task_status(false);
    QVERIFY(s.idle());
    s.fixture.server().set_fault(LITE_PATH, status_fault(502));
    s.page->poll_batch_task_status(false);
    QVERIFY(s.idle());
    QCOMPARE(s.warnings().size(), 3);
}

void TestBatchPage::edits_through_the_page()
{
    Session s(slow_records());
    QVERIFY(s.log_in());
    const qint64 id = s.add_image(u"改我"_s);
    s.page->submit_batch_task_group({id}, u"main"_s);
    QVERIFY(s.idle());
    const qint64 record = *s.task(id).record_id;
    QVERIFY(s.page->store().batch_poll_ids().contains(record));

    // Changing the model resets the task to pending and drops its record from the poll ids.
    s.page->change_task_model(id, u"nano-banana-pro"_s);
    QCOMPARE(s.task(id).status, u"pending"_s);
    QVERIFY(!s.page->store().batch_poll_ids().contains(record));

    // Reference files through the row's "添加" with an invalid one among them.
    s.prompter->file_names_answer = {write_picture(s.dir, u"a.png"_s), s.dir.filePath(u"b.txt"_s)};
    // add_reference_images takes the prompter's chosen files; a.png is kept, b.txt is rejected
    // with a box.
    s.page->add_reference_images(id);
    QCOMPARE(s.task(id).urls, QStringList{s.prompter->file_names_answer.first()});
    QCOMPARE(s.prompter->boxes.last().title, u"部分图片无法添加"_s);
    s.page->clear_task_images(id);
    QVERIFY(s.task(id).urls.isEmpty());

    // Selecting all ticks the one task, and the summary shows the new count.
    s.page->set_all_tasks_selected(true);
    QVERIFY(s.task(id).selected);
    QVERIFY(s.page->summary_label()->text().contains(u"已勾选 1 个"_s));
}

void TestBatchPage::row_buttons_reach_the_page()
{
    Session s(slow_records());
    QVERIFY(s.log_in());
    const qint64 id = s.add_image(u"行内生成"_s);
    // The window is shown at a fixed size so the table builds its cell widgets before a button is
    // looked up.
    s.window->resize(1500, 950);
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QVERIFY(QTest::qWaitFor([&] { return s.page->table()->cell_widget(0, vd::BATCH_COLUMN_RESULT); }, 3000));
    QPushButton* generate = nullptr;
    for (QPushButton* button : s.page->table()->cell_widget(0, vd::BATCH_COLUMN_RESULT)->findChildren<QPushButton*>()) {
        if (button->text() == u"生成"_s)
            generate = button;
    }
    QVERIFY(generate);
    // Clicking the row's generate button submits that one task; running can take up to 20 s to
    // appear.
    QTest::mouseClick(generate, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return s.task(id).status == u"running"_s; }, 20000));
    QVERIFY(s.idle());
    QVERIFY(s.page->is_poll_timer_active());

    // The row's result cell shows the submission's progress.
    const QWidget* result = s.page->table()->cell_widget(0, vd::BATCH_COLUMN_RESULT);
    QVERIFY(result);
    bool progress_shown = false;
    for (const QLabel* label : result->findChildren<QLabel*>())
        progress_shown = progress_shown || label->text().contains(u"生成中"_s);
    QVERIFY(progress_shown);
}

// Creates the application and runs every test slot in order.
QTEST_MAIN(TestBatchPage)
#include "tst_batch_page.moc"
