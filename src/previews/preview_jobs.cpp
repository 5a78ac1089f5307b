/*
 * Does the blocking work behind previews: downloading a picture into a cache file or into memory,
 * removing old temporary files, running ffmpeg for a video still, decoding a cached file at a
 * reduced size, and painting a play symbol. Downloads go through the caller's Fetcher with
 * preview_rules. fetch_preview_file streams through FileSink into a QTemporaryFile and renames it
 * onto the cache name only after a complete success. extract_video_frame writes under
 * preview_temporary_frame_name, which remove_stale_preview_temporaries matches together with the
 * ".part" names of downloads. decode_preview_file and preview_covers share one rule: scale with
 * the aspect kept until the label is covered.
 */
#include "previews/preview_jobs.h"

#include "net/fetcher.h"
#include "previews/preview_sources.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QTemporaryFile>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace vd {

namespace {

net::TransferRules preview_rules(int timeout_ms)
{
    net::TransferRules rules;
    // One value bounds both the connect phase and the data phase.
    rules.connect_timeout_ms = timeout_ms;
    rules.data_timeout_ms = timeout_ms;
    rules.follow_redirects = true; // file hosts hand out redirects to their storage
    rules.user_agent = PREVIEW_USER_AGENT;
    return rules;
}

bool is_success(int status)
{
    // Only 2xx counts: any other status, a redirect answer included, is a failure.
    return status >= 200 && status < 300;
}

// Streams a success answer into a file; anything else stops the transfer.
class FileSink final : public net::FetchSink {
public:
    explicit FileSink(QFile& file) : m_file(file) {}

    bool on_response(const net::FetchHead& head) override { return is_success(head.status); }
    bool on_data(const char* data, size_t size) override
    {
        // A short write records the failure, and returning false stops further data;
        // fetch_preview_file checks this first, so the file's own error text is the one reported.
        m_write_failed = m_file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size);
        return !m_write_failed;
    }

    bool write_failed() const { return m_write_failed; }

private:
    QFile& m_file;
    bool m_write_failed = false;
};

QString failure_text(const net::FetchResult& result)
{
    // A non-2xx answer is reported by its status before the failure kind, e.g. a 404 gives "HTTP
    // 404".
    if (result.answered && !is_success(result.head.status))
        return QStringLiteral("HTTP %1").arg(result.head.status);
    switch (result.failure) {
    case net::TransferFailure::Timeout:
        return QStringLiteral("timed out");
    case net::TransferFailure::Aborted:
        return QStringLiteral("aborted");
    default:
        return result.error_text.isEmpty() ? QStringLiteral("transfer failed") : result.error_text;
    }
}

void remove_quietly(const QString& path)
{
    std::error_code ignored;
    // Errors are dropped; a missing file is no error here. The wide string keeps non-ASCII paths
    // intact on Windows.
    std::filesystem::remove(std::filesystem::path(path.toStdWString()), ignored);
}

} // namespace

bool fetch_preview_file(net::Fetcher& fetcher, const QString& url, const QString& cache_file, int timeout_ms,
                        const std::atomic<bool>* abort_flag, QString* error)
{
    // Returns false, so that each failure path is a single return that also fills `error` when one
    // was given.
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The folder must exist before the temporary file can be created; a failure here shows up as
    // the open failing.
    QDir().mkpath(QFileInfo(cache_file).absolutePath());
    // Beside the cache file under a name of its own (another instance of the
    // program may fetch the same picture), renamed into place once complete.
    // No flush to disk first: a cache file that a power cut damaged fails to
    // decode and is fetched again.
    QTemporaryFile file(cache_file + QStringLiteral(".XXXXXX.part"));
    // QTemporaryFile replaces the X's with random characters and creates the file itself; on each
    // failure return below, its destructor deletes the temporary.
    if (!file.open())
        return fail(file.errorString());
    FileSink sink(file);
    const net::FetchResult result = fetcher.get(url, {}, preview_rules(timeout_ms), abort_flag, sink);
    if (sink.write_failed())
        return fail(file.errorString());
    // A non-2xx status fails here even when the transfer reports no failure kind.
    if (result.failure != net::TransferFailure::None || !is_success(result.head.status))
        return fail(failure_text(result));
    // The flush hands Qt's buffer to the system while its errors can still be reported; close
    // gives none.
    if (!file.flush())
        return fail(file.errorString());
    file.close();
    std::error_code failed;
    // The rename replaces an existing cache file of that name.
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdWString()),
                            std::filesystem::path(cache_file.toStdWString()), failed);
    if (failed)
        return fail(QString::fromStdString(failed.message()));
    file.setAutoRemove(false); // it is the cache file now
    return true;
}

bool fetch_preview_bytes(net::Fetcher& fetcher, const QString& url, int timeout_ms, qint64 max_bytes,
                         const std::atomic<bool>* abort_flag, QByteArray* body, QString* error)
{
    // The sink stops collecting above max_bytes and marks itself too large.
    net::MemorySink sink(max_bytes);
    const net::FetchResult result = fetcher.get(url, {}, preview_rules(timeout_ms), abort_flag, sink);
    // Size is checked first, so an oversize body reports its limit whatever else failed; the MB
    // figure is an integer division, e.g. 50 MiB gives 50, and a limit below 1 MiB shows 0. `body`
    // and `error` must not be null.
    if (sink.too_large()) {
        *error = QStringLiteral("图片超过 %1 MB").arg(max_bytes / (1024 * 1024));
        return false;
    }
    // Success needs no failure, an answer and a 2xx status; without an answer there is no status
    // to trust.
    if (result.failure == net::TransferFailure::None && result.answered && is_success(result.head.status)) {
        *body = sink.body();
        return true;
    }
    // A non-2xx answer is reported first, as in failure_text, then the failure kind; any other
    // failure gets the generic text.
    if (result.answered && !is_success(result.head.status))
        *error = QStringLiteral("服务器返回 HTTP %1").arg(result.head.status);
    else if (result.failure == net::TransferFailure::Timeout)
        *error = QStringLiteral("连接超时");
    else if (result.failure == net::TransferFailure::Connect)
        *error = QStringLiteral("无法连接到服务器");
    else if (result.failure == net::TransferFailure::Aborted)
        *error = QStringLiteral("已取消");
    else
        *error = QStringLiteral("网络传输中断");
    return false;
}

int remove_stale_preview_temporaries(const QString& cache_dir, qint64 max_age_s)
{
    // Files modified before this moment are stale, e.g. max_age_s 3600 removes those older than an
    // hour.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-max_age_s);
    // With an empty key the frame name is ".tmp.jpg", so the patterns are "*.part"
    // (fetch_preview_file's template) and "*.tmp.jpg".
    const QStringList patterns{QStringLiteral("*.part"), QStringLiteral("*") + preview_temporary_frame_name({})};
    int removed = 0;
    // Files only, no links followed: the folder is ours, its temporaries are
    // plain files, and anything else in it is left alone.
    const QFileInfoList leftovers =
        QDir(cache_dir).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QFileInfo& leftover : leftovers) {
        // A file that cannot be removed is skipped and not counted.
        if (leftover.lastModified() < limit && QFile::remove(leftover.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

FrameRun extract_video_frame(const QString& ffmpeg, const QString& source, const QString& cache_file, int timeout_ms,
                             const std::atomic<bool>* abort_flag, const QString& ca_file)
{
    FrameRun run;
    const QFileInfo target(cache_file);
    // Named after the cache file's base name, so each frame has its own temporary: "abc.jpg" gives
    // "abc.tmp.jpg" in the same folder.
    const QString temporary =
        target.absolutePath() + QLatin1Char('/') + preview_temporary_frame_name(target.completeBaseName());
    const std::optional<QString> input = ffmpeg_frame_input(source);
    // Returns ok and timed_out both false: no program or a rejected source starts no process and
    // makes no temporary.
    if (ffmpeg.isEmpty() || !input)
        return run;
    QDir().mkpath(target.absolutePath());

    QProcess process;
    process.setProgram(ffmpeg);
    process.setArguments(ffmpeg_frame_arguments(*input, QDir::toNativeSeparators(temporary), ca_file));
    // With stdin on the null device ffmpeg cannot block on input; stdout and stderr go there too,
    // so no unread pipe can fill.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= 0x08000000; }); // CREATE_NO_WINDOW
#endif
    process.start();
    // A process that does not start within 5 s leaves both flags false; the temporary is still
    // removed below.
    if (process.waitForStarted(5000)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        bool finished = false;
        // Short waits, so that closing the window does not wait out ffmpeg.
        while (!finished && std::chrono::steady_clock::now() < deadline && !(abort_flag && abort_flag->load()))
            finished = process.waitForFinished(100) || process.state() == QProcess::NotRunning;
        // Deadline and abort both end here and are both reported as timed_out.
        if (!finished) {
            run.timed_out = true;
            process.kill();
            process.waitForFinished(2000);
        } else if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                   QFileInfo(temporary).isFile()) {
            std::error_code failed;
            std::filesystem::rename(std::filesystem::path(temporary.toStdWString()),
                                    std::filesystem::path(cache_file.toStdWString()), failed);
            // A failed rename leaves ok false, and the temporary is removed below.
            run.ok = !failed;
        }
    }
    // After a successful rename the temporary name no longer exists, and this does nothing.
    remove_quietly(temporary);
    return run;
}

DecodedPreview decode_preview_file(const QString& path, const QSize& cover)
{
    QImageReader reader(path);
    // The size comes from the header alone; it is invalid for an unreadable or unknown file, which
    // then gets no target and decodes to a null image.
    const QSize size = reader.size();
    DecodedPreview decoded;
    QSize target;
    if (size.isValid() && !size.isEmpty()) {
        if (!cover.isEmpty()) {
            // Example: a 4000x3000 picture to cover 200x100 needs 200x150, smaller on both sides,
            // so it is marked reduced and decoded at 200x150.
            const QSize needed = size.scaled(cover, Qt::KeepAspectRatioByExpanding);
            decoded.reduced = needed.width() < size.width() && needed.height() < size.height();
            if (decoded.reduced)
                target = needed;
        }
        const QSize bounded = (target.isValid() ? target : size);
        // Example: 6000x4000 with no cover is decoded at 2048x1365. A picture shrunk only by this
        // limit is not marked reduced, so preview_covers treats it as enough.
        if (bounded.width() > PREVIEW_DECODE_LIMIT || bounded.height() > PREVIEW_DECODE_LIMIT)
            target = bounded.scaled(PREVIEW_DECODE_LIMIT, PREVIEW_DECODE_LIMIT, Qt::KeepAspectRatio);
    }
    if (target.isValid())
        reader.setScaledSize(target);
    decoded.image = reader.read();
    // A failed decode is never marked reduced.
    decoded.reduced = decoded.reduced && !decoded.image.isNull();
    return decoded;
}

bool preview_covers(const DecodedPreview& preview, const QSize& size)
{
    // Nothing larger can come from decoding again when the preview was not reduced, failed, or the
    // label has no size.
    if (!preview.reduced || preview.image.isNull() || size.isEmpty())
        return true;
    // Example: a 200x150 image for a 400x200 label needs 400x300, larger than the image, so false
    // and the caller decodes again.
    const QSize needed = preview.image.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    return needed.width() <= preview.image.width() && needed.height() <= preview.image.height();
}

QImage draw_video_play_overlay(const QImage& image)
{
    if (image.isNull())
        return image;
    // Painting goes on a converted copy; the caller's image is untouched.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double width = result.width();
    const double height = result.height();
    // Example: a 360x202 frame gives a side of 0.26 x 202 = 52.52.
    const double side = video_play_overlay_side(width, height);
    const QPointF centre(width / 2, height / 2);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(QColor(255, 255, 255, 210));
    outline.setWidthF(1.2);
    painter.setPen(outline);
    painter.setBrush(QColor(15, 23, 42, 178));
    painter.drawEllipse(centre, side / 2, side / 2);
    QPainterPath triangle;
    // Every point is a fraction of the side from the centre, so the triangle scales with the
    // circle.
    triangle.moveTo(centre.x() - 0.13 * side, centre.y() - 0.22 * side);
    triangle.lineTo(centre.x() - 0.13 * side, centre.y() + 0.22 * side);
    triangle.lineTo(centre.x() + 0.24 * side, centre.y());
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 242));
    painter.drawPath(triangle);
    return result;
}

} // namespace vd
