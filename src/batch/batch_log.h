// The member's own log of batch work, "batch-generate.log": UTF-8 text, only
// ever appended to, a title line first and then "[HH:mm:ss] message" lines.
// Used from the UI thread; a failure to write goes to the application log
// only, since this log is never worth interrupting the member for.
#pragma once

#include <QString>
#include <QStringList>

class QDateTime;
class QTime;

namespace vd {

inline constexpr char BATCH_LOG_TITLE[] = "Verdalune批量生成日志";

class BatchLog {
public:
    explicit BatchLog(QString file_path);

    const QString& path() const { return m_path; }

    // Creates the folder and the file with its title line when missing.
    // False with the system's reason in `error` when that fails.
    bool ensure_batch_log_file(QString* error = nullptr) const;

    bool append_batch_log(const QString& message) const;
    // Several entries with one opening of the file: a run's hundreds of
    // saved paths would otherwise open it once each on the window's thread.
    bool append_batch_log_lines(const QStringList& messages) const;

    // Saving a copy for the member: the proposed file name
    // "batch-generate-log-{yyyyMMdd-HHmmss}.log" and the copy itself, which
    // replaces an existing file of that name only once the copy is complete.
    static QString suggested_copy_name(const QDateTime& local_time);
    bool copy_batch_log_to(const QString& target_path, QString* error = nullptr) const;

    static QString format_entry(const QTime& time_of_day, const QString& message);

private:
    QString m_path;
};

} // namespace vd
