#include "app/plain_thread.h"

#include "app/crash_handler.h"
#include "app/logging.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vd {

namespace {

// Never destroyed: a thread left running at exit still reaches them.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;
int g_running = 0;
int g_left_running = 0;

} // namespace

void start_plain_thread(const QString& name, std::function<void()> body)
{
    {
        std::lock_guard guard(g_lock);
        ++g_running;
    }
    std::thread([name, body = std::move(body)]() {
        arm_thread_crash_stack();
        set_current_thread_name(name);
        try {
            body();
        } catch (...) {
            log_exception(LogLevel::Error, QStringLiteral("%1 failed").arg(name), std::current_exception());
        }
        std::lock_guard guard(g_lock);
        --g_running;
        g_changed.notify_all();
    }).detach();
}

int running_plain_threads()
{
    std::lock_guard guard(g_lock);
    return g_running;
}

bool wait_for_plain_threads(int timeout_ms)
{
    std::unique_lock guard(g_lock);
    return g_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [] { return g_running == 0; });
}

void note_thread_left_running(const QString& name)
{
    log_warning(QStringLiteral("%1 did not end in time and was left running").arg(name));
    std::lock_guard guard(g_lock);
    ++g_left_running;
}

int finish_process(int exit_code, int grace_ms)
{
    wait_for_plain_threads(grace_ms);
    int still_running = 0;
    {
        std::lock_guard guard(g_lock);
        still_running = g_running + g_left_running;
    }
    if (still_running == 0)
        return exit_code;
    log_warning(QStringLiteral("Ending the process with %1 thread(s) still running").arg(still_running));
    close_runtime_log();
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

} // namespace vd
