// Background threads give way to the window's thread: a plain thread runs
// at a lower priority than the thread that started it, lowered once, and
// work it hands to Qt's shared pool (which the window's painting waits for)
// runs at the window's priority.
#include "app/plain_thread.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>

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
    vd::start_plain_thread(QStringLiteral("Probe"), [&] {
        // As an image scaled for a preview does.
        QSemaphore done;
        QThreadPool::globalInstance()->start([&] {
            seen = own_nice_value();
            done.release();
        });
        done.acquire();
    });
    QVERIFY(vd::wait_for_plain_threads(5000));
    QCOMPARE(seen.load(), window);
#else
    QSKIP("thread priorities are checked on Linux");
#endif
}

QTEST_GUILESS_MAIN(TestPlainThread)
#include "tst_plain_thread.moc"
