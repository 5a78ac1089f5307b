// The batch page with 2,000 tasks submitted in groups of 100 and polled to
// completion against the stand-in service (records finish a few seconds
// after submission), offscreen. It prints the user-interface thread's
// longest stall per poll round (max and median over the rounds, measured as
// the largest gap between turns of the event loop while the round is
// applied) and the time a save keeps that thread (taking the snapshot and
// handing it to the writer), each beside the time to serialise the same
// list, which is what a save on the user-interface thread would cost.
//
// The stand-in runs in this process, on the same cores; its threads give way
// to the program's, as a service on another machine would not compete.
// With BENCH_TRACE=1 in the environment, every turn of the event loop above
// 12 ms during the polls is printed with the events it handled (those above
// 0.3 ms: wall-clock and processor time, event type, receiver and parents;
// the shorter ones counted).
#include "app/plain_thread.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "batch/task_file.h"
#include "batch/ui/batch_page.h"
#include "bench/support/silent_prompter.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"
#include "tests/support/memory_credential_store.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int TASKS = 2000;
constexpr int GROUP = 100;

// Runs the event loop until `done` or the time is up.
bool wait_for(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

qint64 thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// BENCH_TRACE: the top-level events of the current turn of the loop, and
// how many shorter ones it handled (with their total time).
bool g_tracing = false;
std::vector<std::string> g_turn_events;
int g_short_events = 0;
double g_short_ms = 0;

class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!g_tracing || m_depth > 0)
            return QApplication::notify(receiver, event);
        // Named before the event: handling it may delete the receiver.
        QString who = QString::fromLatin1(receiver->metaObject()->className()) + u' ' + receiver->objectName();
        for (const QObject* up = receiver->parent(); up && who.size() < 100; up = up->parent())
            who += u'<' + (up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className())
                                                      : up->objectName());
        const int type = event->type();
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = thread_cpu_ns();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (ms <= 0.3) {
            ++g_short_events;
            g_short_ms += ms;
        } else {
            char line[256];
            std::snprintf(line, sizeof line, "  %6.2f ms (processor %6.2f)  event %3d  %s", ms,
                          double(thread_cpu_ns() - cpu) / 1e6, type, qPrintable(who));
            g_turn_events.emplace_back(line);
        }
        return handled;
    }

private:
    int m_depth = 0;
};

// The largest gap between two turns of the event loop while it is watched,
// as wall-clock time and as the time this thread spent on the processor.
// On a shared machine the wall-clock gap includes waiting for a core; the
// processor time is the part the program itself is responsible for.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = thread_cpu_ns();
            if (g_tracing && now - m_last > 12000000) {
                timespec at{};
                clock_gettime(CLOCK_MONOTONIC, &at);
                std::fprintf(stderr, "turn of %.2f ms (processor %.2f), ending at %ld.%06ld:\n",
                             double(now - m_last) / 1e6, double(cpu - m_last_cpu) / 1e6, long(at.tv_sec),
                             at.tv_nsec / 1000);
                for (const std::string& line : g_turn_events)
                    std::fprintf(stderr, "%s\n", line.c_str());
                std::fprintf(stderr, "  and %d shorter events, %.2f ms together\n", g_short_events, g_short_ms);
            }
            g_turn_events.clear();
            g_short_events = 0;
            g_short_ms = 0;
            m_max = std::max(m_max, now - m_last);
            m_max_cpu = std::max(m_max_cpu, cpu - m_last_cpu);
            m_last = now;
            m_last_cpu = cpu;
        });
    }
    void start()
    {
        m_max = 0;
        m_max_cpu = 0;
        m_clock.start();
        m_last = 0;
        m_last_cpu = thread_cpu_ns();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
    }
    double max_ms() const { return double(m_max) / 1e6; }
    double max_cpu_ms() const { return double(m_max_cpu) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_last_cpu = 0;
    qint64 m_max = 0;
    qint64 m_max_cpu = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    TracingApplication app(argc, argv);
    vd::start_shared_pool_threads(); // as the program does at start-up
    vd::sandbox::SandboxOptions options;
    options.queued_seconds = 1;
    options.running_seconds = 4;
    options.yield_to_client = true;
    vd::sandbox::SandboxServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    {
        // Enough points for every task: the service refuses what the balance cannot cover.
        std::lock_guard guard(server.state().lock());
        server.state().find_account_by_login("demo")->points = 1e7;
    }
    QTemporaryDir dir;
    vd::BatchPage* page = nullptr;
    vd::MainWindowOptions window_options;
    window_options.prompter = std::make_shared<vd::bench::SilentPrompter>(true);
    window_options.login_video_path = QString();
    window_options.api_base_url = server.api_base_url();
    window_options.client_options.credential_store = std::make_shared<vd::test::MemoryCredentialStore>();
    window_options.pages.batch = [&](vd::Workbench& bench, QWidget* parent) {
        page = new vd::BatchPage(bench, parent, {dir.filePath(QStringLiteral("batch-tasks.json")),
                                                 dir.filePath(QStringLiteral("batch-generate.log"))});
        return page;
    };
    vd::MainWindow window(window_options);
    window.resize(1400, 900);
    window.show();
    vd::LoginPage& login = *window.login_page();
    login.switch_login_method(QStringLiteral("password"));
    login.account_input()->setText(vd::sandbox::SandboxServer::demo_username());
    login.password_input()->setText(vd::sandbox::SandboxServer::demo_password());
    login.password_login_button()->click();
    if (!wait_for([&] { return window.is_workspace_shown() && !window.is_worker_busy(); }, 20000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    QList<vd::BatchTask> tasks;
    for (int i = 0; i < TASKS; ++i) {
        vd::NewBatchTask task;
        task.prompt = QStringLiteral("第 %1 张：晨雾中的港口，远处灯塔").arg(i);
        task.model = QStringLiteral("nano-banana-fast");
        tasks.append(page->create_batch_task(task));
    }
    page->prepend_batch_tasks(tasks);
    page->refresh_batch_table();

    auto idle = [&] { return wait_for([&] { return !window.is_worker_busy(); }, 120000); };
    for (int start = 0; start < TASKS; start += GROUP) {
        QList<qint64> ids;
        for (int i = start; i < std::min(start + GROUP, TASKS); ++i)
            ids.append(tasks[i].local_id);
        page->submit_batch_task_group(ids, QStringLiteral("main"));
        // The sync, then the submission it queues once the job slot is free.
        const bool sent = wait_for(
            [&] {
                return !window.is_worker_busy() && std::none_of(ids.begin(), ids.end(), [&](qint64 id) {
                    const QString& status = page->find_task(id)->status;
                    return status == QLatin1String("pending") || status == QLatin1String("submitting");
                });
            },
            120000);
        if (!sent) {
            std::fprintf(stderr, "group at %d was not submitted\n", start);
            return 1;
        }
        wait_for([] { return false; }, 20);
    }

    StallWatch watch;
    std::vector<double> round_stalls;
    std::vector<double> round_cpu_stalls;
    QElapsedTimer total;
    total.start();
    g_tracing = qEnvironmentVariableIntValue("BENCH_TRACE") == 1;
    auto active = [&] {
        return std::any_of(page->batch_tasks().begin(), page->batch_tasks().end(),
                           [](const vd::BatchTask& task) { return vd::is_active_status(task.status); });
    };
    while (active() && total.elapsed() < 180000) {
        watch.start();
        page->poll_batch_task_status(true);
        idle();
        wait_for([] { return false; }, 30); // the round's rows and save are applied
        watch.stop();
        round_stalls.push_back(watch.max_ms());
        round_cpu_stalls.push_back(watch.max_cpu_ms());
        wait_for([] { return false; }, 500);
    }
    g_tracing = false;
    int succeeded = 0;
    for (const vd::BatchTask& task : page->batch_tasks())
        succeeded += task.status == QLatin1String("success") ? 1 : 0;

    // A save after a change: the snapshot and the hand-over, on this thread.
    std::vector<double> save_ms;
    std::vector<double> serialise_ms;
    for (int i = 0; i < 9; ++i) {
        page->set_task_attr(tasks[i].local_id, QStringLiteral("selected"), i % 2 == 0);
        QElapsedTimer clock;
        clock.start();
        page->save_batch_tasks_to_disk();
        save_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        page->flush_batch_saves();
        clock.restart();
        const std::string text = vd::serialize_task_file(page->batch_tasks(), 1, QStringLiteral("2026-12-16 00:00:00"));
        serialise_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (text.empty())
            return 1;
    }

    const double stall_max = round_stalls.empty() ? 0 : *std::max_element(round_stalls.begin(), round_stalls.end());
    const double stall_median = median(round_stalls);
    const double cpu_max =
        round_cpu_stalls.empty() ? 0 : *std::max_element(round_cpu_stalls.begin(), round_cpu_stalls.end());
    const double save = median(save_ms);
    const double serialise = median(serialise_ms);
    std::printf("batch_flow: %d tasks in groups of %d, %d succeeded after %zu poll rounds\n", TASKS, GROUP, succeeded,
                round_stalls.size());
    std::printf("  UI-thread stall per poll round: max %.2f ms, median %.2f ms (target: under 16 ms)\n", stall_max,
                stall_median);
    std::printf("  the same, processor time only:  max %.2f ms, median %.2f ms\n", cpu_max, median(round_cpu_stalls));
    std::printf("  UI-thread time per save:        median %.3f ms, max %.3f ms\n", save,
                *std::max_element(save_ms.begin(), save_ms.end()));
    std::printf("  serialising the same list:      median %.2f ms\n", serialise);
    std::printf("  ratio save / serialise: %.4f   ratio poll-round max stall / serialise: %.2f\n",
                serialise > 0 ? save / serialise : 0, serialise > 0 ? stall_max / serialise : 0);
    return succeeded == TASKS ? 0 : 1;
}
