/*
 * Downloads a list of files into one folder with a pool of threads, resuming partial files and
 * recording each outcome in the download state. download_many drops empty and repeated URLs, plans
 * one numbered target per URL, then starts up to the concurrency limit of threads that take file
 * indices from a shared atomic counter, each with its own transfer object. _download_one writes
 * into the target plus ".part", claims the state row, fetches with retries, checks the size, marks
 * success before renaming, and reports progress events, a done event and text lines through the
 * report callback. Successes and failures are counted under a mutex and returned once every thread
 * has joined.
 */
#include "download/download_manager.h"

#include "app/crash_handler.h"
#include "app/logging.h"
#include "app/plain_thread.h"
#include "common/json.h"
#include "download/download_names.h"
#include "download/download_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace vd {
namespace {

using Clock = std::chrono::steady_clock;
// A file's progress events go out at most once per 180 ms, plus the one that reaches a known
// total.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(180);
constexpr int MAX_POOL = 20;
// Three tries with pauses of 200 ms and then 400 ms between them.
constexpr int SUCCESS_MARK_TRIES = 3;
constexpr auto SUCCESS_MARK_PAUSE = std::chrono::milliseconds(200);

void emit_line(const DownloadReport& report, const QString& text)
{
    if (report)
        report(text);
}

QString file_name_of(const QString& path)
{
    return QFileInfo(path).fileName();
}

qint64 file_size_or_zero(const QString& path)
{
    const QFileInfo info(path);
    // A missing path or a directory counts as zero bytes, so a fetch starts from the beginning.
    return info.isFile() ? info.size() : 0;
}

bool replace_file(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    // Paths go through UTF-16 so non-Latin names survive; the standard rename replaces an existing
    // file at the target.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            code);
    if (code && error)
        *error = QString::fromStdString(code.message());
    return !code;
}

} // namespace

void emit_download_event(const DownloadReport& report, const char* event, Json fields)
{
    if (!report)
        return;
    // The event name joins the given fields and the line is the event prefix followed by the JSON
    // body, which tells events from plain text lines.
    fields["event"] = event;
    report(QString::fromLatin1(DOWNLOAD_EVENT_PREFIX) + from_utf8(write_json(fields, JsonStyle::PlainBody)));
}

QHash<QString, QString> unique_targets(const QList<DownloadFile>& files, const QString& folder)
{
    QHash<QString, QString> targets;
    QSet<QString> used;
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        // Each file is numbered by its position out of the total, and the paths already planned
        // are passed on so two files of the same name get distinct targets; the result is keyed by
        // URL, so the list must be distinct.
        const QString planned = root + QLatin1Char('/') + numbered_file_name(i + 1, total, files[i].file_name);
        targets.insert(files[i].url, next_available_target(planned, &used));
    }
    return targets;
}

int DownloadManager::pool_size(int concurrency)
{
    // Zero or negative concurrency means one thread, and 50 becomes 20.
    return std::clamp(concurrency <= 0 ? 1 : concurrency, 1, MAX_POOL);
}

QList<DownloadFile> distinct_download_files(const QList<DownloadFile>& files)
{
    QList<DownloadFile> list;
    QSet<QString> seen;
    for (const DownloadFile& file : files) {
        // Keeps the first entry of each URL in order and drops entries with an empty URL.
        if (file.url.isEmpty() || seen.contains(file.url))
            continue;
        seen.insert(file.url);
        list << file;
    }
    return list;
}

DownloadManager::DownloadManager(DownloadState& state, const std::atomic<bool>* abort_flag)
    : m_state(state), m_abort_flag(abort_flag)
{}

DownloadCounts DownloadManager::download_many(const QList<DownloadFile>& files, const QString& folder, int concurrency,
                                              const QString& proxy_url, const DownloadReport& report)
{
    DownloadCounts counts;
    // The folder is made first, even when the list turns out empty.
    QDir().mkpath(folder);

    const QList<DownloadFile> list = distinct_download_files(files);
    if (list.isEmpty())
        return counts;

    const QHash<QString, QString> targets = unique_targets(list, folder);
    const QString proxy = build_proxies(proxy_url);
    // Never more threads than files: three files with concurrency 8 start three threads.
    const int threads = std::min<int>(pool_size(concurrency), static_cast<int>(list.size()));

    // Each thread takes the next index by an atomic increment, so every file goes to exactly one
    // thread.
    std::atomic<qsizetype> next{0};
    std::mutex counts_lock;
    // The lambda captures locals by reference; they outlive it because every thread is joined
    // before return.
    const auto work = [&](int number) {
        arm_thread_crash_stack();
        set_current_thread_name(QStringLiteral("download-%1").arg(number));
        lower_current_thread_priority();
        // One transfer per thread, reused for each file that thread takes.
        DownloadTransfer transfer(proxy, m_trust, m_timeouts, m_abort_flag);
        for (qsizetype i = next++; i < list.size(); i = next++) {
            if (m_abort_flag && m_abort_flag->load())
                break; // closing: leave the rest for the next run
            const DownloadFile& file = list.at(i);
            QString outcome;
            // A throwing file counts as failed and the thread goes on; an exception leaving a
            // thread function would end the process.
            try {
                outcome = _download_one(file, targets.value(file.url), transfer, report);
            } catch (...) {
                log_exception(LogLevel::Error, QStringLiteral("Download failed"), std::current_exception());
                // A default error is of kind Local, so the member sees the generic message.
                const QString error = safe_download_error({});
                emit_download_event(
                    report, "file_done",
                    Json{{"url", to_utf8(file.url)}, {"file_name", to_utf8(file.file_name)}, {"outcome", "failed"}});
                emit_line(report, QStringLiteral("下载失败：%1").arg(error));
                outcome = QStringLiteral("failed");
            }
            std::lock_guard guard(counts_lock);
            (outcome == QLatin1String("success") ? counts.success : counts.failed) += 1;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work, t + 1);
    for (std::thread& thread : pool)
        thread.join();
    return counts;
}

bool DownloadManager::mark_success(const QString& url, const QString& target, qint64 size)
{
    // A busy database already waits in SQLite; these tries cover a failure
    // that passes (a full disk freed, a lock held past the busy time-out).
    for (int attempt = 0;; ++attempt) {
        if (m_state.mark(url, target, QStringLiteral("success"), size))
            return true;
        log_warning(QStringLiteral("Download state: recording %1 as complete failed (try %2 of %3): %4")
                        .arg(file_name_of(target))
                        .arg(attempt + 1)
                        .arg(SUCCESS_MARK_TRIES)
                        .arg(m_state.last_error()));
        // Gives up after the third try, or at once when closing, so shutdown is not held up by the
        // pauses.
        if (attempt + 1 == SUCCESS_MARK_TRIES || (m_abort_flag && m_abort_flag->load()))
            return false;
        std::this_thread::sleep_for(SUCCESS_MARK_PAUSE * (attempt + 1));
    }
}

QString DownloadManager::_download_one(const DownloadFile& file, QString target, DownloadTransfer& transfer,
                                       const DownloadReport& report)
{
    // A non-empty file already at the target is kept and this download goes to the next free name;
    // an empty one is replaced by the rename.
    if (QFileInfo info(target); info.exists() && info.size() > 0) {
        const QString free_target = next_available_target(target);
        emit_line(report,
                  QStringLiteral("已存在，另存为：%1 -> %2").arg(file_name_of(target), file_name_of(free_target)));
        target = free_target;
    }
    const QString name = file_name_of(target);
    const QString partial = target + QStringLiteral(".part");

    // Only our own partial data is resumed: a leftover of another URL that
    // once had this name would otherwise be glued in front of this file.
    if (QFileInfo::exists(partial)) {
        const std::optional<DownloadState::Row> row = m_state.row(file.url);
        // The partial file is emptied, not removed, when no row exists, the row names another
        // target, or the URL already finished.
        if (!row || row->target_path != target || row->status == QLatin1String("success"))
            QFile::resize(partial, 0);
    }

    const auto progress_event = [&](qint64 downloaded, qint64 total) {
        emit_download_event(report, "file_progress",
                            Json{{"url", to_utf8(file.url)},
                                 {"file_name", to_utf8(name)},
                                 {"downloaded", downloaded},
                                 {"total", total}});
    };
    Clock::time_point last_event;
    TransferProgress progress;
    // Resets the clock and always reports, so each fetch announces its starting offset.
    progress.on_started = [&](qint64 downloaded, qint64 total) {
        last_event = Clock::now();
        progress_event(downloaded, total);
    };
    progress.on_data = [&](qint64 downloaded, qint64 total) {
        const Clock::time_point now = Clock::now();
        if (now - last_event >= PROGRESS_INTERVAL || (total > 0 && downloaded == total)) {
            last_event = now;
            progress_event(downloaded, total);
        }
    };

    DownloadError error;
    for (int attempt = 0; attempt <= MAX_DOWNLOAD_RETRIES; ++attempt) {
        // Each attempt resumes from whatever the partial file holds now, keeping bytes from a
        // failed attempt.
        const qint64 offset = file_size_or_zero(partial);
        TransferResult result;
        // A failed claim is a Local error, which stops the retries.
        if (!m_state.claim(file.url, target, offset)) {
            result.error = DownloadError{DownloadErrorKind::Local, 0, m_state.last_error()};
        } else {
            result = transfer.fetch(file.url, partial, offset, progress);
            if (result.restart_from_zero)
                result = transfer.fetch(file.url, partial, 0, progress);
        }
        if (!result.error) {
            const qint64 size = file_size_or_zero(partial);
            // A total of zero or less is unknown and any size passes; a short file is kept to
            // resume from, a long one emptied.
            if (result.total > 0 && size != result.total) {
                // Fewer (or more) bytes than announced: never a finished file.
                if (size > result.total)
                    QFile::resize(partial, 0);
                result.error = DownloadError{DownloadErrorKind::Http, 0,
                                             QStringLiteral("received %1 of %2 bytes").arg(size).arg(result.total)};
            }
        }
        if (!result.error) {
            // The row is written before the rename: when it cannot be, the
            // complete file stays our partial file under our claim, and the
            // next run finishes it with one request instead of fetching it
            // again beside an unrecorded target as a "_2" copy.
            const qint64 size = file_size_or_zero(partial);
            QString rename_error;
            if (!mark_success(file.url, target, size)) {
                result.error = DownloadError{DownloadErrorKind::Local, 0, m_state.last_error()};
            } else if (!replace_file(partial, target, &rename_error)) {
                result.error = DownloadError{DownloadErrorKind::Local, 0, rename_error};
            } else {
                // Without an announced total the file's own size is reported as the total, so the
                // final event reads complete.
                const qint64 total = result.total > 0 ? result.total : size;
                progress_event(size, total);
                emit_download_event(report, "file_done",
                                    Json{{"url", to_utf8(file.url)},
                                         {"file_name", to_utf8(name)},
                                         {"outcome", "success"},
                                         {"downloaded", size},
                                         {"total", total}});
                emit_line(report, QStringLiteral("完成：%1").arg(name));
                return QStringLiteral("success");
            }
        }
        // result.error is set here on every path, since each success returned above.
        error = *result.error;
        if (attempt == MAX_DOWNLOAD_RETRIES || !is_retryable_download_error(error))
            break;
        // Written only when another attempt follows, numbered 1 to 5.
        emit_line(report, QStringLiteral("重试 %1/%2：%3 - %4")
                              .arg(attempt + 1)
                              .arg(MAX_DOWNLOAD_RETRIES)
                              .arg(name, safe_download_error(error)));
    }

    const QString safe_error = safe_download_error(error);
    const qint64 partial_size = file_size_or_zero(partial);
    // The safe message and partial size are stored so a later run can resume; a failure to record
    // is only logged.
    if (!m_state.mark(file.url, target, QStringLiteral("failed"), partial_size, safe_error))
        log_warning(
            QStringLiteral("Download state: the failure of %1 was not recorded: %2").arg(name, m_state.last_error()));
    emit_download_event(report, "file_done",
                        Json{{"url", to_utf8(file.url)},
                             {"file_name", to_utf8(name)},
                             {"outcome", "failed"},
                             {"downloaded", partial_size},
                             {"total", partial_size}});
    emit_line(report, QStringLiteral("失败：%1 - %2").arg(name, safe_error));
    // The URL and native path appear only in the report lines, never in the stored error text.
    emit_line(report, QStringLiteral("下载地址：%1").arg(file.url));
    emit_line(report, QStringLiteral("保存路径：%1").arg(QDir::toNativeSeparators(target)));
    return QStringLiteral("failed");
}

} // namespace vd
