// DownloadState: the outcome of every file ever downloaded into one folder,
// kept in an SQLite database beside the downloads (".verdalune_downloads.db").
//
// Shared by all pool threads of a run; one lock serialises its operations.
// The connection is opened on first use and kept for the state's life (WAL,
// busy time-out), instead of one connection per operation: the lock already
// serialises everything, and reopening would re-read the schema each time.
// Only bound parameters reach SQL.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

struct sqlite3;

namespace vd {

inline constexpr char DOWNLOAD_STATE_FILE_NAME[] = ".verdalune_downloads.db";

class DownloadState {
public:
    explicit DownloadState(QString db_path);
    ~DownloadState();
    DownloadState(const DownloadState&) = delete;
    DownloadState& operator=(const DownloadState&) = delete;

    struct Row {
        QString target_path;
        QString status;
        qint64 bytes_downloaded = 0;
        QString error;
    };

    // Inserts or replaces the row of `url`. False when the database failed
    // (the caller treats that as a local, not retryable, failure).
    bool mark(const QString& url, const QString& target_path, const QString& status, qint64 bytes_downloaded = 0,
              const QString& error = {});

    // Records `url` as "downloading" into `target_path` and, in the same
    // transaction, releases every other unfinished row that names that
    // target (its target becomes empty): the partial file beside the target
    // now holds this URL's bytes, and a later run of the other URL must
    // start from nothing instead of resuming them. Finished rows are kept.
    bool claim(const QString& url, const QString& target_path, qint64 bytes_downloaded);

    std::optional<Row> row(const QString& url);

    // URL -> path of its completed file, for the URLs whose row says
    // "success" and whose file still exists and is not empty. Looked up in
    // groups of at most 400 URLs.
    QHash<QString, QString> successful_existing_paths(const QStringList& urls);

    // How many lookups successful_existing_paths has run (diagnostics).
    int lookup_queries() const { return m_lookup_queries; }

    QString last_error() const;

private:
    sqlite3* connection(); // under m_lock
    bool write_row(sqlite3* db, const QString& url, const QString& target_path, const QString& status,
                   qint64 bytes_downloaded, const QString& error); // under m_lock

    QString m_db_path;
    mutable std::mutex m_lock;
    sqlite3* m_db = nullptr;
    bool m_open_failed = false;
    QString m_last_error;
    int m_lookup_queries = 0;
};

} // namespace vd
