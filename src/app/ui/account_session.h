// The member's session as the window keeps it: the service client, the
// member and card objects of the last points refresh, and the silent
// 10-second points refresh.
//
// Lives on the user-interface thread. A refresh runs on a plain thread with
// its own client copy and answers through a UserPointsSignals holder that the
// thread keeps alive; every answer carries the sequence number of its
// refresh, and an answer whose number is no longer current (a logout raised
// it) is dropped.
#pragma once

#include "app/user_points.h"
#include "common/json.h"
#include "service/api_client.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vd {

// What one refresh brings back.
struct UserPointsAnswer {
    quint64 seq = 0;
    Json user = Json::object();
    Json card = Json::object();
    std::optional<QString> card_error; // the card request failed: its message
    std::optional<QString> error;      // the member request failed: its message
};

// Carries refresh answers from the plain thread to the user-interface thread.
class UserPointsSignals : public QObject {
    Q_OBJECT
signals:
    void loaded(const vd::UserPointsAnswer& answer);
    void failed(const vd::UserPointsAnswer& answer);
};

inline constexpr int POINTS_REFRESH_INTERVAL_MS = 10000;

class AccountSession : public QObject {
    Q_OBJECT
public:
    // `base_url` nullopt: the configured service address.
    AccountSession(std::shared_ptr<std::atomic<bool>> abort_flag, std::optional<QString> base_url,
                   ClientOptions client_options, QObject* parent = nullptr);

    using ClientReady = std::function<void(std::shared_ptr<VerdaluneApiClient>)>;

    std::shared_ptr<VerdaluneApiClient> client() const { return m_client; }
    // A new client (configured address and tenant), which replaces the
    // current one at once. The saved tokens are read on the keyring thread;
    // `ready` runs with the client once they are in it, or without them when
    // the keyring failed or did not answer within KEYRING_TIMEOUT_MS. Throws
    // ApiError when the address is unusable.
    void ensure_client(ClientReady ready);
    // Throws ApiError "请先登录" without an access token. Before the first
    // client it starts one (as ensure_client) and refuses this time: the
    // window does not wait for the keyring.
    std::shared_ptr<VerdaluneApiClient> make_background_client();

    const Json& user_info() const { return m_user_info; }
    const Json& member_card_info() const { return m_member_card_info; }
    // A card answer arrived since the login (a failed card request leaves
    // the previous card, so this stays as it was).
    bool member_card_known() const { return m_member_card_known; }
    bool points_refreshing() const { return m_points_refreshing; }
    quint64 points_refresh_seq() const { return m_points_refresh_seq; }

    bool refresh_user_points(bool silent);
    void start_points_timer();
    void stop_points_timer();
    QTimer& points_timer() { return m_points_timer; }

    // Logout: tokens out of memory at once, out of the credential store on
    // the keyring thread; `cleared` runs when the store answered or after
    // KEYRING_TIMEOUT_MS (at once without a client).
    void clear_tokens(std::function<void()> cleared);
    // Logout: no client, no member data; answers in flight are dropped.
    void forget_account();

signals:
    void refresh_started();
    // A refresh could not start (nobody logged in); only for non-silent ones.
    void refresh_refused(const QString& message);
    void points_refreshed(const vd::UserPoints& points, const vd::PointsDisplay& display,
                          const QString& account_display, bool silent);
    void points_refresh_failed(const QString& message, bool silent);

private:
    void on_points_loaded(const UserPointsAnswer& answer);
    void on_points_failed(const UserPointsAnswer& answer);

    std::shared_ptr<std::atomic<bool>> m_abort_flag;
    std::optional<QString> m_base_url;
    ClientOptions m_client_options;
    std::shared_ptr<VerdaluneApiClient> m_client;
    std::shared_ptr<UserPointsSignals> m_points_signals;
    Json m_user_info = Json::object();
    Json m_member_card_info = Json::object();
    bool m_member_card_known = false;
    bool m_points_refreshing = false;
    bool m_points_silent = true;
    quint64 m_points_refresh_seq = 0;
    QTimer m_points_timer;
};

} // namespace vd

Q_DECLARE_METATYPE(vd::UserPointsAnswer)
