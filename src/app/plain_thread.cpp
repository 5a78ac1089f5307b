#include "app/plain_thread.h"

#include "app/crash_handler.h"
#include "app/logging.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#if defined(Q_OS_LINUX)
#include <sched.h>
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

#if defined(Q_OS_LINUX)
// The kernel's sched_attr (glibc has no wrapper for sched_setattr).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime; // for the normal policy: the time slice asked for
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};

// Sets the calling thread's nice value and the time slice it asks for
// (0: the kernel's default). Linux 6.12 and later let a thread with a shorter
// slice preempt a running thread with a longer one as soon as it wakes;
// older kernels take the nice value and ignore the slice. A thread inherits
// both from the thread that starts it.
void set_own_schedule(int nice, std::uint64_t slice_ns)
{
    const auto tid = static_cast<pid_t>(syscall(SYS_gettid));
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_OTHER;
    attr.sched_nice = nice;
    attr.sched_runtime = slice_ns;
    if (syscall(SYS_sched_setattr, tid, &attr, 0u) != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

int own_nice_value()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return errno == 0 ? nice : 0;
}
#endif

// The window's thread and the pool it waits for while painting ask for a
// short slice: woken in the middle of a paint, the window's thread otherwise
// waited out a download thread's whole slice (3-5 ms).
void request_short_time_slice()
{
#if defined(Q_OS_LINUX)
    set_own_schedule(own_nice_value(), 300'000);
#endif
}

} // namespace

void lower_current_thread_priority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#if defined(Q_OS_LINUX)
    // On Linux a thread's nice value is its own (set on the thread id); Qt's
    // thread priorities have no effect under the default policy. Ten steps
    // weigh the thread about a tenth of the window's thread. It takes the
    // kernel's default slice, not the short one inherited from the window.
    set_own_schedule(std::min(own_nice_value() + 10, 19), 0);
#elif defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
}

void start_shared_pool_threads()
{
    request_short_time_slice();
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Each task waits for all the others: the pool must start a thread for
    // every one of them.
    const int count = pool->maxThreadCount();
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i) {
        pool->start([started, release] {
            request_short_time_slice();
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
