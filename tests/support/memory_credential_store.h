// A credential store in memory for tests, with switches that make every
// call fail the way a missing keyring does, or hold every call unanswered
// the way a locked one does while its prompt stands open (until the test
// releases them, in order, as the member answering the prompt would).
#pragma once

#include "service/credential_store.h"

#include <QMap>

#include <mutex>
#include <vector>

namespace vd::test {

class MemoryCredentialStore final : public CredentialStore {
public:
    void read(const QString& entry, std::function<void(ReadResult)> done) override
    {
        std::unique_lock guard(m_lock);
        if (m_holding)
            return m_held.push_back([this, entry, done] { read(entry, done); });
        if (m_failing)
            return answer(guard, done, ReadResult{});
        const auto found = m_entries.constFind(entry);
        answer(guard, done,
               ReadResult{true, found == m_entries.constEnd() ? std::nullopt : std::optional<QString>(*found)});
    }
    void write(const QString& entry, const QString& secret, std::function<void(bool)> done) override
    {
        std::unique_lock guard(m_lock);
        if (m_holding)
            return m_held.push_back([this, entry, secret, done] { write(entry, secret, done); });
        if (!m_failing)
            m_entries.insert(entry, secret);
        answer(guard, done, !m_failing);
    }
    void remove(const QString& entry, std::function<void(bool)> done) override
    {
        std::unique_lock guard(m_lock);
        if (m_holding)
            return m_held.push_back([this, entry, done] { remove(entry, done); });
        if (!m_failing)
            m_entries.remove(entry);
        answer(guard, done, !m_failing);
    }

    void set_failing(bool failing)
    {
        std::lock_guard guard(m_lock);
        m_failing = failing;
    }
    // While holding, calls neither answer nor take effect.
    void hold()
    {
        std::lock_guard guard(m_lock);
        m_holding = true;
    }
    // Carries out the held calls in order, on the caller's thread.
    void release()
    {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard guard(m_lock);
            m_holding = false;
            held.swap(m_held);
        }
        for (const auto& call : held)
            call();
    }
    int held_calls() const
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(m_held.size());
    }
    void put(const QString& entry, const QString& secret)
    {
        std::lock_guard guard(m_lock);
        m_entries.insert(entry, secret);
    }
    QMap<QString, QString> entries() const
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    template <typename Result>
    static void answer(std::unique_lock<std::mutex>& guard, const std::function<void(Result)>& done, Result result)
    {
        guard.unlock(); // the answer may call back into the store
        done(std::move(result));
    }

    mutable std::mutex m_lock;
    QMap<QString, QString> m_entries;
    bool m_failing = false;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
};

} // namespace vd::test
