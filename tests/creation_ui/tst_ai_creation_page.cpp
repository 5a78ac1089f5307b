// The creation page inside a real window against the stand-in service:
// login and scope, history paging, the pending poll and the consistency
// sync, stale answers, the floating panels, submission, references and the
// tile actions, read back from the page, its widgets, the settings and the
// stand-in's journal.
#include "app/ui/main_window.h"
#include "app/user_points.h"
#include "creation/creation_media.h"
#include "creation/creation_page_state.h"
#include "creation/creation_values.h"
#include "creation/ui/ai_creation_page.h"
#include "creation/ui/choice_group.h"
#include "creation/ui/creation_composer.h"
#include "creation/ui/creation_config_panel.h"
#include "creation/ui/creation_jimeng.h"
#include "creation/ui/creation_page_runner.h"
#include "creation/ui/justified_gallery.h"
#include "tests/app_ui/demo_login.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using vd::Json;
using vd::creation::AiCreationPage;
using vd::creation::CreationCard;
using vd::sandbox::CreationSeed;
using vd::test::SandboxFixture;

namespace {

// One timeout for every wait in this file.
constexpr int WAIT_MS = 10000;
// Each path goes through api_path so it matches the path the journal records.
const std::string PAGE_PATH = SandboxFixture::api_path("/member/generation-record/page");
const std::string CURSOR_PATH = SandboxFixture::api_path("/member/generation-record/cursor-page");
const std::string LITE_PATH = SandboxFixture::api_path("/member/generation-record/batch-status-lite");
const std::string FULL_PATH = SandboxFixture::api_path("/member/generation-record/batch-status");
const std::string GENERATE_PATH = SandboxFixture::api_path("/member/generation-record/batch-generate");
const std::string CLEAR_PATH = SandboxFixture::api_path("/member/generation-record/clear-completed");
const std::string UPLOAD_PATH = SandboxFixture::api_path("/infra/upload");
// The member the demo login logs into. Seeds and account edits use it, and scope keys are built
// from the same number as text.
const qint64 DEMO_ID = 10001;

// A JSON value as text, for comparisons.
QString J(const Json& value)
{
    return vd::creation::text(value);
}

// Returns what follows "pageNo=" in the recorded query, or an empty string when the query has
// none.
QString page_no_of(const vd::sandbox::JournalEntry& entry)
{
    for (const QString& pair : QString::fromStdString(entry.query).split(u'&')) {
        if (pair.startsWith(QStringLiteral("pageNo=")))
            return pair.mid(7);
    }
    return {};
}

// Declared first, the fixture starts the service before the window is built and is destroyed after
// it. page is owned by the window.
struct Session {
    SandboxFixture fixture;
    std::shared_ptr<vd::test::RecordingPrompter> prompter = std::make_shared<vd::test::RecordingPrompter>();
    std::unique_ptr<vd::MainWindow> window;
    AiCreationPage* page = nullptr;

    // The window gets the recording prompter, so message boxes, file dialogs and opened links are
    // recorded instead of shown. It reaches the sandbox through the fixture's address, CA file and
    // credential store.
    explicit Session(vd::sandbox::SandboxOptions options = {}) : fixture(options)
    {
        vd::MainWindowOptions window_options;
        window_options.prompter = prompter;
        window_options.login_video_path = QString();
        window_options.pages.creation = [](vd::Workbench& workbench, QWidget* parent) -> QWidget* {
            return new AiCreationPage(workbench, parent);
        };
        window_options.api_base_url = fixture.server().api_base_url();
        window_options.client_options.tls_ca_file = fixture.server().ca_file();
        window_options.client_options.credential_store = fixture.store();
        window = std::make_unique<vd::MainWindow>(window_options);
        window->resize(1280, 860);
        // qobject_cast leaves page null if the creation slot holds another widget.
        page = qobject_cast<AiCreationPage*>(window->workspace_page(QStringLiteral("creation")));
        // A stand-in on a port an earlier case used has the same settings
        // scope: its drafts and snapshots must not leak into this case.
        window->settings().remove(QStringLiteral("aiCreation"));
    }
    // The body runs before the members are destroyed, so the page shuts down while its window and
    // the service still exist.
    ~Session()
    {
        if (page)
            page->shutdown();
    }

    std::vector<qint64> seed(CreationSeed seed)
    {
        std::lock_guard guard(fixture.state().lock());
        return fixture.state().seed_creation_records(DEMO_ID, seed);
    }

    // Logs in, opens the page and waits for the catalogue and page 1.
    bool open()
    {
        // Each step waits on the one before. The login must show the workspace before the page is
        // switched to, and the result waits for the runner to go idle.
        vd::test::type_demo_password_login(*window);
        if (!QTest::qWaitFor([this] { return window->is_workspace_shown(); }, WAIT_MS))
            return false;
        window->switch_workspace_page(QStringLiteral("creation"));
        window->show();
        return settled();
    }

    // Idle means the runner has no job left. This is how each case waits for the page's requests
    // to be answered and applied.
    bool settled()
    {
        return QTest::qWaitFor([this] { return page->runner().pending_count() == 0; }, WAIT_MS);
    }

    size_t count(const std::string& path) const { return fixture.requests_to(path).size(); }

    // Each recorded box reads "kind|title|text", the shape the expected lists below use.
    QStringList boxes() const { return prompter->lines(); }

    std::optional<double> total_points() const
    {
        return vd::resolve_user_points(window->user_info(), window->member_card_info()).total;
    }

    // The first card of `record_id` in the gallery.
    CreationCard card_of(qint64 record_id) const
    {
        for (const CreationCard& card : page->gallery()->cards()) {
            if (card.record && card.record->id == QString::number(record_id))
                return card;
        }
        return {};
    }

    void set_prompt(const QString& text) { page->composer()->prompt()->setPlainText(text); }

    // Logs out and waits until the page heard of it.
    bool log_out()
    {
        // Waits for both sides of the logout: the page dropping its client and the window leaving
        // the workspace.
        window->logout();
        return QTest::qWaitFor([this] { return !page->client() && !window->is_workspace_shown(); }, WAIT_MS);
    }

    void choose_model(const QString& mode, const QString& value)
    {
        // The mode is switched first, then the combo of that mode is set by item data. An unknown
        // value gives index -1 and no selection.
        page->config_panel()->set_mode(mode, true);
        QComboBox* combo =
            mode == u"video" ? page->config_panel()->video_model() : page->config_panel()->image_model();
        combo->setCurrentIndex(combo->findData(value));
    }
};

// Writes a solid square picture and returns its path. The save result is not checked.
QString write_image(const QString& folder, const QString& name, int side = 32)
{
    QImage image(side, side, QImage::Format_RGB888);
    image.fill(QColor(40, 120, 200));
    const QString path = folder + u'/' + name;
    image.save(path);
    return path;
}

} // namespace

class TestAiCreationPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void login_loads_catalog_history_and_timers();
    void scope_follows_the_member_and_activation_takes_the_window_client();
    void history_paging_data();
    void history_paging();
    void next_pages_merge_in_window_rows();
    void runner_drops_stale_answers();
    void page_after_logout_is_dropped();
    void expired_silent_poll_logs_out_without_a_box();
    void pending_poll_asks_full_status_only_for_results_without_urls();
    void consistency_sync_walks_cursor_pages_or_falls_back();
    void saved_draft_restores_the_duration_chip();
    void draft_is_not_overwritten_before_it_is_restored();
    void scroll_compacts_and_closes_the_panel();
    void press_watcher_keeps_the_panel_for_the_combo_list();
    void submit_checks_and_partial_failure();
    void epoch_change_ends_the_busy_state();
    void references_limit_and_uploads();
    void oversized_reference_is_sent_as_jpeg();
    void video_duration_is_measured_before_upload();
    void tile_actions();
    void retry_resends_the_stored_task();
    void delete_removes_every_tile_and_the_snapshot();
    void download_keeps_the_older_file_when_cut();
    void card_menu_header_and_entries();
    void asset_library_selection_reaches_the_next_task();
};

void TestAiCreationPage::initTestCase()
{
    // One probe decides for the whole run: if the service cannot start on loopback, every case is
    // skipped.
    SandboxFixture probe;
    if (!probe.started())
        QSKIP("the stand-in service could not start on loopback");
}

void TestAiCreationPage::login_loads_catalog_history_and_timers()
{
    Session s;
    QCOMPARE(s.page->objectName(), QStringLiteral("AiCreationPage"));
    // Before login the pending poll is not running.
    QVERIFY(!s.page->pending_timer().isActive());
    CreationSeed seed;
    seed.count = 5;
    s.seed(seed);
    QVERIFY(s.open());
    // Five seeded records fill page 1 without reaching the page size of 24, so has_more is false.
    QCOMPARE(s.page->records().size(), size_t(5));
    QCOMPARE(s.page->gallery()->cards().size(), size_t(5));
    QCOMPARE(s.page->page_no(), 1);
    QVERIFY(!s.page->has_more());
    QVERIFY(s.page->is_draft_restored());
    // The service's catalogue replaced the fallback: the stand-in's
    // Nano Banana Pro is its default image model.
    QCOMPARE(s.page->config_panel()->current_model()->value, QStringLiteral("nano-banana-pro"));
    // Two images at 30 points each give the 60 points in the summary.
    QCOMPARE(s.page->composer()->summary_button()->toolTip(), QStringLiteral("图片 · Nano Banana Pro · x2 · 60 积分"));
    QVERIFY(s.page->pending_timer().isActive());
    QVERIFY(s.page->consistency_timer().isActive());
    QVERIFY(s.page->rates_timer().isActive());
    const auto pages = s.fixture.requests_to(PAGE_PATH);
    QVERIFY(!pages.empty());
    // The first page request carries the page size and the image source page in its query.
    QVERIFY(pages.front().query.find("pageSize=24") != std::string::npos);
    QVERIFY(pages.front().query.find("sourcePage=ImageGenerate") != std::string::npos);

    // Leaving for another workspace page deactivates the page and stops its pending poll.
    s.window->switch_workspace_page(QStringLiteral("batch"));
    QVERIFY(!s.page->is_active());
    QVERIFY(!s.page->pending_timer().isActive());

    QVERIFY(s.log_out());
    QVERIFY(s.page->records().empty());
    QVERIFY(!s.page->client());
    // Either check passes, so a frame that is not hidden itself counts even when its window is not
    // showing.
    QVERIFY(s.page->gallery()->empty_frame()->isVisible() || !s.page->gallery()->empty_frame()->isHidden());
    const auto titles = s.page->gallery()->empty_frame()->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : titles)
        texts << label->text();
    // The logged-out empty state asks the user to log in. The joined texts are printed on failure.
    QVERIFY2(texts.contains(QStringLiteral("登录后查看 AI 创作")), qPrintable(texts.join(u'|')));
}

void TestAiCreationPage::scope_follows_the_member_and_activation_takes_the_window_client()
{
    Session s;
    QVERIFY(s.open());
    const QString demo_scope = s.page->scope();
    // The scope combines the service address with the member id.
    QCOMPARE(demo_scope, vd::creation::settings_scope_key(s.fixture.server().api_base_url(), QStringLiteral("10001")));

    // Another member on the same service: a client whose login names another user.
    const QString other_scope = vd::creation::settings_scope_key(s.fixture.server().api_base_url(), QStringLiteral("777"));
    // A draft stored under another member's scope before the switch, to be restored by that
    // member's login.
    s.window->settings().setValue(QStringLiteral("aiCreation/%1/draft").arg(other_scope),
                                  QStringLiteral("{\"prompt\":\"另一位会员的草稿\",\"mode\":\"image\"}"));
    // A second logged-in client whose auth is edited to name member 777, so only the member part
    // of the scope differs.
    std::shared_ptr<vd::VerdaluneApiClient> other(s.fixture.logged_in_client().release());
    vd::AuthState auth = other->auth();
    auth.user_id = 777;
    other->set_auth(auth);
    s.page->on_login(other);
    QCOMPARE(s.page->scope(), other_scope);
    QCOMPARE(s.page->composer()->prompt()->toPlainText(), QStringLiteral("另一位会员的草稿"));
    QVERIFY(s.settled());

    // Activation while the window holds another client logs in with it first.
    s.page->on_activated();
    // Activation found the window holding a different client and logged in with it first, which
    // brings back the demo member's scope.
    QCOMPARE(s.page->client(), s.window->client());
    QCOMPARE(s.page->scope(), demo_scope);
}

void TestAiCreationPage::history_paging_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("more");
    // The creation page's answers carry neither "hasMore" nor a usable end:
    // a full page counts as more.
    QTest::newRow("full page continues") << 30 << true;
    // Ten records stay below a full page of 24, so paging ends after page 1 and load_next_page
    // adds nothing.
    QTest::newRow("ten records end") << 10 << false;
}

void TestAiCreationPage::history_paging()
{
    QFETCH(int, records);
    QFETCH(bool, more);
    Session s;
    CreationSeed seed;
    seed.count = records;
    s.seed(seed);
    QVERIFY(s.open());
    // Page 1 holds at most 24 records: 24 of 30, or all 10.
    QCOMPARE(static_cast<int>(s.page->records().size()), std::min(records, 24));
    QCOMPARE(s.page->has_more(), more);
    s.page->load_next_page();
    QVERIFY(s.settled());
    QCOMPARE(static_cast<int>(s.page->records().size()), records);
    // With 30 records, the second page brings the other 6 and the page number advances to 2.
    QCOMPARE(s.page->page_no(), more ? 2 : 1);
}

void TestAiCreationPage::next_pages_merge_in_window_rows()
{
    Session s;
    CreationSeed old;
    old.count = 6;
    // 25 hours old, outside the 24-hour window the page shows. This older seed is made first.
    old.newest_age_seconds = 25 * 3600.0;
    s.seed(old);
    CreationSeed fresh;
    fresh.count = 24;
    s.seed(fresh);
    QVERIFY(s.open());
    QCOMPARE(s.page->records().size(), size_t(24));
    s.page->load_next_page();
    QVERIFY(s.settled());
    // Page 2 held only rows outside the window, yet the page number still advances.
    QCOMPARE(s.page->records().size(), size_t(24)); // the six older ones stay out
    QCOMPARE(s.page->page_no(), 2);
    // The stand-in's total still counts the old records; an empty page ends
    // the paging.
    s.page->load_next_page();
    QVERIFY(s.settled());
    QVERIFY(!s.page->has_more());
    s.page->load_next_page(); // nothing more to ask for
    // Page 1, page 2 and the empty page 3 make three requests; the last load_next_page makes none.
    QCOMPARE(s.count(PAGE_PATH), size_t(3));
}

void TestAiCreationPage::runner_drops_stale_answers()
{
    // The runner on its own, with no page. run takes a kind, a work function returning std::any,
    // and an apply function that receives that result.
    vd::creation::CreationJobRunner runner;
    QStringList applied;
    QStringList failures;
    // Records each reported failure as kind, message and silent flag.
    runner.set_failure_handler([&](const QString& kind, const QString& message, bool silent) {
        failures << QStringLiteral("%1|%2|%3").arg(kind, message, silent ? u"silent" : u"loud");
    });
    const auto slow = [](int value) {
        return [value]() -> std::any {
            QThread::msleep(300);
            return value;
        };
    };
    const auto record = [&](const QString& tag) {
        return [&, tag](std::any& result) { applied << tag + QString::number(std::any_cast<int>(result)); };
    };
    // A slow poll overtaken by a newer one of its kind is dropped; a kind
    // that is not latest-only keeps both.
    runner.run(QStringLiteral("history-pending"), slow(1), record(QStringLiteral("poll")));
    runner.run(QStringLiteral("history-pending"), [] { return std::any(2); }, record(QStringLiteral("poll")));
    runner.run(QStringLiteral("history-more"), slow(3), record(QStringLiteral("more")));
    runner.run(QStringLiteral("history-more"), [] { return std::any(4); }, record(QStringLiteral("more")));
    QTRY_COMPARE_WITH_TIMEOUT(runner.pending_count(), 0, WAIT_MS);
    // The extra wait outlasts the 300 ms sleep of the dropped poll, so a late apply of poll1 would
    // show up.
    QTest::qWait(400);
    // Sorted because the two history-more answers may finish in either order.
    applied.sort();
    QCOMPARE(applied, QStringList({QStringLiteral("more3"), QStringLiteral("more4"), QStringLiteral("poll2")}));

    // A new epoch voids everything on its way, failures included.
    runner.run(QStringLiteral("submit"), [] () -> std::any { throw vd::ApiError(QStringLiteral("失败")); }, record({}));
    // The submit job throws, but the new epoch comes before its failure is handled, so the handler
    // never hears of it.
    runner.next_epoch();
    QTest::qWait(300);
    QVERIFY(failures.isEmpty());
    runner.run(QStringLiteral("rates"), [] () -> std::any { throw vd::ApiError(QStringLiteral("坏了")); }, record({}));
    // A rates failure is reported as silent.
    QTRY_COMPARE_WITH_TIMEOUT(failures, QStringList{QStringLiteral("rates|坏了|silent")}, WAIT_MS);
    // Download jobs are not latest-only, and polish failures are not silent.
    QCOMPARE(vd::creation::creation_job_flags(QStringLiteral("download-card")).latest_only, false);
    QCOMPARE(vd::creation::creation_job_flags(QStringLiteral("polish")).silent, false);
}

void TestAiCreationPage::page_after_logout_is_dropped()
{
    Session s;
    CreationSeed seed;
    seed.count = 30;
    s.seed(seed);
    QVERIFY(s.open());
    vd::sandbox::Fault slow;
    slow.delay_ms = 600;
    // The next-page answer is held for 600 ms, so the logout happens while it is in flight.
    s.fixture.server().set_fault(PAGE_PATH, slow);
    s.page->load_next_page();
    QVERIFY(s.page->is_loading_more());
    QVERIFY(s.log_out());
    // Logout clears the loading-more state at once, without waiting for the answer.
    QVERIFY(!s.page->is_loading_more());
    QTest::qWait(900);
    // 900 ms outlasts the delay. The answer has arrived and been dropped, leaving no records and
    // page number 0.
    QVERIFY(s.page->records().empty());
    QCOMPARE(s.page->page_no(), 0);
}

void TestAiCreationPage::expired_silent_poll_logs_out_without_a_box()
{
    vd::sandbox::SandboxOptions options;
    options.queued_seconds = 600; // new records keep running
    Session s(options);
    CreationSeed seed;
    seed.count = 2;
    seed.newest_age_seconds = 1;
    s.seed(seed);
    QVERIFY(s.open());
    QCOMPARE(s.page->records().front()->status, QStringLiteral("running"));
    {
        std::lock_guard guard(s.fixture.state().lock());
        s.fixture.state().expire_tokens();
    }
    // A poll refused for the expired login logs the whole window out.
    s.page->poll_pending();
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->is_workspace_shown(), WAIT_MS);
    QVERIFY(!s.page->client());
    // The logout is silent: no recorded box may carry the page's title.
    QVERIFY2(!s.boxes().join(u'\n').contains(QStringLiteral("AI 创作")), qPrintable(s.boxes().join(u'\n')));
}

void TestAiCreationPage::pending_poll_asks_full_status_only_for_results_without_urls()
{
    vd::sandbox::SandboxOptions options;
    options.queued_seconds = 600; // running until the clock moves
    // Lite status answers carry no URLs, so finished results must be completed by the full status
    // request.
    options.lite_without_urls = true;
    Session s(options);
    CreationSeed seed;
    seed.count = 3;
    seed.newest_age_seconds = 0;
    seed.spacing_seconds = 0;
    const std::vector<qint64> ids = s.seed(seed);
    QVERIFY(s.open());
    QCOMPARE(s.page->records().front()->status, QStringLiteral("running"));
    s.page->poll_pending();
    QVERIFY(s.settled());
    QCOMPARE(s.count(FULL_PATH), size_t(0)); // still running: lite only
    {
        std::lock_guard guard(s.fixture.state().lock());
        // 700 s passes the 600 s queue time, so every seeded record finishes.
        s.fixture.state().advance_clock(700);
    }
    s.page->poll_pending();
    QVERIFY(s.settled());
    const auto full = s.fixture.requests_to(FULL_PATH);
    QCOMPARE(full.size(), size_t(1));
    // One full request covers all three finished records.
    QCOMPARE(full.front().json->size(), size_t(3));
    for (const auto& record : s.page->records()) {
        QCOMPARE(record->status, QStringLiteral("success"));
        QCOMPARE(record->urls.size(), 1);
    }
    QCOMPARE(s.page->gallery()->cards().front().url.isEmpty(), false);
    // Nothing left to ask about.
    const size_t lite = s.count(LITE_PATH);
    s.page->poll_pending();
    // With nothing pending, the poll sends no lite request.
    QCOMPARE(s.count(LITE_PATH), lite);
}

void TestAiCreationPage::consistency_sync_walks_cursor_pages_or_falls_back()
{
    Session s;
    CreationSeed old;
    old.count = 3;
    // 26 hours old, outside the window. These records fall on page 2 of the numbered paging.
    old.newest_age_seconds = 26 * 3600.0;
    s.seed(old);
    CreationSeed fresh;
    fresh.count = 40;
    fresh.spacing_seconds = 30;
    s.seed(fresh);
    QVERIFY(s.open());
    s.page->load_next_page();
    QVERIFY(s.settled());
    // Two pages of 24 are loaded, which gives the sync its budget of 48.
    QCOMPARE(s.page->page_no(), 2);

    s.page->sync_history(); // budget 48: one cursor page of 48
    QVERIFY(s.settled());
    auto cursor = s.fixture.requests_to(CURSOR_PATH);
    QCOMPARE(cursor.size(), size_t(1));
    QVERIFY(cursor.front().query.find("pageSize=48") != std::string::npos);
    // Forty fresh records; the three old ones stay out.
    QCOMPARE(s.page->records().size(), size_t(40));

    s.fixture.server().clear_journal();
    vd::sandbox::Fault broken;
    broken.status = 500;
    // With the cursor pages failing, the sync falls back to the numbered pages it had loaded, 1
    // and 2.
    s.fixture.server().set_fault(CURSOR_PATH, broken);
    s.page->sync_history();
    QVERIFY(s.settled());
    const auto pages = s.fixture.requests_to(PAGE_PATH);
    QStringList numbers;
    for (const auto& entry : pages)
        numbers << page_no_of(entry);
    QCOMPARE(numbers, QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(s.page->records().size(), size_t(40)); // the old rows of page 2 stay out
    // The fallback shows no box.
    QVERIFY(s.boxes().isEmpty());
}

void TestAiCreationPage::saved_draft_restores_the_duration_chip()
{
    Session s;
    const QString scope = vd::creation::settings_scope_key(s.fixture.server().api_base_url(), QStringLiteral("10001"));
    // A saved video draft with a 10-second duration, three results, a prompt and one reference.
    s.window->settings().setValue(
        QStringLiteral("aiCreation/%1/draft").arg(scope),
        QStringLiteral("{\"mode\":\"video\",\"model\":\"doubao-seedance-1-0-pro\",\"duration\":10,\"count\":3,\"prompt\":\"海边\","
                       "\"reference_images\":[{\"url\":\"https://x.test/a.png\",\"name\":\"a.png\"}]}"));
    QVERIFY(s.open());
    vd::creation::CreationConfigPanel* panel = s.page->config_panel();
    QCOMPARE(panel->mode(), QStringLiteral("video"));
    QCOMPARE(panel->current_model()->value, QStringLiteral("doubao-seedance-1-0-pro"));
    // The duration chip holds the saved number as text.
    QCOMPARE(panel->video_duration()->value(), QStringLiteral("10"));
    QCOMPARE(panel->video_count()->value(), 3);
    QCOMPARE(s.page->references().size(), size_t(1));
    QCOMPARE(s.page->composer()->prompt()->toPlainText(), QStringLiteral("海边"));
}

void TestAiCreationPage::draft_is_not_overwritten_before_it_is_restored()
{
    Session s;
    const QString scope = vd::creation::settings_scope_key(s.fixture.server().api_base_url(), QStringLiteral("10001"));
    const QString key = QStringLiteral("aiCreation/%1/draft").arg(scope);
    s.window->settings().setValue(key, QStringLiteral("{\"mode\":\"image\",\"model\":\"auto-image\",\"count\":5,\"prompt\":\"旧\"}"));
    // The catalogue never arrives: nothing restores the controls.
    vd::sandbox::Fault broken;
    broken.status = 500;
    // The catalogue comes from the dictionary endpoint, and failing that endpoint leaves the draft
    // unrestored.
    s.fixture.server().set_fault(SandboxFixture::api_path("/system/dict-data/type"), broken);
    QVERIFY(s.open());
    QVERIFY(!s.page->is_draft_restored());
    s.set_prompt(QStringLiteral("新的提示词"));
    // Saving merges the live prompt into the stored draft, and the unrestored controls must not
    // overwrite its model and count.
    s.page->configuration_changed();
    Json saved = vd::creation::parse_settings_object(s.window->settings().value(key).toString());
    QCOMPARE(J(saved.value("model", "")), QStringLiteral("auto-image"));
    QVERIFY(saved.value("count", 0) == 5);
    QCOMPARE(J(saved.value("prompt", "")), QStringLiteral("新的提示词"));

    // After logout the emptied references are not written over the draft.
    s.fixture.server().clear_faults();
    QVERIFY(s.log_out());
    s.window->close();
    saved = vd::creation::parse_settings_object(s.window->settings().value(key).toString());
    // Logging out and then closing the window does not replace the stored model either.
    QCOMPARE(J(saved.value("model", "")), QStringLiteral("auto-image"));
}

void TestAiCreationPage::scroll_compacts_and_closes_the_panel()
{
    Session s;
    CreationSeed seed;
    seed.count = 24;
    s.seed(seed);
    QVERIFY(s.open());
    QScrollBar* bar = s.page->gallery_scroll()->verticalScrollBar();
    // Twenty-four records give more than 200 px to scroll.
    QVERIFY(bar->maximum() > 200);
    s.page->set_config_open(true);
    QVERIFY(s.page->config_panel()->isVisible());
    // Scrolling compacts the composer and closes the configuration panel.
    bar->setValue(120);
    QVERIFY(s.page->composer()->is_compact());
    QVERIFY(!s.page->config_panel()->isVisible());
    QVERIFY(!s.page->composer()->is_config_open());
    QTRY_VERIFY_WITH_TIMEOUT(!s.page->composer()->is_compact(), 2000); // 700 ms after the scrolling stopped
    bar->setValue(150);
    QVERIFY(s.page->composer()->is_compact());
    bar->setValue(0);
    QVERIFY(!s.page->composer()->is_compact()); // at once at the top
    QVERIFY(!s.page->composer_idle_timer().isActive());
}

void TestAiCreationPage::press_watcher_keeps_the_panel_for_the_combo_list()
{
    Session s;
    QVERIFY(s.open());
    s.page->set_config_open(true);
    QComboBox* combo = s.page->config_panel()->image_model();
    // The combo's list is a separate popup, so a press inside it lands outside the panel.
    combo->showPopup();
    QWidget* list = combo->view()->viewport();
    QTRY_VERIFY(list->isVisible());
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(5, 5));
    // The press watcher treats the popup list as part of the panel and keeps the panel open.
    QVERIFY(s.page->config_panel()->isVisible());
    combo->hidePopup();
    // With the popup gone, a click on the gallery closes the panel.
    QTest::mouseClick(s.page->gallery_scroll()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!s.page->config_panel()->isVisible());
    QVERIFY(!s.page->composer()->is_config_open());
}

void TestAiCreationPage::submit_checks_and_partial_failure()
{
    Session s;
    QVERIFY(s.open());
    s.set_prompt(QString());
    s.page->submit();
    QCOMPARE(s.boxes().size(), 1);
    // An empty prompt is stopped before any request, with one warning.
    QVERIFY(s.boxes().front().startsWith(QStringLiteral("warning|无法提交|")));

    // Known balance of 100 against 16 × 30.
    {
        std::lock_guard guard(s.fixture.state().lock());
        vd::sandbox::Account* demo = s.fixture.state().account(DEMO_ID);
        demo->points = 100;
        // No card type and no card balance, so only the points count.
        demo->card_type = 0;
        demo->card_remaining = 0;
    }
    s.window->refresh_user_points(true);
    // The refresh is awaited until the window knows the new balance.
    QTRY_VERIFY_WITH_TIMEOUT(s.total_points() == 100, WAIT_MS);
    s.choose_model(QStringLiteral("image"), QStringLiteral("nano-banana-pro"));
    s.page->config_panel()->image_count()->setValue(16);
    s.set_prompt(QStringLiteral("一只猫"));
    s.prompter->boxes.clear();
    s.page->submit();
    // Sixteen images at 30 points each need 480 points against 100, so nothing is sent.
    QCOMPARE(s.boxes(), QStringList{QStringLiteral("warning|积分不足|本次预计需要 480 积分，当前积分 100")});
    QCOMPARE(s.count(GENERATE_PATH), size_t(0));

    {
        std::lock_guard guard(s.fixture.state().lock());
        s.fixture.state().account(DEMO_ID)->points = 5000;
    }
    s.window->refresh_user_points(true);
    QTRY_VERIFY_WITH_TIMEOUT(s.total_points() == 5000, WAIT_MS);
    s.page->config_panel()->image_count()->setValue(3);
    // The marker in the prompt makes the sandbox refuse the last task of the batch.
    s.set_prompt(QStringLiteral("一只猫 [refuse-last]"));
    s.prompter->boxes.clear();
    s.fixture.server().clear_journal();
    s.page->submit();
    // The button shows the busy text right after submit, before any answer.
    QCOMPARE(s.page->composer()->submit_button()->text(), QStringLiteral("提交中…"));
    QVERIFY(s.settled());
    QVERIFY(!s.page->composer()->is_busy());
    QCOMPARE(s.boxes(), QStringList{QStringLiteral("warning|部分任务提交失败|内容安全检查未通过，已拒绝提交")});
    // Three tasks were sent and the last was refused. The result is two snapshots, two records, a
    // cleared prompt and one more request for page 1.
    QCOMPARE(s.page->snapshots().size(), 2);
    QVERIFY(s.page->composer()->prompt()->toPlainText().isEmpty());
    QCOMPARE(s.count(PAGE_PATH), size_t(1)); // page 1 again
    QCOMPARE(s.page->records().size(), size_t(2));

    const auto sent = s.fixture.requests_to(GENERATE_PATH);
    QCOMPARE(sent.size(), size_t(1));
    const Json& tasks = (*sent.front().json)["tasks"];
    QCOMPARE(tasks.size(), size_t(3));
    QCOMPARE(J(tasks[0]["model"]), QStringLiteral("nano-banana-pro"));
    QCOMPARE(J(tasks[0]["modelType"]), QStringLiteral("nanoBanana"));
    QCOMPARE(J(tasks[0]["sourcePage"]), QStringLiteral("ImageGenerate"));
    QVERIFY(tasks[0]["channel"] == 1);
    // The snapshots hold the tasks as sent, paired in order with the ids.
    const QString first_id = s.page->records().back()->id;
    // The first task's record sits at the back of the list.
    QVERIFY(s.page->snapshots().find(first_id)["task"] == tasks[0]);
    const Json stored = vd::creation::parse_settings_object(
        s.window->settings().value(QStringLiteral("aiCreation/%1/snapshots").arg(s.page->scope())).toString());
    // The two snapshots are also stored in the settings under the scope.
    QCOMPARE(stored.size(), size_t(2));
}

void TestAiCreationPage::epoch_change_ends_the_busy_state()
{
    Session s;
    QVERIFY(s.open());
    // Longer than the window may wait on the keyring (5 s) before the page
    // hears of the logout: the answer surely comes after it.
    constexpr int DELAY_MS = 7000;
    vd::sandbox::Fault slow;
    slow.delay_ms = DELAY_MS;
    s.fixture.server().set_fault(GENERATE_PATH, slow);
    s.choose_model(QStringLiteral("image"), QStringLiteral("nano-banana-fast"));
    s.set_prompt(QStringLiteral("晚霞"));
    s.page->submit();
    QVERIFY(s.page->composer()->is_busy());
    // The task reached the service, which will accept it.
    QTRY_COMPARE_WITH_TIMEOUT(s.count(GENERATE_PATH), size_t(1), WAIT_MS);
    // Timed from the moment the request reached the service, to show that the logout came before
    // the delayed answer.
    QElapsedTimer since_sent;
    since_sent.start();
    const QString scope = s.page->scope();
    QVERIFY(s.log_out());
    // The logout ends the busy state at once and re-enables the button, before any answer.
    QVERIFY(!s.page->composer()->is_busy());
    QCOMPARE(s.page->composer()->submit_button()->isEnabled(), true);
    QVERIFY(since_sent.elapsed() < DELAY_MS);

    // Its answer comes too late to change the page or the stored snapshots.
    QTest::qWait(static_cast<int>(DELAY_MS - since_sent.elapsed()) + 1000);
    // The wait covered the rest of the delay plus one second, so the answer has surely come, yet
    // the page stays idle.
    QVERIFY(!s.page->composer()->is_busy());
    QCOMPARE(s.page->snapshots().size(), 0);
    QVERIFY(s.page->records().empty());
    // The late answer does not clear the prompt, as an applied submit does.
    QCOMPARE(s.page->composer()->prompt()->toPlainText(), QStringLiteral("晚霞"));
    const Json stored = vd::creation::parse_settings_object(
        s.window->settings().value(QStringLiteral("aiCreation/%1/snapshots").arg(scope)).toString());
    QVERIFY2(stored.empty(), stored.dump().c_str());
}

void TestAiCreationPage::references_limit_and_uploads()
{
    Session s;
    QVERIFY(s.open());
    s.choose_model(QStringLiteral("image"), QStringLiteral("nano-banana-fast")); // four references
    QTemporaryDir folder;
    // One reference first, leaving room for three of the four.
    s.page->add_reference_files({write_image(folder.path(), QStringLiteral("first.png"))});
    QVERIFY(s.settled());
    QCOMPARE(s.page->references().size(), size_t(1));

    QStringList six;
    for (int index = 0; index < 6; ++index)
        six << write_image(folder.path(), QStringLiteral("p%1.png").arg(index));
    six << six.front(); // a duplicate is dropped
    QFile bad(folder.filePath(QStringLiteral("bad.png")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    six << bad.fileName();
    s.fixture.server().clear_journal();
    // Eight files: six pictures, a duplicate of the first and a file that is not a picture.
    s.page->add_reference_files(six);
    QCOMPARE(s.boxes().size(), 2);
    // The unreadable file is reported first, by name. The others are trimmed to the three free
    // places and reported second.
    QVERIFY(s.boxes()[0].startsWith(QStringLiteral("warning|部分文件未添加|bad.png：")));
    QCOMPARE(s.boxes()[1], QStringLiteral("information|已按模型上限保留|当前模型最多支持 4 张参考图，本次保留前 3 张"));
    QVERIFY(s.settled());
    // Only the three kept files are uploaded: p0, p1 and p2.
    QCOMPARE(s.count(UPLOAD_PATH), size_t(3));
    QCOMPARE(s.page->references().size(), size_t(4));
    // Index 1 is p0, which was added after the first reference.
    const Json& item = s.page->references()[1];
    QCOMPARE(J(item["name"]), QStringLiteral("p0.png"));
    QCOMPARE(J(item["source"]), QStringLiteral("desktop_upload"));
    QVERIFY(item["url"].get<std::string>().find("http") == 0);

    // At the limit nothing more is taken.
    s.prompter->boxes.clear();
    s.page->add_reference_files({six[4]});
    // With all four places used, nothing is uploaded and an information box says so.
    QCOMPARE(s.boxes(), QStringList{QStringLiteral("information|参考图|当前模型不支持更多参考图")});

    // One failed upload adds none of the files.
    s.page->remove_reference(3);
    // Index 3 goes before index 2, so each removal names a place that still exists.
    s.page->remove_reference(2);
    QCOMPARE(s.page->references().size(), size_t(2));
    vd::sandbox::Fault broken;
    broken.status = 500;
    s.fixture.server().set_fault(UPLOAD_PATH, broken);
    s.prompter->boxes.clear();
    s.page->add_reference_files({six[1], six[2]});
    QVERIFY(s.settled());
    // One failed upload adds neither file: the list stays at two and the busy state ends.
    QCOMPARE(s.page->references().size(), size_t(2));
    QVERIFY(!s.page->composer()->is_busy());
    QCOMPARE(s.boxes().size(), 1);
    QVERIFY(s.boxes().front().startsWith(QStringLiteral("warning|AI 创作|")));
}

void TestAiCreationPage::oversized_reference_is_sent_as_jpeg()
{
    QTemporaryDir temporary;
    const QByteArray previous = qgetenv("TMPDIR");
    // TMPDIR points at an empty folder so the page's temporary files can be checked afterwards. It
    // is restored once the upload has settled.
    qputenv("TMPDIR", temporary.path().toUtf8());
    Session s;
    QVERIFY(s.open());
    QTemporaryDir folder;
    // Noise does not compress: a PNG of this size passes 10 MB.
    QImage noise(2200, 1700, QImage::Format_RGB888);
    // The fixed seed 7 makes every run write the same noise.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        uchar* line = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x)
            line[x] = static_cast<uchar>(random.bounded(256));
    }
    const QString big = folder.filePath(QStringLiteral("big.png"));
    // Compression level 0 keeps the PNG large.
    QVERIFY(noise.save(big, "PNG", 0));
    QVERIFY(QFileInfo(big).size() > vd::creation::IMAGE_UPLOAD_LIMIT);
    s.page->add_reference_files({big});
    QVERIFY(s.settled());
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
    const auto uploads = s.fixture.requests_to(UPLOAD_PATH);
    QCOMPARE(uploads.size(), size_t(1));
    // The file over the limit is sent recompressed under a "-compressed.jpg" name, and its content
    // begins with the JPEG start-of-image marker.
    QCOMPARE(QString::fromStdString(uploads.front().upload_file_name), QStringLiteral("big-compressed.jpg"));
    QVERIFY(uploads.front().upload_content.rfind("\xFF\xD8", 0) == 0);
    // No temporary file of the page is left in the redirected folder.
    QCOMPARE(QDir(temporary.path()).entryList({QStringLiteral("verdalune-creation-*")}, QDir::AllEntries), QStringList());
    // The reference keeps the name of the file the user chose.
    QCOMPARE(J(s.page->references()[0]["name"]), QStringLiteral("big.png"));
}

void TestAiCreationPage::video_duration_is_measured_before_upload()
{
    Session s;
    QVERIFY(s.open());
    // Skipped where no video tool can be resolved.
    if (s.window->resolve_ffmpeg_executable().isEmpty())
        QSKIP("no ffmpeg program");
    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    // The tool itself generates a blue clip, 64 px square and three seconds long.
    ffmpeg.start(s.window->resolve_ffmpeg_executable(),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("color=c=blue:s=64x64:d=3"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), video});
    QVERIFY(ffmpeg.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(video));
    s.choose_model(QStringLiteral("video"), QStringLiteral("happyhorse-edit"));
    // The recording prompter answers the open-file dialog with the clip.
    s.prompter->open_file_answer = video;
    s.page->choose_video();
    // The busy text is shown while the clip is measured and uploaded.
    QCOMPARE(s.page->composer()->submit_button()->text(), QStringLiteral("上传视频…"));
    QVERIFY(s.settled());
    const Json& item = s.page->config_panel()->reference_video();
    QCOMPARE(J(item["name"]), QStringLiteral("clip.mp4"));
    // The measured length is within 0.2 s of the three seconds generated, and the task sends the
    // same value.
    QVERIFY(std::abs(item["sourceDuration"].get<double>() - 3.0) < 0.2);
    s.set_prompt(QStringLiteral("换成雪景"));
    s.page->submit();
    QVERIFY(s.settled());
    const auto sent = s.fixture.requests_to(GENERATE_PATH);
    QCOMPARE(sent.size(), size_t(1));
    const Json& task = (*sent.front().json)["tasks"][0];
    QVERIFY2(task.contains("editVideoSourceDuration"), task.dump().c_str());
    QVERIFY(std::abs(task["editVideoSourceDuration"].get<double>() - 3.0) < 0.2);
}

void TestAiCreationPage::tile_actions()
{
    Session s;
    CreationSeed images;
    images.count = 1;
    images.kind = "image";
    // Two reference URLs on the image record, used by edit and by the mention menu.
    images.reference_urls = {"https://refs.test/one.png", "https://refs.test/two.png"};
    const qint64 image_id = s.seed(images).front();
    CreationSeed videos;
    videos.count = 1;
    videos.kind = "video";
    videos.model = "sora-2";
    const qint64 video_id = s.seed(videos).front();
    QVERIFY(s.open());
    const CreationCard video = s.card_of(video_id);
    const CreationCard image = s.card_of(image_id);
    // Both seeded records are finished and have media.
    QVERIFY(!video.url.isEmpty() && !image.url.isEmpty());

    // A video used as reference switches the panel to video mode.
    QCOMPARE(s.page->config_panel()->mode(), QStringLiteral("image"));
    s.page->card_action(QStringLiteral("reference"), video);
    QCOMPARE(s.page->config_panel()->mode(), QStringLiteral("video"));
    // The reference video gets a placeholder name and the record id.
    QCOMPARE(J(s.page->config_panel()->reference_video()["name"]), QStringLiteral("历史视频"));
    QCOMPARE(J(s.page->config_panel()->reference_video()["recordId"]), QString::number(video_id));

    // Edit: kind, model, prompt, ratio and the record's references; the panel opens.
    s.page->edit_card(image);
    QCOMPARE(s.page->config_panel()->mode(), QStringLiteral("image"));
    QCOMPARE(s.page->config_panel()->current_model()->value, image.model);
    QCOMPARE(s.page->composer()->prompt()->toPlainText(), image.prompt);
    QCOMPARE(s.page->config_panel()->image_ratio()->value(), image.ratio);
    // Edit brings back the record's two references under a placeholder name and opens the panel.
    QCOMPARE(s.page->references().size(), size_t(2));
    QCOMPARE(J(s.page->references()[0]["name"]), QStringLiteral("历史参考图"));
    QVERIFY(s.page->config_panel()->isVisible());

    // Prompt import.
    s.set_prompt(QString());
    s.page->card_action(QStringLiteral("prompt"), video);
    QCOMPARE(s.page->composer()->prompt()->toPlainText(), video.prompt);

    // Upscale: link copied, the website's page opened, the hint shown.
    s.prompter->boxes.clear();
    s.page->card_action(QStringLiteral("upscale"), video);
    // The link goes to the clipboard, and the prompter records the one page that was opened.
    QCOMPARE(QGuiApplication::clipboard()->text(), video.url);
    QCOMPARE(s.prompter->opened_urls.size(), 1);
    QVERIFY(s.prompter->opened_urls.front().toString().endsWith(
        QStringLiteral("/app/ai-app-task?appCode=shipinzhuangaoqing-1")));
    QCOMPARE(s.boxes(), QStringList{QStringLiteral(
                            "information|转高清|已复制视频链接并打开Verdalune视频转高清页面，请粘贴原视频链接。")});

    // "@" with references opens one entry per reference.
    s.set_prompt(QStringLiteral("画一只猫 @"));
    QVERIFY(s.page->mention_menu());
    // One entry for each reference of the edited record.
    QCOMPARE(s.page->mention_menu()->actions().size(), 2);
    s.page->mention_menu()->actions().front()->trigger();
    // Triggering the first entry completes the trailing "@" with the reference's name and a space.
    QCOMPARE(s.page->composer()->prompt()->toPlainText(), QStringLiteral("画一只猫 @历史参考图 "));

    // The rewrite: too short, and a balance below 2 points.
    s.prompter->boxes.clear();
    s.set_prompt(QStringLiteral("猫"));
    s.page->polish_prompt(QStringLiteral("zh"));
    // A single character is below the two-character minimum, so nothing is asked.
    QCOMPARE(s.boxes(), QStringList{QStringLiteral("information|提示词改写|请先输入提示词（至少 2 个字符）")});
    s.set_prompt(QStringLiteral("一只猫"));
    s.page->polish_prompt(QStringLiteral("zh"));
    QVERIFY(s.settled());
    // The rewritten prompt begins with the original and continues after a comma.
    QVERIFY(s.page->composer()->prompt()->toPlainText().startsWith(QStringLiteral("一只猫，")));
}

void TestAiCreationPage::retry_resends_the_stored_task()
{
    Session s;
    QVERIFY(s.open());
    s.choose_model(QStringLiteral("image"), QStringLiteral("nano-banana-fast"));
    s.page->config_panel()->image_count()->setValue(1);
    s.set_prompt(QStringLiteral("雨夜街角"));
    s.page->submit();
    QVERIFY(s.settled());
    QCOMPARE(s.page->records().size(), size_t(1));
    const CreationCard card = s.page->gallery()->cards().front();
    // The stored snapshot for the new record holds the task as it was sent.
    const Json stored = s.page->snapshots().find(card.record->id)["task"];
    QVERIFY(!stored.is_null());
    s.fixture.server().clear_journal();
    s.page->card_action(QStringLiteral("retry"), card);
    // Retry shows its own busy text.
    QCOMPARE(s.page->composer()->submit_button()->text(), QStringLiteral("重试中…"));
    QVERIFY(s.settled());
    const auto sent = s.fixture.requests_to(GENERATE_PATH);
    QCOMPARE(sent.size(), size_t(1));
    // The retry resends the stored task alone and unchanged, as a batch of one.
    QVERIFY((*sent.front().json)["tasks"] == Json::array({stored}));
    QCOMPARE(s.page->records().size(), size_t(2));
    QCOMPARE(s.page->snapshots().size(), 2);

    // A refused retry says why.
    CreationSeed refused;
    refused.count = 1;
    refused.kind = "image";
    refused.model = "nano-banana-fast";
    const qint64 id = s.seed(refused).front();
    s.page->load_initial_history();
    QVERIFY(s.settled());
    CreationCard other = s.card_of(id);
    {
        std::lock_guard guard(s.fixture.state().lock());
        // The prompt on the service side carries the refusal marker.
        s.fixture.state().generation(id)->prompt = "[refuse]";
    }
    // card.record points to a shared record, so a copy is edited and the gallery's own record is
    // left alone.
    auto record = std::make_shared<vd::creation::CreationRecord>(*other.record);
    record->prompt = QStringLiteral("再来一次 [refuse]");
    other.record = record;
    s.prompter->boxes.clear();
    s.page->retry_card(other);
    QVERIFY(s.settled());
    // A refused retry is reported the same way as a refused submit.
    QCOMPARE(s.boxes(), QStringList{QStringLiteral("warning|部分任务提交失败|内容安全检查未通过，已拒绝提交")});

    // A model the catalogue does not know.
    CreationSeed unknown;
    unknown.count = 1;
    unknown.model = "retired-model";
    unknown.kind = "image";
    const qint64 unknown_id = s.seed(unknown).front();
    s.page->load_initial_history();
    QVERIFY(s.settled());
    s.prompter->boxes.clear();
    // A model outside the catalogue stops the retry with a warning that points to editing the
    // parameters.
    s.page->retry_card(s.card_of(unknown_id));
    QCOMPARE(s.boxes(), QStringList{QStringLiteral(
                            "warning|无法重试|原任务模型当前不可用，请点击“编辑参数”后选择新模型")});
}

void TestAiCreationPage::delete_removes_every_tile_and_the_snapshot()
{
    Session s;
    CreationSeed seed;
    seed.count = 1;
    seed.kind = "image";
    const qint64 kept = s.seed(seed).front();
    QVERIFY(s.open());
    s.choose_model(QStringLiteral("image"), QStringLiteral("nano-banana-fast"));
    s.page->config_panel()->image_count()->setValue(1);
    // The marker makes the one task finish with three results, so the record owns three tiles
    // beside the kept one.
    s.set_prompt(QStringLiteral("三张结果 [multi]"));
    s.page->submit();
    QVERIFY(s.settled());
    QCOMPARE(s.page->gallery()->cards().size(), size_t(4));
    // One snapshot for the one task.
    QCOMPARE(s.page->snapshots().size(), 1);
    const CreationCard card = s.page->gallery()->cards().front();
    QVERIFY(card.record->id != QString::number(kept));
    // Declining the confirmation sends nothing.
    s.prompter->question_answer = false;
    s.page->delete_card(card);
    QCOMPARE(s.count(CLEAR_PATH), size_t(0));
    s.prompter->question_answer = true;
    s.page->delete_card(card);
    QVERIFY(s.settled());
    // All three tiles of the record go at once, leaving only the earlier record.
    QCOMPARE(s.page->gallery()->cards().size(), size_t(1));
    QCOMPARE(s.page->gallery()->cards().front().record->id, QString::number(kept));
    QCOMPARE(s.page->snapshots().size(), 0);
    const auto sent = s.fixture.requests_to(CLEAR_PATH);
    QCOMPARE(sent.size(), size_t(1));
    // One id is sent, the record's, not one per tile.
    QCOMPARE((*sent.front().json)["ids"].size(), size_t(1));
    QCOMPARE(J((*sent.front().json)["ids"][0]), card.record->id);
}

void TestAiCreationPage::download_keeps_the_older_file_when_cut()
{
    Session s;
    CreationSeed seed;
    seed.count = 1;
    seed.kind = "image";
    const qint64 id = s.seed(seed).front();
    QVERIFY(s.open());
    const CreationCard card = s.card_of(id);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("saved.png"));
    // The prompter answers the save dialog with this path.
    s.prompter->save_file_answer = target;
    s.page->download_card(card);
    QVERIFY(s.settled());
    // The dialog's proposed name is built from the record id with a .png suffix.
    QCOMPARE(QFileInfo(s.prompter->save_file_start).fileName(), QStringLiteral("Verdalune-%1.png").arg(id));
    QCOMPARE(s.boxes().last(), QStringLiteral("information|下载完成|作品已保存到：\n%1").arg(QDir::toNativeSeparators(target)));
    const QByteArray whole = [&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The first download wrote a real file.
    QVERIFY(whole.size() > 100);

    vd::sandbox::Fault cut;
    // The second answer is cut after 50 bytes.
    cut.cut_body_after = 50;
    s.fixture.server().set_fault(QUrl(card.url).path().toStdString(), cut);
    s.prompter->boxes.clear();
    s.page->download_card(card);
    QVERIFY(s.settled());
    QCOMPARE(s.boxes().size(), 1);
    QVERIFY(s.boxes().front().startsWith(QStringLiteral("warning|AI 创作|")));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The failed download leaves the earlier file untouched, with no partial file beside it.
    QCOMPARE(file.readAll(), whole);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved.png")});

    // Only http(s) links are fetched.
    CreationCard local = card;
    // A local file link is refused before any request.
    local.url = QStringLiteral("file:///etc/passwd");
    s.prompter->boxes.clear();
    s.page->download_card(local);
    QVERIFY(s.settled());
    QCOMPARE(s.boxes(), QStringList{QStringLiteral("warning|AI 创作|作品链接无效")});
}

void TestAiCreationPage::card_menu_header_and_entries()
{
    Session s;
    QVERIFY(s.open());
    // A bare card with no prompt and no media.
    CreationCard card;
    card.kind = QStringLiteral("video");
    card.model = QStringLiteral("sora-2");
    card.ratio = QStringLiteral("16:9");
    card.duration = 10;
    std::unique_ptr<QMenu> menu(s.page->build_card_menu(card));
    QCOMPARE(menu->objectName(), QStringLiteral("CreationCardMenu"));
    // The menu is held at 196 px wide.
    QCOMPARE(menu->width(), 196);
    auto* title = menu->findChild<QLabel*>(QStringLiteral("CreationCardMenuTitle"));
    auto* meta = menu->findChild<QLabel*>(QStringLiteral("CreationCardMenuMeta"));
    QVERIFY(title && meta);
    // An empty prompt gives a placeholder title, and the meta line starts with the kind.
    QCOMPARE(title->toolTip(), QStringLiteral("未命名作品"));
    QCOMPARE(meta->toolTip(), QStringLiteral("视频 · sora-2 · 16:9 · 10 秒"));
    QStringList entries;
    for (QAction* action : menu->actions()) {
        // Only actions with object names count as entries; a trailing + or - marks them enabled or
        // disabled.
        if (!action->objectName().isEmpty())
            entries << action->objectName() + (action->isEnabled() ? QStringLiteral("+") : QStringLiteral("-"));
    }
    // Without media there is nothing to download or copy.
    QCOMPARE(entries, QStringList({QStringLiteral("edit+"), QStringLiteral("download-"), QStringLiteral("copy-"),
                                   QStringLiteral("delete+")}));
    // The last action carries the danger property.
    QCOMPARE(menu->actions().last()->property("danger").toString(), QStringLiteral("true"));

    // The delete entry is drawn in red, the others are not.
    menu->ensurePolished();
    // The menu is polished and sized before the grab, so actionGeometry matches what is drawn.
    menu->adjustSize();
    const QImage drawn = menu->grab().toImage();
    const auto red_pixels = [&drawn, &menu](const char* name) {
        int count = 0;
        const QRect rect = menu->actionGeometry(menu->findChild<QAction*>(QString::fromLatin1(name)));
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                // A pixel counts as red when red exceeds 180 while green and blue stay under 140.
                count += pixel.red() > 180 && pixel.green() < 140 && pixel.blue() < 140 ? 1 : 0;
            }
        }
        return count;
    };
    QVERIFY(red_pixels("delete") > 10);
    QCOMPARE(red_pixels("edit"), 0);
}

namespace {

// Opens the asset library from the configuration panel's button, waits for
// the tab's assets and uses the entries reading `entries`.
bool use_library_assets(Session& s, int tab, const QStringList& entries)
{
    // The button opens the library as a modal dialog, which must be the one the page keeps.
    QTest::mouseClick(s.page->config_panel()->jimeng_button(), Qt::LeftButton);
    auto* dialog = qobject_cast<vd::creation::JimengLibraryDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog != s.page->jimeng_dialog())
        return false;
    // The dialog loads its assets before any can be chosen.
    if (!QTest::qWaitFor([dialog] { return dialog->asset_list()->count() > 0; }, WAIT_MS))
        return false;
    if (tab != dialog->asset_tabs()->currentIndex()) {
        dialog->asset_tabs()->setCurrentIndex(tab);
        // After a tab switch, waits for the new asset type and for the first wanted entry to
        // appear.
        if (!QTest::qWaitFor([&] { return dialog->current_asset_type() == (tab ? u"Audio" : u"Image") &&
                                          !dialog->asset_list()->findItems(entries.front(), Qt::MatchExactly).isEmpty(); },
                             WAIT_MS))
            return false;
    }
    for (const QString& entry : entries) {
        const QList<QListWidgetItem*> found = dialog->asset_list()->findItems(entry, Qt::MatchExactly);
        // Each entry must match exactly one item, or the helper fails.
        if (found.size() != 1)
            return false;
        found.front()->setSelected(true);
    }
    QTest::mouseClick(dialog->use_button(), Qt::LeftButton);
    // Using the selection closes the dialog, and the page drops its pointer to it.
    return QTest::qWaitFor([&s] { return !s.page->jimeng_dialog() && !QApplication::activeModalWidget(); }, WAIT_MS);
}

} // namespace

void TestAiCreationPage::asset_library_selection_reaches_the_next_task()
{
    Session s;
    QVERIFY(s.open());
    s.choose_model(QStringLiteral("video"), QStringLiteral("doubao-seedance-1-0-pro")); // two references
    s.page->set_config_open(true);
    QVERIFY(s.page->config_panel()->jimeng_button()->isVisible());

    // The demo's group 301 "示例虚拟形象": two ready images, then its audio.
    QVERIFY(use_library_assets(s, 0, {QStringLiteral("正脸    [ready]"), QStringLiteral("侧脸    [ready]")}));
    // List entries carry a readiness suffix that the references drop, as the names below show.
    QCOMPARE(s.page->references().size(), size_t(2));
    QStringList names;
    for (const Json& item : s.page->references()) {
        names << J(item["name"]);
        QCOMPARE(J(item["source"]), QStringLiteral("jimeng_asset"));
        QCOMPARE(J(item["assetGroupId"]), QStringLiteral("301"));
        QCOMPARE(J(item["assetProjectName"]), QStringLiteral("示例虚拟形象"));
        QVERIFY(!J(item["assetRecordId"]).isEmpty());
        QVERIFY(J(item["url"]).startsWith(QStringLiteral("http")));
    }
    // Sorted so the check does not depend on the order of selection.
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("侧脸"), QStringLiteral("正脸")}));
    QVERIFY(s.page->audio_item().empty());

    QVERIFY(use_library_assets(s, 1, {QStringLiteral("旁白    [ready]")}));
    // Choosing audio leaves the two images in place.
    QCOMPARE(s.page->references().size(), size_t(2));
    const Json audio = s.page->audio_item();
    QCOMPARE(J(audio["name"]), QStringLiteral("旁白"));
    QCOMPARE(J(audio["source"]), QStringLiteral("jimeng_asset"));
    QCOMPARE(J(audio["assetGroupId"]), QStringLiteral("301"));
    QVERIFY(!J(audio["url"]).isEmpty());
    // The panel's audio field shows the chosen URL.
    QCOMPARE(s.page->config_panel()->reference_audio()->text(), J(audio["url"]));

    s.set_prompt(QStringLiteral("她在海边说话"));
    s.fixture.server().clear_journal();
    s.page->submit();
    QVERIFY(s.settled());
    const auto sent = s.fixture.requests_to(GENERATE_PATH);
    QCOMPARE(sent.size(), size_t(1));
    const Json& task = (*sent.front().json)["tasks"][0];
    // The group id goes out as the number 301, not as text.
    QVERIFY2(task.value("assetGroupId", Json()) == 301, task.dump().c_str());
    QCOMPARE(J(task["assetProjectName"]), QStringLiteral("示例虚拟形象"));
    QCOMPARE(J(task["audioUrl"]), J(audio["url"]));

    // A logout closes an open library; nothing it might still emit applies.
    QTest::mouseClick(s.page->config_panel()->jimeng_button(), Qt::LeftButton);
    QVERIFY(s.page->jimeng_dialog());
    QVERIFY(s.log_out());
    // The logout closes the open dialog; the wait holds until no modal widget remains.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), WAIT_MS);
    QVERIFY(!s.page->jimeng_dialog());
}

// QTEST_MAIN builds the application the widgets need, and the .moc include compiles the Q_OBJECT
// test class declared in this file.
QTEST_MAIN(TestAiCreationPage)
#include "tst_ai_creation_page.moc"
