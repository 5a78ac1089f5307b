// Retrying one stage and image-to-video submissions through the batch page,
// in a window logged in to the local stand-in service: the refusals and
// their messages, what a retry sends, and the dialog's two answers.
#include "app/ui/main_window.h"
#include "batch/ui/batch_page.h"
#include "batch/ui/batch_task_table.h"
#include "batch/ui/image_to_video_dialog.h"
#include "catalogue/model_catalogue.h"
#include "tests/app_ui/demo_login.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using vd::BatchPage;
using vd::BatchTask;
using vd::Json;
using vd::test::RecordingPrompter;
using vd::test::SandboxFixture;

namespace {

const std::string GENERATE_PATH = SandboxFixture::api_path("/member/generation-record/batch-generate");

// Records stay queued for 600 seconds and then run for 600 more, so a submitted stage is still
// "running" when each check in this file is made.
vd::sandbox::SandboxOptions slow_records()
{
    vd::sandbox::SandboxOptions options;
    options.queued_seconds = 600;
    options.running_seconds = 600;
    return options;
}

// Members are built in declaration order and destroyed in reverse, so the fixture and the
// temporary directory exist before the window that uses them and outlive it.
struct Session {
    SandboxFixture fixture{slow_records()};
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    QTemporaryDir dir;
    std::unique_ptr<vd::MainWindow> window;
    BatchPage* page = nullptr;
    bool logged_in = false;

    // The batch page factory captures `this` so the page it creates is stored in `page`. The
    // client is pointed at the fixture's address, CA file and credential store. Logging in must
    // finish within 10 seconds, with the workspace shown and the worker idle, and the outcome is
    // kept in `logged_in`, which each test checks first.
    Session()
    {
        vd::MainWindowOptions options;
        options.prompter = prompter;
        options.login_video_path = QString();
        options.pages.batch = [this](vd::Workbench& workbench, QWidget* parent) {
            page = new BatchPage(workbench, parent,
                                 {dir.filePath(u"batch-tasks.json"_s), dir.filePath(u"batch-generate.log"_s)});
            return page;
        };
        options.api_base_url = fixture.server().api_base_url();
        options.client_options.tls_ca_file = fixture.server().ca_file();
        options.client_options.credential_store = fixture.store();
        window = std::make_unique<vd::MainWindow>(options);
        vd::test::type_demo_password_login(*window);
        logged_in =
            QTest::qWaitFor([this] { return window->is_workspace_shown() && !window->is_worker_busy(); }, 10000);
    }
    // Clears any dialog runner a test installed, so a runner that captures a test's locals by
    // reference is not left behind.
    ~Session() { vd::set_image_to_video_dialog_runner({}); }

    // Waits for the worker three times, pausing 60 ms after each wait, so work started just after
    // a job ends is also waited out. It returns false as soon as any single wait passes 30
    // seconds.
    bool idle()
    {
        for (int round = 0; round < 3; ++round) {
            if (!QTest::qWaitFor([this] { return !window->is_worker_busy(); }, 30000))
                return false;
            QTest::qWait(60);
        }
        return !window->is_worker_busy();
    }

    // An empty `result_url` gives a task with no picture result. The task is prepended and the
    // table redrawn, and `local_id` is the key for later lookups.
    qint64 add(const QString& prompt, const QString& result_url = {})
    {
        vd::NewBatchTask option;
        option.prompt = prompt;
        option.model = u"nano-banana-fast"_s;
        option.result_url = result_url;
        const BatchTask task = page->create_batch_task(option);
        page->prepend_batch_tasks({task});
        page->refresh_batch_table();
        return task.local_id;
    }

    // `find_task` is dereferenced without a check, so `id` must come from `add` in this session.
    const BatchTask& task(qint64 id) const { return *page->find_task(id); }
    std::size_t generate_requests() const { return fixture.requests_to(GENERATE_PATH).size(); }
    // Returns the prompter's last recorded line, shaped "kind|title|text". With no lines the index
    // is -1, and `value` then returns an empty string.
    QString last_box() const { return prompter->lines().value(prompter->lines().size() - 1); }
};

} // namespace

class BatchPageRetryTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test, so model choices made in one test never carry over to the next.
    void init() { vd::reset_model_catalogue(); }

    void refusals()
    {
        Session s;
        QVERIFY(s.logged_in);
        const qint64 id = s.add(u"一只猫"_s);
        // The task has no image result, so a video retry is refused and a box explains why.
        QVERIFY(!s.page->retry_batch_task(id, u"video"_s));
        QCOMPARE(s.last_box(), u"information|缺少图片结果|请先生成图片后再重试图生视频"_s);

        // While any request is in flight, even a retry of the image stage is refused, with its own
        // message.
        s.page->submit_batch_task(id);
        QVERIFY(s.window->is_worker_busy());
        QVERIFY(!s.page->retry_batch_task(id, u"main"_s));
        QCOMPARE(s.last_box(), u"information|任务处理中|当前有请求正在执行，请稍后再重试"_s);
        // After the worker goes idle the stage is still running, because the sandbox keeps records
        // running.
        QVERIFY(s.idle());
        QCOMPARE(s.task(id).status, u"running"_s);

        // A stage the service is working on is never sent twice.
        const std::size_t sent = s.generate_requests();
        // The box count is recorded too, because this refusal must be silent: no request and no
        // message box.
        const qsizetype boxes = s.prompter->boxes.size();
        QVERIFY(!s.page->retry_batch_task(id, u"main"_s));
        QVERIFY(s.idle());
        QCOMPARE(s.generate_requests(), sent);
        QCOMPARE(s.prompter->boxes.size(), boxes);
        QCOMPARE(s.task(id).status, u"running"_s);
    }

    void retry_of_a_failed_stage_data()
    {
        // "main" selects the image stage and "video" the image-to-video stage.
        QTest::addColumn<QString>("target");
        QTest::newRow("image") << u"main"_s;
        QTest::newRow("image to video") << u"video"_s;
    }

    // The failed stage is sent again alone, for its own target; its old
    // record is kept aside, and the other stage is left as it was.
    void retry_of_a_failed_stage()
    {
        QFETCH(QString, target);
        const bool video = target == u"video"_s;
        Session s;
        QVERIFY(s.logged_in);
        const QString picture = u"https://files.example/cat.png"_s;
        // The video stage needs an existing picture result to use as its source.
        const qint64 id = s.add(u"一只猫"_s, video ? picture : QString());
        // Marks only the chosen stage as failed, with an error and record 77, so the retry has an
        // old record to set aside.
        s.page->store().update_task(id, [video](BatchTask& task) {
            (video ? task.video_status : task.status) = u"failed"_s;
            (video ? task.video_error : task.error) = u"内容违规"_s;
            (video ? task.video_record_id : task.record_id) = 77;
        });
        s.page->refresh_batch_table();
        const std::size_t sent = s.generate_requests();
        QVERIFY(s.page->retry_batch_task(id, target));
        QVERIFY(s.idle());
        QCOMPARE(s.generate_requests(), sent + 1);
        const BatchTask& task = s.task(id);
        QCOMPARE(task.old_record_ids, QList<qint64>{77});
        QCOMPARE(video ? task.video_status : task.status, u"running"_s);
        QVERIFY((video ? task.video_error : task.error).isEmpty());
        const std::optional<qint64> record = video ? task.video_record_id : task.record_id;
        QVERIFY(record && *record != 77);

        // The first task in the most recent batch-generate request body.
        const Json payload = (*s.fixture.requests_to(GENERATE_PATH).back().json)["tasks"][0];
        if (video) {
            // The picture result is the video's source; the image stays.
            QCOMPARE(payload.at("modelType").get<std::string>(), std::string("video"));
            QVERIFY(payload.dump().find(picture.toStdString()) != std::string::npos);
            QCOMPARE(task.status, u"success"_s);
            QCOMPARE(task.result_url, picture);
        } else {
            // An image retry leaves the video stage at its initial "pending".
            QCOMPARE(payload.at("modelType").get<std::string>(), std::string("nanoBanana"));
            QCOMPARE(task.video_status, u"pending"_s);
        }
    }

    void image_to_video_through_the_dialog()
    {
        Session s;
        QVERIFY(s.logged_in);
        const qint64 id = s.add(u"一只猫"_s, u"https://files.example/cat.png"_s);
        QVERIFY(s.page->is_image_to_video_candidate(id));
        int shown = 0;
        // Stands in for showing the dialog: it selects the combo item whose data is "ray", clicks
        // the shared button, and counts how many times it is called.
        vd::set_image_to_video_dialog_runner([&shown](vd::ImageToVideoDialog& dialog) {
            ++shown;
            dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"ray"_s));
            dialog.shared_button()->click();
        });
        const std::size_t sent = s.generate_requests();
        s.page->open_image_to_video_dialog({id});
        QCOMPARE(shown, 1);
        QVERIFY(s.idle());
        QCOMPARE(s.generate_requests(), sent + 1);
        QCOMPARE(s.task(id).image_to_video_model, u"ray"_s);
        QCOMPARE(s.task(id).video_source_urls, QStringList{u"https://files.example/cat.png"_s});
        QCOMPARE(s.task(id).video_status, u"running"_s);
        QCOMPARE(s.task(id).status, u"success"_s);
        // Once its video stage has been submitted, the task is no longer offered for
        // image-to-video.
        QVERIFY(!s.page->is_image_to_video_candidate(id));

        // Cancelled: nothing is sent.
        const qint64 other = s.add(u"一只狗"_s, u"https://files.example/dog.png"_s);
        vd::set_image_to_video_dialog_runner([](vd::ImageToVideoDialog& dialog) { dialog.cancel_button()->click(); });
        s.page->open_image_to_video_dialog({other});
        QVERIFY(s.idle());
        // The count is still the one left by the first submission.
        QCOMPARE(s.generate_requests(), sent + 1);
        QCOMPARE(s.task(other).video_status, u"pending"_s);
    }
};

QTEST_MAIN(BatchPageRetryTest)
#include "tst_batch_page_retry.moc"
