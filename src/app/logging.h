// The process-wide runtime log "desktop.log": UTF-8, INFO and above, one line
//   2026-12-15 11:28:47,123 INFO MainThread message
// per record, followed by the record's details (an error and its stack trace)
// on the next lines. The file is readable by its owner only. Callable from any thread; lines are written whole, in
// order, unbuffered, so a crash loses nothing already logged. Until a file is
// opened (or when it could not be), records go nowhere.
#pragma once

#include <QString>

#include <exception>

class QDateTime;

namespace vd {

enum class LogLevel { Info, Warning, Error, Critical };

const char* log_level_name(LogLevel level);

QString format_log_line(const QDateTime& local_time, LogLevel level, const QString& thread_name,
                        const QString& message);

// Replaces any earlier destination. False (and no file log) when the file
// cannot be opened for appending.
bool open_runtime_log(const QString& file_path);
void close_runtime_log();

void log_message(LogLevel level, const QString& message, const QString& details = {});
inline void log_info(const QString& message) { log_message(LogLevel::Info, message); }
inline void log_warning(const QString& message) { log_message(LogLevel::Warning, message); }
inline void log_error(const QString& message, const QString& details = {})
{
    log_message(LogLevel::Error, message, details);
}

// `text` with every control character written as an escape ("\n", "\r",
// "\t", "\x1b", "\u2028"), so that it stays on one line and cannot drive a
// terminal; with `keep_line_breaks`, "\n" stays (for multi-line details).
// log_message applies it to the message and the details.
QString escape_log_text(const QString& text, bool keep_line_breaks = false);

// "<type>: <what>" of a caught error.
QString describe_exception(const std::exception_ptr& error);

// Logs `message` with the error and the stack of the place that caught it.
void log_exception(LogLevel level, const QString& message, const std::exception_ptr& error);

// The hook for errors that nobody handled: logs CRITICAL "Unhandled
// exception" with the error and stack, and nothing else (the program goes on
// where it can).
void log_unhandled_exception(const std::exception_ptr& error);

// The name under which the calling thread writes log lines: the name given
// with set_current_thread_name, else its QThread object name, else
// "MainThread" for the main thread and "Thread-N" for the others.
QString current_thread_name();
void set_current_thread_name(const QString& name);

// Routes Qt's own messages (qInfo and above) into the log as well.
void install_qt_message_handler();

} // namespace vd
