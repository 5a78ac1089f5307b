// The bulk download page in a window logged in to the local stand-in
// service: the manifest request and its list, the empty states, filtering
// and ticks, the time range rules, downloads into a folder, failures and
// the logout reset.
#include "app/ui/log_view.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "download/download_manager.h"
#include "download/ui/download_file_model.h"
#include "download/ui/datetime_picker_dialog.h"
#include "download/ui/download_page.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using vd::DownloadPage;
using vd::sandbox::SandboxServer;
using vd::test::RecordingPrompter;
using vd::test::SandboxFixture;

namespace {

// Drives a DownloadPage inside a MainWindow wired to a SandboxFixture server, and checks it
// through the page's widget accessors, the server's request journal, the RecordingPrompter's lines
// and the log view. Session seeds the demo account's records under the state lock and builds the
// window with a page factory that captures the page pointer. Its helpers log_in, pull and job_done
// wait on the window's worker flag, so each step starts only after the previous job has ended. A
// check made before job_done returns sees the page's busy state, so the order of clicks and waits
// matters.
const std::string MANIFEST_PATH = SandboxFixture::api_path("/member/download/manifest");

// Owns one sandbox, one prompter and one window per test. Members are destroyed in reverse order,
// so the window that points at the fixture's server and store goes before the fixture.
struct Session {
    SandboxFixture fixture;
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::unique_ptr<vd::MainWindow> window;
    // Filled in by the factory given to options.pages.download. Tests dereference it right after a
    // Session is built, so they rely on the window calling that factory while it is constructed.
    DownloadPage* page = nullptr;

    // `records` finished records of the demo account over the last three
    // days (every fifth an app record, see the stand-in).
    explicit Session(int records = 0)
    {
        if (records > 0) {
            // The shared state is guarded by its own lock, held here for both the account lookup
            // and the seeding. The lookup result is dereferenced unchecked, so the demo account
            // must exist.
            std::lock_guard guard(fixture.state().lock());
            const qint64 demo = fixture.state().find_account_by_login("demo")->id;
            fixture.state().seed_download_records(demo, records);
        }
        vd::MainWindowOptions options;
        options.prompter = prompter;
        options.login_video_path = QString();
        // The factory captures this so the created page lands in the Session. The page is built
        // with the parent the window supplies.
        options.pages.download = [this](vd::Workbench& workbench, QWidget* parent) {
            page = new DownloadPage(workbench, parent);
            return page;
        };
        // The API base, the CA file and the credential store all come from the fixture, so the
        // window's client talks only to the sandbox and trusts its authority.
        options.api_base_url = fixture.server().api_base_url();
        options.client_options.tls_ca_file = fixture.server().ca_file();
        options.client_options.credential_store = fixture.store();
        window = std::make_unique<vd::MainWindow>(options);
    }

    bool log_in()
    {
        vd::LoginPage& login = *window->login_page();
        // Switching to the password method first makes the account, password and button used below
        // the active ones.
        login.switch_login_method(QStringLiteral("password"));
        login.account_input()->setText(SandboxServer::demo_username());
        login.password_input()->setText(SandboxServer::demo_password());
        QTest::mouseClick(login.password_login_button(), Qt::LeftButton);
        // Success needs both the workspace shown and the worker idle, so the post-login job has
        // finished before any test pulls. The wait gives up after 10000 ms and returns false.
        return QTest::qWaitFor([this] { return window->is_workspace_shown() && !window->is_worker_busy(); }, 10000);
    }

    // The job has ended and the window has handled its thread's end (the
    // page recomputes its start button a turn of the event loop later).
    bool job_done()
    {
        // Waits up to 60000 ms for the worker to go idle; a longer job fails the calling test.
        if (!QTest::qWaitFor([this] { return !window->is_worker_busy(); }, 60000))
            return false;
        // The extra 50 ms lets the deferred recompute of the start button run. Without it,
        // isEnabled checks could still read the busy-time value.
        QTest::qWait(50);
        return true;
    }

    // Pulls the manifest of the last three days and waits for it.
    bool pull(bool include_app = false)
    {
        // The quick range "3d" sets both time inputs. Generation content stays as the page has it,
        // and the app option follows include_app.
        page->set_quick_range(QStringLiteral("3d"));
        page->app_option()->setChecked(include_app);
        QTest::mouseClick(page->manifest_button(), Qt::LeftButton);
        return job_done();
    }

    QString log_text() const { return window->log_view()->toPlainText(); }
    QString cell(int row, int column) const
    {
        // The file model reflects the current filter and search, so row numbers mean shown rows,
        // not manifest entries.
        return page->file_model()->index(row, column).data().toString();
    }
};

} // namespace

class TestDownloadPage : public QObject {
    Q_OBJECT
private slots:
    void initial_look();
    void pulls_the_manifest_newest_first();
    void empty_type_disables_the_start_button();
    void search_reticks_every_shown_row();
    void end_before_start_moves_the_other_field();
    void refuses_without_a_content_option();
    void manifest_404_has_its_own_message();
    void downloads_ticked_files_and_counts_failures();
    void unwritable_folder_is_refused_before_starting();
    void logout_resets_the_page_and_keeps_the_inputs();
};

void TestDownloadPage::initial_look()
{
    Session s;
    // Before any pull, the state, range and caption show their waiting texts, and the start button
    // is off because no manifest is loaded.
    QCOMPARE(s.page->state_value()->text(), QStringLiteral("待拉取"));
    QCOMPARE(s.page->range_value()->text(), QStringLiteral("未拉取"));
    QCOMPARE(s.page->progress_caption()->text(), QStringLiteral("等待下载任务"));
    QCOMPARE(s.page->empty_state()->text(),
             QStringLiteral("暂无清单\n请先在左侧选择时间范围，然后点击“拉取下载清单”。"));
    QVERIFY(!s.page->start_button()->isEnabled());
    // The default concurrency is 4. The proxy field stays disabled until its box is ticked, and
    // proxy_url then yields the preset local address.
    QCOMPARE(s.page->concurrency_input()->value(), 4);
    QVERIFY(!s.page->proxy_input()->isEnabled());
    s.page->proxy_check()->setChecked(true);
    QVERIFY(s.page->proxy_input()->isEnabled());
    QCOMPARE(s.page->proxy_url(), QStringLiteral("http://127.0.0.1:7890"));
    // "今天": from midnight (or three days back, whichever is later) to now.
    QCOMPARE(s.page->start_input()->time(), QTime(0, 0));
    // Allows 5 s between page construction and this check.
    QVERIFY(qAbs(s.page->end_input()->dateTime().secsTo(QDateTime::currentDateTime())) < 5);
}

void TestDownloadPage::pulls_the_manifest_newest_first()
{
    Session s(20); // 4 app records; 4 records of three files
    QVERIFY(s.log_in());
    s.page->deleted_scope_combo()->setCurrentIndex(1); // 包含已删除
    s.fixture.server().clear_journal();
    QVERIFY(s.pull(true));

    // The journal was cleared just before the pull, so exactly one entry proves one pull sends one
    // manifest request.
    const std::vector<vd::sandbox::JournalEntry> requests = s.fixture.requests_to(MANIFEST_PATH);
    QCOMPARE(requests.size(), size_t(1));
    const vd::Json& body = *requests[0].json;
    // Combo index 1 is sent as INCLUDE_DELETED. The startTime text must match the start input in
    // the same "yyyy-MM-dd HH:mm:ss" form.
    QCOMPARE(body.value("deletedScope", std::string()), std::string("INCLUDE_DELETED"));
    QCOMPARE(body.value("includeApp", false), true);
    QCOMPARE(QString::fromStdString(body.value("startTime", std::string())),
             s.page->start_input()->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    // 20 records, four of them with three files; the app records' input
    // pictures and metadata files are not results.
    QCOMPARE(s.page->file_model()->rowCount(), 28);
    // 28 = 16 single-file records + 4 records × 3 files. The file count label matches the model,
    // and the record count matches the 20 seeds.
    QCOMPARE(s.page->file_count_value()->text(), QStringLiteral("28"));
    QCOMPARE(s.page->record_count_value()->text(), QStringLiteral("20"));
    QCOMPARE(s.page->state_value()->text(), QStringLiteral("可下载"));
    QVERIFY(s.page->range_value()->text().startsWith(QStringLiteral("开始  ")));
    QVERIFY(s.log_text().contains(QStringLiteral("清单完成：图片/视频生成、应用生成记录 20 条，结果图片/视频 28 个")));
    // Every file is ticked right after a pull, so the caption reads 28 / 28.
    QCOMPARE(s.page->progress_caption()->text(), QStringLiteral("已勾选 28 / 28 个文件"));
    QVERIFY(s.page->start_button()->isEnabled());
    QVERIFY(s.page->empty_state()->isHidden());

    // The seeds were made newest first with rising ids: the list undoes the
    // service's order. App records (ids as text, times in milliseconds)
    // take their place by time like the others.
    QDateTime previous = QDateTime::fromString(s.cell(0, vd::DownloadFileModel::TimeColumn),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Each row's time must parse and be no later than the row above, which gives a newest-first
    // order across both record kinds.
    for (int row = 1; row < s.page->file_model()->rowCount(); ++row) {
        const QDateTime time = QDateTime::fromString(s.cell(row, vd::DownloadFileModel::TimeColumn),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(time.isValid() && time <= previous, qPrintable(s.cell(row, vd::DownloadFileModel::TimeColumn)));
        previous = time;
    }
    // Numbering starts at 1 on the top row.
    QCOMPARE(s.cell(0, vd::DownloadFileModel::SequenceColumn), QStringLiteral("1"));
    QVERIFY(s.cell(0, vd::DownloadFileModel::NameColumn).endsWith(QStringLiteral(".png")));
    // At least one row must be marked deleted; the INCLUDE_DELETED scope set above lets those
    // records through.
    int deleted = 0;
    for (int row = 0; row < s.page->file_model()->rowCount(); ++row)
        deleted += s.cell(row, vd::DownloadFileModel::DeletedColumn) == QStringLiteral("是");
    QVERIFY(deleted > 0);
}

void TestDownloadPage::empty_type_disables_the_start_button()
{
    Session s(3); // images only: the fourth seed is the first video
    QVERIFY(s.log_in());
    QVERIFY(s.pull());
    QVERIFY(s.page->start_button()->isEnabled());
    // Filtering to videos leaves no rows even though a manifest is loaded. The empty state,
    // summary, state and caption switch to their no-file texts, and the start button turns off.
    s.page->media_filter()->setCurrentText(QStringLiteral("视频"));
    QCOMPARE(s.page->file_model()->rowCount(), 0);
    QVERIFY(!s.page->empty_state()->isHidden());
    QVERIFY(s.page->empty_state()->text().startsWith(QStringLiteral("当前范围没有匹配类型的结果文件")));
    QCOMPARE(s.page->summary_label()->text(),
             QStringLiteral("当前筛选和搜索条件下没有可下载的生成结果图片或视频。"));
    QCOMPARE(s.page->state_value()->text(), QStringLiteral("无文件"));
    QCOMPARE(s.page->progress_caption()->text(), QStringLiteral("暂无下载任务"));
    QVERIFY(!s.page->start_button()->isEnabled());
}

void TestDownloadPage::search_reticks_every_shown_row()
{
    Session s(8);
    QVERIFY(s.log_in());
    QVERIFY(s.pull());
    vd::DownloadFileModel& model = *s.page->file_model();
    const int rows = model.rowCount();
    QVERIFY(rows >= 8);
    // Unticks rows 0 and 2 through setData with CheckStateRole, the way a view would. With 10
    // rows, for example, the caption then reads 8 / 10.
    model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(s.page->progress_caption()->text(), QStringLiteral("已勾选 %1 / %2 个文件").arg(rows - 2).arg(rows));
    QCOMPARE(model.ticked_files().size(), rows - 2);

    // A click on a row's box toggles it like the model does.
    QTableView* table = s.page->file_table();
    // The table needs a shown, exposed window before visualRect gives geometry that a click can
    // hit.
    s.window->switch_workspace_page(QStringLiteral("download"));
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    const QRect box = table->visualRect(model.index(1, 0));
    // A click at the centre of row 1's first cell unticks it, so three rows are off.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
    QVERIFY(!model.is_ticked(1));

    const QString name = s.cell(3, vd::DownloadFileModel::NameColumn);
    // Typing the first six characters in upper case checks that the search ignores case. Filtering
    // reticks every row it shows, including the ones unticked above.
    QTest::keyClicks(s.page->search_input(), name.left(6).toUpper());
    QVERIFY(model.rowCount() >= 1);
    for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY(model.is_ticked(row));
    QCOMPARE(s.page->progress_caption()->text(),
             QStringLiteral("已勾选 %1 / %1 个文件").arg(model.rowCount()));
    // The summary names the search term in its filter sentence.
    QVERIFY(s.page->summary_label()->text().contains(
        QStringLiteral("，文件名包含“%1”").arg(name.left(6).toUpper())));
    s.page->search_input()->clear();
    // Clearing the search restores all rows, all ticked, so the unticks made before the search do
    // not survive it.
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.ticked_count(), rows);
}

void TestDownloadPage::end_before_start_moves_the_other_field()
{
    Session s;
    DownloadPage& page = *s.page;
    const QDateTime now = QDateTime::currentDateTime();
    // A start at 10:00 two days back keeps both fields inside the three-day window, so clamping
    // does not interfere with the first checks.
    const QDateTime start = QDateTime(now.addDays(-2).date(), QTime(10, 0));
    page.start_input()->setDateTime(start);
    page.end_input()->setDateTime(start.addSecs(7200));

    // The member picks an end before the start: the start follows.
    const QDateTime earlier = start.addSecs(-3600);
    // The runner replaces the modal dialog. It returns a time only if the dialog opened on the end
    // field's current value, so a wrong preset acts as a cancel and fails the comparisons.
    page.set_picker_runner([&](vd::DateTimePickerDialog& dialog) {
        if (dialog.current_label()->text() != start.addSecs(7200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            return std::optional<QDateTime>();
        return std::optional(earlier);
    });
    page.open_datetime_picker(page.end_input(), QStringLiteral("结束"));
    QCOMPARE(page.end_input()->dateTime(), earlier);
    QCOMPARE(page.start_input()->dateTime(), earlier);

    // A start after the end drags the end along.
    page.start_input()->setDateTime(start);
    // The start is now after `earlier`, so the end moves to equal it.
    QCOMPARE(page.end_input()->dateTime(), start);

    // Beyond now the field stops at now; before three days back, there.
    page.set_picker_runner([&](vd::DateTimePickerDialog&) { return std::optional(now.addDays(2)); });
    page.open_datetime_picker(page.end_input(), QStringLiteral("结束"));
    // Two days ahead is clamped to now, checked within 5 s.
    QVERIFY(qAbs(page.end_input()->dateTime().secsTo(QDateTime::currentDateTime())) <= 5);
    page.set_picker_runner([&](vd::DateTimePickerDialog&) { return std::optional(now.addDays(-5)); });
    page.open_datetime_picker(page.start_input(), QStringLiteral("开始"));
    // Five days back is clamped to three days before now.
    QVERIFY(qAbs(page.start_input()->dateTime().secsTo(QDateTime::currentDateTime().addDays(-3))) <= 5);

    // A cancelled picker changes nothing.
    const QDateTime kept = page.end_input()->dateTime();
    // An empty optional is the cancel path.
    page.set_picker_runner([](vd::DateTimePickerDialog&) { return std::optional<QDateTime>(); });
    page.open_datetime_picker(page.end_input(), QStringLiteral("结束"));
    QCOMPARE(page.end_input()->dateTime(), kept);
}

void TestDownloadPage::refuses_without_a_content_option()
{
    Session s(2);
    QVERIFY(s.log_in());
    // With generation unticked and the app option never ticked in this session, no content is
    // chosen.
    s.page->generation_option()->setChecked(false);
    s.fixture.server().clear_journal();
    QTest::mouseClick(s.page->manifest_button(), Qt::LeftButton);
    // The click still goes through job_done. The checks are that the warning reached the prompter
    // and that the journal holds no manifest request.
    QVERIFY(s.job_done());
    QCOMPARE(s.prompter->lines().last(),
             QStringLiteral("warning|请选择下载内容|请至少勾选“图片/视频生成”或“应用生成”中的一个。"));
    QVERIFY(s.fixture.requests_to(MANIFEST_PATH).empty());
}

void TestDownloadPage::manifest_404_has_its_own_message()
{
    Session s(2);
    QVERIFY(s.log_in());
    vd::sandbox::Fault fault;
    fault.status = 404;
    // A 404 fault on the manifest path makes the pull fail with its own message rather than a
    // generic one.
    s.fixture.server().set_fault(MANIFEST_PATH, fault);
    QVERIFY(s.pull());
    const QString message = QStringLiteral("服务器暂未开通桌面端下载清单功能，请先部署新版后端");
    // Prompter lines are level, title and text joined by "|". startsWith allows detail after the
    // message.
    QVERIFY(s.prompter->lines().last().startsWith(QStringLiteral("warning|操作失败|") + message));
    // The state, caption and summary all show the failure, and the log repeats the message after
    // its error prefix.
    QCOMPARE(s.page->state_value()->text(), QStringLiteral("失败"));
    QCOMPARE(s.page->progress_caption()->text(), QStringLiteral("操作失败"));
    QCOMPARE(s.page->summary_label()->text(), QStringLiteral("操作失败，请查看下方日志后重试。"));
    QVERIFY(s.log_text().contains(QStringLiteral("错误：") + message));
}

void TestDownloadPage::downloads_ticked_files_and_counts_failures()
{
    Session s(6);
    QVERIFY(s.log_in());
    QVERIFY(s.pull());
    // Only pictures are shown. Unticking from row 3 on leaves exactly three files to download.
    s.page->media_filter()->setCurrentText(QStringLiteral("图片"));
    vd::DownloadFileModel& model = *s.page->file_model();
    QVERIFY(model.rowCount() >= 4);
    for (int row = 3; row < model.rowCount(); ++row)
        model.set_ticked(row, false);
    const QList<vd::DownloadFile> files = model.ticked_files();
    QCOMPARE(files.size(), 3);
    // The second file's host answers 404.
    vd::sandbox::Fault missing;
    missing.status = 404;
    // The fault is keyed by the URL path of the second ticked file, so only that file fails.
    s.fixture.server().set_fault(QUrl(files.at(1).url).path().toStdString(), missing);

    QTemporaryDir dir;
    // A nested folder that does not exist yet; the download must create both levels.
    const QString folder = dir.filePath(QStringLiteral("out/nested"));
    s.page->folder_input()->setText(folder);
    QTest::mouseClick(s.page->start_button(), Qt::LeftButton);
    // Right after the click, before the job ends, the page is busy and both buttons are off.
    QCOMPARE(s.page->state_value()->text(), QStringLiteral("下载中"));
    QVERIFY(s.log_text().contains(
        QStringLiteral("开始下载：3 个文件，保存到 %1").arg(QDir::toNativeSeparators(folder))));
    QVERIFY(!s.page->start_button()->isEnabled());
    QVERIFY(!s.page->manifest_button()->isEnabled());
    QVERIFY(s.job_done());

    QCOMPARE(s.page->state_value()->text(), QStringLiteral("已完成"));
    // The counts are 2 succeeded, 0 skipped and 1 failed. The log also names the status code and
    // the failed file's URL.
    QCOMPARE(s.page->summary_label()->text(), QStringLiteral("下载完成：成功 2，跳过 0，失败 1。"));
    QVERIFY(s.log_text().contains(QStringLiteral("下载结束：成功 2，跳过 0，失败 1")));
    QVERIFY(s.log_text().contains(QStringLiteral("资源服务器返回状态码 404")));
    QVERIFY(s.log_text().contains(QStringLiteral("下载地址：%1").arg(files.at(1).url)));
    // The bar reaches 100, and completed counts all three files, the failure included.
    QCOMPARE(s.page->progress_bar()->value(), 100);
    QCOMPARE(s.page->progress().completed(), 3);
    // The folder gets its state database and files named with a three-digit sequence prefix. 001_
    // and 003_ exist, and 002_ is the failed file.
    QVERIFY(QFile::exists(folder + QStringLiteral("/.verdalune_downloads.db")));
    QVERIFY(QFile::exists(folder + QStringLiteral("/001_") + files.at(0).file_name));
    QVERIFY(QFile::exists(folder + QStringLiteral("/003_") + files.at(2).file_name));
    // Once the job's thread has ended the caption shows the ticks again.
    QTRY_COMPARE(s.page->progress_caption()->text(),
                 QStringLiteral("已勾选 3 / %1 个文件").arg(model.rowCount()));
    QVERIFY(s.page->start_button()->isEnabled());
}

void TestDownloadPage::unwritable_folder_is_refused_before_starting()
{
    Session s(2);
    QVERIFY(s.log_in());
    QVERIFY(s.pull());
    QTemporaryDir dir;
    // A plain file sits where a directory is needed, so the output path can never be created.
    QFile blocker(dir.filePath(QStringLiteral("a-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder below a plain file can never be made.
    s.page->folder_input()->setText(dir.filePath(QStringLiteral("a-file/out")));
    QTest::mouseClick(s.page->start_button(), Qt::LeftButton);
    // The refusal comes before any job: the worker stays idle and the state keeps its ready text.
    QVERIFY(!s.window->is_worker_busy());
    QVERIFY(s.prompter->lines().last().startsWith(QStringLiteral("warning|无法写入保存目录|请检查保存目录是否有效：")));
    QCOMPARE(s.page->state_value()->text(), QStringLiteral("可下载"));

    // Clearing the recorded boxes means the last line can only come from the open-folder click.
    s.prompter->boxes.clear();
    QTest::mouseClick(s.page->findChild<QPushButton*>(QStringLiteral("OpenFolderButton")), Qt::LeftButton);
    QVERIFY(s.prompter->lines().last().startsWith(QStringLiteral("warning|无法打开目录|请检查保存目录是否有效：")));
    // No folder is opened when the path is invalid.
    QVERIFY(s.prompter->opened_folders.isEmpty());
}

void TestDownloadPage::logout_resets_the_page_and_keeps_the_inputs()
{
    Session s(4);
    QVERIFY(s.log_in());
    // Inputs meant to survive logout are first set away from their defaults: scope index 2,
    // concurrency 7, a folder under ~ and the proxy.
    s.page->deleted_scope_combo()->setCurrentIndex(2);
    s.page->concurrency_input()->setValue(7);
    s.page->folder_input()->setText(QStringLiteral("~/elsewhere"));
    s.page->proxy_check()->setChecked(true);
    QVERIFY(s.pull(true));
    s.page->search_input()->setText(QStringLiteral("x"));
    const QDateTime start = s.page->start_input()->dateTime();

    // Logout completes asynchronously, so the checks wait until it is no longer pending.
    s.window->logout();
    QVERIFY(QTest::qWaitFor([&] { return !s.window->is_logout_pending(); }, 10000));
    DownloadPage& page = *s.page;
    // The manifest, model, filters, content options, counts and texts go back to their fresh-page
    // values.
    QCOMPARE(page.file_model()->rowCount(), 0);
    QVERIFY(!page.has_manifest());
    QCOMPARE(page.media_filter()->currentIndex(), 0);
    QVERIFY(page.generation_option()->isChecked());
    QVERIFY(!page.app_option()->isChecked());
    QCOMPARE(page.record_count_value()->text(), QStringLiteral("0"));
    QCOMPARE(page.file_count_value()->text(), QStringLiteral("0"));
    QCOMPARE(page.range_value()->text(), QStringLiteral("未拉取"));
    QCOMPARE(page.state_value()->text(), QStringLiteral("待拉取"));
    QVERIFY(!page.start_button()->isEnabled());
    QCOMPARE(page.progress_bar()->value(), 0);
    QCOMPARE(page.progress_caption()->text(), QStringLiteral("等待下载任务"));
    QCOMPARE(page.summary_label()->text(),
             QStringLiteral("选择左侧条件后拉取Verdalune生成记录，清单只包含结果图片和视频。"));
    QVERIFY(!page.empty_state()->isHidden());
    // Kept: the range, the scope, the folder, the proxy and the concurrency.
    QCOMPARE(page.start_input()->dateTime(), start);
    QCOMPARE(page.deleted_scope_combo()->currentIndex(), 2);
    QCOMPARE(page.concurrency_input()->value(), 7);
    QCOMPARE(page.folder_input()->text(), QStringLiteral("~/elsewhere"));
    // output_folder expands a leading ~ to the home path, so "~/elsewhere" becomes home +
    // "/elsewhere".
    QCOMPARE(page.output_folder(), QDir::homePath() + QStringLiteral("/elsewhere"));
    QCOMPARE(page.proxy_url(), QStringLiteral("http://127.0.0.1:7890"));
}

QTEST_MAIN(TestDownloadPage)
#include "tst_download_page.moc"
