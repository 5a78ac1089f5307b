// Where the member's tokens live between runs: the operating system's
// credential store behind a small interface, so tests use an in-memory one,
// and the one thread on which every call to it runs.
//
// A locked keyring may not answer for as long as the member leaves its
// system prompt open, or ever. So nobody calls a store directly: the
// functions below run its calls on the keyring thread, in the order asked,
// and callers either get a callback (the window, which never waits) or wait
// with a time-out (worker threads). Writes are never waited for at all: they
// go on in the background and count whenever they complete.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace vd {

inline constexpr char SERVICE_NAME[] = "verdalune-desktop-downloader";
inline constexpr char ACCESS_TOKEN_ENTRY[] = "access_token";
inline constexpr char REFRESH_TOKEN_ENTRY[] = "refresh_token";

// How long a reader or a logout waits for the keyring before it counts as failed.
inline constexpr int KEYRING_TIMEOUT_MS = 5000;

// Called on the keyring thread only. Each call answers by calling `done`
// once, at once or later, from any thread; a store that never answers is
// allowed (the waiting callers give up on their own). A failure is
// reported, never thrown.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    struct ReadResult {
        bool ok = false;              // false: the store failed
        std::optional<QString> value; // nullopt: no such entry
    };
    virtual void read(const QString& entry, std::function<void(ReadResult)> done) = 0;
    virtual void write(const QString& entry, const QString& secret, std::function<void(bool)> done) = 0;
    // Deleting a missing entry counts as success.
    virtual void remove(const QString& entry, std::function<void(bool)> done) = 0;
};

// The desktop's keyring through QtKeychain under SERVICE_NAME. The
// plaintext fallback is off: without a keyring the calls fail rather than
// write tokens to a file. QtKeychain runs its jobs one at a time in the
// order started, which keeps writes and deletes in order.
class KeychainCredentialStore final : public CredentialStore {
public:
    void read(const QString& entry, std::function<void(ReadResult)> done) override;
    void write(const QString& entry, const QString& secret, std::function<void(bool)> done) override;
    void remove(const QString& entry, std::function<void(bool)> done) override;
};

// The store that new clients use unless given another (the keyring; tests
// replace it process-wide).
std::shared_ptr<CredentialStore> default_credential_store();
void set_default_credential_store(std::shared_ptr<CredentialStore> store);

// The member's two tokens as stored.
struct SavedTokens {
    bool ok = false; // false: the store failed or did not answer in time
    QString access_token;
    QString refresh_token;
};

// Reads both entries. `answer` runs on the thread of `context` (call this
// from that thread) with what the store held, or with a failed read once
// `timeout_ms` has passed; it never runs once `context` is gone.
void read_saved_tokens(const std::shared_ptr<CredentialStore>& store, QObject* context,
                       std::function<void(const SavedTokens&)> answer, int timeout_ms = KEYRING_TIMEOUT_MS);
// Deletes both entries; `answer` gets true when both are gone, like above.
void remove_saved_tokens(const std::shared_ptr<CredentialStore>& store, QObject* context,
                         std::function<void(bool)> answer, int timeout_ms = KEYRING_TIMEOUT_MS);
// Writes each token that is not empty, in the background, and returns at
// once. Failures are logged (never with a token).
void write_tokens(const std::shared_ptr<CredentialStore>& store, const QString& access_token,
                  const QString& refresh_token);

// The same for threads that may wait (never the window's): the answer, or a
// failure after `timeout_ms`.
SavedTokens read_saved_tokens_waiting(const std::shared_ptr<CredentialStore>& store,
                                      int timeout_ms = KEYRING_TIMEOUT_MS);
bool remove_saved_tokens_waiting(const std::shared_ptr<CredentialStore>& store, int timeout_ms = KEYRING_TIMEOUT_MS);

// Ends the keyring thread (done when the application quits, after at most
// `wait_ms`). Afterwards every call above fails at once.
void close_keyring_thread(int wait_ms = 1000);

} // namespace vd
