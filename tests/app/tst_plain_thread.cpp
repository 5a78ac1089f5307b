// Background threads give way to the window's thread: a plain thread runs
// at a lower priority than the thread that started it, lowered once, and
// work it hands to Qt's shared pool (which the window's painting waits for)
// runs at the window's priority, with the window's short time slice where
// the kernel grants one.
#include "app/plain_thread.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_LINUX)
int own_nice_value()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

struct SchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};

// The calling thread's time slice as the kernel reports it (0: not reported).
std::uint64_t own_time_slice_ns()
{
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0u) != 0)
        return 0;
    return attr.sched_runtime;
}

// Whether this kernel lets a normal thread choose its slice, tried on a
// thread of its own.
bool kernel_grants_time_slices()
{
    bool granted = false;
    std::thread probe([&] {
        SchedAttr attr{};
        attr.size = sizeof attr;
        attr.sched_nice = own_nice_value();
        attr.sched_runtime = 1'000'000;
        granted = syscall(SYS_sched_setattr, 0, &attr, 0u) == 0 && own_time_slice_ns() == 1'000'000;
    });
    probe.join();
    return granted;
}
#endif

} // namespace

class TestPlainThread : public QObject {
    Q_OBJECT
private slots:
    void background_threads_yield_to_the_window();
    void shared_pool_threads_keep_the_window_priority();
};

void TestPlainThread::background_threads_yield_to_the_window()
{
#if defined(Q_OS_LINUX)
    const int window = own_nice_value();
    if (window >= 19)
        QSKIP("this process already runs at the lowest priority");
    std::atomic<int> first{-100};
    std::atomic<int> again{-100};
    vd::start_plain_thread(QStringLiteral("Probe"), [&] {
        first = own_nice_value();
        vd::lower_current_thread_priority(); // once per thread: no further
        again = own_nice_value();
    });
    QVERIFY(vd::wait_for_plain_threads(5000));
    QVERIFY2(first > window, qPrintable(QStringLiteral("%1 vs %2").arg(first.load()).arg(window)));
    QCOMPARE(again.load(), first.load());
    QCOMPARE(own_nice_value(), window); // the caller's own priority is untouched
#else
    QSKIP("thread priorities are checked on Linux");
#endif
}

void TestPlainThread::shared_pool_threads_keep_the_window_priority()
{
#if defined(Q_OS_LINUX)
    const int window = own_nice_value();
    if (window >= 19)
        QSKIP("this process already runs at the lowest priority");
    vd::start_shared_pool_threads();
    std::atomic<int> seen{-100};
    std::atomic<std::uint64_t> pool_slice{0};
    vd::start_plain_thread(QStringLiteral("Probe"), [&] {
        // As an image scaled for a preview does.
        QSemaphore done;
        QThreadPool::globalInstance()->start([&] {
            seen = own_nice_value();
            pool_slice = own_time_slice_ns();
            done.release();
        });
        done.acquire();
    });
    QVERIFY(vd::wait_for_plain_threads(5000));
    QCOMPARE(seen.load(), window);
    if (!kernel_grants_time_slices())
        QSKIP("this kernel does not let a thread choose its time slice");
    // The window's thread and the pool it waits for both asked for the same
    // short slice; a background thread goes back to the kernel's longer one,
    // so the window's thread can take a core from it as soon as it wakes.
    std::atomic<std::uint64_t> background_slice{0};
    vd::start_plain_thread(QStringLiteral("Probe"), [&] { background_slice = own_time_slice_ns(); });
    QVERIFY(vd::wait_for_plain_threads(5000));
    QVERIFY(own_time_slice_ns() < 1'000'000);
    QCOMPARE(pool_slice.load(), own_time_slice_ns());
    QVERIFY(background_slice.load() > own_time_slice_ns());
#else
    QSKIP("thread priorities are checked on Linux");
#endif
}

QTEST_GUILESS_MAIN(TestPlainThread)
#include "tst_plain_thread.moc"
