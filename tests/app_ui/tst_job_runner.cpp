// The window's single background job: results reach the callback on the
// user-interface thread, failures of the job or of its callback end in the
// failure display with the busy state cleared, follow-up jobs queued from a
// callback always start, and worker messages are routed by prefix.
#include "app/logging.h"
#include "app/ui/log_view.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "app/ui/top_bar.h"
#include "recording_prompter.h"
#include "service/api_error.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <stdexcept>

using vd::test::RecordingPrompter;

namespace {

// Holds a MainWindow wired to a RecordingPrompter, so message boxes are recorded in
// prompter->boxes instead of shown. prompter is declared before window, so it is built first and
// destroyed last.
struct Window {
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::unique_ptr<vd::MainWindow> window;

    Window()
    {
        vd::MainWindowOptions options;
        options.prompter = prompter;
        // An empty path means no login video is played.
        options.login_video_path = QString();
        window = std::make_unique<vd::MainWindow>(std::move(options));
    }
    QString log_text() const { return window->log_view()->toPlainText(); }

    // Starts a job that holds the slot until `release` is raised.
    bool run_held_job(std::atomic<bool>& release)
    {
        // The job busy-waits in 5 ms steps on the caller's atomic, which it captures by reference,
        // so that flag must outlive the job. There is no success callback. The return value is
        // run_worker's, which is false when the slot is already taken.
        return window->run_worker(
            [&release](const vd::WorkerContext&) {
                while (!release)
                    QThread::msleep(5);
                return std::any();
            },
            nullptr);
    }
};

bool wait_until_free(vd::MainWindow& window)
{
    // qWaitFor keeps the event loop turning while it polls, so queued results and clean-up can
    // run. It gives false after 10 s, which makes the QVERIFY around it fail.
    return QTest::qWaitFor([&] { return !window.is_worker_busy(); }, 10000);
}

} // namespace

class TestJobRunner : public QObject {
    Q_OBJECT
private slots:
    void result_reaches_callback_on_ui_thread();
    void job_failure_shows_failure_display();
    void callback_failure_is_logged_and_displayed();
    void busy_state_disables_entry_points();
    void second_job_is_refused_while_one_runs();
    void busy_state_stays_when_a_job_starts_inside_a_callback();
    void follow_up_from_callback_always_starts();
    void closing_the_window_stops_a_running_job();
    void routes_messages_by_prefix_data();
    void routes_messages_by_prefix();
};

// The job returns 41 inside a std::any, and the callback adds 1, giving 42. Recording both threads
// shows that the job ran away from the test's thread while the callback ran on it.
void TestJobRunner::result_reaches_callback_on_ui_thread()
{
    Window w;
    QThread* job_thread = nullptr;
    QThread* callback_thread = nullptr;
    int value = 0;
    QVERIFY(w.window->run_worker(
        [&job_thread](const vd::WorkerContext&) {
            job_thread = QThread::currentThread();
            return std::any(41);
        },
        [&](std::any& result) {
            callback_thread = QThread::currentThread();
            value = std::any_cast<int>(result) + 1;
        }));
    // QTRY_COMPARE spins the event loop until the result posted from the job thread has reached
    // the callback.
    QTRY_COMPARE(value, 42);
    QCOMPARE(callback_thread, QThread::currentThread());
    QVERIFY(job_thread != QThread::currentThread());
    QVERIFY(wait_until_free(*w.window));
    QVERIFY(w.prompter->boxes.isEmpty());
}

// When the job throws an ApiError, the callback is skipped. Exactly one warning box appears with a
// fixed title and the error's message, the log gets the message after a prefix, and the re-enabled
// button shows the busy state has cleared.
void TestJobRunner::job_failure_shows_failure_display()
{
    Window w;
    bool called = false;
    QVERIFY(w.window->run_worker(
        [](const vd::WorkerContext&) -> std::any { throw vd::ApiError(QStringLiteral("手机号或密码错误")); },
        [&called](std::any&) { called = true; }));
    QTRY_COMPARE(w.prompter->boxes.size(), 1);
    QCOMPARE(w.prompter->lines(), QStringList{QStringLiteral("warning|操作失败|手机号或密码错误")});
    QVERIFY(!called);
    QVERIFY(w.log_text().contains(QStringLiteral("错误：手机号或密码错误")));
    QVERIFY(w.window->login_page()->password_login_button()->isEnabled());
}

void TestJobRunner::callback_failure_is_logged_and_displayed()
{
    // The runtime log is opened before the window is built, so the window's records land in the
    // temporary file.
    QTemporaryDir dir;
    const QString log_path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(log_path));
    Window w;
    // The job itself succeeds, and only the success callback throws. That exercises a separate
    // path from a failed job.
    QVERIFY(w.window->run_worker([](const vd::WorkerContext&) { return std::any(1); },
                                 [](std::any&) { throw std::runtime_error("callback broke"); }));
    QTRY_COMPARE(w.prompter->boxes.size(), 1);
    QCOMPARE(w.prompter->lines(), QStringList{QStringLiteral("warning|操作失败|callback broke")});
    QVERIFY(w.window->top_bar()->logout_button()->isEnabled()); // busy state cleared
    QVERIFY(wait_until_free(*w.window));
    // The log is closed before it is read, so the file is inspected only once logging to it has
    // ended.
    vd::close_runtime_log();
    QFile file(log_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The record carries the level, the thread name and the message, then the exception's type and
    // what() text on the next line.
    QVERIFY2(log.contains(
                 QLatin1String("ERROR MainThread Worker success callback failed\nstd::runtime_error: callback broke")),
             qPrintable(log));
    // The member sees the message only; the trace stays in the log.
    QVERIFY(!w.prompter->boxes.first().text.contains(QLatin1Char('\n')));
}

// While a held job runs, every login, logout and recharge entry point is disabled. All of them
// come back once the job is released.
void TestJobRunner::busy_state_disables_entry_points()
{
    Window w;
    std::atomic<bool> release{false};
    QVERIFY(w.run_held_job(release));
    vd::LoginPage* login = w.window->login_page();
    QVERIFY(!login->password_login_button()->isEnabled());
    QVERIFY(!login->sms_login_button()->isEnabled());
    QVERIFY(!login->send_sms_button()->isEnabled());
    QVERIFY(!w.window->top_bar()->logout_button()->isEnabled());
    QVERIFY(!w.window->top_bar()->recharge_button()->isEnabled());
    release = true;
    // QTRY_VERIFY waits for the job thread to end and the busy state to clear on the event loop.
    QTRY_VERIFY(login->password_login_button()->isEnabled());
    QVERIFY(login->send_sms_button()->isEnabled());
    QVERIFY(w.window->top_bar()->recharge_button()->isEnabled());
}

void TestJobRunner::busy_state_stays_when_a_job_starts_inside_a_callback()
{
    Window w;
    std::atomic<bool> release{false};
    bool second_started = false;
    // The callback waits as a modal box would, in a nested event loop, in
    // which the slot frees and a timer starts the next job.
    QVERIFY(w.window->run_worker([](const vd::WorkerContext&) { return std::any(); },
                                 [&](std::any&) {
                                     // At the start of a success callback the window still reports
                                     // busy, as the follow-up test checks. The slot frees during
                                     // this nested wait, so the second job starts before this
                                     // callback returns. The end of the first job's handling must
                                     // then leave the second job's busy state in place.
                                     if (QTest::qWaitFor([&] { return !w.window->is_worker_busy(); }, 10000))
                                         second_started = w.run_held_job(release);
                                 }));
    QTRY_VERIFY(second_started);
    QVERIFY(w.window->is_worker_busy());
    vd::LoginPage* login = w.window->login_page();
    QVERIFY(!login->password_login_button()->isEnabled());
    QVERIFY(!w.window->top_bar()->logout_button()->isEnabled());
    release = true;
    QTRY_VERIFY(login->password_login_button()->isEnabled());
    QVERIFY(w.window->top_bar()->logout_button()->isEnabled());
}

// A second run_worker call is refused while the slot is held. Its job never runs, not even after
// the first job ends.
void TestJobRunner::second_job_is_refused_while_one_runs()
{
    Window w;
    std::atomic<bool> release{false};
    QVERIFY(w.run_held_job(release));
    QVERIFY(w.window->is_worker_busy());
    bool second_ran = false;
    QVERIFY(!w.window->run_worker(
        [&second_ran](const vd::WorkerContext&) {
            second_ran = true;
            return std::any();
        },
        nullptr));
    release = true;
    QVERIFY(wait_until_free(*w.window));
    QVERIFY(!second_ran);
}

void TestJobRunner::follow_up_from_callback_always_starts()
{
    Window w;
    // Many rounds: a follow-up started while the first thread is still
    // ending would be refused some of the time.
    int follow_ups = 0;
    for (int round = 0; round < 40; ++round) {
        bool busy_inside_callback = false;
        QVERIFY(w.window->run_worker([](const vd::WorkerContext&) { return std::any(); },
                                     [&](std::any&) {
                                         // Here run_worker would be refused, because the slot is
                                         // still held. when_worker_free defers the follow-up until
                                         // the slot is free.
                                         busy_inside_callback = w.window->is_worker_busy();
                                         w.window->when_worker_free([&] {
                                             // If this QVERIFY fails, it records the failure and
                                             // returns from this lambda only.
                                             QVERIFY(w.window->run_worker(
                                                 [](const vd::WorkerContext&) { return std::any(); },
                                                 [&follow_ups](std::any&) { ++follow_ups; }));
                                         });
                                     }));
        // Exactly one follow-up completes in each round, so after round n the count is n + 1.
        QTRY_COMPARE(follow_ups, round + 1);
        QVERIFY(busy_inside_callback);
        QVERIFY(wait_until_free(*w.window));
    }
    QVERIFY(w.prompter->boxes.isEmpty());
}

void TestJobRunner::closing_the_window_stops_a_running_job()
{
    // An atomic, because the job thread writes it and the test thread reads it.
    std::atomic<bool> saw_abort{false};
    bool callback_ran = false;
    {
        Window w;
        w.window->show();
        QVERIFY(w.window->run_worker(
            [&saw_abort](const vd::WorkerContext& context) {
                // The job only ends once the window asks it to abort. saw_abort is therefore true
                // only if closing or destroying the window made that request.
                while (!context.abort_requested())
                    QThread::msleep(5);
                saw_abort = true;
                return std::any();
            },
            [&callback_ran](std::any&) { callback_ran = true; }));
        w.window->close();
    } // the window is gone only after its job has stopped
    QVERIFY(saw_abort);
    // Delivers any result that was still queued. The callback must not run for a window that has
    // been destroyed.
    QCoreApplication::processEvents();
    QVERIFY(!callback_ran); // nothing reaches a window that is gone
}

void TestJobRunner::routes_messages_by_prefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("batch_log");
    QTest::addColumn<QString>("download_event");
    QTest::addColumn<QString>("log_line");
    // An empty expectation means that receiver, or the log view, got nothing.
    QTest::newRow("batch log, colon kept") << "__batch_log__:提交:成功"
                                           << "提交:成功"
                                           << ""
                                           << "";
    QTest::newRow("download event") << R"(__download_event__:{"type":"done"})"
                                    << ""
                                    << R"({"type":"done"})"
                                    << "";
    QTest::newRow("plain text") << "下载结束：成功 1"
                                << ""
                                << ""
                                << "下载结束：成功 1";
    // UpdateEvent is a known prefix, but this test registers no handler for it. The text reaches
    // neither handler and the log stays empty, so a known prefix is never logged as plain text.
    QTest::newRow("known prefix without a receiver") << "__update_event__:{}"
                                                     << ""
                                                     << ""
                                                     << "";
}

void TestJobRunner::routes_messages_by_prefix()
{
    QFETCH(QString, text);
    Window w;
    QString batch_log;
    QString download_event;
    // Handlers are registered only for BatchLog and DownloadEvent. Each one keeps the last payload
    // it received.
    w.window->set_worker_channel_handler(vd::WorkerChannel::BatchLog, [&](const QString& p) { batch_log = p; });
    w.window->set_worker_channel_handler(vd::WorkerChannel::DownloadEvent,
                                         [&](const QString& p) { download_event = p; });
    QVERIFY(w.window->run_worker(
        [text](const vd::WorkerContext& context) {
            // report is called from the job thread. The routing and the handlers are checked on
            // the test's thread.
            context.report(text);
            return std::any();
        },
        nullptr));
    QVERIFY(wait_until_free(*w.window));
    // Gives reports posted from the job one more pass of the event loop before the checks.
    QCoreApplication::processEvents();
    QTEST(batch_log, "batch_log");
    QTEST(download_event, "download_event");
    QFETCH(QString, log_line);
    const QString log = w.log_text();
    if (log_line.isEmpty()) {
        // The whole log view must be empty, which also shows that routed messages are not written
        // to the log.
        QVERIFY2(log.isEmpty(), qPrintable(log));
    } else {
        // A plain line appears with a "[hh:mm:ss] " time stamp. The text is escaped and the
        // pattern is anchored at both ends, so this one stamped line must make up the entire log.
        QRegularExpression stamped(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] ") +
                                   QRegularExpression::escape(log_line) + QStringLiteral("$"));
        QVERIFY2(stamped.match(log).hasMatch(), qPrintable(log));
    }
}

QTEST_MAIN(TestJobRunner)
#include "tst_job_runner.moc"
