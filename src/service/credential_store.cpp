#include "service/credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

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

// Runs a prepared job to its end or the time-out on the calling thread. The
// job deletes itself when it finishes, also after we stopped waiting; the
// loop is the receiver of our connection, so a late answer reaches nobody.
template <typename Job, typename OnDone> bool run_job(Job* job, int timeout_ms, OnDone on_done)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        finished = true;
        on_done(job);
        loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec();
    return finished;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(int timeout_ms) : m_timeout_ms(timeout_ms) {}

CredentialStore::ReadResult KeychainCredentialStore::read(const QString& entry)
{
    if (!QCoreApplication::instance())
        return {};
    ReadResult result;
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(SERVICE_NAME));
    job->setKey(entry);
    run_job(job, m_timeout_ms, [&result](QKeychain::ReadPasswordJob* done) {
        if (done->error() == QKeychain::NoError) {
            result = {true, done->textData()};
        } else if (done->error() == QKeychain::EntryNotFound) {
            result = {true, std::nullopt};
        }
    });
    return result;
}

bool KeychainCredentialStore::write(const QString& entry, const QString& secret)
{
    if (!QCoreApplication::instance())
        return false;
    bool ok = false;
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(SERVICE_NAME));
    job->setKey(entry);
    job->setTextData(secret);
    run_job(job, m_timeout_ms, [&ok](QKeychain::WritePasswordJob* done) { ok = done->error() == QKeychain::NoError; });
    return ok;
}

bool KeychainCredentialStore::remove(const QString& entry)
{
    if (!QCoreApplication::instance())
        return false;
    bool ok = false;
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(SERVICE_NAME));
    job->setKey(entry);
    run_job(job, m_timeout_ms, [&ok](QKeychain::DeletePasswordJob* done) {
        ok = done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound;
    });
    return ok;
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
