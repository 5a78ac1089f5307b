/*
 * Keeps the batch log file and copies it elsewhere. Every append and copy first calls
 * ensure_batch_log_file, which creates the folder, and the file with its title line, when they are
 * missing. Each append opens the file in append mode, writes all its entries in one write and
 * closes it again. A copy streams the log in 1 MiB pieces into a QSaveFile, so the target is
 * replaced only after a successful commit.
 */
#include "batch/batch_log.h"

#include "app/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

namespace vd {

BatchLog::BatchLog(QString file_path) : m_path(std::move(file_path)) {}

bool BatchLog::ensure_batch_log_file(QString* error) const
{
    if (QFileInfo::exists(m_path))
        return true;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("无法创建目录 %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QFile file(m_path);
    // NewOnly: never truncate a log that appeared meanwhile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // The open can fail because another writer created the file after the existence check; the
        // log now exists, so this still counts as success.
        if (QFileInfo::exists(m_path))
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    // The title is written only here, when the file is first created, and ends with a newline so
    // the first entry starts on its own line.
    const QByteArray title = QString::fromUtf8(BATCH_LOG_TITLE).toUtf8() + '\n';
    if (file.write(title) != title.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool BatchLog::append_batch_log(const QString& message) const
{
    return append_batch_log_lines({message});
}

bool BatchLog::append_batch_log_lines(const QStringList& messages) const
{
    if (messages.isEmpty())
        return true;
    QString error;
    if (!ensure_batch_log_file(&error)) {
        log_error(QStringLiteral("Batch log write failed"), error);
        return false;
    }
    QFile file(m_path);
    // The time is taken once, so every line of one call carries the same timestamp.
    const QTime now = QTime::currentTime();
    QString text;
    for (const QString& message : messages)
        text += format_entry(now, message) + u'\n';
    const QByteArray line = text.toUtf8();
    // Append mode keeps the earlier entries. A failed open or a short write is reported to the
    // application log and returns false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size()) {
        log_error(QStringLiteral("Batch log write failed"), file.errorString());
        return false;
    }
    return true;
}

QString BatchLog::suggested_copy_name(const QDateTime& local_time)
{
    return QStringLiteral("batch-generate-log-%1.log").arg(local_time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

bool BatchLog::copy_batch_log_to(const QString& target_path, QString* error) const
{
    if (!ensure_batch_log_file(error))
        return false;
    QFile source(m_path);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = source.errorString();
        return false;
    }
    QSaveFile target(target_path);
    if (!target.open(QIODevice::WriteOnly)) {
        if (error)
            *error = target.errorString();
        return false;
    }
    while (!source.atEnd()) {
        // Reading 1 MiB (1 << 20 bytes) at a time avoids holding a large log in memory.
        const QByteArray chunk = source.read(1 << 20);
        // An empty read with an error set ends the loop; the check after the loop reports that
        // error.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (target.write(chunk) != chunk.size())
            break;
    }
    // When the loop stopped on a failed write, commit returns false and the existing target stays
    // as it was.
    if (source.error() != QFileDevice::NoError || !target.commit()) {
        if (error)
            *error = source.error() != QFileDevice::NoError ? source.errorString() : target.errorString();
        return false;
    }
    return true;
}

QString BatchLog::format_entry(const QTime& time_of_day, const QString& message)
{
    // For example, 14:05:09 with "done" gives "[14:05:09] done".
    return QStringLiteral("[%1] %2").arg(time_of_day.toString(QStringLiteral("HH:mm:ss")), message);
}

} // namespace vd
