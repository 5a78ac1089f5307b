/*
 * Writes the runtime log. log_message formats each record with the local time, the level name, the
 * calling thread's name and escaped text, encodes it as UTF-8, and appends it in one write under
 * the mutex that also guards the file. open_runtime_log installs that file, and close_runtime_log
 * drops it; with no file installed, records are discarded. A thread-local flag stops a Qt warning
 * raised during a write from re-entering log_message through qt_message_handler. Exceptions are
 * described by rethrowing the exception_ptr and reading the demangled type of the exception being
 * handled, and log_exception adds a stack trace below.
 */
#include "app/logging.h"

#include "app/private_files.h"
#include "app/stack_trace.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif
#if defined(Q_OS_LINUX)
#include <pthread.h>
#endif

namespace vd {
namespace {

// Static initialisation runs on the main thread, before main().
const std::thread::id g_main_thread = std::this_thread::get_id();

// Shared by all threads; each increment hands out the next number, so the first unnamed thread
// that logs becomes "Thread-1" and the next "Thread-2".
std::atomic<int> g_thread_counter{0};
thread_local QString t_thread_name;   // given by set_current_thread_name
thread_local QString t_fallback_name; // "Thread-N", numbered on first use
thread_local bool t_writing = false; // a Qt warning raised while writing must not recurse

// One mutex guards both replacing the file and writing to it, so a record never goes to a file
// that is being swapped out; a null file means records are dropped.
struct RuntimeLog {
    std::mutex mutex;
    std::unique_ptr<QFile> file;
};

// A function-local static is built on its first call, and C++ makes that construction thread-safe,
// so the first log call from any thread finds it ready.
RuntimeLog& runtime_log()
{
    static RuntimeLog log;
    return log;
}

// Reads the type of the exception currently being handled, so it is meaningful only inside a catch
// block, which is where describe_exception calls it.
QString exception_type_name()
{
#if __has_include(<cxxabi.h>)
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        // A status of 0 means demangling succeeded; otherwise the mangled name is kept.
        // __cxa_demangle allocates with malloc, hence std::free, which ignores a null pointer.
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
        std::free(demangled);
        return name;
    }
#endif
    return QStringLiteral("unknown exception");
}

QtMessageHandler g_previous_qt_handler = nullptr;

// Qt debug messages are dropped; every message is still passed on to the handler that was
// installed before, so Qt's own output continues.
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    switch (type) {
    case QtInfoMsg: log_message(LogLevel::Info, message); break;
    case QtWarningMsg: log_message(LogLevel::Warning, message); break;
    case QtCriticalMsg: log_message(LogLevel::Error, message); break;
    case QtFatalMsg: log_message(LogLevel::Critical, message); break;
    case QtDebugMsg: break;
    }
    if (g_previous_qt_handler)
        g_previous_qt_handler(type, context, message);
}

} // namespace

const char* log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Critical: return "CRITICAL";
    }
    // Reached only for a value outside the enum, such as one cast from an int; "INFO" keeps the
    // line well formed.
    return "INFO";
}

QString format_log_line(const QDateTime& local_time, LogLevel level, const QString& thread_name,
                        const QString& message)
{
    // Milliseconds are zero-padded to three digits, so 5 ms prints as ",005"; the level name,
    // thread name and message follow, each separated by one space.
    return local_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QLatin1Char(' ')
           + QLatin1String(log_level_name(level)) + QLatin1Char(' ') + thread_name + QLatin1Char(' ') + message;
}

bool open_runtime_log(const QString& file_path)
{
    auto file = std::make_unique<QFile>(file_path);
    // The permission argument takes effect only when QFile creates the file; an existing file
    // keeps its mode until make_private_file below.
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (opened)
        make_private_file(file_path); // also a file that an earlier version left readable to others
    // The file is opened before the lock is taken, so a slow open never blocks writers; on failure
    // the previous file is still dropped, so logging stops instead of going to the old
    // destination.
    RuntimeLog& log = runtime_log();
    std::lock_guard lock(log.mutex);
    log.file = opened ? std::move(file) : nullptr;
    return opened;
}

void close_runtime_log()
{
    RuntimeLog& log = runtime_log();
    std::lock_guard lock(log.mutex);
    log.file.reset();
}

void log_message(LogLevel level, const QString& message, const QString& details)
{
    // Re-entry on the same thread returns silently and loses that nested record; other threads are
    // unaffected because the flag is thread-local.
    if (t_writing)
        return;
    t_writing = true;
    // Messages carry outside texts (service messages, file names): a line
    // break or a terminal control in them must not forge or hide a record.
    QString text = format_log_line(QDateTime::currentDateTime(), level, escape_log_text(current_thread_name()),
                                   escape_log_text(message));
    // Only the details keep real line breaks, so the first line of a record always stays single;
    // for example, a message "a\nb" is written as "a\\nb".
    if (!details.isEmpty())
        text += QLatin1Char('\n') + escape_log_text(details, /*keep_line_breaks=*/true);
    text += QLatin1Char('\n');
    // The text is encoded before the lock is taken, so the critical section is a single write that
    // keeps each record's bytes contiguous.
    const QByteArray bytes = text.toUtf8();
    {
        RuntimeLog& log = runtime_log();
        std::lock_guard lock(log.mutex);
        if (log.file)
            log.file->write(bytes);
    }
    t_writing = false;
}

QString escape_log_text(const QString& text, bool keep_line_breaks)
{
    // Flags C0 controls (including tab and CR), DEL and the C1 range 0x7F–0x9F, plus the Unicode
    // line and paragraph separators; newline counts only when line breaks are not kept.
    const auto is_control = [keep_line_breaks](char16_t unit) {
        if (unit == u'\n')
            return !keep_line_breaks;
        return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
    };
    const auto first = std::find_if(text.cbegin(), text.cend(), [&](QChar c) { return is_control(c.unicode()); });
    // Text with no control characters is returned as it is, without building a new string.
    if (first == text.cend())
        return text;
    QString escaped = text.left(first - text.cbegin());
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t unit = it->unicode();
        if (!is_control(unit)) {
            escaped += *it;
            continue;
        }
        switch (unit) {
        case u'\n': escaped += QLatin1String("\\n"); break;
        case u'\r': escaped += QLatin1String("\\r"); break;
        case u'\t': escaped += QLatin1String("\\t"); break;
        default:
            escaped += unit < 0x100 ? QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'))
                                    : QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

QString describe_exception(const std::exception_ptr& error)
{
    // A null pointer is answered here because rethrowing a null exception_ptr is undefined
    // behaviour.
    if (!error)
        return QStringLiteral("no error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // For example, std::runtime_error("disk full") gives "std::runtime_error: disk full"; a
        // thrown non-std value gives just its type name.
        return exception_type_name() + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return exception_type_name();
    }
}

void log_exception(LogLevel level, const QString& message, const std::exception_ptr& error)
{
    // The error's text is outside text; only the trace below spans lines.
    QString details = escape_log_text(describe_exception(error));
    const QString trace = capture_stack_trace(1);
    // An empty trace adds no heading, so the details are then just the one-line error.
    if (!trace.isEmpty())
        details += QStringLiteral("\nStack (most recent call first):\n") + trace;
    log_message(level, message, details);
}

void log_unhandled_exception(const std::exception_ptr& error)
{
    log_exception(LogLevel::Critical, QStringLiteral("Unhandled exception"), error);
}

QString current_thread_name()
{
    // Precedence is the explicit name, then the main-thread check, then the QThread object name,
    // then the fallback, which is fixed on a thread's first call.
    if (!t_thread_name.isEmpty())
        return t_thread_name;
    if (std::this_thread::get_id() == g_main_thread)
        return QStringLiteral("MainThread");
    if (QThread* thread = QThread::currentThread(); thread && !thread->objectName().isEmpty())
        return thread->objectName();
    if (t_fallback_name.isEmpty())
        t_fallback_name = QStringLiteral("Thread-%1").arg(++g_thread_counter);
    return t_fallback_name;
}

void set_current_thread_name(const QString& name)
{
    // The name is stored per thread and wins over every other source in current_thread_name; on
    // Linux the kernel name is also set, from the first 15 UTF-8 bytes.
    t_thread_name = name;
#if defined(Q_OS_LINUX)
    // Also the kernel's name (15 bytes), which debuggers and the crash log show.
    pthread_setname_np(pthread_self(), name.toUtf8().left(15).constData());
#endif
}

void install_qt_message_handler()
{
    QtMessageHandler previous = qInstallMessageHandler(qt_message_handler);
    // A second install returns our own handler; storing it as the previous one would make
    // qt_message_handler call itself without end, so only a foreign handler is kept.
    if (previous != qt_message_handler)
        g_previous_qt_handler = previous;
}

} // namespace vd
