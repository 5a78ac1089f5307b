// AiCreationPage: the AI creation workspace page. Under the toolbar the
// member's records of the last 24 hours fill a justified gallery; the
// composer floats over the page's lower edge with the configuration panel
// above it, and the filter panel opens under the toolbar.
//
// The page owns the record list, the references of the next task, the
// submitted-task snapshots and the draft; it loads the catalogue and the
// success rates, pages through the history, polls unfinished records every
// 10 s and re-reads the history every 60 s (timers only while logged in and
// shown). Every service call runs through the page's CreationJobRunner;
// each login, logout and shutdown starts a new epoch that voids the answers
// still on their way, ends the composer's busy state and clears the
// history-loading flag (their own endings would be dropped with them); it
// also closes an open asset library, whose client belongs to the session
// that ended.
//
// The stored draft is never overwritten by controls that were not restored
// from it: until the catalogue answer restored them (after a login) and
// after a logout, a save keeps the stored draft and updates only its prompt.
//
// User-interface thread only.
#pragma once

#include "app/ui/workbench.h"
#include "common/json.h"
#include "creation/creation_cards.h"
#include "creation/creation_catalog.h"
#include "creation/creation_page_state.h"
#include "creation/creation_records.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class QMenu;
class QScrollArea;

namespace vd::creation {

class CreationComposer;
class CreationConfigPanel;
class CreationFilterPanel;
class CreationJobRunner;
class CreationToolbar;
class JimengLibraryDialog;
class VirtualJustifiedGallery;

inline constexpr int PENDING_POLL_MS = 10000;
inline constexpr int CONSISTENCY_SYNC_MS = 60000;
inline constexpr int RATES_MS = 60000;
inline constexpr int COMPOSER_IDLE_MS = 700;
inline constexpr char UPSCALE_PATH[] = "/app/ai-app-task?appCode=shipinzhuangaoqing-1";

class AiCreationPage : public QFrame, public WorkbenchPage {
    Q_OBJECT
public:
    explicit AiCreationPage(Workbench& owner, QWidget* parent = nullptr);
    ~AiCreationPage() override;

    // --- Hooks of the window -------------------------------------------------
    void on_login(const std::shared_ptr<VerdaluneApiClient>& client) override;
    void on_logout() override;
    void on_activated() override;
    void on_deactivated() override;
    void shutdown() override;

    // --- Steps (ai_creation_page.cpp, ai_creation_page_history.cpp) -------------
    void configuration_changed();
    // The draft of the current controls (the panel's fragment, prompt,
    // references, audio, pending uploads, the reference video's duration).
    Json current_draft() const;
    void load_settings();
    void save_settings();
    void load_catalog();
    void load_success_rates();
    void load_initial_history();
    void load_next_page();
    void poll_pending();
    void sync_history();
    // The user-interface halves of the poll and the sync: status rows merged
    // into the list, or the list replaced by records read on the job's thread.
    void apply_pending_rows(const Json& rows);
    // The sync's records come with their cards, made on the job's thread.
    void apply_synced_records(ReadCards read);
    void refresh_gallery();
    void position_overlays();
    void toggle_filters();
    void set_config_open(bool open);
    void on_scroll(int value);

    // --- Actions (ai_creation_page_actions.cpp) ----------------------------------
    void on_prompt_changed(const QString& text);
    void insert_mention(const QString& name);
    void polish_prompt(const QString& language);
    void submit();
    void choose_references();
    void add_reference_files(const QStringList& paths);
    void remove_reference(int index);
    void open_reference(const QString& source);
    void choose_frame(bool last);
    void choose_audio();
    void choose_video();
    void card_action(const QString& action, const CreationCard& card);
    // The tile menu; the caller owns it.
    QMenu* build_card_menu(const CreationCard& card);
    void use_card_as_reference(const CreationCard& card);
    void edit_card(const CreationCard& card);
    void retry_card(const CreationCard& card);
    void upscale_card(const CreationCard& card);
    void copy_card_url(const CreationCard& card);
    void download_card(const CreationCard& card);
    void delete_card(const CreationCard& card);
    void bind_thumbnail(const CreationCard& card, QLabel* media_label);
    // Opens the asset library over the window (application-modal, not
    // blocking); its selection is applied with apply_jimeng_selection.
    // Nothing without a client or while the library is open.
    void open_jimeng();
    // Applies a selection of the asset library: {"group": map,
    // "groupRecordId": id, "assets": [asset maps]}.
    void apply_jimeng_selection(const Json& payload);

    // --- State, for the window, the asset library and tests --------------------
    const std::shared_ptr<VerdaluneApiClient>& client() const { return m_client; }
    const RecordList& records() const { return m_records; }
    const Json& references() const { return m_references; }
    const Json& audio_item() const { return m_audio; }
    const SnapshotStore& snapshots() const { return m_snapshots; }
    const CreationCatalog& catalog() const { return m_catalog; }
    const QString& scope() const { return m_scope; }
    const Json& saved_draft() const { return m_saved_draft; }
    int page_no() const { return m_page_no; }
    bool has_more() const { return m_has_more; }
    bool is_loading_more() const { return m_loading_more; }
    bool is_active() const { return m_active; }
    bool is_draft_restored() const { return m_draft_restored; }
    CreationJobRunner& runner() const { return *m_runner; }
    QTimer& pending_timer() { return m_pending_timer; }
    QTimer& consistency_timer() { return m_consistency_timer; }
    QTimer& rates_timer() { return m_rates_timer; }
    QTimer& composer_idle_timer() { return m_composer_idle_timer; }
    QMenu* mention_menu() const;
    // The open asset library, or null.
    JimengLibraryDialog* jimeng_dialog() const;

    CreationToolbar* toolbar() const { return m_toolbar; }
    QScrollArea* gallery_scroll() const { return m_scroll; }
    VirtualJustifiedGallery* gallery() const { return m_gallery; }
    CreationComposer* composer() const { return m_composer; }
    CreationConfigPanel* config_panel() const { return m_config; }
    CreationFilterPanel* filter_panel() const { return m_filters; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Work = std::function<std::any()>;
    using Callback = std::function<void(std::any& result)>;

    void build_layout();
    void wire_signals();
    // False (nothing started) without a client.
    bool run_job(const QString& kind, Work work, Callback callback);
    void on_job_failed(const QString& kind, const QString& message, bool silent);
    void next_epoch();
    void start_timers();
    void stop_timers();
    void restore_draft();
    void set_records(RecordList records);
    void apply_history_page(const Json& rows, bool has_more, int page_no, bool replace);
    void show_empty(const QString& title, const QString& hint);
    bool press_keeps_panel(const QPoint& global) const;
    void end_busy();
    int reference_limit() const;
    void refresh_strip();
    void store_snapshots(const Json& ids, const Json& tasks, const QString& mode);
    const CreationModel* retry_model(const QString& value) const;
    void show_mention_menu();

    Workbench& m_owner;
    std::shared_ptr<VerdaluneApiClient> m_client;
    CreationJobRunner* m_runner = nullptr;

    RecordList m_records;
    // The cards of m_records, newest first; remade (reusing the cards of
    // unchanged records) at the first gallery refresh after they changed.
    std::shared_ptr<const CardList> m_all_cards;
    bool m_cards_stale = true;
    CreationCatalog m_catalog;
    Json m_references = Json::array();
    Json m_audio = Json::object();
    SnapshotStore m_snapshots;
    CardFilter m_filter;
    int m_page_no = 0;
    bool m_has_more = true;
    bool m_loading_more = false;
    bool m_active = false;
    bool m_shut_down = false;
    QString m_scope = QStringLiteral("anonymous");
    Json m_saved_draft = Json::object();
    bool m_draft_restored = false;
    bool m_restoring = false;
    QPointer<QMenu> m_mention_menu;
    QPointer<JimengLibraryDialog> m_jimeng_dialog;

    QTimer m_pending_timer;
    QTimer m_consistency_timer;
    QTimer m_rates_timer;
    QTimer m_composer_idle_timer;

    CreationToolbar* m_toolbar = nullptr;
    QScrollArea* m_scroll = nullptr;
    VirtualJustifiedGallery* m_gallery = nullptr;
    CreationComposer* m_composer = nullptr;
    CreationConfigPanel* m_config = nullptr;
    CreationFilterPanel* m_filters = nullptr;
};

} // namespace vd::creation
