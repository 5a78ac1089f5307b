// DownloadManager: saves a list of result files into one folder, in
// parallel, resumably, and reports progress as text lines.
//
// download_many runs on the caller's thread (the window's background job)
// and blocks until every file has ended; a pool of 1 to 20 threads does the
// transfers, each with its own curl handle. The report callback is called
// from the pool threads and the calling thread alike.
//
// A file goes to "{name}.part" first and is renamed only when complete and,
// when the server said how large it is, of exactly that size, and only after
// its success row is written. A partial file is resumed only when the state
// store says it belongs to the same URL and target; anything else left under
// that name is started from nothing. Each attempt claims the target in the
// store, which releases other URLs' unfinished rows naming it, so a partial
// file has at most one owner across runs.
#pragma once

#include "app/worker_messages.h"
#include "common/json.h"
#include "download/download_transfer.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vd {

class DownloadState;

struct DownloadFile {
    std::optional<qint64> record_id;
    QString source_type;
    QString url;
    QString file_name;
    QString media_type;
};

struct DownloadCounts {
    int success = 0;
    int failed = 0;
    int skipped = 0; // never counted by the engine; callers fill it
};

using DownloadReport = std::function<void(const QString& text)>;

// Sends "__download_event__:" and a JSON object of `fields` with "event" last.
void emit_download_event(const DownloadReport& report, const char* event, Json fields);

// Each URL once (its first entry), entries without a URL dropped: what a
// run downloads. Two entries of one URL would write into one partial file
// at once.
QList<DownloadFile> distinct_download_files(const QList<DownloadFile>& files);

// URL -> planned target path, in list order, names unique within the list
// and against the folder.
QHash<QString, QString> unique_targets(const QList<DownloadFile>& files, const QString& folder);

class DownloadManager {
public:
    // `abort_flag` (may be null) stops every transfer promptly when raised.
    explicit DownloadManager(DownloadState& state, const std::atomic<bool>* abort_flag = nullptr);

    DownloadCounts download_many(const QList<DownloadFile>& files, const QString& folder, int concurrency,
                                 const QString& proxy_url = {}, const DownloadReport& report = {});

    // Time-outs and pauses; tests shorten them.
    void set_timeouts(DownloadTimeouts timeouts) { m_timeouts = timeouts; }

    // The certificate authorities to trust (default: the configured policy,
    // the system's plus the configured CA file).
    void set_trust_policy(std::shared_ptr<const net::TrustPolicy> trust) { m_trust = std::move(trust); }

    // The threads a run with this concurrency uses.
    static int pool_size(int concurrency);

private:
    bool mark_success(const QString& url, const QString& target, qint64 size);
    QString _download_one(const DownloadFile& file, QString target, DownloadTransfer& transfer,
                          const DownloadReport& report);

    DownloadState& m_state;
    const std::atomic<bool>* m_abort_flag;
    DownloadTimeouts m_timeouts;
    std::shared_ptr<const net::TrustPolicy> m_trust; // nullptr: the configured one
};

} // namespace vd
