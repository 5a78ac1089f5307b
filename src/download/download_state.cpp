/*
 * Keeps one row per URL in an SQLite table and answers the download engine's questions about those
 * rows. Each method that touches the database takes m_lock and gets the connection from
 * connection(), which opens it on first use. After a failed open, connection() never tries again
 * and leaves m_last_error set. mark and claim both write through write_row's upsert; claim wraps
 * that write in one transaction together with a release of other URLs' unfinished rows on the same
 * target. successful_existing_paths checks the file system for every row it returns.
 */
#include "download/download_state.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace vd {
namespace {

// 400 placeholders per query stay below the 999 host parameters that older SQLite builds allow by
// default.
constexpr int LOOKUP_GROUP = 400;

// Owns one prepared statement for its scope and finalises it on exit. A failed prepare leaves the
// pointer null, which ok() reports; callers check ok() before binding or stepping.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    void bind(int index, const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text during the bind, which is needed because
        // `bytes` goes away when bind returns.
        sqlite3_bind_text(m_statement, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }

    QString text(int column) const
    {
        // A NULL column gives a null pointer and so a null QString. The length comes from
        // sqlite3_column_bytes, called after the text so that it measures the UTF-8 form.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column)) : QString();
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

DownloadState::DownloadState(QString db_path) : m_db_path(std::move(db_path)) {}

DownloadState::~DownloadState()
{
    if (m_db)
        sqlite3_close(m_db);
}

QString DownloadState::last_error() const
{
    std::lock_guard guard(m_lock);
    return m_last_error;
}

sqlite3* DownloadState::connection()
{
    // After one failed open, every later call returns null at once, so callers report failure
    // without retrying.
    if (m_db || m_open_failed)
        return m_db;
    // The database's folder is made first, because SQLITE_OPEN_CREATE creates the file but not its
    // directories.
    QDir().mkpath(QFileInfo(m_db_path).absolutePath());
    const QByteArray path = m_db_path.toUtf8();
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; its message is kept, and the
        // handle is still closed.
        m_last_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open database");
        sqlite3_close(m_db);
        m_db = nullptr;
        m_open_failed = true;
        return nullptr;
    }
    // Waits up to 5 seconds for a lock held by another connection to the same file before a
    // statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // WAL with NORMAL sync: a crash may lose the last rows (the files are
    // then downloaded again) but never corrupts the database.
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    const char* schema = "CREATE TABLE IF NOT EXISTS downloads ("
                         " url TEXT PRIMARY KEY,"
                         " target_path TEXT NOT NULL,"
                         " status TEXT NOT NULL,"
                         " bytes_downloaded INTEGER NOT NULL DEFAULT 0,"
                         " error TEXT,"
                         " updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)";
    // A failed schema leaves the connection unusable here, so it is closed and marked failed, just
    // like a failed open.
    if (sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_last_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        m_open_failed = true;
    }
    return m_db;
}

bool DownloadState::mark(const QString& url, const QString& target_path, const QString& status, qint64 bytes_downloaded,
                         const QString& error)
{
    std::lock_guard guard(m_lock);
    sqlite3* db = connection();
    if (!db)
        return false;
    return write_row(db, url, target_path, status, bytes_downloaded, error);
}

bool DownloadState::claim(const QString& url, const QString& target_path, qint64 bytes_downloaded)
{
    std::lock_guard guard(m_lock);
    sqlite3* db = connection();
    if (!db)
        return false;
    // BEGIN IMMEDIATE takes the write lock up front, so no other connection writes between the
    // release and the upsert, and both land or neither does.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_last_error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    // Without regard to case: on Windows and macOS "A.png.part" and
    // "a.png.part" are one file. Releasing too much only costs a restart.
    Statement release(db, "UPDATE downloads SET target_path = '', bytes_downloaded = 0, updated_at = CURRENT_TIMESTAMP"
                          " WHERE target_path = ?1 COLLATE NOCASE AND url <> ?2 AND status <> 'success'");
    // A failed release skips write_row through `ok`, and every failure path reaches the ROLLBACK,
    // with m_last_error holding the error of the step that failed. Example: B claims "x.png.part"
    // while A's row is "downloading" at "X.png.part"; A's row gets an empty target and 0 bytes.
    bool ok = release.ok();
    if (ok) {
        release.bind(1, target_path);
        release.bind(2, url);
        ok = sqlite3_step(release.get()) == SQLITE_DONE;
    }
    if (!ok)
        m_last_error = QString::fromUtf8(sqlite3_errmsg(db));
    ok = ok && write_row(db, url, target_path, QStringLiteral("downloading"), bytes_downloaded, {});
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (ok)
        m_last_error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool DownloadState::write_row(sqlite3* db, const QString& url, const QString& target_path, const QString& status,
                              qint64 bytes_downloaded, const QString& error)
{
    // ON CONFLICT(url) rewrites the existing row in place, so a URL keeps a single row, with each
    // field replaced on every mark or claim.
    Statement insert(db, "INSERT INTO downloads (url, target_path, status, bytes_downloaded, error, updated_at)"
                         " VALUES (?1, ?2, ?3, ?4, ?5, CURRENT_TIMESTAMP)"
                         " ON CONFLICT(url) DO UPDATE SET target_path = excluded.target_path,"
                         " status = excluded.status, bytes_downloaded = excluded.bytes_downloaded,"
                         " error = excluded.error, updated_at = CURRENT_TIMESTAMP");
    if (!insert.ok()) {
        m_last_error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    insert.bind(1, url);
    insert.bind(2, target_path);
    insert.bind(3, status);
    insert.bind(4, bytes_downloaded);
    // A null error is stored as empty text rather than SQL NULL.
    insert.bind(5, error.isNull() ? QStringLiteral("") : error);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
        m_last_error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

std::optional<DownloadState::Row> DownloadState::row(const QString& url)
{
    std::lock_guard guard(m_lock);
    sqlite3* db = connection();
    if (!db)
        return std::nullopt;
    Statement select(db, "SELECT target_path, status, bytes_downloaded, error FROM downloads WHERE url = ?1");
    if (!select.ok())
        return std::nullopt;
    select.bind(1, url);
    // No matching row and a failed step both give nullopt.
    if (sqlite3_step(select.get()) != SQLITE_ROW)
        return std::nullopt;
    return Row{select.text(0), select.text(1), sqlite3_column_int64(select.get(), 2), select.text(3)};
}

QHash<QString, QString> DownloadState::successful_existing_paths(const QStringList& urls)
{
    // The URLs are trimmed and de-duplicated before the lock is taken, so the returned keys are
    // trimmed URLs, and blank ones are never looked up.
    QStringList unique;
    QSet<QString> seen;
    for (const QString& url : urls) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            unique << trimmed;
        }
    }
    QHash<QString, QString> found;
    std::lock_guard guard(m_lock);
    sqlite3* db = connection();
    if (!db)
        return found;
    // Example: 1000 distinct URLs make three queries of 400, 400 and 200 placeholders, and
    // m_lookup_queries rises by 3.
    for (qsizetype start = 0; start < unique.size(); start += LOOKUP_GROUP) {
        const qsizetype count = std::min<qsizetype>(LOOKUP_GROUP, unique.size() - start);
        QByteArray sql = "SELECT url, target_path FROM downloads WHERE status = 'success' AND url IN (";
        for (qsizetype i = 0; i < count; ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ")";
        Statement select(db, sql.constData());
        // A failed prepare stops the remaining groups, and only what earlier groups found is
        // returned.
        if (!select.ok())
            break;
        for (qsizetype i = 0; i < count; ++i)
            select.bind(static_cast<int>(i + 1), unique.at(start + i));
        ++m_lookup_queries;
        while (sqlite3_step(select.get()) == SQLITE_ROW) {
            const QString path = select.text(1);
            const QFileInfo file(path);
            // A success row counts only while its path is still a regular, non-empty file; a
            // deleted or emptied file leaves its URL out of the result.
            if (file.isFile() && file.size() > 0)
                found.insert(select.text(0), path);
        }
    }
    return found;
}

} // namespace vd
