#include "service/credential_store.h"

#include "app/crash_handler.h"
#include "app/logging.h"
#include "app/plain_thread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vd {
namespace {

std::mutex& default_store_lock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CredentialStore>& default_store_slot()
{
    static std::shared_ptr<CredentialStore> store;
    return store;
}

// QtKeychain is not thread-safe: its jobs share one executor that must stay
// on one thread, while tokens are saved from the login job's worker thread
// and read and cleared from the user-interface thread. Every store call
// therefore runs on this one thread of its own. Once closed (at quit) it
// takes nothing more: a call then fails at once instead of reaching an
// object that is gone.
class KeyringThread {
public:
    KeyringThread()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        QObject::connect(&m_thread, &QThread::started, [] { arm_thread_crash_stack(); }); // on the new thread
        m_thread.start();
        QCoreApplication* app = QCoreApplication::instance();
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { close(1000); });
    }

    // False (and `call` dropped) once the thread is closed.
    bool post(std::function<void()> call)
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return false;
        QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
        return true;
    }

    void close(int wait_ms)
    {
        {
            std::lock_guard guard(m_lock);
            if (m_closed)
                return;
            m_closed = true;
        }
        m_thread.quit();
        if (!m_thread.wait(wait_ms))
            note_thread_left_running(QStringLiteral("The keyring thread"));
    }

private:
    std::mutex m_lock;
    bool m_closed = false;
    QThread m_thread;
    QObject* m_context = nullptr; // lives on m_thread; deleted as it ends
};

std::mutex g_keyring_lock;
KeyringThread* g_keyring = nullptr; // never destroyed: a call still running at exit must not hold the process
bool g_keyring_closed = false;

// Null without an application object (whose quit ends the thread) and
// after the thread was closed.
KeyringThread* keyring_thread()
{
    std::lock_guard guard(g_keyring_lock);
    if (!g_keyring && !g_keyring_closed && QCoreApplication::instance())
        g_keyring = new KeyringThread;
    return g_keyring;
}

template <typename Result> using StoreCall = std::function<void(CredentialStore&, std::function<void(Result)>)>;

bool post_to_keyring(const std::shared_ptr<CredentialStore>& store, std::function<void(CredentialStore&)> call)
{
    KeyringThread* thread = store ? keyring_thread() : nullptr;
    return thread && thread->post([store, call = std::move(call)] { call(*store); });
}

template <typename Result>
bool post_call(const std::shared_ptr<CredentialStore>& store, StoreCall<Result> call,
               std::function<void(Result)> done)
{
    return post_to_keyring(store, [call = std::move(call), done = std::move(done)](CredentialStore& credentials) {
        call(credentials, done);
    });
}

// Runs `call` on the keyring thread; `answer` gets its result, or `failed`
// after `timeout_ms`, on the thread of `context`.
template <typename Result>
void ask(const std::shared_ptr<CredentialStore>& store, QObject* context, int timeout_ms, Result failed,
         StoreCall<Result> call, std::function<void(const Result&)> answer)
{
    struct Delivery {
        bool delivered = false; // touched on the context's thread only
    };
    auto delivery = std::make_shared<Delivery>();
    QPointer<QObject> guard(context);
    auto deliver = [delivery, guard, answer = std::move(answer)](const Result& result) {
        if (delivery->delivered || !guard)
            return;
        delivery->delivered = true;
        answer(result);
    };
    // Answers from the keyring thread are posted to this carrier, which
    // lives on the caller's thread and is deleted through its own queue,
    // after them; the context itself may be gone by then.
    std::shared_ptr<QObject> carrier(new QObject, [](QObject* object) { object->deleteLater(); });
    auto post_back = [carrier, deliver](Result result) {
        QMetaObject::invokeMethod(carrier.get(), [deliver, result] { deliver(result); }, Qt::QueuedConnection);
    };
    if (!post_call<Result>(store, std::move(call), post_back)) {
        post_back(failed);
        return;
    }
    QTimer::singleShot(timeout_ms, context, [deliver, failed] { deliver(failed); });
}

template <typename Result>
Result ask_waiting(const std::shared_ptr<CredentialStore>& store, int timeout_ms, Result failed,
                   StoreCall<Result> call)
{
    struct Waiter {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<Result> result;
    };
    auto waiter = std::make_shared<Waiter>();
    auto done = [waiter](Result result) {
        std::lock_guard guard(waiter->lock);
        if (!waiter->result)
            waiter->result = std::move(result);
        waiter->answered.notify_all();
    };
    if (!post_call<Result>(store, std::move(call), done))
        return failed;
    std::unique_lock guard(waiter->lock);
    if (!waiter->answered.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                   [&waiter] { return waiter->result.has_value(); }))
        return failed;
    return *waiter->result;
}

// Collects the answers to two calls and hands on their combination once,
// when both have answered (stores may answer on any thread, or twice).
template <typename Part, typename Result> class BothAnswers {
public:
    BothAnswers(std::function<Result(const Part&, const Part&)> combine, std::function<void(Result)> done)
        : m_combine(std::move(combine)), m_done(std::move(done))
    {}

    static std::function<void(Part)> slot(const std::shared_ptr<BothAnswers>& self, int index)
    {
        return [self, index](Part part) { self->take(index, std::move(part)); };
    }

private:
    void take(int index, Part part)
    {
        std::unique_lock guard(m_lock);
        if (m_parts[index] || m_sent)
            return;
        m_parts[index] = std::move(part);
        if (!m_parts[0] || !m_parts[1])
            return;
        m_sent = true;
        const Result result = m_combine(*m_parts[0], *m_parts[1]);
        guard.unlock();
        m_done(result);
    }

    std::mutex m_lock;
    std::optional<Part> m_parts[2];
    bool m_sent = false;
    std::function<Result(const Part&, const Part&)> m_combine;
    std::function<void(Result)> m_done;
};

void read_both(CredentialStore& store, std::function<void(SavedTokens)> done)
{
    using Reads = BothAnswers<CredentialStore::ReadResult, SavedTokens>;
    auto reads = std::make_shared<Reads>(
        [](const CredentialStore::ReadResult& access, const CredentialStore::ReadResult& refresh) {
            // A store failing in any way reads as no tokens at all.
            if (!access.ok || !refresh.ok)
                return SavedTokens{};
            return SavedTokens{true, access.value.value_or(QString()), refresh.value.value_or(QString())};
        },
        std::move(done));
    store.read(QString::fromLatin1(ACCESS_TOKEN_ENTRY), Reads::slot(reads, 0));
    store.read(QString::fromLatin1(REFRESH_TOKEN_ENTRY), Reads::slot(reads, 1));
}

void remove_both(CredentialStore& store, std::function<void(bool)> done)
{
    using Removals = BothAnswers<bool, bool>;
    auto removals = std::make_shared<Removals>([](bool access, bool refresh) { return access && refresh; },
                                               std::move(done));
    store.remove(QString::fromLatin1(ACCESS_TOKEN_ENTRY), Removals::slot(removals, 0));
    store.remove(QString::fromLatin1(REFRESH_TOKEN_ENTRY), Removals::slot(removals, 1));
}

template <typename Job> Job* prepared_job(const QString& entry)
{
    auto* job = new Job(QString::fromLatin1(SERVICE_NAME));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entry);
    return job;
}

} // namespace

void KeychainCredentialStore::read(const QString& entry, std::function<void(ReadResult)> done)
{
    auto* job = prepared_job<QKeychain::ReadPasswordJob>(entry);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)](QKeychain::Job*) {
        if (job->error() == QKeychain::NoError)
            done(ReadResult{true, job->textData()});
        else if (job->error() == QKeychain::EntryNotFound)
            done(ReadResult{true, std::nullopt});
        else
            done(ReadResult{});
    });
    job->start();
}

void KeychainCredentialStore::write(const QString& entry, const QString& secret, std::function<void(bool)> done)
{
    auto* job = prepared_job<QKeychain::WritePasswordJob>(entry);
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        done(finished->error() == QKeychain::NoError);
    });
    job->start();
}

void KeychainCredentialStore::remove(const QString& entry, std::function<void(bool)> done)
{
    auto* job = prepared_job<QKeychain::DeletePasswordJob>(entry);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        done(finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound);
    });
    job->start();
}

std::shared_ptr<CredentialStore> default_credential_store()
{
    std::lock_guard guard(default_store_lock());
    std::shared_ptr<CredentialStore>& store = default_store_slot();
    if (!store)
        store = std::make_shared<KeychainCredentialStore>();
    return store;
}

void set_default_credential_store(std::shared_ptr<CredentialStore> store)
{
    std::lock_guard guard(default_store_lock());
    default_store_slot() = std::move(store);
}

void read_saved_tokens(const std::shared_ptr<CredentialStore>& store, QObject* context,
                       std::function<void(const SavedTokens&)> answer, int timeout_ms)
{
    ask<SavedTokens>(store, context, timeout_ms, SavedTokens{}, read_both, std::move(answer));
}

void remove_saved_tokens(const std::shared_ptr<CredentialStore>& store, QObject* context,
                         std::function<void(bool)> answer, int timeout_ms)
{
    ask<bool>(store, context, timeout_ms, false, remove_both, std::move(answer));
}

SavedTokens read_saved_tokens_waiting(const std::shared_ptr<CredentialStore>& store, int timeout_ms)
{
    return ask_waiting<SavedTokens>(store, timeout_ms, SavedTokens{}, read_both);
}

bool remove_saved_tokens_waiting(const std::shared_ptr<CredentialStore>& store, int timeout_ms)
{
    return ask_waiting<bool>(store, timeout_ms, false, remove_both);
}

void write_tokens(const std::shared_ptr<CredentialStore>& store, const QString& access_token,
                  const QString& refresh_token)
{
    if (access_token.isEmpty() && refresh_token.isEmpty())
        return;
    const auto report_failure = [](const char* entry) {
        return [entry](bool ok) {
            if (!ok)
                log_warning(QStringLiteral("The keyring did not save the %1").arg(QLatin1String(entry)));
        };
    };
    // Posted as one call, so that nothing asked later comes between the two.
    const bool posted = post_to_keyring(store, [=](CredentialStore& credentials) {
        if (!access_token.isEmpty())
            credentials.write(QString::fromLatin1(ACCESS_TOKEN_ENTRY), access_token,
                              report_failure(ACCESS_TOKEN_ENTRY));
        if (!refresh_token.isEmpty())
            credentials.write(QString::fromLatin1(REFRESH_TOKEN_ENTRY), refresh_token,
                              report_failure(REFRESH_TOKEN_ENTRY));
    });
    if (!posted)
        log_warning(QStringLiteral("The tokens were not saved: the keyring is closed"));
}

void close_keyring_thread(int wait_ms)
{
    KeyringThread* thread = nullptr;
    {
        std::lock_guard guard(g_keyring_lock);
        g_keyring_closed = true;
        thread = g_keyring;
    }
    if (thread)
        thread->close(wait_ms);
}

} // namespace vd
