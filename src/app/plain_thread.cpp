#include "app/plain_thread.h"

#include "app/crash_handler.h"
#include "app/logging.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace vd {

namespace {

// Never destroyed: a thread left running at exit still reaches them.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;
int g_running = 0;
int g_left_running = 0;

} // namespace

void lower_current_thread_priority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#if defined(Q_OS_LINUX)
    // On Linux a thread's nice value is its own (setpriority on the thread
    // id); Qt's thread priorities have no effect under the default policy.
    // Ten steps weigh the thread about a tenth of the window's thread.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, std::min(current + 10, 19));
#elif defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
}

void start_shared_pool_threads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Each task waits for all the others: the pool must start a thread for
    // every one of them.
    const int count = pool->maxThreadCount();
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i) {
        pool->start([started, release] {
            started->release();
            release->acquire();
        });
    }
    // Nothing else uses the pool this early; should something hold a thread
    // anyway, start-up goes on without waiting for it.
    started->tryAcquire(count, 2000);
    release->release(count);
}

void start_plain_thread(const QString& name, std::function<void()> body)
{
    {
        std::lock_guard guard(g_lock);
        ++g_running;
    }
    std::thread([name, body = std::move(body)]() {
        arm_thread_crash_stack();
        set_current_thread_name(name);
        lower_current_thread_priority();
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
