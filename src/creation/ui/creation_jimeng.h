// JimengLibraryDialog: the member's Jimeng asset library. The member picks
// a group (virtual avatars or real persons), verifies a real person on a
// phone through the service's verification address (a link and its QR
// code), uploads and refreshes image and audio assets, and chooses ready
// assets of one group, which the dialog emits with assetsSelected before it
// closes.
//
// Every service call runs on a plain thread "jimeng-{seq}" and answers
// through a signal holder that outlives the dialog; an answer that arrives
// after the dialog closed is dropped. Group lists and asset lists are
// latest-only: an older load answering late is dropped, and an asset list
// is applied only while the group and tab it was asked for are still the
// current ones, so a slow answer never lists one group's assets under
// another. The asset list is reloaded every 5 s while an asset is being
// prepared (the next tick is set after each load), never after closing.
//
// User-interface thread only.
#pragma once

#include "common/json.h"

#include <QDialog>
#include <QHash>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;

namespace vd {
class Prompter;
class VerdaluneApiClient;
} // namespace vd

namespace vd::creation {

// A library answer, or the selection payload, carried by a signal.
struct JimengPayload {
    Json value;
};

// Carries a request's answer or error message from its thread to the
// dialog, with the request's sequence number. Kept alive by the threads.
class JimengSignals : public QObject {
    Q_OBJECT
signals:
    void finished(int sequence, const vd::creation::JimengPayload& answer);
    void failed(int sequence, const QString& message);
};

class JimengLibraryDialog : public QDialog {
    Q_OBJECT
public:
    // `prompter` answers boxes and file dialogs (nullptr: the desktop's own).
    explicit JimengLibraryDialog(std::shared_ptr<VerdaluneApiClient> client, QWidget* parent = nullptr,
                                 Prompter* prompter = nullptr);
    ~JimengLibraryDialog() override;

    void load_groups();
    // `kind`: "virtual" or "real".
    void create_group(const QString& kind);
    void open_validation();
    void copy_validation();
    void complete_validation();
    void load_assets();
    void upload_asset();
    void refresh_selected();
    void use_selected();
    std::optional<Json> current_group() const;
    // "Image" (first tab) or "Audio" (second tab).
    QString current_asset_type() const;

    // --- For tests ----------------------------------------------------------
    const Json& groups() const { return m_groups; }
    const Json& assets() const { return m_assets; }
    QTimer& poll_timer() { return m_poll_timer; }
    QComboBox* group_combo() const { return m_group_combo; }
    QFrame* verification_panel() const { return m_verification; }
    QLabel* status_label() const { return m_status; }
    QLineEdit* address_field() const { return m_address; }
    QLabel* qr_label() const { return m_qr; }
    QTabBar* asset_tabs() const { return m_tabs; }
    QListWidget* asset_list() const { return m_list; }
    QLabel* footer_hint() const { return m_footer_hint; }
    QPushButton* use_button() const { return m_use; }

signals:
    // {"groupRecordId", "group", "assets"}: see jimeng::selection_payload.
    void assetsSelected(const vd::creation::JimengPayload& payload);

protected:
    void done(int result) override;

private:
    using Work = std::function<Json(VerdaluneApiClient&)>;
    // Called with the job's sequence number and its answer.
    using Callback = std::function<void(int, const Json&)>;

    void build_layout();
    // Starts `work` on its own thread; `callback` runs with its answer
    // unless the dialog closed first. Returns the sequence number.
    int run_job(Work work, Callback callback);
    void on_finished(int sequence, const JimengPayload& answer);
    void on_failed(int sequence, const QString& message);
    void apply_groups(const Json& answer);
    void apply_assets(const Json& answer);
    void group_changed();
    void draw_qr(const QString& address);
    Json selected_assets() const;
    std::optional<qint64> current_group_id() const;

    std::shared_ptr<VerdaluneApiClient> m_client;
    std::unique_ptr<Prompter> m_own_prompter;
    Prompter* m_prompter = nullptr;
    std::shared_ptr<JimengSignals> m_signals;
    int m_sequence = 0;
    QHash<int, Callback> m_callbacks;
    int m_groups_sequence = 0; // the latest group load
    int m_assets_sequence = 0; // the latest asset load
    bool m_closed = false;

    Json m_groups = Json::array();
    Json m_assets = Json::array();
    QTimer m_poll_timer;

    QComboBox* m_group_combo = nullptr;
    QFrame* m_verification = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_qr = nullptr;
    QTabBar* m_tabs = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_footer_hint = nullptr;
    QPushButton* m_use = nullptr;
};

} // namespace vd::creation

Q_DECLARE_METATYPE(vd::creation::JimengPayload)
