// CreationJobRunner: the creation page's background jobs. Each job runs on
// a plain thread of its own ("creation-{kind}-{seq}"), at most six working
// at a time; the others wait for a permit. The work gets copies made on the
// user-interface thread (the shared client, paths, the ffmpeg program) and
// never the page. Results travel through a signal holder that the threads
// keep alive, so a page closed meanwhile leaves them nothing to touch.
//
// On the user-interface thread every answer is checked before it is used:
// it is dropped when its entry is gone, when it belongs to an earlier epoch
// (a login, logout or shutdown came between), or, for latest-only kinds,
// when a newer job of its kind was started. Then the callback runs, or the
// failure handler gets the kind, the message and the silent flag.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>

namespace vd::creation {

struct CreationJobPayload {
    std::shared_ptr<std::any> value;
};

// Lives as long as the last thread that holds it.
class CreationRunnerSignals : public QObject {
    Q_OBJECT
signals:
    void succeeded(quint64 epoch, quint64 sequence, vd::creation::CreationJobPayload payload);
    void failed(quint64 epoch, quint64 sequence, const QString& message);
};

struct CreationJobFlags {
    bool latest_only = false;
    bool silent = false;
};

// The flags of each kind the page starts.
CreationJobFlags creation_job_flags(const QString& kind);

inline constexpr int CREATION_JOB_PERMITS = 6;

class CreationJobRunner : public QObject {
    Q_OBJECT
public:
    using Work = std::function<std::any()>;
    using Callback = std::function<void(std::any& result)>;
    using FailureHandler = std::function<void(const QString& kind, const QString& message, bool silent)>;

    explicit CreationJobRunner(QObject* parent = nullptr);
    ~CreationJobRunner() override;

    void set_failure_handler(FailureHandler handler) { m_failure_handler = std::move(handler); }

    // Starts `work` with the flags of `kind`; returns its sequence number.
    quint64 run(const QString& kind, Work work, Callback callback);
    quint64 run(const QString& kind, Work work, Callback callback, CreationJobFlags flags);

    // Voids every answer still on its way.
    void next_epoch();
    quint64 epoch() const { return m_epoch; }
    quint64 sequence() const { return m_sequence; }
    // Jobs whose answer is still awaited in this epoch.
    int pending_count() const { return static_cast<int>(m_pending.size()); }
    bool has_pending(const QString& kind) const;

private:
    struct Pending {
        QString kind;
        Callback callback;
        bool silent = false;
    };

    void on_succeeded(quint64 epoch, quint64 sequence, const CreationJobPayload& payload);
    void on_failed(quint64 epoch, quint64 sequence, const QString& message);
    // The entry of a current answer, taken out of the table; false when the
    // answer is stale.
    bool take_current(quint64 epoch, quint64 sequence, Pending& out);

    std::shared_ptr<CreationRunnerSignals> m_signals;
    std::shared_ptr<std::counting_semaphore<CREATION_JOB_PERMITS>> m_permits;
    FailureHandler m_failure_handler;
    quint64 m_epoch = 0;
    quint64 m_sequence = 0;
    std::map<quint64, Pending> m_pending;
    QHash<QString, quint64> m_latest;
};

} // namespace vd::creation

Q_DECLARE_METATYPE(vd::creation::CreationJobPayload)
