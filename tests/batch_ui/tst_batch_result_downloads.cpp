// The batch page's result downloads in a window logged in to the local
// stand-in service, whose file host serves the results: names on disk,
// the media filters, checked tasks, automatic downloads that skip what the
// folder's state store holds (and wait for a busy job slot), failures and
// their history, hostile result addresses, and local results and links.
#include "batch/ui/batch_action_panel.h"
#include "batch/ui/batch_downloads.h"
#include "batch/ui/batch_page.h"
#include "catalogue/model_catalogue.h"
#include "sandbox/sandbox_state.h"
#include "tests/batch_ui/batch_window.h"
#include "tests/support/sandbox_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using vd::BatchPage;
using vd::BatchTask;
using vd::test::SandboxFixture;

namespace {

struct Session : vd::test::BatchWindow {
    // The state lock is held while the file is registered, because the server reads that state.
    // The returned address is the file host's base URL followed by `name`.
    QString serve(const std::string& name, const std::string& content, const std::string& type = "image/png")
    {
        std::lock_guard guard(fixture.state().lock());
        fixture.state().put_file(name, {content, type});
        return fixture.server().files_base_url() + QString::fromStdString(name);
    }

    // A finished task; `video_url` adds a finished image-to-video stage.
    BatchTask result(qint64 id, bool image, const QString& prompt, const QString& url, const QString& video_url = {})
    {
        // Image tasks use the nanoBanana type with nano-banana-fast, and others use the video type
        // with ray. Both are marked success with the given result.
        BatchTask task(id, image ? u"nanoBanana"_s : u"video"_s, image ? u"nano-banana-fast"_s : u"ray"_s, {}, prompt);
        task.status = u"success"_s;
        task.result_url = url;
        if (!video_url.isEmpty()) {
            task.video_status = u"success"_s;
            task.video_result_url = video_url;
        }
        return task;
    }

    // Replaces the store's whole task list, selection flags included, then redraws the table.
    void set_tasks(const QList<BatchTask>& tasks)
    {
        page->store().mutable_tasks() = tasks;
        page->refresh_batch_table();
    }

    // Files in the output folder, sorted by name. Names ending in ".part" are dropped, so only
    // finished files are counted.
    QStringList saved_files() const
    {
        QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        files.removeIf([](const QString& name) { return name.endsWith(u".part"_s); });
        return files;
    }
    vd::BatchDownloads& downloads() const { return *page->downloads(); }
    QString caption() const { return downloads().caption_label()->text(); }
    // Triggers every download-menu action whose text matches exactly. An unknown entry does
    // nothing.
    void choose(const QString& entry)
    {
        for (QAction* action : page->actions()->download_menu()->actions()) {
            if (action->text() == entry)
                action->trigger();
        }
    }
};

const std::string PNG("\x89PNG\r\n\x1a\n-picture", 17);

} // namespace

class BatchResultDownloadsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { vd::reset_model_catalogue(); }

    // Two tasks holding one result: the file is fetched once and the
    // panel's total counts it once, so the run can reach its total.
    void tasks_sharing_a_result_count_it_once()
    {
        Session s;
        QVERIFY(s.logged_in);
        const QString cat = s.serve("r/shared.png", PNG);
        // Both tasks point at one address. The single file is named after the first task, 12.
        s.set_tasks({s.result(12, true, u"一只猫"_s, cat), s.result(13, true, u"一只猫"_s, cat)});
        s.choose(u"下载全部结果"_s);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files(), QStringList{u"001_generation_12_一只猫.png"_s});
        QCOMPARE(s.caption(), u"下载完成 · 已处理 1 / 1 · 成功 1，跳过 0，失败 0"_s);
        QCOMPARE(s.downloads().progress_bar()->value(), 100);
        QVERIFY(s.batch_log().contains(u"批量下载开始：1 个文件，保存到 "_s));
    }

    // The history is redrawn less often than the caption while files keep
    // coming; one that finished just after a redraw still shows once the
    // engine goes quiet, without waiting for another file.
    void the_history_catches_up_when_the_engine_goes_quiet()
    {
        Session s;
        QVERIFY(s.logged_in);
        // Feeds a file_done event straight to the handler, with no real transfer. The name serves
        // as both the URL's last part and the file name.
        const auto done = [&](const QString& name) {
            s.downloads().handle_batch_download_event(
                uR"({"event":"file_done","url":"https://files.example/%1","file_name":"%1","downloaded":9,"total":9,"outcome":"success"})"_s
                    .arg(name));
        };
        done(u"a.png"_s);
        QTRY_VERIFY(s.downloads().history_label()->text().contains(u"（1 个）"_s));
        done(u"b.png"_s);
        // The second entry must appear within 3 seconds, even though no further event arrives.
        QTRY_VERIFY_WITH_TIMEOUT(s.downloads().history_label()->text().contains(u"（2 个）"_s), 3000);
        QVERIFY(s.downloads().history_label()->text().contains(u"b.png"_s));
    }

    void manual_download_names_and_reports()
    {
        Session s;
        QVERIFY(s.logged_in);
        // The panel stays hidden until a download has run.
        QVERIFY(s.downloads().panel()->isHidden());
        QCOMPARE(s.caption(), u"等待下载"_s);
        // The query and fragment are left out of the saved name. The name is the run order, then
        // "generation" for the main stage, the task id and the prompt, for example
        // 001_generation_12_一只猫.png.
        const QString cat = s.serve("r/cat.png", PNG) + u"?sig=abc#top"_s;
        s.set_tasks({s.result(12, true, u"一只猫"_s, cat)});
        // The button label counts the tasks with a downloadable result, here 1.
        QCOMPARE(s.page->actions()->button(u"download"_s)->text(), u"批量下载 (1) ▾"_s);
        s.choose(u"下载全部结果"_s);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files(), QStringList{u"001_generation_12_一只猫.png"_s});
        QCOMPARE(s.caption(), u"下载完成 · 已处理 1 / 1 · 成功 1，跳过 0，失败 0"_s);
        QCOMPARE(s.downloads().progress_bar()->value(), 100);
        const QString saved = QDir(s.out.path()).filePath(u"001_generation_12_一只猫.png"_s);
        QCOMPARE(s.downloads().batch_download_success_paths(), QStringList{saved});
        QVERIFY(s.downloads().path_label()->text().startsWith(u"保存成功：<a href="_s));
        QVERIFY(s.downloads().path_label()->text().contains(u">打开保存目录</a><br>"_s));
        QVERIFY(s.downloads().history_label()->text().contains(u"<b>最近下载记录（1 个）</b>"_s));
        QVERIFY(s.downloads().history_label()->text().contains(u"✓ 下载成功"_s));
        QVERIFY(s.batch_log().contains(u"批量下载开始：1 个文件，保存到 "_s));
        QVERIFY(s.batch_log().contains(u"下载结束：成功 1，跳过 0，失败 0"_s));
        QVERIFY(s.batch_log().contains(u"保存路径："_s));

        // Fetched again by hand: a new name beside the first file.
        s.choose(u"下载全部结果"_s);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files().size(), 2);
    }

    void filters_and_checked_tasks()
    {
        Session s;
        QVERIFY(s.logged_in);
        const QString picture = s.serve("r/a.png", PNG);
        const QString clip = s.serve("r/b.mp4", "mp4-bytes", "video/mp4");
        const QString sea = s.serve("r/c.mp4", "mp4-bytes-2", "video/mp4");
        BatchTask cat = s.result(1, true, u"猫"_s, picture, clip);
        BatchTask wave = s.result(2, false, u"海浪"_s, sea);
        BatchTask dog = s.result(3, true, u"狗"_s, s.serve("r/d.png", PNG));
        s.set_tasks({cat, wave, dog});
        // The video filter takes the cat's video stage, named "video", and the sea task's own
        // result, named "generation". The dog's picture is skipped. Numbering follows task order:
        // 001, 002.
        s.choose(u"只下载视频"_s);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files(), (QStringList{u"001_video_1_猫.mp4"_s, u"002_generation_2_海浪.mp4"_s}));

        // Empties the folder so the second run's names are checked on their own.
        QDir(s.out.path()).removeRecursively();
        // With tasks checked, only those are considered. The image filter then gives 001 for cat
        // and 002 for dog.
        cat.selected = true;
        dog.selected = true;
        s.set_tasks({cat, wave, dog});
        s.choose(u"只下载图片"_s);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files(), (QStringList{u"001_generation_1_猫.png"_s, u"002_generation_3_狗.png"_s}));

        // A lone video task leaves the image filter with nothing, so an information box is shown.
        s.set_tasks({s.result(4, false, u"海"_s, sea)});
        s.choose(u"只下载图片"_s);
        QCOMPARE(s.last_box(), u"information|没有结果|当前没有可下载的成功图片"_s);
        // While the job slot is held, a manual download is refused with a box. Setting `release`
        // lets the slot go before the final idle wait.
        s.occupy_job_slot();
        s.choose(u"下载全部结果"_s);
        QCOMPARE(s.last_box(), u"information|任务处理中|当前有请求正在执行，请稍后再下载"_s);
        s.release = true;
        QVERIFY(s.idle());
    }

    void automatic_downloads_skip_saved_files()
    {
        Session s;
        QVERIFY(s.logged_in);
        s.set_tasks(
            {s.result(1, true, u"猫"_s, s.serve("r/a.png", PNG)), s.result(2, true, u"狗"_s, s.serve("r/b.png", PNG))});
        // `true` runs the automatic download, which logs its start differently from a manual one.
        s.downloads().batch_download_results(true);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files().size(), 2);
        QVERIFY(s.batch_log().contains(u"自动下载开始：2 个文件"_s));

        // Counts journal entries whose path starts with "/files/"; `rfind(..., 0) == 0` is a
        // prefix test.
        const auto file_requests = [&s] {
            const auto journal = s.fixture.server().journal();
            return std::count_if(journal.cbegin(), journal.cend(), [](const vd::sandbox::JournalEntry& entry) {
                return entry.path.rfind("/files/", 0) == 0;
            });
        };
        const auto requests = file_requests();
        s.downloads().batch_download_results(true);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files().size(), 2);
        QCOMPARE(file_requests(), requests); // nothing fetched
        // The second automatic run finds nothing new. The caption says it is waiting, the bar
        // stays at 0, the path label is hidden and the history still holds both entries.
        QCOMPARE(s.caption(), u"自动下载等待新结果：当前没有新增可下载文件"_s);
        QCOMPARE(s.downloads().progress_bar()->value(), 0);
        QVERIFY(s.downloads().path_label()->isHidden());
        QCOMPARE(s.downloads().history().entries().size(), 2);

        // A saved file that was deleted is fetched again.
        QVERIFY(QFile::remove(QDir(s.out.path()).filePath(s.saved_files().first())));
        // Only the deleted file is fetched, so the run processes 1 of 1.
        s.downloads().batch_download_results(true);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files().size(), 2);
        QVERIFY(s.caption().startsWith(u"下载完成 · 已处理 1 / 1"_s));
    }

    void automatic_download_waits_for_a_busy_slot()
    {
        Session s;
        QVERIFY(s.logged_in);
        s.set_tasks({s.result(1, true, u"猫"_s, s.serve("r/a.png", PNG))});
        s.occupy_job_slot();
        // Emitting the signal directly while the slot is busy marks the download as pending and
        // saves nothing. After release the file must appear within 20 seconds, and the pending
        // flag is then cleared.
        emit s.page->auto_download_requested();
        QVERIFY(s.downloads().auto_download_pending());
        QVERIFY(s.saved_files().isEmpty());
        s.release = true;
        QVERIFY(QTest::qWaitFor([&s] { return s.saved_files().size() == 1; }, 20000));
        QVERIFY(s.idle());
        QVERIFY(!s.downloads().auto_download_pending());
    }

    void failures_hostile_names_and_retries()
    {
        Session s;
        QVERIFY(s.logged_in);
        // The prompt contains "../" and markup, and the result is served as octet-stream under an
        // .exe name. The saved file still ends in .png and contains no '/'. The address of the
        // second task is never served, so that task fails.
        const QString program = s.serve("r/setup.exe", "MZ-not-a-picture", "application/octet-stream");
        const QString missing = s.fixture.server().files_base_url() + u"r/gone.png"_s;
        s.set_tasks({s.result(1, true, u"../../猫<script>"_s, program), s.result(2, true, u"坏"_s, missing)});
        s.downloads().batch_download_results(true);
        QVERIFY(s.idle());
        const QStringList saved = s.saved_files();
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved.first().endsWith(u".png"_s));
        QVERIFY(!saved.first().contains(u'/'));
        QVERIFY(s.caption().contains(u"成功 1，跳过 0，失败 1"_s));
        const QString history = s.downloads().history_label()->text();
        QVERIFY(history.contains(u"✕ 下载失败，稍后自动重试</span>：002_generation_2_坏.png"_s));
        // Either the markup is escaped in the history or it does not appear raw.
        QVERIFY(history.contains(u"&lt;script&gt;"_s) || !history.contains(u"<script>"_s));

        // The failed file is tried again by the next automatic download.
        s.serve("r/gone.png", PNG);
        s.downloads().batch_download_results(true);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files().size(), 2);
        QCOMPARE(s.downloads().history().entries().first().outcome, u"success"_s);
    }

    void single_rows_and_local_results()
    {
        Session s;
        QVERIFY(s.logged_in);
        QTemporaryDir local;
        const QString picture = local.filePath(u"本地.png"_s);
        const QString script = local.filePath(u"run.sh"_s);
        // Each local file holds a single byte.
        for (const QString& path : {picture, script}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        const QString clip = s.serve("r/v.mp4", "mp4", "video/mp4");
        s.set_tasks({s.result(1, true, u"猫"_s, picture, clip), s.result(2, true, u"脚本"_s, script),
                     s.result(3, true, u"无"_s, local.filePath(u"missing.png"_s))});

        // A main result that is an existing local file is opened through the prompter, not copied
        // into the output folder.
        s.page->downloads()->download_single_batch_task(1, u"main"_s);
        QCOMPARE(s.prompter->opened_urls.size(), 1);
        QCOMPARE(s.prompter->opened_urls.first(), QUrl::fromLocalFile(picture));
        QVERIFY(s.saved_files().isEmpty());

        // Never handed to the desktop: a program is no result picture.
        s.page->downloads()->download_single_batch_task(3, u"main"_s);
        // A local result that does not exist gives a warning box and nothing is opened.
        QVERIFY(s.last_box().startsWith(u"warning|无法打开文件|本地结果文件不存在："_s));
        QCOMPARE(s.prompter->opened_urls.size(), 1);

        // The video stage is remote, so it is downloaded under the "video" name.
        s.page->downloads()->download_single_batch_task(1, u"video"_s);
        QVERIFY(s.idle());
        QCOMPARE(s.saved_files(), QStringList{u"001_video_1_猫.mp4"_s});
        QVERIFY(s.caption().startsWith(u"下载完成 · 已处理 1 / 1"_s));

        // Links of the panel: folders and media files only.
        s.page->downloads()->open_local_path_link(QUrl::fromLocalFile(s.out.path()).toString());
        QCOMPARE(s.prompter->opened_urls.size(), 2);
        // Neither the script nor the web address is opened, so the count stays at 2 and a warning
        // box is shown.
        s.page->downloads()->open_local_path_link(QUrl::fromLocalFile(script).toString());
        s.page->downloads()->open_local_path_link(u"https://files.example/x.png"_s);
        QCOMPARE(s.prompter->opened_urls.size(), 2);
        QVERIFY(s.last_box().startsWith(u"warning|无法打开|"_s));
    }
};

QTEST_MAIN(BatchResultDownloadsTest)
#include "tst_batch_result_downloads.moc"
