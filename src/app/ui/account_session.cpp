/*
 * Keeps the member's service client and runs points refreshes off the user-interface thread.
 * ensure_client makes a client and fills in saved tokens later through a callback;
 * make_background_client gives each refresh its own copy with the current auth state and the
 * shared abort flag. refresh_user_points raises a sequence number and starts a plain thread that
 * answers through the shared UserPointsSignals holder. The answer slots accept only an answer
 * whose number is current while a refresh is marked running, and forget_account raises the number
 * so late answers fall away.
 */
#include "app/ui/account_session.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/ui/job_runner.h"
#include "service/credential_store.h"

namespace vd {

namespace {

// A null, array or string answer becomes {}, so readers of the user and card fields always get an
// object.
Json object_or_empty(Json value)
{
    return value.is_object() ? std::move(value) : Json::object();
}

} // namespace

AccountSession::AccountSession(std::shared_ptr<std::atomic<bool>> abort_flag, std::optional<QString> base_url,
                               ClientOptions client_options, QObject* parent)
    : QObject(parent), m_abort_flag(std::move(abort_flag)), m_base_url(std::move(base_url)),
      m_client_options(std::move(client_options)), m_points_signals(std::make_shared<UserPointsSignals>())
{
    // Registration lets the worker thread's signals carry UserPointsAnswer across threads to this
    // object's slots.
    qRegisterMetaType<UserPointsAnswer>();
    connect(m_points_signals.get(), &UserPointsSignals::loaded, this, &AccountSession::on_points_loaded);
    connect(m_points_signals.get(), &UserPointsSignals::failed, this, &AccountSession::on_points_failed);
    m_points_timer.setInterval(POINTS_REFRESH_INTERVAL_MS);
    // Timer ticks refresh silently, so a tick with nobody logged in emits no refresh_refused.
    connect(&m_points_timer, &QTimer::timeout, this, [this] { refresh_user_points(true); });
}

void AccountSession::ensure_client(ClientReady ready)
{
    // m_client is replaced before the tokens arrive, so until the callback applies them the new
    // client has none.
    auto client = std::make_shared<VerdaluneApiClient>(m_base_url, QString(), m_client_options);
    client->set_abort_flag(m_abort_flag);
    m_client = client;
    read_saved_tokens(client->options().credential_store, this,
                      [client, ready = std::move(ready)](const SavedTokens& saved) {
                          if (!saved.ok)
                              log_warning(QStringLiteral("The saved tokens could not be read from the keyring"));
                          client->apply_saved_tokens(saved);
                          if (ready)
                              ready(client);
                      });
}

std::shared_ptr<VerdaluneApiClient> AccountSession::make_background_client()
{
    // Without a client this starts one but still throws, so the first refresh after start-up is
    // refused and a later one can succeed.
    if (!m_client) {
        ensure_client(nullptr);
        throw ApiError(QStringLiteral("请先登录"));
    }
    const std::shared_ptr<VerdaluneApiClient> source = m_client;
    const AuthState auth = source->auth();
    if (auth.access_token.isEmpty())
        throw ApiError(QStringLiteral("请先登录"));
    // The copy takes the base URL, tenant, options and the auth state read just above, and shares
    // the session's abort flag.
    auto copy = std::make_shared<VerdaluneApiClient>(source->base_url(), source->tenant_id(), source->options());
    copy->set_auth(auth);
    copy->set_abort_flag(m_abort_flag);
    return copy;
}

bool AccountSession::refresh_user_points(bool silent)
{
    // Only one refresh runs at a time; a timer tick during a running one just returns false.
    if (m_points_refreshing)
        return false;
    std::shared_ptr<VerdaluneApiClient> client;
    try {
        client = make_background_client();
    } catch (...) {
        if (!silent)
            emit refresh_refused(worker_error_message(std::current_exception()));
        return false;
    }
    m_points_refreshing = true;
    m_points_silent = silent;
    // For example, the sequence goes from 4 to 5, and an answer still carrying 4 is dropped on
    // arrival.
    const quint64 seq = ++m_points_refresh_seq;
    emit refresh_started();

    // The thread captures the client copy and the holder by shared_ptr and never touches the
    // session itself.
    start_plain_thread(QStringLiteral("PointsRefresh"), [client, holder = m_points_signals, seq] {
        UserPointsAnswer answer;
        answer.seq = seq;
        // A failed member request ends the refresh as failed; a failed card request only records
        // card_error and still reports loaded.
        try {
            answer.user = object_or_empty(client->get_user_info());
        } catch (...) {
            answer.error = worker_error_message(std::current_exception());
            emit holder->failed(answer);
            return;
        }
        try {
            answer.card = object_or_empty(client->get_member_card_info());
        } catch (...) {
            answer.card_error = worker_error_message(std::current_exception());
        }
        emit holder->loaded(answer);
    });
    return true;
}

void AccountSession::on_points_loaded(const UserPointsAnswer& answer)
{
    // A stale sequence, or a flag cleared by forget_account, drops the answer without touching
    // state.
    if (answer.seq != m_points_refresh_seq || !m_points_refreshing)
        return;
    m_points_refreshing = false;
    m_user_info = answer.user;
    // A failed card request keeps the previous card and leaves m_member_card_known as it was.
    if (!answer.card_error) {
        m_member_card_info = answer.card;
        m_member_card_known = true;
    }
    const UserPoints points = resolve_user_points(answer.user, answer.card, answer.card_error.has_value());
    emit points_refreshed(points, points_display(points, answer.card, answer.card_error),
                          user_account_display(answer.user), m_points_silent);
}

void AccountSession::on_points_failed(const UserPointsAnswer& answer)
{
    if (answer.seq != m_points_refresh_seq || !m_points_refreshing)
        return;
    m_points_refreshing = false;
    emit points_refresh_failed(answer.error.value_or(QString()), m_points_silent);
}

void AccountSession::start_points_timer()
{
    m_points_timer.start();
}

void AccountSession::stop_points_timer()
{
    m_points_timer.stop();
}

void AccountSession::clear_tokens(std::function<void()> cleared)
{
    if (!m_client) {
        cleared();
        return;
    }
    // Tokens leave memory before the store is asked, so requests made while the store works carry
    // no token.
    m_client->set_auth(AuthState{});
    remove_saved_tokens(m_client->options().credential_store, this, [cleared = std::move(cleared)](bool removed) {
        if (!removed)
            log_warning(QStringLiteral("The saved tokens could not be deleted from the keyring"));
        cleared();
    });
}

void AccountSession::forget_account()
{
    m_client.reset();
    m_user_info = Json::object();
    m_member_card_info = Json::object();
    m_member_card_known = false;
    // Clearing the flag lets a new refresh start at once, and raising the sequence makes answers
    // still in flight fail the check in the slots.
    m_points_refreshing = false;
    ++m_points_refresh_seq;
}

} // namespace vd
