// Where the member's tokens live between runs: the operating system's
// credential store behind a small interface, so tests use an in-memory one.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace vd {

inline constexpr char SERVICE_NAME[] = "verdalune-desktop-downloader";
inline constexpr char ACCESS_TOKEN_ENTRY[] = "access_token";
inline constexpr char REFRESH_TOKEN_ENTRY[] = "refresh_token";

// Every call may block; callers run them off the user-interface thread or
// accept a short wait. A failure is reported, never thrown.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    struct ReadResult {
        bool ok = false;              // false: the store failed
        std::optional<QString> value; // nullopt: no such entry
    };
    virtual ReadResult read(const QString& entry) = 0;
    virtual bool write(const QString& entry, const QString& secret) = 0;
    // Deleting a missing entry counts as success.
    virtual bool remove(const QString& entry) = 0;
};

// The desktop's keyring through QtKeychain under SERVICE_NAME. The
// plaintext fallback is off: without a keyring the calls fail rather than
// write tokens to a file. Each call gives up after `timeout_ms`, because a
// locked keyring can wait for the member forever; a call that timed out is
// left to finish on its own and its answer is dropped.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(int timeout_ms = 5000);

    ReadResult read(const QString& entry) override;
    bool write(const QString& entry, const QString& secret) override;
    bool remove(const QString& entry) override;

private:
    int m_timeout_ms;
};

// The store that new clients use unless given another (the keyring; tests
// replace it process-wide).
std::shared_ptr<CredentialStore> default_credential_store();
void set_default_credential_store(std::shared_ptr<CredentialStore> store);

} // namespace vd
