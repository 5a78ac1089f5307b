/*
 * Runs the creation page's background jobs and routes their answers back to the object's thread.
 * creation_job_flags maps each job kind to whether only its newest request counts and whether its
 * failure is silent. run starts a plain thread per job, and a counting semaphore shared by all
 * threads lets at most CREATION_JOB_PERMITS works run at once. Answers come through the shared
 * CreationRunnerSignals holder, and take_current drops those from an older epoch or outdated by a
 * newer job of the same kind. Callbacks run only for answers that pass; failures go to
 * m_failure_handler with the job's silent flag.
 */
#include "creation/ui/creation_page_runner.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/ui/job_runner.h"

namespace vd::creation {

// The catalog, rates and three history-refresh kinds get both flags; "polish" and "submit" get one
// flag, and "history-more" gets the other; any other kind gets neither.
CreationJobFlags creation_job_flags(const QString& kind)
{
    static const QStringList LATEST_SILENT = {QStringLiteral("catalog"), QStringLiteral("rates"),
                                              QStringLiteral("history-initial"), QStringLiteral("history-pending"),
                                              QStringLiteral("history-consistency")};
    if (LATEST_SILENT.contains(kind))
        return {true, true};
    if (kind == u"polish" || kind == u"submit")
        return {true, false};
    if (kind == u"history-more")
        return {false, true};
    return {false, false};
}

CreationJobRunner::CreationJobRunner(QObject* parent)
    : QObject(parent), m_signals(std::make_shared<CreationRunnerSignals>()),
      m_permits(std::make_shared<std::counting_semaphore<CREATION_JOB_PERMITS>>(CREATION_JOB_PERMITS))
{
    qRegisterMetaType<CreationJobPayload>();
    connect(m_signals.get(), &CreationRunnerSignals::succeeded, this, &CreationJobRunner::on_succeeded);
    connect(m_signals.get(), &CreationRunnerSignals::failed, this, &CreationJobRunner::on_failed);
}

CreationJobRunner::~CreationJobRunner()
{
    disconnect(m_signals.get(), nullptr, this, nullptr);
}

quint64 CreationJobRunner::run(const QString& kind, Work work, Callback callback)
{
    return run(kind, std::move(work), std::move(callback), creation_job_flags(kind));
}

quint64 CreationJobRunner::run(const QString& kind, Work work, Callback callback, CreationJobFlags flags)
{
    // The epoch is read now, so an answer is judged by the epoch its job started in.
    const quint64 sequence = ++m_sequence;
    const quint64 epoch = m_epoch;
    // The pending entry is stored before the thread starts, so the answer always finds it unless
    // next_epoch clears it first.
    m_pending[sequence] = Pending{kind, std::move(callback), flags.silent};
    if (flags.latest_only)
        m_latest.insert(kind, sequence);
    start_plain_thread(QStringLiteral("creation-%1-%2").arg(kind).arg(sequence),
                       [holder = m_signals, permits = m_permits, epoch, sequence, work = std::move(work)] {
                           // The thread is already started but waits here until a permit is free.
                           permits->acquire();
                           // The result is held in a shared std::any, so passing the payload
                           // through the queued signal copies only the pointer.
                           CreationJobPayload payload{std::make_shared<std::any>()};
                           QString failure;
                           bool failed = false;
                           try {
                               *payload.value = work();
                           } catch (...) {
                               failed = true;
                               failure = worker_error_message(std::current_exception());
                           }
                           // Released on both paths, since any exception from the work is caught
                           // above, and before the answer is sent.
                           permits->release();
                           if (failed)
                               emit holder->failed(epoch, sequence, failure);
                           else
                               emit holder->succeeded(epoch, sequence, payload);
                       });
    return sequence;
}

void CreationJobRunner::next_epoch()
{
    // Bumping the epoch and clearing the tables makes every answer still on its way find nothing
    // and be dropped.
    ++m_epoch;
    m_pending.clear();
    m_latest.clear();
}

bool CreationJobRunner::has_pending(const QString& kind) const
{
    // Counts every unanswered job of the kind, including one whose answer will be dropped for not
    // being the latest.
    for (const auto& [sequence, pending] : m_pending) {
        if (pending.kind == kind)
            return true;
    }
    return false;
}

bool CreationJobRunner::take_current(quint64 epoch, quint64 sequence, Pending& out)
{
    const auto found = m_pending.find(sequence);
    // Missing means already answered or cleared by next_epoch.
    if (found == m_pending.end())
        return false;
    // The entry is removed even when the answer turns out to be stale, so the map does not keep
    // it.
    out = std::move(found->second);
    m_pending.erase(found);
    if (epoch != m_epoch)
        return false;
    const auto latest = m_latest.constFind(out.kind);
    // Kinds without an entry in m_latest are not latest-only, so each of their answers counts.
    return latest == m_latest.cend() || *latest == sequence;
}

void CreationJobRunner::on_succeeded(quint64 epoch, quint64 sequence, const CreationJobPayload& payload)
{
    Pending pending;
    if (!take_current(epoch, sequence, pending))
        return;
    try {
        // An exception from the callback is logged with the job's kind and not passed on to the
        // event loop.
        pending.callback(*payload.value);
    } catch (...) {
        log_error(QStringLiteral("AI creation callback failed: %1 (%2)")
                      .arg(pending.kind, worker_error_message(std::current_exception())));
    }
}

void CreationJobRunner::on_failed(quint64 epoch, quint64 sequence, const QString& message)
{
    Pending pending;
    if (!take_current(epoch, sequence, pending))
        return;
    // The handler is optional; with none set, failures are dropped silently. It receives the
    // silent flag to decide whether to tell the member.
    if (m_failure_handler)
        m_failure_handler(pending.kind, message, pending.silent);
}

} // namespace vd::creation
