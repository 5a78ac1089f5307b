/*
 * Runs the AI creation page: a toolbar and a scrolling justified gallery, with the config panel,
 * filter panel and composer floating above them, each placed by hand in position_overlays. Server
 * work goes through CreationJobRunner jobs named by kind. Login, logout and shutdown advance the
 * runner's epoch, and failures come back through on_job_failed. on_login sets a settings scope
 * from the service address and user id, then loads settings, the model catalogue, success rates
 * and history. The polling timers run only while the page is active and a client is set. An
 * application-wide event filter closes the config panel when the user presses outside it.
 */
#include "creation/ui/ai_creation_page.h"

#include "app/logging.h"
#include "app/ui/prompter.h"
#include "creation/creation_page_jobs.h"
#include "creation/creation_values.h"
#include "creation/ui/choice_group.h"
#include "creation/ui/creation_composer.h"
#include "creation/ui/creation_config_panel.h"
#include "creation/ui/creation_filter_panel.h"
#include "creation/ui/creation_jimeng.h"
#include "creation/ui/creation_page_runner.h"
#include "creation/ui/creation_style.h"
#include "creation/ui/creation_toolbar.h"
#include "creation/ui/justified_gallery.h"
#include "service/api_client.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace vd::creation {
namespace {

constexpr int OVERLAY_MARGIN = 18;

// Keys are per scope, so each account on each service keeps its own draft and snapshots.
QString draft_key(const QString& scope)
{
    return QStringLiteral("aiCreation/%1/draft").arg(scope);
}

QString snapshots_key(const QString& scope)
{
    return QStringLiteral("aiCreation/%1/snapshots").arg(scope);
}

// These are the job kinds that leave the composer busy; when any of them fails, the busy state is
// cleared. The "upload-" prefix matches every upload kind.
bool is_busy_kind(const QString& kind)
{
    return kind.startsWith(u"upload-") || kind == u"retry" || kind == u"polish" || kind == u"submit";
}

} // namespace

// The catalogue starts from empty answers, so the config panel has one before any login. The
// widgets are built before wire_signals connects them.
AiCreationPage::AiCreationPage(Workbench& owner, QWidget* parent)
    : QFrame(parent), m_owner(owner), m_runner(new CreationJobRunner(this)),
      m_catalog(normalise_model_catalog(Json(), Json()))
{
    setObjectName(QStringLiteral("AiCreationPage"));
    setStyleSheet(CREATION_STYLESHEET);
    m_runner->set_failure_handler(
        [this](const QString& kind, const QString& message, bool silent) { on_job_failed(kind, message, silent); });
    build_layout();
    wire_signals();

    m_pending_timer.setInterval(PENDING_POLL_MS);
    m_consistency_timer.setInterval(CONSISTENCY_SYNC_MS);
    m_rates_timer.setInterval(RATES_MS);
    m_composer_idle_timer.setInterval(COMPOSER_IDLE_MS);
    m_composer_idle_timer.setSingleShot(true);
    connect(&m_pending_timer, &QTimer::timeout, this, &AiCreationPage::poll_pending);
    connect(&m_consistency_timer, &QTimer::timeout, this, &AiCreationPage::sync_history);
    connect(&m_rates_timer, &QTimer::timeout, this, &AiCreationPage::load_success_rates);
    connect(&m_composer_idle_timer, &QTimer::timeout, this, [this] { m_composer->set_compact(false); });

    configuration_changed();
    show_empty(QStringLiteral("登录后查看 AI 创作"), QStringLiteral("历史记录只保留当前账号最近 24 小时"));
    // The filter is removed both in the destructor and in shutdown.
    qApp->installEventFilter(this);
}

AiCreationPage::~AiCreationPage()
{
    qApp->removeEventFilter(this);
}

void AiCreationPage::build_layout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_toolbar = new CreationToolbar(this);
    column->addWidget(m_toolbar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("CreationGalleryScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_gallery = new VirtualJustifiedGallery;
    m_scroll->setWidget(m_gallery);
    m_gallery->bind_scroll_area(m_scroll);
    // The scroll area paints its viewport in the window's grey; the gallery
    // sits on the page's own background.
    QPalette palette = m_scroll->viewport()->palette();
    palette.setColor(QPalette::Window, QColor(0xf5, 0xf7, 0xfb));
    m_scroll->viewport()->setPalette(palette);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_gallery->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    // These three widgets are children of the page but not of its layout. position_overlays places
    // them over the gallery, and raise keeps the composer above the scroll area.
    m_config = new CreationConfigPanel(this);
    m_config->set_catalog(m_catalog);
    m_config->hide();
    m_filters = new CreationFilterPanel(this);
    m_filters->hide();
    m_composer = new CreationComposer(this);
    m_composer->raise();
}

void AiCreationPage::wire_signals()
{
    connect(m_toolbar, &CreationToolbar::navChanged, this, [this](const QString& nav) {
        m_filter.nav = nav;
        refresh_gallery();
    });
    connect(m_toolbar, &CreationToolbar::searchChanged, this, [this] { refresh_gallery(); });
    connect(m_toolbar, &CreationToolbar::filtersRequested, this, &AiCreationPage::toggle_filters);
    // A scale change goes straight to the gallery, which lays out again; the record filter is not
    // touched.
    connect(m_toolbar, &CreationToolbar::scaleChanged, m_gallery, &VirtualJustifiedGallery::set_scale);
    connect(m_toolbar, &CreationToolbar::detailRequested, this,
            [this] { m_owner.switch_workspace_page(QString::fromLatin1(PAGE_DOWNLOAD)); });

    // Each list from the panel becomes a set. Durations that do not read as numbers are dropped,
    // and an empty sort mode falls back to "newest".
    connect(m_filters, &CreationFilterPanel::changed, this, [this](const QVariantMap& values) {
        const auto set_of = [&values](const char* key) {
            const QStringList list = values.value(QString::fromLatin1(key)).toStringList();
            return QSet<QString>(list.cbegin(), list.cend());
        };
        m_filter.types = set_of("types");
        m_filter.aspects = set_of("aspects");
        m_filter.statuses = set_of("statuses");
        m_filter.durations.clear();
        for (const QString& seconds : values.value(QStringLiteral("durations")).toStringList()) {
            if (const std::optional<double> value = number(Json(to_utf8(seconds))))
                m_filter.durations.append(*value);
        }
        const QString sort = values.value(QStringLiteral("sort_mode")).toString();
        m_filter.sort_mode = sort.isEmpty() ? QStringLiteral("newest") : sort;
        refresh_gallery();
    });
    connect(m_filters, &CreationFilterPanel::closeRequested, this, [this] { m_filters->hide(); });

    connect(m_config, &CreationConfigPanel::changed, this, &AiCreationPage::configuration_changed);
    connect(m_config, &CreationConfigPanel::firstFrameRequested, this, [this] { choose_frame(false); });
    connect(m_config, &CreationConfigPanel::lastFrameRequested, this, [this] { choose_frame(true); });
    connect(m_config, &CreationConfigPanel::audioFileRequested, this, &AiCreationPage::choose_audio);
    connect(m_config, &CreationConfigPanel::referenceVideoRequested, this, &AiCreationPage::choose_video);
    connect(m_config, &CreationConfigPanel::jimengRequested, this, &AiCreationPage::open_jimeng);

    connect(m_composer, &CreationComposer::configToggled, this, &AiCreationPage::set_config_open);
    connect(m_composer, &CreationComposer::compactChanged, this, [this] { position_overlays(); });
    connect(m_composer, &CreationComposer::referenceFilesRequested, this, &AiCreationPage::choose_references);
    connect(m_composer, &CreationComposer::referenceFilesDropped, this, &AiCreationPage::add_reference_files);
    connect(m_composer, &CreationComposer::referencePreviewRequested, this,
            [this](QLabel* label, const QString& source) { m_owner.attach_preview_label(label, source); });
    connect(m_composer, &CreationComposer::referenceRemoveRequested, this, &AiCreationPage::remove_reference);
    connect(m_composer, &CreationComposer::referenceOpenRequested, this, &AiCreationPage::open_reference);
    connect(m_composer, &CreationComposer::submitRequested, this, &AiCreationPage::submit);
    connect(m_composer, &CreationComposer::polishRequested, this, &AiCreationPage::polish_prompt);
    connect(m_composer, &CreationComposer::promptChanged, this, &AiCreationPage::on_prompt_changed);

    connect(m_gallery, &VirtualJustifiedGallery::actionRequested, this, &AiCreationPage::card_action);
    connect(m_gallery, &VirtualJustifiedGallery::thumbnailRequested, this, &AiCreationPage::bind_thumbnail);
    connect(m_gallery, &VirtualJustifiedGallery::thumbnailReleased, this,
            [this](QLabel* label) { m_owner.detach_preview_label(label); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &AiCreationPage::on_scroll);
}

// --- Hooks ------------------------------------------------------------------------

void AiCreationPage::on_login(const std::shared_ptr<VerdaluneApiClient>& client)
{
    // Falls back to the owner's client. Nothing happens without a client or after shutdown.
    std::shared_ptr<VerdaluneApiClient> chosen = client ? client : m_owner.client();
    if (!chosen || m_shut_down)
        return;
    m_client = std::move(chosen);
    // The epoch is advanced before the client is replaced, and this also closes any open Jimeng
    // library dialog.
    next_epoch();
    const std::optional<qint64> user = m_client->auth().user_id;
    // With no user id the scope is built from the service address and an empty id.
    m_scope = settings_scope_key(m_client->base_url(), user ? QString::number(*user) : QString());
    // Until the catalogue has arrived and restore_draft has run, save_settings only updates the
    // prompt in the saved draft.
    m_draft_restored = false;
    load_settings();
    load_catalog();
    load_success_rates();
    load_initial_history();
    // A login while the page is hidden loads data but leaves the timers stopped.
    if (m_active)
        start_timers();
}

// Clears everything tied to the account; m_has_more is set back to true so the next session can
// page through history again.
void AiCreationPage::on_logout()
{
    next_epoch();
    stop_timers();
    m_client.reset();
    m_draft_restored = false;
    set_records({});
    m_references = Json::array();
    m_audio = Json::object();
    refresh_strip();
    m_page_no = 0;
    m_has_more = true;
    m_gallery->set_cards(CardList{});
    show_empty(QStringLiteral("登录后查看 AI 创作"), QStringLiteral("历史记录只保留当前账号最近 24 小时"));
}

void AiCreationPage::on_activated()
{
    m_active = true;
    const std::shared_ptr<VerdaluneApiClient> owner_client = m_owner.client();
    // Logs in again when the owner's client changed while this page was hidden.
    if (owner_client && owner_client != m_client)
        on_login(owner_client);
    start_timers();
    // Loads history only when nothing is shown and no initial load is already pending, so
    // activating the page twice does not start a second fetch.
    if (m_client && m_records.empty() && !m_runner->has_pending(QStringLiteral("history-initial")))
        load_initial_history();
}

void AiCreationPage::on_deactivated()
{
    m_active = false;
    stop_timers();
    save_settings();
}

// on_deactivated also saves the draft. After m_shut_down is set, on_login ignores every call.
void AiCreationPage::shutdown()
{
    on_deactivated();
    next_epoch();
    m_shut_down = true;
    qApp->removeEventFilter(this);
}

void AiCreationPage::next_epoch()
{
    m_runner->next_epoch();
    // The jobs that would have ended these states are void now.
    end_busy();
    m_loading_more = false;
    // The library works with the client of the session that just ended.
    if (m_jimeng_dialog)
        m_jimeng_dialog->close();
}

void AiCreationPage::start_timers()
{
    // With no client or while inactive, the timers stay stopped.
    if (!m_client || !m_active)
        return;
    m_pending_timer.start();
    m_consistency_timer.start();
    m_rates_timer.start();
}

void AiCreationPage::stop_timers()
{
    m_pending_timer.stop();
    m_consistency_timer.stop();
    m_rates_timer.stop();
    // The composer idle timer is started by on_scroll, not by start_timers, but it is stopped here
    // with the others.
    m_composer_idle_timer.stop();
}

// --- Runner -----------------------------------------------------------------------

bool AiCreationPage::run_job(const QString& kind, Work work, Callback callback)
{
    // Without a client the job is not queued and false is returned.
    if (!m_client)
        return false;
    m_runner->run(kind, std::move(work), std::move(callback));
    return true;
}

void AiCreationPage::on_job_failed(const QString& kind, const QString& message, bool silent)
{
    log_warning(QStringLiteral("AI creation job %1 failed: %2").arg(kind, message));
    // Clearing the loading flag lets load_next_page try again after a failed page.
    if (is_busy_kind(kind))
        end_busy();
    if (kind == u"history-initial" || kind == u"history-more")
        m_loading_more = false;
    // Expired-session messages log the owner out; the return skips the empty state and the warning
    // dialog.
    if (message.contains(QStringLiteral("登录已过期")) || message.contains(QStringLiteral("请先登录"))) {
        m_owner.logout();
        return;
    }
    // The error empty state appears only when the first page failed and no records are on screen.
    if (kind == u"history-initial" && m_records.empty())
        show_empty(QStringLiteral("历史记录加载失败"), message.isEmpty() ? QStringLiteral("请稍后重试") : message);
    // Silent failures are only logged.
    if (!silent) {
        m_owner.prompter().warning(m_owner.window_widget(), QStringLiteral("AI 创作"),
                                   message.isEmpty() ? QStringLiteral("操作失败，请稍后重试") : message);
    }
}

void AiCreationPage::end_busy()
{
    m_composer->set_busy(false);
}

// --- Settings and draft -----------------------------------------------------------

void AiCreationPage::load_settings()
{
    QSettings& settings = m_owner.settings();
    // A missing key reads as the text "{}". The prompt is restored right away, before the
    // catalogue has come back.
    m_saved_draft = parse_settings_object(settings.value(draft_key(m_scope), QStringLiteral("{}")).toString());
    m_snapshots.load(parse_settings_object(settings.value(snapshots_key(m_scope), QStringLiteral("{}")).toString()));
    m_composer->prompt()->setPlainText(text(m_saved_draft.value("prompt", Json())));
}

void AiCreationPage::save_settings()
{
    // While a restore is running, the widgets are being set one by one, and saving would store a
    // half-restored draft.
    if (m_restoring)
        return;
    Json draft;
    // After a restore the whole current draft is stored, without the transient uploads_pending
    // flag. Before a restore, the earlier saved fields are kept and only the prompt is replaced,
    // so the defaults shown before the catalogue loads do not overwrite the saved model or ratio.
    if (m_draft_restored) {
        draft = current_draft();
        draft.erase("uploads_pending");
    } else {
        draft = m_saved_draft.is_object() ? m_saved_draft : Json::object();
        draft["prompt"] = to_utf8(m_composer->prompt()->toPlainText().trimmed());
    }
    m_saved_draft = draft;
    QSettings& settings = m_owner.settings();
    settings.setValue(draft_key(m_scope), settings_json_text(draft));
    settings.setValue(snapshots_key(m_scope), settings_json_text(m_snapshots.saved()));
}

Json AiCreationPage::current_draft() const
{
    // Starts from the config panel's fragment, then adds the prompt, references, audio and the
    // video's source duration.
    Json draft = m_config->fragment();
    draft["prompt"] = to_utf8(m_composer->prompt()->toPlainText().trimmed());
    draft["reference_images"] = m_references;
    draft["uploads_pending"] =
        m_composer->is_busy() && m_composer->submit_button()->text() != QString::fromUtf16(COMPOSER_BUSY_TEXT);
    // The audio is stored only when it is a non-empty object.
    if (m_audio.is_object() && !m_audio.empty())
        draft["reference_audio"] = m_audio;
    const Json& video = m_config->reference_video();
    // "sourceDuration" is null when the reference video has none.
    if (video.is_object())
        draft["edit_video_source_duration"] = video.value("sourceDuration", Json());
    return draft;
}

void AiCreationPage::restore_draft()
{
    const Json& saved = m_saved_draft;
    // Any saved mode other than "video" restores as image mode.
    const QString mode = text(saved.value("mode", Json())) == u"video" ? QStringLiteral("video") : QStringLiteral("image");
    const bool video = mode == u"video";
    m_config->set_mode(mode);
    QComboBox* combo = video ? m_config->video_model() : m_config->image_model();
    // The saved model is selected only if the current catalogue still lists it; otherwise the
    // combo keeps its selection.
    const int index = combo->findData(text(saved.value("model", Json())));
    if (index >= 0)
        combo->setCurrentIndex(index);
    // An empty saved value leaves the group's current choice as it is.
    const auto take = [&saved](ChoiceGroup* group, const char* key) {
        const QString value = text(saved.value(key, Json()));
        if (!value.isEmpty())
            group->set_value(value);
    };
    // Count defaults to 2 and is clamped to 1..MAX_GENERATION_COUNT, so a saved 0 restores as 1.
    const qint64 count = integer(saved.value("count", Json())).value_or(2);
    if (video) {
        take(m_config->video_ratio(), "aspect_ratio");
        take(m_config->video_resolution(), "resolution");
        if (const std::optional<double> seconds = number(saved.value("duration", Json())))
            m_config->video_duration()->set_value(general_number(*seconds));
        m_config->video_count()->setValue(static_cast<int>(std::clamp<qint64>(count, 1, MAX_GENERATION_COUNT)));
        // The audio checkbox is changed only when the draft saved that key.
        if (saved.contains("generate_audio"))
            m_config->generate_audio()->setChecked(truthy(saved["generate_audio"]));
    } else {
        take(m_config->image_ratio(), "aspect_ratio");
        take(m_config->image_size(), "image_size");
        m_config->image_count()->setValue(static_cast<int>(std::clamp<qint64>(count, 1, MAX_GENERATION_COUNT)));
    }
    // Saved references replace the current ones, and entries that are not objects are dropped. The
    // audio item is not restored here.
    m_references = Json::array();
    const Json images = saved.value("reference_images", Json::array());
    if (images.is_array()) {
        for (const Json& item : images) {
            if (item.is_object())
                m_references.push_back(item);
        }
    }
    refresh_strip();
}

// With no model the limit is 0, so configuration_changed removes every reference.
int AiCreationPage::reference_limit() const
{
    const CreationModel* model = m_config->current_model();
    return model ? model->max_images : 0;
}

void AiCreationPage::refresh_strip()
{
    m_composer->set_references(m_references, reference_limit());
}

void AiCreationPage::configuration_changed()
{
    // load_catalog skips this call during a restore and calls it once the restore has finished.
    if (m_restoring)
        return;
    const CreationModel* model = m_config->current_model();
    const Json draft = current_draft();
    const double cost = model ? total_points(*model, draft) : 0;
    m_config->cost()->setText(cost_text(cost));
    m_composer->set_summary(configuration_summary(m_config->mode(), model, m_config->count()->value(), cost));
    const int limit = reference_limit();
    // Extra references are cut from the end: five references under a model limit of three keep the
    // first three.
    if (static_cast<int>(m_references.size()) > limit)
        m_references.erase(m_references.begin() + limit, m_references.end());
    refresh_strip();
    // Deferred until control returns to the event loop, after the current changes have been
    // processed.
    QTimer::singleShot(0, this, &AiCreationPage::position_overlays);
    save_settings();
}

// --- Catalogue and rates -----------------------------------------------------------

void AiCreationPage::load_catalog()
{
    // The work captures the client by value, so the job uses the session it started in even if
    // m_client is replaced.
    run_job(
        QStringLiteral("catalog"),
        [client = m_client]() -> std::any { return fetch_catalog_answers(*client); },
        [this](std::any& result) {
            const auto& answers = std::any_cast<const CatalogAnswers&>(result);
            m_catalog = normalise_model_catalog(answer_list_data(answers.image), answer_list_data(answers.video));
            // m_restoring suppresses the change handlers fired by set_catalog and restore_draft.
            // The catch clears it before rethrowing, so a failure cannot leave saving switched
            // off.
            m_restoring = true;
            try {
                m_config->set_catalog(m_catalog);
                restore_draft();
            } catch (...) {
                m_restoring = false;
                throw;
            }
            m_restoring = false;
            // From here on, saves store the full draft rather than just the prompt.
            m_draft_restored = true;
            configuration_changed();
        });
}

void AiCreationPage::load_success_rates()
{
    run_job(
        QStringLiteral("rates"),
        [client = m_client]() -> std::any { return client->get_model_success_rate_summary(); },
        [this](std::any& result) {
            Json rates = Json::object();
            const QMap<QString, double> read = normalise_success_rates(std::any_cast<const Json&>(result));
            for (auto it = read.cbegin(); it != read.cend(); ++it)
                rates[to_utf8(it.key())] = it.value();
            m_config->set_success_rates(rates);
        });
}

// --- Overlays, panels, scrolling ----------------------------------------------------

void AiCreationPage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    position_overlays();
}

void AiCreationPage::position_overlays()
{
    const int page_width = width();
    const int page_height = height();
    const int toolbar_height = m_toolbar->height();
    // Composer width is the page width less 96, held between 560 and 760: a 1000-pixel page gives
    // 760, a 600-pixel page gives 560.
    const int composer_width = std::min(760, std::max(560, page_width - 96));
    const int composer_height = std::max(m_composer->is_compact() ? 68 : 118, m_composer->sizeHint().height());
    const int composer_x = std::max(OVERLAY_MARGIN, (page_width - composer_width) / 2);
    // On a short page the composer stays at least 20 pixels below the toolbar instead of rising
    // over it.
    const int composer_y = std::max(toolbar_height + 20, page_height - composer_height - OVERLAY_MARGIN);
    m_composer->setGeometry(composer_x, composer_y, composer_width, composer_height);

    if (m_config->isVisible()) {
        // The config panel sits 10 pixels above the composer, 560–680 wide and 280–470 high, sized
        // to the space between the toolbar and the composer.
        const int panel_width = std::min(680, std::max(560, composer_width - 80));
        const int panel_height = std::min(470, std::max(280, composer_y - toolbar_height - 30));
        const int panel_x = std::max(0, (page_width - panel_width) / 2);
        m_config->setGeometry(panel_x, composer_y - 10 - panel_height, panel_width, panel_height);
    }
    if (m_filters->isVisible()) {
        // Its natural size: the hint, within the fixed width the panel sets.
        const QSize size = m_filters->sizeHint().expandedTo(m_filters->minimumSize());
        // The filter panel hugs the right edge just under the toolbar, clamped so it stays inside
        // the page margins.
        const int x = std::max(OVERLAY_MARGIN, page_width - size.width() - OVERLAY_MARGIN);
        const int y = std::max(OVERLAY_MARGIN,
                               std::min(page_height - size.height() - OVERLAY_MARGIN, m_toolbar->geometry().bottom() + 8));
        m_filters->setGeometry(x, y, size.width(), size.height());
    }
}

void AiCreationPage::toggle_filters()
{
    // The filters are raised before the composer so the composer stays on top.
    m_filters->setVisible(!m_filters->isVisible());
    position_overlays();
    m_filters->raise();
    m_composer->raise();
}

void AiCreationPage::set_config_open(bool open)
{
    // Opening the panel expands a compact composer first, so the panel is placed against the
    // full-height composer.
    if (open)
        m_composer->set_compact(false);
    m_config->setVisible(open);
    m_composer->set_config_open(open);
    position_overlays();
    if (open) {
        m_config->raise();
        m_composer->raise();
    }
}

// Presses keep the panel open when they land inside it, inside either model combo's popup (a
// separate window outside the panel's rectangle), or on the visible summary button, whose own
// toggle would otherwise race this close.
bool AiCreationPage::press_keeps_panel(const QPoint& global) const
{
    if (QRect(m_config->mapToGlobal(QPoint(0, 0)), m_config->size()).contains(global))
        return true;
    for (const QComboBox* combo : {m_config->image_model(), m_config->video_model()}) {
        const QWidget* popup = combo->view() ? combo->view()->window() : nullptr;
        if (popup && popup->isVisible() && popup->frameGeometry().contains(global))
            return true;
    }
    const QPushButton* summary = m_composer->summary_button();
    return summary->isVisible() && QRect(summary->mapToGlobal(QPoint(0, 0)), summary->size()).contains(global);
}

bool AiCreationPage::eventFilter(QObject* watched, QEvent* event)
{
    // Called for every event of the application: return at once unless a
    // press may close the open panel.
    if (event->type() != QEvent::MouseButtonPress || !m_config->isVisible() || !watched->isWidgetType())
        return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (!press_keeps_panel(global))
        set_config_open(false);
    // The press is never consumed; it still reaches the widget it was aimed at.
    return false;
}

void AiCreationPage::on_scroll(int value)
{
    // Scrolling away from the top closes the config panel and compacts the composer, and the idle
    // timer expands it again after a pause. Returning to the top expands it at once.
    if (value > 0) {
        if (m_config->isVisible())
            set_config_open(false);
        m_composer->set_compact(true);
        m_composer_idle_timer.start();
    } else {
        m_composer_idle_timer.stop();
        m_composer->set_compact(false);
    }
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Fetches more when within max(420, viewport height) of the bottom: with a 700-pixel viewport
    // and a maximum of 5000, any value from 4300 on triggers it.
    if (bar->maximum() - value <= std::max(420, m_scroll->viewport()->height()))
        load_next_page();
}

} // namespace vd::creation
