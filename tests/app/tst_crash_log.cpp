// fatal.log: a child copy of this program arms the crash handler, starts a
// second thread and then dies of a fault (on the main thread, or a stack
// overflow on each kind of thread we start); the parent reads what was
// written.
#include "app/crash_handler.h"
#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/ui/job_runner.h"
#include "service/credential_store.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::atomic<bool> g_waiter_ready{false};
volatile bool g_keep_going = true;

// Fills the calling thread's stack until it overflows.
__attribute__((noinline)) int overflow_stack(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (g_keep_going)
        return overflow_stack(depth + 1) + frame[0];
    return frame[0];
}

// A keyring whose first read overflows the keyring thread's stack.
class OverflowingStore final : public vd::CredentialStore {
public:
    void read(const QString&, std::function<void(ReadResult)>) override { overflow_stack(0); }
    void write(const QString&, const QString&, std::function<void(bool)>) override {}
    void remove(const QString&, std::function<void(bool)>) override {}
};

// Overflows the stack of the kind of thread named by `kind`; returns only
// when no fault came.
void overflow_on_thread(const QString& kind, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (kind == QLatin1String("plain-thread")) {
        vd::start_plain_thread(QStringLiteral("Overflowing"), [] { overflow_stack(0); });
    } else if (kind == QLatin1String("job-thread")) {
        auto* jobs = new vd::JobRunner(std::make_shared<std::atomic<bool>>(false));
        jobs->run_worker(
            [](const vd::WorkerContext&) {
                overflow_stack(0);
                return std::any();
            },
            nullptr);
    } else if (kind == QLatin1String("keyring-thread")) {
        vd::read_saved_tokens_waiting(std::make_shared<OverflowingStore>(), 30000);
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

[[noreturn]] void park_forever()
{
    g_waiter_ready = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

int crash_child(int argc, char** argv)
{
    const char* log_path = argv[2];
    const char* kind = argv[3];
    if (!vd::arm_crash_handler(QString::fromLocal8Bit(log_path)))
        return 3;
    std::thread(park_forever).detach();
    while (!g_waiter_ready)
        std::this_thread::yield();
    if (std::strcmp(kind, "abort") == 0)
        std::abort();
    if (std::strstr(kind, "-thread")) {
        overflow_on_thread(QString::fromLatin1(kind), argc, argv);
        return 0;
    }
    // Not null: the undefined-behaviour sanitizer would stop a null store
    // before it faults.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 42;
    return 0;
}

} // namespace

class TestCrashLog : public QObject {
    Q_OBJECT
private slots:
    void writes_stacks_on_fatal_fault_data();
    void writes_stacks_on_fatal_fault();
};

void TestCrashLog::writes_stacks_on_fatal_fault_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("heading");
    QTest::newRow("invalid memory access") << QStringLiteral("segv") << int(SIGSEGV) << QStringLiteral("SIGSEGV (invalid memory access) at address 0x10");
    QTest::newRow("abort") << QStringLiteral("abort") << int(SIGABRT) << QStringLiteral("SIGABRT (aborted)");
    // A thread whose stack overflowed needs a stack of its own for the handler.
    QTest::newRow("overflow on a plain thread")
        << QStringLiteral("plain-thread") << int(SIGSEGV) << QStringLiteral("SIGSEGV (invalid memory access)");
    QTest::newRow("overflow on the job thread")
        << QStringLiteral("job-thread") << int(SIGSEGV) << QStringLiteral("SIGSEGV (invalid memory access)");
    QTest::newRow("overflow on the keyring thread")
        << QStringLiteral("keyring-thread") << int(SIGSEGV) << QStringLiteral("SIGSEGV (invalid memory access)");
}

void TestCrashLog::writes_stacks_on_fatal_fault()
{
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QString, heading);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("fatal.log"));
    {
        QFile earlier(log);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier crash\n");
    }

    QProcess child;
    // Under AddressSanitizer the sanitizer would otherwise take these signals
    // over from the program and exit normally after its own report.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-child"), log, kind});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal); // the fault took its default course

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.startsWith(QLatin1String("earlier crash\n")), "the log is appended to");
    QVERIFY2(text.contains(QStringLiteral("==== Fatal error: ") + heading), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("\nCurrent thread ")), qPrintable(text));
#ifdef Q_OS_LINUX
    // The parked thread answered with its own stack, which ends in a sleep.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\nThread \\d+ .*\\(most recent call first\\):\n"))),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("nanosleep")), qPrintable(text));
#endif
    if (kind == QLatin1String("abort"))
        QVERIFY2(text.contains(QLatin1String("abort")), qPrintable(text));
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--crash-child") == 0)
        return crash_child(argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_log.moc"
