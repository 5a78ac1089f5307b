// PreviewService: the window's previews of result media. Any source (a URL
// or a local path) becomes a thumbnail in the labels that wait for it.
//
// Lives on the user-interface thread and owns everything labels touch: the
// memory cache of decoded pictures, the label lists per key and the keys in
// flight. Remote pictures are fetched on a pool of at most six threads and
// video frames taken by ffmpeg on a pool of two, one job per key however
// many labels wait; the cache folder keeps what was fetched, named by key, so
// that the next run finds it. Jobs answer through a PreviewSignals holder
// that they keep alive; every answer is applied to the labels registered for
// its key at that moment, so a label that was detached or moved to another
// source in between is left alone.
#pragma once

#include "previews/preview_jobs.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace vd {

class TaskPool;

namespace net {
class TrustPolicy;
}

// How pool threads hand results to the user-interface thread: an empty
// path means the fetch or extraction failed; the picture comes decoded
// (`reduced`: just large enough for the label that asked first).
class PreviewSignals : public QObject {
    Q_OBJECT
signals:
    void loaded(const QString& key, const QString& path, const QImage& image, bool reduced);
};

struct PreviewServiceOptions {
    QString cache_dir; // "": the runtime cache folder's "preview-cache"
    std::shared_ptr<std::atomic<bool>> abort_flag;
    std::shared_ptr<const net::TrustPolicy> trust; // null: the configured one
    // The authorities ffmpeg verifies https videos against ("": the
    // system's); unset: the configured extra authorities file.
    std::optional<QString> tls_ca_file;
    std::function<QString()> ffmpeg_resolver;      // null: find_ffmpeg_executable
    int max_fetches = 6;
    int max_frame_runs = 2; // ffmpeg decodes video: more than the cores buys nothing
    int fetch_timeout_ms = 10000;
    int frame_timeout_ms = 25000;
    // Decoded pictures kept in memory, least recently used leave first
    // (most are decoded at thumbnail size, see decode_preview_file).
    qint64 memory_cache_bytes = 192LL * 1024 * 1024;
};

class PreviewService : public QObject {
    Q_OBJECT
public:
    explicit PreviewService(PreviewServiceOptions options = {}, QObject* parent = nullptr);
    ~PreviewService() override;

    void attach_preview_label(QLabel* label, const QString& source);
    void attach_video_preview_label(QLabel* label, const QString& video_source);
    void detach_preview_label(QLabel* label);
    QString resolve_ffmpeg_executable() const;

    const QString& cache_dir() const { return m_cache_dir; }
    const PreviewServiceOptions& options() const { return m_options; }
    bool is_loading(const QString& key) const { return m_loading.contains(key); }
    int loading_count() const { return m_loading.size(); }
    // The key `label` waits for or shows ("" when none).
    QString label_key(const QObject* label) const { return m_label_keys.value(label); }
    int peak_threads() const;
    // The size of the picture of `key` in memory (invalid when none).
    QSize memory_picture_size(const QString& key) const;

    // Scales `image` to cover the label, draws the play symbol when the
    // label's "media" is "video", and shows it (an invalid image is ignored).
    static void set_preview_label(QLabel* label, const QImage& image);

signals:
    // A key's fetch or frame ended (`shown`: a picture came); for tests.
    void preview_finished(const QString& key, bool shown);

private:
    void on_preview_loaded(const QString& key, const QString& path, const QImage& image, bool reduced);
    void on_label_destroyed(QObject* label);
    void remove_from_waiting_list(const QObject* label, const QString& key);
    // Puts `label` on `key`'s list alone (off any former key).
    void register_label(QLabel* label, const QString& key);
    // From memory, decoding `file` again when the picture there was reduced
    // for a smaller label; false when the key is not in memory.
    bool show_from_memory(QLabel* label, const QString& key, const QString& file);
    // Decodes `file` for the label; false when it is not a picture.
    bool show_from_file(QLabel* label, const QString& key, const QString& file);
    void remember(const QString& key, const DecodedPreview& preview);
    // `cover`: the size of the label that asked, which the picture is
    // decoded for.
    void queue_preview_download(const QString& key, const QString& url, const QString& cache_file, const QSize& cover);
    void queue_video_thumbnail(const QString& key, const QString& source, const QString& cache_file,
                               const QSize& cover);

    PreviewServiceOptions m_options;
    QString m_cache_dir;
    std::shared_ptr<PreviewSignals> m_signals;
    std::unique_ptr<TaskPool> m_fetch_pool;
    bool m_swept = false; // stale temporaries of the cache folder
    std::unique_ptr<TaskPool> m_frame_pool;
    QCache<QString, DecodedPreview> m_memory; // cost in KiB
    QHash<QString, QList<QLabel*>> m_labels;
    QHash<const QObject*, QString> m_label_keys;
    QSet<QString> m_loading;
};

} // namespace vd
