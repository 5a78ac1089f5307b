// SandboxFixture: the stand-in service on a free loopback port (HTTP or
// HTTPS) and clients that talk to it with an in-memory credential store.
// One fixture per test function keeps state from leaking between cases.
#pragma once

#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"
#include "service/api_client.h"
#include "tests/support/memory_credential_store.h"

#include <functional>
#include <memory>

namespace vd::test {

class SandboxFixture {
public:
    explicit SandboxFixture(sandbox::SandboxOptions options = {});

    bool started() const { return m_started; }
    sandbox::SandboxServer& server() { return *m_server; }
    sandbox::SandboxState& state() { return m_server->state(); }
    const std::shared_ptr<MemoryCredentialStore>& store() const { return m_store; }

    // A client of this service without a token.
    std::unique_ptr<VerdaluneApiClient> client();
    // A client logged in as the demo account (password login).
    std::unique_ptr<VerdaluneApiClient> logged_in_client();

    // The full request path of an API path ("/member/user/get").
    static std::string api_path(const char* path);

    // Journal entries whose path is `path` (full path).
    std::vector<sandbox::JournalEntry> requests_to(const std::string& path) const;

private:
    std::unique_ptr<sandbox::SandboxServer> m_server;
    std::shared_ptr<MemoryCredentialStore> m_store;
    bool m_started = false;
};

// The message of the ApiError that `call` throws, or "<no error>".
QString api_error_of(const std::function<void()>& call);

} // namespace vd::test
