/*
 * Builds the sandbox server from the given options and starts it at once, keeping whether the
 * start worked for started(). Every client it hands out trusts the server's CA file and shares the
 * fixture's one in-memory credential store, which tests inspect through store(). requests_to and
 * api_error_of let a test check which requests reached the server and what error a call raised.
 */
#include "tests/support/sandbox_fixture.h"

namespace vd::test {

SandboxFixture::SandboxFixture(sandbox::SandboxOptions options)
    : m_server(std::make_unique<sandbox::SandboxServer>(std::move(options))),
      m_store(std::make_shared<MemoryCredentialStore>())
{
    m_started = m_server->start();
}

std::unique_ptr<VerdaluneApiClient> SandboxFixture::client()
{
    ClientOptions options;
    options.tls_ca_file = m_server->ca_file();
    options.credential_store = m_store;
    return std::make_unique<VerdaluneApiClient>(m_server->api_base_url(), QString(), options);
}

std::unique_ptr<VerdaluneApiClient> SandboxFixture::logged_in_client()
{
    auto result = client();
    result->password_login(sandbox::SandboxServer::demo_username(), sandbox::SandboxServer::demo_password());
    return result;
}

std::string SandboxFixture::api_path(const char* path)
{
    return std::string(sandbox::API_ROOT) + path;
}

std::vector<sandbox::JournalEntry> SandboxFixture::requests_to(const std::string& path) const
{
    std::vector<sandbox::JournalEntry> out;
    for (sandbox::JournalEntry& entry : m_server->journal()) {
        if (entry.path == path)
            out.push_back(std::move(entry));
    }
    return out;
}

QString api_error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ApiError& error) {
        return error.message();
    }
    // A fixed text rather than an empty string keeps a call that did not throw apart from one
    // whose error carried an empty message.
    return QStringLiteral("<no error>");
}

} // namespace vd::test
