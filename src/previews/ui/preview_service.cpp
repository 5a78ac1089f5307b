/*
 * Puts preview pictures into QLabels, keyed by source. A request looks first in the in-memory
 * cache, then in the cache file (or, for a local picture, the file itself), and only then queues a
 * job. Downloads run on one TaskPool and ffmpeg frame extractions on another, so each kind has its
 * own thread limit. Jobs report through the shared PreviewSignals, queued back to this object, and
 * on_preview_loaded caches the picture and repaints every label registered under its key.
 * m_label_keys and m_labels map labels to keys and back and must change together, while m_loading
 * allows one job per key in flight.
 */
#include "previews/ui/preview_service.h"

#include "app/config.h"
#include "app/logging.h"
#include "app/runtime_paths.h"
#include "previews/preview_jobs.h"
#include "previews/preview_sources.h"
#include "previews/task_pool.h"
#include "previews/ui/media_widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QVariant>

#include <algorithm>

namespace vd {

PreviewService::PreviewService(PreviewServiceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_signals(std::make_shared<PreviewSignals>())
{
    // An empty option falls back to the runtime preview cache folder.
    m_cache_dir = m_options.cache_dir.isEmpty() ? runtime_paths().preview_cache_dir : m_options.cache_dir;
    // Jobs always get a flag to read, even when the caller set none.
    if (!m_options.abort_flag)
        m_options.abort_flag = std::make_shared<std::atomic<bool>>(false);
    m_fetch_pool = std::make_unique<TaskPool>(QStringLiteral("preview"), m_options.max_fetches, m_options.trust);
    m_frame_pool = std::make_unique<TaskPool>(QStringLiteral("video-thumb"), m_options.max_frame_runs, m_options.trust);
    // Costs are in KiB: 64 MiB of memory_cache_bytes gives 65,536, and anything under 1 KiB still
    // gives 1.
    m_memory.setMaxCost(static_cast<qsizetype>(std::max<qint64>(1, m_options.memory_cache_bytes / 1024)));
    // Queued because loaded is emitted on pool threads, and the handler must run on this object's
    // thread, where the labels live.
    connect(m_signals.get(), &PreviewSignals::loaded, this, &PreviewService::on_preview_loaded, Qt::QueuedConnection);
}

PreviewService::~PreviewService() = default;

QString PreviewService::resolve_ffmpeg_executable() const
{
    // An optional resolver from the options, otherwise the default lookup.
    return m_options.ffmpeg_resolver ? m_options.ffmpeg_resolver() : find_ffmpeg_executable();
}

int PreviewService::peak_threads() const
{
    // The sum of each pool's own peak, so it can exceed the number that ever ran at once across
    // both pools.
    return m_fetch_pool->peak_threads() + m_frame_pool->peak_threads();
}

QSize PreviewService::memory_picture_size(const QString& key) const
{
    // QCache::object() would count as a use; peek without it.
    return m_memory.contains(key) ? const_cast<QCache<QString, DecodedPreview>&>(m_memory)[key]->image.size() : QSize();
}

void PreviewService::register_label(QLabel* label, const QString& key)
{
    // A label moved to another key leaves its old key's list; the same key again is a no-op.
    const auto former = m_label_keys.constFind(label);
    if (former != m_label_keys.constEnd()) {
        if (*former == key)
            return;
        remove_from_waiting_list(label, *former);
    } else {
        // Connected once per label; a label seen before already has the connection.
        connect(label, &QObject::destroyed, this, &PreviewService::on_label_destroyed, Qt::UniqueConnection);
    }
    m_label_keys.insert(label, key);
    // A label stays in its key's list after its picture is shown, so a later load of that key
    // repaints it too.
    m_labels[key].append(label);
}

void PreviewService::detach_preview_label(QLabel* label)
{
    // An unknown label yields an empty key, and nothing else happens.
    const QString key = m_label_keys.take(label);
    if (key.isEmpty())
        return;
    disconnect(label, &QObject::destroyed, this, &PreviewService::on_label_destroyed);
    remove_from_waiting_list(label, key);
}

void PreviewService::on_label_destroyed(QObject* object)
{
    // The label is already gone: only its address is used, never as a QLabel.
    remove_from_waiting_list(object, m_label_keys.take(object));
}

void PreviewService::remove_from_waiting_list(const QObject* label, const QString& key)
{
    auto list = m_labels.find(key);
    if (list == m_labels.end())
        return;
    // Compares addresses only, which is all a destroyed label still offers.
    list->removeIf([label](const QLabel* entry) { return entry == label; });
    // An empty list is dropped, so m_labels holds only keys that have labels.
    if (list->isEmpty())
        m_labels.erase(list);
}

void PreviewService::remember(const QString& key, const DecodedPreview& preview)
{
    // For example, a 1920 × 1080 ARGB32 image is 8,294,400 bytes, a cost of 8,100. An entry
    // costlier than the whole cache is not kept, which on_preview_loaded allows for.
    const qsizetype cost = std::max<qsizetype>(1, preview.image.sizeInBytes() / 1024);
    m_memory.insert(key, new DecodedPreview(preview), cost);
}

bool PreviewService::show_from_file(QLabel* label, const QString& key, const QString& file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    // The label's current size is passed as the size the decode must cover.
    const DecodedPreview decoded = decode_preview_file(file, label->size());
    if (decoded.image.isNull())
        return false;
    remember(key, decoded);
    set_preview_label(label, decoded.image);
    return true;
}

bool PreviewService::show_from_memory(QLabel* label, const QString& key, const QString& file)
{
    // object() marks the entry as recently used.
    const DecodedPreview* cached = m_memory.object(key);
    if (!cached)
        return false;
    // A cached picture too small for this label is replaced by a decode from the file when that
    // works; otherwise the smaller one is still shown. Returns true whenever the key was cached.
    if (preview_covers(*cached, label->size()) || !show_from_file(label, key, file))
        set_preview_label(label, cached->image);
    return true;
}

void PreviewService::attach_preview_label(QLabel* label, const QString& source)
{
    if (!label)
        return;
    const QString key = preview_image_key(source);
    register_label(label, key);
    // For a local file, a missing or undecodable file leaves the label as it was, and no job is
    // queued.
    if (!is_remote_source(source)) {
        // A local file is shown from where it is, never copied into the cache.
        const QString path = expand_home(source);
        if (!show_from_memory(label, key, path))
            show_from_file(label, key, path);
        return;
    }
    const QString cache_file = QDir(m_cache_dir).filePath(preview_image_file_name(key, source));
    // Memory first, then the cache file, then a download.
    if (show_from_memory(label, key, cache_file) || show_from_file(label, key, cache_file))
        return;
    queue_preview_download(key, source, cache_file, label->size());
}

void PreviewService::attach_video_preview_label(QLabel* label, const QString& video_source)
{
    if (!label)
        return;
    const QString key = preview_video_key(video_source);
    register_label(label, key);
    const QString cache_file = QDir(m_cache_dir).filePath(preview_video_file_name(key));
    if (show_from_memory(label, key, cache_file) || show_from_file(label, key, cache_file))
        return;
    queue_video_thumbnail(key, video_source, cache_file, label->size());
}

void PreviewService::queue_preview_download(const QString& key, const QString& url, const QString& cache_file,
                                            const QSize& cover)
{
    // A second label for the same key while a job runs only registers, and the one result repaints
    // both.
    if (m_loading.contains(key))
        return;
    m_loading.insert(key);
    if (!m_swept) {
        // A crash mid-fetch leaves its temporary file behind; the first fetch
        // of a run sweeps them, on the pool (the folder may hold thousands of
        // files), so a run that fetches nothing starts no thread for it.
        m_swept = true;
        m_fetch_pool->submit([dir = m_cache_dir](net::Fetcher&) {
            if (const int removed = remove_stale_preview_temporaries(dir, 3600))
                log_info(QStringLiteral("Removed %1 stale preview temporary files").arg(removed));
        });
    }
    // Captures the shared signals holder, not this, so the job may finish after the service is
    // gone; Qt drops the connection to a destroyed receiver.
    m_fetch_pool->submit([holder = m_signals, abort = m_options.abort_flag, timeout = m_options.fetch_timeout_ms, key,
                          url, cache_file, cover](net::Fetcher& fetcher) {
        QString error;
        DecodedPreview decoded;
        if (fetch_preview_file(fetcher, url, cache_file, timeout, abort.get(), &error))
            decoded = decode_preview_file(cache_file, cover);
        else
            log_warning(QStringLiteral("Preview download failed: %1 (%2)").arg(url, error));
        // An empty path tells on_preview_loaded that the job failed.
        emit holder->loaded(key, decoded.image.isNull() ? QString() : cache_file, decoded.image, decoded.reduced);
    });
}

void PreviewService::queue_video_thumbnail(const QString& key, const QString& source, const QString& cache_file,
                                           const QSize& cover)
{
    if (m_loading.contains(key))
        return;
    const QString ffmpeg = resolve_ffmpeg_executable();
    // Without ffmpeg nothing is queued or marked as loading, and no preview_finished follows; each
    // later attach asks the resolver again.
    if (ffmpeg.isEmpty())
        return;
    m_loading.insert(key);
    // The option, when set, wins over the app configuration, even if it is empty.
    const QString ca_file = m_options.tls_ca_file.value_or(app_config().tls_ca_file);
    m_frame_pool->submit([holder = m_signals, abort = m_options.abort_flag, timeout = m_options.frame_timeout_ms,
                          ffmpeg, key, source, cache_file, cover, ca_file](net::Fetcher&) {
        const FrameRun run = extract_video_frame(ffmpeg, source, cache_file, timeout, abort.get(), ca_file);
        DecodedPreview decoded;
        if (run.ok)
            decoded = decode_preview_file(cache_file, cover);
        else
            log_warning(QStringLiteral("Video thumbnail failed: %1%2")
                            .arg(source, run.timed_out ? QStringLiteral(" (timed out)") : QString()));
        emit holder->loaded(key, decoded.image.isNull() ? QString() : cache_file, decoded.image, decoded.reduced);
    });
}

void PreviewService::on_preview_loaded(const QString& key, const QString& path, const QImage& image, bool reduced)
{
    // Cleared first, so a failed key can be requested again.
    m_loading.remove(key);
    const bool shown = !path.isEmpty() && !image.isNull();
    if (shown) {
        // Cached even when no label waits for it.
        remember(key, {image, reduced});
        const QList<QLabel*> labels = m_labels.value(key);
        for (QLabel* label : labels)
            if (!show_from_memory(label, key, path)) // larger than the whole memory cache
                set_preview_label(label, image);
    }
    // Emitted for a failure too, with shown false.
    emit preview_finished(key, shown);
}

void PreviewService::set_preview_label(QLabel* label, const QImage& image)
{
    if (!label || image.isNull())
        return;
    // At least 1 × 1, since scaling to an empty size yields a null image.
    const QSize size = label->size().expandedTo(QSize(1, 1));
    // Fills the label and crops the overflow: a 640 × 360 image for a 150 × 78 label becomes 150 ×
    // 84.
    QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (label->property("media").toString() == QLatin1String("video"))
        scaled = draw_video_play_overlay(scaled);
    label->setPixmap(QPixmap::fromImage(scaled));
    // Raised on each paint, so every new picture in the label counts.
    label->setProperty(PREVIEW_SHOWN_PROPERTY, label->property(PREVIEW_SHOWN_PROPERTY).toInt() + 1);
}

} // namespace vd
