// DownloadProgress: the bulk download page's view of a running download,
// fed with the engine's event lines. Lives on the user-interface thread.
//
// A run of thousands of files sends several events per second per file, so
// every sum the caption needs (bytes of the files with a known size, files
// done, the first file still receiving) is kept up to date per event instead
// of being recounted over all files.
#pragma once

#include "download/download_manager.h"

#include <QHash>
#include <QList>
#include <QString>

#include <set>
#include <vector>

namespace vd {

struct DownloadProgressEntry {
    qint64 downloaded = 0;
    qint64 total = 0; // 0: not known yet
    QString file_name;
    bool done = false;
    QString outcome;
};

class DownloadProgress {
public:
    // One entry per planned file, in the given order (the first of a URL
    // that occurs twice wins); the planned count is the list's length.
    void reset(const QList<DownloadFile>& planned);
    void clear();

    // Applies the JSON text of one download event (without its prefix).
    // False, and nothing changed, for text that is not an object with a url.
    bool apply_event(const QString& payload);

    // The planned count, else the number of entries, at least 1.
    int total_files() const;
    int completed() const { return m_completed; }
    // Bytes over the files whose size is known; without any such file, the
    // share of files done. Whole percent, 0..100.
    int percent() const;
    // The share of the run estimated file by file, in whole percent 0..100:
    // a file done counts 1; a file of known size its received share, at
    // most 0.98; a file of unknown size that receives counts its bytes
    // against 80 MiB, between 0.05 and 0.9, so that the bar moves for
    // servers that never announce a length.
    int estimated_percent() const;
    // "下载中 {percent}% · 已完成 {completed} / {total} · {name} {size}" while a
    // file receives, else "下载中 {percent}% · 已完成 {completed} / {total} 个文件".
    QString caption() const { return caption_with(percent()); }
    QString caption_with(int percent) const;

    const DownloadProgressEntry* entry(const QString& url) const;
    int entry_count() const { return static_cast<int>(m_entries.size()); }

private:
    int entry_index(const QString& url);
    qint64 known_share(const DownloadProgressEntry& entry) const;
    static double estimated_units(const DownloadProgressEntry& entry);
    void update_active(int index);

    std::vector<DownloadProgressEntry> m_entries;
    QHash<QString, int> m_index;
    int m_planned = 0;
    int m_completed = 0;
    qint64 m_known_total = 0;  // sum of the known sizes
    qint64 m_known_done = 0;   // sum of min(downloaded, size) over those files
    int m_known_files = 0;     // files whose size is known
    double m_estimated_units = 0; // sum of estimated_units over the entries
    std::set<int> m_receiving; // not done and some bytes in, by list position
};

} // namespace vd
