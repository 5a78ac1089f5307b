// A credential store in memory for tests, with a switch that makes every
// call fail the way a locked or missing keyring does.
#pragma once

#include "service/credential_store.h"

#include <QMap>

#include <mutex>

namespace vd::test {

class MemoryCredentialStore final : public CredentialStore {
public:
    ReadResult read(const QString& entry) override
    {
        std::lock_guard guard(m_lock);
        if (m_failing)
            return {};
        const auto found = m_entries.constFind(entry);
        return {true, found == m_entries.constEnd() ? std::nullopt : std::optional<QString>(*found)};
    }
    bool write(const QString& entry, const QString& secret) override
    {
        std::lock_guard guard(m_lock);
        if (m_failing)
            return false;
        m_entries.insert(entry, secret);
        return true;
    }
    bool remove(const QString& entry) override
    {
        std::lock_guard guard(m_lock);
        if (m_failing)
            return false;
        m_entries.remove(entry);
        return true;
    }

    void set_failing(bool failing)
    {
        std::lock_guard guard(m_lock);
        m_failing = failing;
    }
    QMap<QString, QString> entries() const
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    mutable std::mutex m_lock;
    QMap<QString, QString> m_entries;
    bool m_failing = false;
};

} // namespace vd::test
