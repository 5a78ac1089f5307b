// The login page: a hero with the looping, muted showcase video and a card
// with the two login methods (user name and password, mobile number and SMS
// code) sharing one account input. The logins and the SMS request run as
// the window's background job; the SMS countdown is this page's timer.
#pragma once

#include <QWidget>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMediaPlayer;
class QPixmap;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace vd {

using Json = nlohmann::ordered_json;

class PortraitVideoFrame;
class VerdaluneApiClient;
class Workbench;

inline constexpr char LOGIN_METHOD_PASSWORD[] = "password";
inline constexpr char LOGIN_METHOD_SMS[] = "sms";
inline constexpr int SMS_COUNTDOWN_SECONDS = 60;

class LoginPage : public QWidget {
    Q_OBJECT
public:
    // `video_path` empty or missing: the placeholder instead of the video.
    LoginPage(Workbench& workbench, const QString& video_path, QWidget* parent = nullptr);

    // Called once the window is on screen: decoding the picture and starting
    // the media back end would otherwise delay the first frame.
    void set_logo(const QPixmap& logo);
    void start_pending_video();

    // Receives the service's login answer after a successful login.
    void set_login_done_handler(std::function<void(const Json& result)> handler);

    void password_login();
    void send_sms();
    void sms_login();
    void switch_login_method(const QString& method);
    const QString& login_method() const { return m_method; }

    void start_sms_countdown(int seconds);
    int sms_countdown() const { return m_sms_countdown; }
    // Logout: stop the countdown, clear password and code, free the send button.
    void reset_after_logout();
    // Focus into the account input, or the password or code input when an
    // account is already filled in.
    void focus_first_input();

    void set_busy(bool busy);
    // True from a click until the saved tokens were read (Workbench::ensure_client).
    bool is_reading_tokens() const { return m_reading_tokens; }
    // Pauses or resumes the showcase video (nothing without a player).
    void set_login_video_playing(bool playing);
    // Login: drops the player, its pipeline and the picture until the next
    // set_login_video_playing(true) (logout) builds them again.
    void release_video();
    QMediaPlayer* video_player() const { return m_player; }

    QLineEdit* account_input() const { return m_account_input; }
    QLineEdit* password_input() const { return m_password_input; }
    QLineEdit* code_input() const { return m_code_input; }
    QPushButton* password_login_button() const { return m_password_login_button; }
    QPushButton* sms_login_button() const { return m_sms_login_button; }
    QPushButton* send_sms_button() const { return m_send_sms_button; }
    QTimer* sms_timer() const { return m_sms_timer; }

private:
    QWidget* build_hero(const QString& video_path);
    QWidget* build_card();
    void build_video(const QString& video_path);
    void start_video(const QString& video_path);
    void show_video_placeholder();
    void on_sms_tick();
    void warn(const QString& title, const QString& text);
    void update_send_button();
    void update_buttons();
    void set_reading_tokens(bool reading);
    using ClientStart = std::function<void(const std::shared_ptr<VerdaluneApiClient>&)>;
    // Gets a client with the saved tokens, then calls `start` (once the job slot is free).
    void start_with_client(const QString& kind, ClientStart start);
    void run_login(const QString& kind, QPushButton* button, std::function<Json(VerdaluneApiClient&)> call);
    void end_login_run();

    Workbench& m_workbench;
    std::function<void(const Json&)> m_login_done;
    QString m_method;
    int m_sms_countdown = 0;
    bool m_busy = false;
    bool m_reading_tokens = false;
    bool m_video_wanted = true;
    // The login button whose request runs (it reads "登录中…"), and whether
    // its job has started, so that the end of that job restores the text.
    QPushButton* m_running_login_button = nullptr;
    bool m_login_job_started = false;

    QLabel* m_hint = nullptr;
    QLabel* m_account_label = nullptr;
    QLineEdit* m_account_input = nullptr;
    QLineEdit* m_password_input = nullptr;
    QLineEdit* m_code_input = nullptr;
    QPushButton* m_password_tab = nullptr;
    QPushButton* m_sms_tab = nullptr;
    QPushButton* m_password_login_button = nullptr;
    QPushButton* m_sms_login_button = nullptr;
    QPushButton* m_send_sms_button = nullptr;
    QStackedWidget* m_forms = nullptr;
    QTimer* m_sms_timer = nullptr;
    PortraitVideoFrame* m_video_frame = nullptr;
    QMediaPlayer* m_player = nullptr;
    QString m_video_path; // a playable file; empty: none, or it failed
    bool m_window_on_screen = false;
    QLabel* m_logo_label = nullptr;
};

} // namespace vd
