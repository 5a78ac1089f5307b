/*
 * Installs a last-chance crash reporter that appends a plain-text report to a fatal log file. On
 * Windows, an unhandled-exception filter writes the exception code and each frame as module plus
 * offset, then passes the exception on. On POSIX, arm_crash_handler opens the log once, warms up
 * backtrace, sets an alternate signal stack and installs a handler for five fatal signals. The
 * handler writes a heading and the faulting thread's stack, and on Linux asks each other thread,
 * through a real-time signal, to write its own stack. It then re-raises the signal with its
 * default action. Every other thread calls arm_thread_crash_stack so that its own overflow still
 * leaves a stack for the handler.
 */
#include "app/crash_handler.h"

#include <QFile>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#endif

namespace vd {

#if defined(Q_OS_WIN)

namespace {
// Set before the filter is installed, so the filter only ever runs with an open handle.
HANDLE g_fault_log = INVALID_HANDLE_VALUE;

void write_text(const char* text)
{
    DWORD written = 0;
    WriteFile(g_fault_log, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

LONG WINAPI write_crash_report(EXCEPTION_POINTERS* info)
{
    char line[128];
    wsprintfA(line, "\r\nFatal error: exception 0x%08lX in thread %lu\r\nStack (most recent call first):\r\n",
              info->ExceptionRecord->ExceptionCode, GetCurrentThreadId());
    write_text(line);
    void* frames[62];
    // Starting at frame 0 means the filter's own frame is listed first.
    const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        // Looks up the module holding each return address without pinning it; a frame in no module
        // keeps the name "?" and prints its absolute address, since module stays null.
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &module);
        char name[MAX_PATH] = "?";
        if (module)
            GetModuleFileNameA(module, name, MAX_PATH);
        wsprintfA(line, "  %s+0x%Ix\r\n", name,
                  reinterpret_cast<ULONG_PTR>(frames[i]) - reinterpret_cast<ULONG_PTR>(module));
        write_text(line);
    }
    FlushFileBuffers(g_fault_log);
    // Hands the exception on to the system's default handling, so the process still ends after the
    // report.
    return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace

bool arm_crash_handler(const QString& fatal_log_path)
{
    const std::wstring path = fatal_log_path.toStdWString();
    g_fault_log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure no filter is installed, so crashes are simply not reported.
    if (g_fault_log == INVALID_HANDLE_VALUE)
        return false;
    SetUnhandledExceptionFilter(write_crash_report);
    return true;
}

// Windows has no alternate signal stacks; the filter above runs on the
// faulting thread's own stack.
void arm_thread_crash_stack() {}

#else // POSIX

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

int g_fault_log_fd = -1;            // FAULT_LOG_FP: open for the life of the process
// Never reset to 0, so any later fault falls straight through to the default action.
std::atomic<int> g_handling{0};     // the first crashing thread owns the report
#if defined(Q_OS_LINUX)
int g_dump_signal = 0;              // asks another thread to write its own stack
// Set by the answering thread and polled by dump_other_threads, which resets it before each
// request.
std::atomic<int> g_dump_done{0};
#endif
constexpr size_t ALT_STACK_SIZE = 64 * 1024;
// Serves only the thread that calls arm_crash_handler, since sigaltstack settings belong to one
// thread.
alignas(16) char g_alt_stack[ALT_STACK_SIZE]; // the main thread's stack may be what overflowed

// One thread's own alternate stack; the one it had before (a sanitizer's)
// comes back when the thread ends.
struct ThreadAltStack {
    // Stays null until arm_thread_crash_stack maps a stack; the destructor then does nothing.
    void* memory = nullptr;
    stack_t previous{};

    ~ThreadAltStack()
    {
        if (!memory)
            return;
        // Restores the earlier stack if one was active, and otherwise disables the alternate
        // stack, before unmapping, so the exiting thread never points at freed memory.
        if (previous.ss_sp && !(previous.ss_flags & SS_DISABLE)) {
            sigaltstack(&previous, nullptr);
        } else {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, ALT_STACK_SIZE);
    }
};
thread_local ThreadAltStack t_alt_stack;

// ---- async-signal-safe writing helpers: no allocation, no locks ----

void write_raw(const char* text, size_t length)
{
    // Retries on EINTR and moves past partial writes; any other error, or a write of zero bytes,
    // drops the rest, since a signal handler has no other outlet.
    while (length > 0) {
        const ssize_t n = ::write(g_fault_log_fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void write_text(const char* text) { write_raw(text, strlen(text)); }

void write_number(unsigned long long value, int min_digits = 1)
{
    char digits[24];
    int count = 0;
    // The do-while emits at least one digit, so 0 prints "0"; min_digits pads with zeros, so value
    // 7 with min_digits 2 collects "70", which reverses to "07".
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || count < min_digits);
    char out[24];
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    write_raw(out, static_cast<size_t>(count));
}

void write_hex(unsigned long long value)
{
    static constexpr char HEX[] = "0123456789abcdef";
    char out[18] = {'0', 'x'};
    int count = 2;
    bool started = false;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const int digit = static_cast<int>((value >> shift) & 0xF);
        // Leading zero nibbles are skipped, and shift 0 forces one digit, so 0 prints "0x0" and
        // 0x1f00 prints "0x1f00"; at most 18 characters fit out.
        if (digit != 0 || started || shift == 0) {
            out[count++] = HEX[digit];
            started = true;
        }
    }
    write_raw(out, static_cast<size_t>(count));
}

// UTC calendar date from the epoch, by arithmetic only (localtime is not
// async-signal-safe).
void write_utc_time()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Example: tv_sec 90061 gives days 1 and seconds 3661, so the time prints as 01:01:01.
    long long days = now.tv_sec / 86400;
    const long long seconds = now.tv_sec % 86400;
    days += 719468;
    // An era is a 400-year block of 146097 days; negative day counts are shifted so the division
    // rounds down.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so values 10 and 11 become January and February, and the next
    // line moves those into the following year.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    write_number(static_cast<unsigned long long>(year), 4);
    write_text("-");
    write_number(static_cast<unsigned long long>(month), 2);
    write_text("-");
    write_number(static_cast<unsigned long long>(day), 2);
    write_text(" ");
    write_number(static_cast<unsigned long long>(seconds / 3600), 2);
    write_text(":");
    write_number(static_cast<unsigned long long>(seconds / 60 % 60), 2);
    write_text(":");
    write_number(static_cast<unsigned long long>(seconds % 60), 2);
    write_text(" UTC");
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "fatal signal";
    }
}

long current_tid()
{
#if defined(Q_OS_LINUX)
    // The kernel thread id, which matches the names listed under /proc/self/task.
    return syscall(SYS_gettid);
#else
    return static_cast<long>(getpid());
#endif
}

void write_thread_heading(const char* label, long tid)
{
    write_text("\n");
    write_text(label);
    write_text(" ");
    write_number(static_cast<unsigned long long>(tid));
#if defined(Q_OS_LINUX)
    // Seventeen zeroed bytes leave a terminator after the longest name PR_GET_NAME can return.
    char name[17] = {};
    if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0] != '\0') {
        write_text(" \"");
        write_text(name);
        write_text("\"");
    }
#endif
    write_text(" (most recent call first):\n");
}

void write_own_stack()
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    // backtrace_symbols_fd writes straight to the descriptor instead of returning allocated
    // strings.
    backtrace_symbols_fd(frames, count, g_fault_log_fd);
}

#if defined(Q_OS_LINUX)
void on_dump_request(int)
{
    // errno is saved and restored because the interrupted code may be about to read it.
    const int saved_errno = errno;
    write_thread_heading("Thread", current_tid());
    write_own_stack();
    // Tells the crashing thread, polling in dump_other_threads, that this stack is written.
    g_dump_done.store(1);
    errno = saved_errno;
}

// The fixed head of a getdents64 record; the name follows d_type.
struct DirentHead {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};
// Example: d_ino and d_off take 16 bytes and d_reclen 2 more, so d_type sits at byte 18 and the
// name starts at byte 19.
constexpr size_t DIRENT_NAME_OFFSET = offsetof(DirentHead, d_type) + 1;

long parse_tid(const char* text)
{
    long value = 0;
    for (; *text; ++text) {
        // Names that are not all digits, such as "." and "..", give -1 and are skipped.
        if (*text < '0' || *text > '9')
            return -1;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// Asks each other thread in turn to write its own stack, waiting at most
// 200 ms for each (a thread that blocks signals cannot answer).
void dump_other_threads(long own_tid)
{
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const char* record = buffer + offset;
            unsigned short length = 0;
            // memcpy avoids an unaligned read of d_reclen inside the byte buffer.
            memcpy(&length, record + offsetof(DirentHead, d_reclen), sizeof length);
            // Advancing before the checks means each continue still moves on to the next record.
            offset += length;
            const long tid = parse_tid(record + DIRENT_NAME_OFFSET);
            if (tid <= 0 || tid == own_tid)
                continue;
            g_dump_done.store(0);
            // tgkill targets one thread of this process; if that thread has already gone, the call
            // fails and it is skipped without waiting.
            if (syscall(SYS_tgkill, getpid(), tid, g_dump_signal) != 0)
                continue;
            // Polls in 1 ms sleeps, at most 200 times.
            for (int waited = 0; waited < 200 && g_dump_done.load() == 0; ++waited) {
                timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
            }
            if (g_dump_done.load() == 0) {
                write_text("\nThread ");
                write_number(static_cast<unsigned long long>(tid));
                write_text(": stack not available (the thread did not answer)\n");
            }
        }
    }
    close(dir);
}
#endif

void on_fatal_signal(int sig, siginfo_t* info, void*)
{
    if (g_handling.exchange(1) != 0) {
        // Another thread is writing the report, or the report itself faulted.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    write_text("\n==== Fatal error: ");
    write_text(signal_name(sig));
    if (sig == SIGSEGV || sig == SIGBUS) {
        write_text(" at address ");
        // si_addr is read only when info is non-null, and printed only for SIGSEGV and SIGBUS.
        write_hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
    }
    write_text(" - ");
    write_utc_time();
    write_text(" ====\n");
    const long own_tid = current_tid();
    write_thread_heading("Current thread", own_tid);
    write_own_stack();
#if defined(Q_OS_LINUX)
    dump_other_threads(own_tid);
#endif
    // Flushes the report to disk before the process dies.
    fsync(g_fault_log_fd);

    // Let the fault take its default course once this handler returns.
    signal(sig, SIG_DFL);
#if defined(Q_OS_LINUX)
    // The signal is sent back to this very thread; it stays blocked while the handler runs, so
    // after the return the default action ends the process with the original signal.
    syscall(SYS_tgkill, getpid(), own_tid, sig);
#else
    raise(sig);
#endif
}

} // namespace

bool arm_crash_handler(const QString& fatal_log_path)
{
    // A second call keeps the first log and handlers.
    if (g_fault_log_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(fatal_log_path);
    // Mode 0600 applies only when the file is created here.
    const int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    fchmod(fd, 0600); // also a file that an earlier version left readable to others
    g_fault_log_fd = fd;

    // backtrace() loads its unwinder on first use, which may allocate: do it
    // now, not inside the handler.
    void* warm_up[4];
    backtrace(warm_up, 4);

    stack_t alt_stack{};
    alt_stack.ss_sp = g_alt_stack;
    alt_stack.ss_size = sizeof g_alt_stack;
    // Covers only the calling thread; other threads get theirs from arm_thread_crash_stack.
    sigaltstack(&alt_stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK runs the handler on the alternate stack, so a stack overflow still leaves room to
    // write the report.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : FATAL_SIGNALS)
        sigaction(sig, &action, nullptr);

#if defined(Q_OS_LINUX)
    g_dump_signal = SIGRTMIN + 7;
    struct sigaction dump{};
    dump.sa_handler = on_dump_request;
    // SA_RESTART restarts the answering thread's interrupted system calls instead of failing them
    // with EINTR.
    dump.sa_flags = SA_RESTART;
    sigemptyset(&dump.sa_mask);
    sigaction(g_dump_signal, &dump, nullptr);
#endif
    return true;
}

void arm_thread_crash_stack()
{
    // Once per thread; a second call keeps the existing stack.
    if (t_alt_stack.memory)
        return;
    void* memory = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t own{};
    own.ss_sp = memory;
    own.ss_size = ALT_STACK_SIZE;
    // The previous setting is saved so that the destructor can restore it when the thread ends.
    if (sigaltstack(&own, &t_alt_stack.previous) != 0) {
        munmap(memory, ALT_STACK_SIZE);
        return;
    }
    t_alt_stack.memory = memory;
}

#endif

} // namespace vd
