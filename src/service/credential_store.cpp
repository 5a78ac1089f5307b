#include "service/credential_store.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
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
// and read on the user-interface thread. Every job therefore runs on this
// one thread of its own, and callers wait for the answer with a time-out, so
// a locked keyring never holds a caller (or the whole program) for longer.
class KeychainThread {
public:
    static KeychainThread& instance()
    {
        // Never destroyed: a keyring call still waiting at exit must not
        // make the process wait too. The thread is asked to end at quit.
        static KeychainThread* thread = new KeychainThread;
        return *thread;
    }

    template <typename Function> void post(Function function)
    {
        QMetaObject::invokeMethod(m_context, std::move(function), Qt::QueuedConnection);
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [this] {
                             m_thread.quit();
                             m_thread.wait(1000);
                         });
    }

    QThread m_thread;
    QObject* m_context = nullptr;
};

// Runs a job made by `make_job` on the keychain thread and returns what
// `on_done` made of it, or `failed` when the job did not end in time (the
// job then finishes on its own and its answer is dropped).
template <typename Result, typename MakeJob, typename OnDone>
Result run_job(int timeout_ms, Result failed, MakeJob make_job, OnDone on_done)
{
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> future = answer->get_future();
    KeychainThread::instance().post([answer, make_job, on_done] {
        auto* job = make_job();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [answer, job, on_done](QKeychain::Job*) { answer->set_value(on_done(job)); });
        job->start();
    });
    if (future.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready)
        return failed;
    return future.get();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(int timeout_ms) : m_timeout_ms(timeout_ms) {}

CredentialStore::ReadResult KeychainCredentialStore::read(const QString& entry)
{
    if (!QCoreApplication::instance())
        return {};
    return run_job(
        m_timeout_ms, ReadResult{},
        [entry] {
            auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(SERVICE_NAME));
            job->setKey(entry);
            return job;
        },
        [](QKeychain::ReadPasswordJob* done) {
            if (done->error() == QKeychain::NoError)
                return ReadResult{true, done->textData()};
            if (done->error() == QKeychain::EntryNotFound)
                return ReadResult{true, std::nullopt};
            return ReadResult{};
        });
}

bool KeychainCredentialStore::write(const QString& entry, const QString& secret)
{
    if (!QCoreApplication::instance())
        return false;
    return run_job(
        m_timeout_ms, false,
        [entry, secret] {
            auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(SERVICE_NAME));
            job->setKey(entry);
            job->setTextData(secret);
            return job;
        },
        [](QKeychain::WritePasswordJob* done) { return done->error() == QKeychain::NoError; });
}

bool KeychainCredentialStore::remove(const QString& entry)
{
    if (!QCoreApplication::instance())
        return false;
    return run_job(
        m_timeout_ms, false,
        [entry] {
            auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(SERVICE_NAME));
            job->setKey(entry);
            return job;
        },
        [](QKeychain::DeletePasswordJob* done) {
            return done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound;
        });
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

} // namespace vd
