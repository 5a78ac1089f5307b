/*
 * Builds the login page: a hero side with branding and a deferred showcase video, and a card with
 * password and SMS forms that share one account field. Each request first asks the workbench for a
 * client, which may wait on the saved tokens, and then runs the network call as the workbench's
 * single background job, with its callback on this thread. The buttons follow three pieces of
 * state: m_busy from set_busy, m_reading_tokens while the client is pending, and
 * m_running_login_button, which shows the in-progress label. m_login_job_started tells
 * set_busy(false) that a login job, not an SMS request, has ended. The video starts only after
 * start_pending_video, plays or pauses through set_login_video_playing, and is torn down by
 * release_video.
 */
#include "app/ui/login_page.h"

#include "app/logging.h"
#include "app/ui/controls.h"
#include "app/ui/job_runner.h"
#include "app/ui/prompter.h"
#include "app/ui/showcase_video_view.h"
#include "app/ui/style_sheet.h"
#include "app/ui/top_bar.h"
#include "app/ui/widget_factories.h"
#include "app/ui/workbench.h"
#include "common/json.h"
#include "service/api_client.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoSink>

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vd {

namespace {

// The object name is what the page's style rules address; wrap is off unless asked, so short
// titles stay on one line.
QLabel* named_label(const QString& text, const char* name, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrap);
    return label;
}

// The "variant" property picks the large primary look, and the same helper is used for both login
// buttons so they look alike.
QPushButton* large_primary(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("largePrimary"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The media back end frees tens of megabytes of decoder and pipeline memory
// when the player goes; glibc keeps freed memory for reuse unless told to
// give it back, and the logged-in window never needs it again.
void release_free_heap()
{
#if defined(__GLIBC__)
    // A pad of 0 returns every free page at the top of the heap and keeps no spare room.
    malloc_trim(0);
#endif
}

} // namespace

// build_card must run before switch_login_method, because switching touches the forms, hint, label
// and tabs that the card creates.
LoginPage::LoginPage(Workbench& workbench, const QString& video_path, QWidget* parent)
    : QWidget(parent), m_workbench(workbench)
{
    setObjectName(QStringLiteral("LoginPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 42, 48, 42);

    auto* shell = new QWidget(this);
    shell->setObjectName(QStringLiteral("LoginShell"));
    auto* shell_layout = new QHBoxLayout(shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(32);
    // The stretch factors split spare width 7 to 4: with 1100 px to spare, the hero gets 700 px
    // and the card 400 px.
    shell_layout->addWidget(build_hero(video_path), 7);
    shell_layout->addWidget(build_card(), 4);
    layout->addWidget(shell);

    // One tick per second; on_sms_tick counts m_sms_countdown down by one on each tick.
    m_sms_timer = new QTimer(this);
    m_sms_timer->setInterval(1000);
    connect(m_sms_timer, &QTimer::timeout, this, &LoginPage::on_sms_tick);
    // The page always opens on the password form.
    switch_login_method(QLatin1String(LOGIN_METHOD_PASSWORD));
}

QWidget* LoginPage::build_hero(const QString& video_path)
{
    auto* hero = new QWidget(this);
    hero->setObjectName(QStringLiteral("LoginHero"));
    auto* layout = new QVBoxLayout(hero);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(16);
    // The logo starts empty; set_logo fills it in once a non-null pixmap arrives.
    m_logo_label = make_logo_label(QPixmap(), 78, 64, hero);
    brand->addWidget(m_logo_label);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(named_label(QStringLiteral("Verdalune桌面工作台"), "LoginHeroTitle", hero));
    titles->addWidget(named_label(QStringLiteral("批量生成、批量下载与本地文件管理，登录后只处理当前账号的数据。"),
                                  "LoginHeroSubtitle", hero, true));
    brand->addLayout(titles, 1);
    layout->addLayout(brand);

    auto* showcase = new QFrame(hero);
    showcase->setObjectName(QStringLiteral("LoginShowcase"));
    auto* showcase_layout = new QHBoxLayout(showcase);
    showcase_layout->setContentsMargins(20, 20, 20, 20);
    showcase_layout->setSpacing(22);
    auto* story = new QVBoxLayout;
    story->setSpacing(14);
    story->addStretch(1);
    story->addWidget(named_label(QStringLiteral("桌面端工作流"), "LoginShowcaseKicker", showcase));
    story->addWidget(
        named_label(QStringLiteral("生成、下载、整理，一屏完成"), "LoginShowcaseStatement", showcase, true));
    story->addWidget(named_label(QStringLiteral("登录后直接处理当前账号的批量生成任务、生成记录和本地文件保存。"),
                                 "LoginShowcaseText", showcase, true));
    auto* features = new QHBoxLayout;
    features->setSpacing(10);
    for (const QString& feature : {QStringLiteral("批量生成"), QStringLiteral("结果下载"), QStringLiteral("本地管理")})
        features->addWidget(named_label(feature, "LoginFeature", showcase));
    features->addStretch(1);
    story->addLayout(features);
    story->addStretch(1);
    showcase_layout->addLayout(story, 1);

    // The frame must exist before build_video, which may put the placeholder straight into it.
    m_video_frame = new PortraitVideoFrame(showcase);
    showcase_layout->addWidget(m_video_frame);
    // Only records the path when the file exists; no player is created here.
    build_video(video_path);
    layout->addWidget(showcase, 1);
    return hero;
}

QWidget* LoginPage::build_card()
{
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("LoginCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(0, 0, 0, 0);
    card_layout->addStretch(1);

    auto* panel = new QFrame(card);
    panel->setObjectName(QStringLiteral("LoginFormPanel"));
    panel->setMinimumWidth(430);
    panel->setMaximumWidth(540);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(16);
    layout->addWidget(named_label(QStringLiteral("当前账号"), "LoginEyebrow", panel));
    layout->addWidget(named_label(QStringLiteral("登录Verdalune"), "LoginTitle", panel));
    layout->addWidget(named_label(QStringLiteral("选择一种登录方式进入桌面端工作台"), "LoginSubtitle", panel, true));

    auto* tabs = new QFrame(panel);
    tabs->setObjectName(QStringLiteral("LoginSwitch"));
    auto* tabs_layout = new QHBoxLayout(tabs);
    tabs_layout->setContentsMargins(4, 4, 4, 4);
    tabs_layout->setSpacing(4);
    // Each tab switches the form on click, and stretch 1 gives both tabs equal width.
    auto make_tab = [this, tabs, tabs_layout](const QString& text, const char* method) {
        auto* tab = new QPushButton(text, tabs);
        tab->setProperty("variant", QStringLiteral("loginTab"));
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QPushButton::clicked, this, [this, method] { switch_login_method(QLatin1String(method)); });
        tabs_layout->addWidget(tab, 1);
        return tab;
    };
    m_password_tab = make_tab(QStringLiteral("用户名登录"), LOGIN_METHOD_PASSWORD);
    m_sms_tab = make_tab(QStringLiteral("验证码登录"), LOGIN_METHOD_SMS);
    layout->addWidget(tabs);

    // Text is filled in by switch_login_method, which sets the hint and the account label per
    // method.
    m_hint = named_label(QString(), "LoginHint", panel, true);
    layout->addWidget(m_hint);
    m_account_label = _field_label(QString(), panel);
    layout->addWidget(m_account_label);
    m_account_input = new QLineEdit(panel);
    m_account_input->setObjectName(QStringLiteral("LoginAccountInput"));
    _configure_text_input(m_account_input);
    layout->addWidget(m_account_input);

    // Page order matters: the password form is index 0 and the SMS form index 1, which
    // switch_login_method relies on.
    m_forms = new QStackedWidget(panel);
    auto* password_form = new QWidget(m_forms);
    auto* password_layout = new QVBoxLayout(password_form);
    password_layout->setContentsMargins(0, 0, 0, 0);
    password_layout->setSpacing(16);
    password_layout->addWidget(_field_label(QStringLiteral("登录密码"), password_form));
    m_password_input = new QLineEdit(password_form);
    m_password_input->setObjectName(QStringLiteral("LoginPasswordInput"));
    m_password_input->setEchoMode(QLineEdit::Password);
    m_password_input->setPlaceholderText(QStringLiteral("请输入密码"));
    _configure_text_input(m_password_input);
    password_layout->addWidget(m_password_input);
    m_password_login_button = large_primary(QStringLiteral("登录工作台"), password_form);
    m_password_login_button->setObjectName(QStringLiteral("PasswordLoginButton"));
    password_layout->addWidget(m_password_login_button);
    password_layout->addStretch(1);
    m_forms->addWidget(password_form);

    auto* sms_form = new QWidget(m_forms);
    auto* sms_layout = new QVBoxLayout(sms_form);
    sms_layout->setContentsMargins(0, 0, 0, 0);
    sms_layout->setSpacing(16);
    sms_layout->addWidget(_field_label(QStringLiteral("短信验证码"), sms_form));
    auto* code_row = new QHBoxLayout;
    code_row->setSpacing(10);
    m_code_input = new QLineEdit(sms_form);
    m_code_input->setObjectName(QStringLiteral("LoginCodeInput"));
    m_code_input->setPlaceholderText(QStringLiteral("请输入验证码"));
    _configure_text_input(m_code_input);
    m_send_sms_button = new QPushButton(QStringLiteral("发送验证码"), sms_form);
    m_send_sms_button->setObjectName(QStringLiteral("SendSmsButton"));
    m_send_sms_button->setProperty("variant", QStringLiteral("secondary"));
    m_send_sms_button->setMinimumHeight(44);
    m_send_sms_button->setMinimumWidth(120);
    m_send_sms_button->setCursor(Qt::PointingHandCursor);
    code_row->addWidget(m_code_input, 1);
    code_row->addWidget(m_send_sms_button);
    sms_layout->addLayout(code_row);
    m_sms_login_button = large_primary(QStringLiteral("登录工作台"), sms_form);
    m_sms_login_button->setObjectName(QStringLiteral("SmsLoginButton"));
    sms_layout->addWidget(m_sms_login_button);
    sms_layout->addStretch(1);
    m_forms->addWidget(sms_form);
    layout->addWidget(m_forms);

    card_layout->addWidget(panel, 0, Qt::AlignHCenter);
    card_layout->addStretch(1);

    connect(m_password_login_button, &QPushButton::clicked, this, &LoginPage::password_login);
    // Enter in the secret field and the button both reach password_login, whose guards reject a
    // start while a job runs or tokens are being read.
    connect(m_password_input, &QLineEdit::returnPressed, this, &LoginPage::password_login);
    connect(m_sms_login_button, &QPushButton::clicked, this, &LoginPage::sms_login);
    connect(m_code_input, &QLineEdit::returnPressed, this, &LoginPage::sms_login);
    connect(m_send_sms_button, &QPushButton::clicked, this, &LoginPage::send_sms);
    return card;
}

void LoginPage::build_video(const QString& video_path)
{
    // An empty path or one that is not a file leaves m_video_path empty, so no later call will
    // ever create a player.
    if (video_path.isEmpty() || !QFileInfo(video_path).isFile()) {
        show_video_placeholder();
        return;
    }
    // The media back end takes longer to start than the whole window: the
    // dark frame shows first, the video once the window is on screen
    // (start_pending_video).
    m_video_path = video_path;
}

void LoginPage::start_pending_video()
{
    // Only the first call matters for starting: once m_player exists, no second player is made.
    m_window_on_screen = true;
    if (m_video_wanted && !m_player && !m_video_path.isEmpty())
        start_video(m_video_path);
}

void LoginPage::set_logo(const QPixmap& logo)
{
    // A null pixmap keeps the current logo; otherwise it is scaled to fit 64×64 with its aspect
    // kept, so 128×96 becomes 64×48.
    if (!logo.isNull())
        m_logo_label->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Creates a fresh view and player each time; callers make sure m_player is null first.
void LoginPage::start_video(const QString& video_path)
{
    auto* video = new ShowcaseVideoView;
    video->setObjectName(QStringLiteral("LoginVideoWidget"));
    m_video_frame->set_content(video);
    // No audio output: the clip is silent and would only be played muted,
    // and an output opens the system's sound server (and probes every
    // other one when that fails) for nothing. Without one the player
    // plays no sound at all.
    m_player = new QMediaPlayer(this);
    // The player is parented to the page, so it also goes when the page does.
    m_player->setVideoOutput(video->video_sink());
    m_player->setLoops(QMediaPlayer::Infinite);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        log_warning(QStringLiteral("Login video cannot play: %1").arg(text));
        // Clearing the path stops set_login_video_playing and start_pending_video from retrying
        // after the placeholder is shown.
        m_video_path.clear(); // no second attempt
        show_video_placeholder();
    });
    m_player->setSource(QUrl::fromLocalFile(video_path));
    // If playback is not wanted yet, the source is loaded but the player stays stopped until
    // set_login_video_playing(true).
    if (m_video_wanted)
        m_player->play();
}

void LoginPage::show_video_placeholder()
{
    // deleteLater, not delete, because this can run inside the player's own errorOccurred
    // emission.
    if (m_player) {
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
    }
    auto* placeholder = new QLabel(QStringLiteral("登录动画"));
    placeholder->setObjectName(QStringLiteral("LoginVideoPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    m_video_frame->set_content(placeholder);
}

void LoginPage::set_login_video_playing(bool playing)
{
    // The wish is kept even when nothing can play yet: before the window is on screen,
    // start_pending_video acts on it later.
    m_video_wanted = playing;
    if (playing) {
        if (m_player)
            m_player->play();
        else if (m_window_on_screen && !m_video_path.isEmpty())
            start_video(m_video_path);
        return;
    }
    if (m_player)
        m_player->pause();
}

// Deletes directly, since nothing here runs inside a player signal; the view is deleted with it,
// leaving the frame without content until start_video or the placeholder fills it.
void LoginPage::release_video()
{
    m_video_wanted = false;
    // With no player, which is the case with a placeholder or with a video not yet started, there
    // is nothing to free and the placeholder stays.
    if (!m_player)
        return;
    // The player takes its GStreamer pipeline, decoder and sink with it;
    // the next logout builds them again (set_login_video_playing).
    delete m_player;
    m_player = nullptr;
    delete m_video_frame->content();
    release_free_heap();
}

void LoginPage::set_login_done_handler(std::function<void(const Json&)> handler)
{
    // The handler receives the login answer on this thread from the job's success callback.
    m_login_done = std::move(handler);
}

void LoginPage::switch_login_method(const QString& method)
{
    // Any value other than the SMS method falls back to the password form; the shared account
    // input keeps its text across switches.
    const bool sms = method == QLatin1String(LOGIN_METHOD_SMS);
    m_method = sms ? QLatin1String(LOGIN_METHOD_SMS) : QLatin1String(LOGIN_METHOD_PASSWORD);
    m_forms->setCurrentIndex(sms ? 1 : 0);
    m_hint->setText(sms ? QStringLiteral("验证码只用于登录，不保存密码。") : QStringLiteral("使用用户名和密码登录。"));
    m_account_label->setText(sms ? QStringLiteral("手机号") : QStringLiteral("用户名"));
    m_account_input->setPlaceholderText(sms ? QStringLiteral("请输入手机号") : QStringLiteral("请输入用户名"));
    set_active_property(m_password_tab, !sms);
    set_active_property(m_sms_tab, sms);
}

void LoginPage::start_with_client(const QString& kind, ClientStart start)
{
    // The saved tokens come from the keyring thread; until then the buttons
    // stay off, so that a second click starts nothing.
    set_reading_tokens(true);
    // The callback may run later, once the tokens are read; by then another job may have started,
    // so the start is queued behind it instead of being refused.
    try {
        m_workbench.ensure_client([this, start = std::move(start)](std::shared_ptr<VerdaluneApiClient> client) {
            set_reading_tokens(false);
            // Copies the client and start function, so the queued run stays valid after this
            // callback returns.
            const auto run = [client, start] { start(client); };
            if (m_workbench.is_worker_busy())
                m_workbench.when_worker_free(run);
            else
                run();
        });
    } catch (...) {
        // Clearing the running button before set_reading_tokens(false) means update_buttons
        // restores the normal label on both buttons.
        m_running_login_button = nullptr;
        set_reading_tokens(false);
        log_exception(LogLevel::Error, QStringLiteral("%1 could not start").arg(kind), std::current_exception());
        m_workbench.on_worker_failed(worker_error_message(std::current_exception()));
    }
}

void LoginPage::run_login(const QString& kind, QPushButton* button, std::function<Json(VerdaluneApiClient&)> call)
{
    // A slow service may take up to a minute to answer: the button says so
    // from the click until the job has ended, whichever way it ends.
    m_running_login_button = button;
    // Stays false until run_worker accepts the job, so a busy change before that does not end this
    // run.
    m_login_job_started = false;
    start_with_client(kind, [this, call = std::move(call)](const std::shared_ptr<VerdaluneApiClient>& client) {
        // The job lambda runs on the job thread and holds its own copy of the client pointer,
        // which keeps the client alive for the call.
        m_login_job_started =
            m_workbench.run_worker([client, call](const WorkerContext&) { return std::any(call(*client)); },
                                   [this](std::any& result) {
                                       if (m_login_done)
                                           m_login_done(std::any_cast<const Json&>(result));
                                   });
        // A refused start never ends with a busy change, so the button is restored here.
        if (!m_login_job_started)
            end_login_run();
    });
}

void LoginPage::end_login_run()
{
    // Resets both the in-progress label and the started flag, so a later SMS job ending does not
    // end a login run again.
    m_running_login_button = nullptr;
    m_login_job_started = false;
    update_buttons();
}

void LoginPage::warn(const QString& title, const QString& text)
{
    // Shown against the workbench's window rather than this page.
    m_workbench.prompter().warning(m_workbench.window_widget(), title, text);
}

void LoginPage::password_login()
{
    // A click while busy or while tokens are read is ignored without a message; the disabled
    // buttons normally prevent it.
    if (m_workbench.is_worker_busy() || m_reading_tokens)
        return;
    // The account is trimmed, so "  name " is sent as "name"; the password is taken as typed,
    // because spaces may belong to it.
    const QString account = m_account_input->text().trimmed();
    const QString password = m_password_input->text();
    if (account.isEmpty()) {
        warn(QStringLiteral("无法登录"), QStringLiteral("请先填写用户名"));
        return;
    }
    if (password.isEmpty()) {
        warn(QStringLiteral("无法登录"), QStringLiteral("请填写密码"));
        return;
    }
    // The account and password are captured by value, because the call runs later on the job
    // thread after this method has returned.
    run_login(QStringLiteral("Password login"), m_password_login_button,
              [account, password](VerdaluneApiClient& client) { return client.password_login(account, password); });
}

void LoginPage::sms_login()
{
    if (m_workbench.is_worker_busy() || m_reading_tokens)
        return;
    const QString mobile = m_account_input->text().trimmed();
    // Unlike the password, the code is trimmed, since stray spaces are never part of it.
    const QString code = m_code_input->text().trimmed();
    if (mobile.isEmpty()) {
        warn(QStringLiteral("无法登录"), QStringLiteral("请先填写手机号"));
        return;
    }
    if (code.isEmpty()) {
        warn(QStringLiteral("无法登录"), QStringLiteral("请填写验证码"));
        return;
    }
    run_login(QStringLiteral("SMS login"), m_sms_login_button,
              [mobile, code](VerdaluneApiClient& client) { return client.sms_login(mobile, code); });
}

void LoginPage::send_sms()
{
    // A running countdown also blocks sending, matching the disabled button.
    if (m_workbench.is_worker_busy() || m_reading_tokens || m_sms_countdown > 0)
        return;
    const QString mobile = m_account_input->text().trimmed();
    if (mobile.isEmpty()) {
        warn(QStringLiteral("无法发送"), QStringLiteral("请先填写手机号"));
        return;
    }
    // Unlike the logins, no running button is set, so both login buttons keep their normal label
    // during the request.
    start_with_client(QStringLiteral("SMS request"), [this, mobile](const std::shared_ptr<VerdaluneApiClient>& client) {
        m_workbench.run_worker(
            [client, mobile](const WorkerContext&) { return std::any(client->send_sms_code(mobile)); },
            [this](std::any&) {
                m_workbench.append_log(QStringLiteral("验证码发送成功，请查收短信"));
                m_workbench.prompter().information(m_workbench.window_widget(), QStringLiteral("发送成功"),
                                                   QStringLiteral("验证码已发送，请查收短信"));
                // The countdown starts only after success, so a failed send can be retried at
                // once.
                start_sms_countdown(SMS_COUNTDOWN_SECONDS);
            });
    });
}

void LoginPage::start_sms_countdown(int seconds)
{
    // Values below 1 become 1, so the button is always disabled for at least one tick; the first
    // tick comes a second after start.
    m_sms_countdown = std::max(1, seconds);
    update_send_button();
    m_sms_timer->start();
}

void LoginPage::on_sms_tick()
{
    // Counting down from 3 gives 2, 1, then 0, where the timer stops and the button shows its
    // normal text again.
    --m_sms_countdown;
    if (m_sms_countdown <= 0) {
        m_sms_timer->stop();
        // Clamps at 0 so update_send_button takes the normal branch.
        m_sms_countdown = 0;
    }
    update_send_button();
}

void LoginPage::update_send_button()
{
    // The countdown wins over every other state; after it ends, the button is enabled only when
    // the page is neither busy nor reading tokens.
    if (m_sms_countdown > 0) {
        m_send_sms_button->setText(QStringLiteral("%1 秒后重发").arg(m_sms_countdown));
        m_send_sms_button->setEnabled(false);
    } else {
        m_send_sms_button->setText(QStringLiteral("发送验证码"));
        m_send_sms_button->setEnabled(!m_busy && !m_reading_tokens);
    }
}

void LoginPage::set_busy(bool busy)
{
    m_busy = busy;
    // When an SMS request ends, m_login_job_started is false, so only the buttons are refreshed.
    if (!busy && m_login_job_started)
        end_login_run(); // the login job has ended (its answer or failure was handled)
    else
        update_buttons();
}

void LoginPage::set_reading_tokens(bool reading)
{
    // Set while the client is pending, so a second click cannot start another start_with_client.
    m_reading_tokens = reading;
    update_buttons();
}

void LoginPage::update_buttons()
{
    const bool free = !m_busy && !m_reading_tokens;
    // Both login buttons share one enabled state, whichever form is visible, because either could
    // start a job.
    for (QPushButton* button : {m_password_login_button, m_sms_login_button}) {
        button->setEnabled(free);
        // Only the button of the running login shows the in-progress text; with no run, both show
        // the normal label.
        button->setText(button == m_running_login_button ? QStringLiteral("登录中…") : QStringLiteral("登录工作台"));
    }
    update_send_button();
}

void LoginPage::focus_first_input()
{
    // Typing goes where the member expects it: the account first, then the
    // secret of the current method (the account survives a logout).
    QLineEdit* target = m_account_input;
    // With an account already typed, focus skips to the password or the code, depending on the
    // current method.
    if (!m_account_input->text().trimmed().isEmpty())
        target = m_method == QLatin1String(LOGIN_METHOD_SMS) ? m_code_input : m_password_input;
    target->setFocus(Qt::OtherFocusReason);
}

void LoginPage::reset_after_logout()
{
    // The account text and the chosen method are kept; only the secrets and the countdown are
    // reset.
    m_sms_timer->stop();
    m_sms_countdown = 0;
    m_password_input->clear();
    m_code_input->clear();
    m_send_sms_button->setText(QStringLiteral("发送验证码"));
    m_send_sms_button->setEnabled(true);
}

} // namespace vd
