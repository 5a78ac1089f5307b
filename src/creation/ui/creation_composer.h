// The floating prompt composer of the creation page: the strip of reference
// pictures, the reference button, the prompt, the rewrite button and its
// language, the settings summary that opens the configuration panel, and
// the submit button. It takes local pictures dropped anywhere on it (the
// prompt leaves drops to it). It holds no service state: it emits and the
// page acts, and the page trims dropped files to the model's limit.
// UI thread only.
//
// Full or compact (while the gallery scrolls), busy or idle; the drop
// highlight is only ever on while a drop could be taken.
#pragma once

#include "common/json.h"

#include <QFrame>
#include <QList>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace vd::creation {

class CreationReferenceCard;

inline constexpr auto COMPOSER_BUSY_TEXT = u"提交中…";

class CreationComposer : public QFrame {
    Q_OBJECT
public:
    explicit CreationComposer(QWidget* parent = nullptr);

    void toggle_language();
    void toggle_config();
    // Sets the open flag and the summary's mark without emitting.
    void set_config_open(bool open);
    bool is_compact() const { return m_compact; }
    void set_compact(bool compact);
    // The full text becomes the tooltip; the button shows it elided in the
    // middle to fit its width.
    void set_summary(const QString& text);
    void set_reference_count(int count, int limit);
    // Reference item maps (see the draft's "reference_images").
    void set_references(const Json& items, int limit);
    void set_busy(bool busy, const QString& label = QString::fromUtf16(COMPOSER_BUSY_TEXT));

    bool is_busy() const { return m_busy; }
    bool is_config_open() const { return m_config_open; }
    bool is_drop_active() const { return m_drop_active; }
    QString language() const { return m_language; } // "zh" or "en"

    QPlainTextEdit* prompt() const { return m_prompt; }
    QPushButton* submit_button() const { return m_submit; }
    QPushButton* rewrite_button() const { return m_rewrite; }
    QPushButton* language_button() const { return m_language_button; }
    QPushButton* summary_button() const { return m_summary; }
    QPushButton* reference_button() const { return m_reference_button; }
    QPushButton* expand_button() const { return m_expand; }
    QLabel* drop_hint() const { return m_drop_hint; }
    QScrollArea* strip() const { return m_strip; }
    const QList<CreationReferenceCard*>& cards() const { return m_cards; }

signals:
    void submitRequested();
    void polishRequested(const QString& language);
    void configToggled(bool open);
    void referenceFilesDropped(const QStringList& paths);
    void referenceFilesRequested();
    void referencePreviewRequested(QLabel* thumbnail, const QString& source);
    void referenceRemoveRequested(int index);
    void referenceOpenRequested(const QString& source);
    void promptChanged(const QString& text);
    void compactChanged(bool compact);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_input_row(QHBoxLayout* row);
    void build_action_row(QHBoxLayout* row);
    bool can_accept_drop() const;
    // Enter and move: taken, and lit, only when a drop could be taken.
    void hover_drag(QDragMoveEvent* event);
    void set_drop_active(bool active);
    void sync_reference_state();
    void update_strip_visibility();

    QString m_language = QStringLiteral("zh");
    bool m_config_open = false;
    bool m_compact = false;
    bool m_busy = false;
    bool m_drop_active = false;
    int m_reference_count = 0;
    int m_reference_limit = 0;
    Json m_references = Json::array();

    QLabel* m_drop_hint = nullptr;
    QScrollArea* m_strip = nullptr;
    QWidget* m_strip_content = nullptr;
    QHBoxLayout* m_strip_row = nullptr;
    QList<CreationReferenceCard*> m_cards;
    QPushButton* m_reference_button = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QPushButton* m_expand = nullptr;
    QPushButton* m_rewrite = nullptr;
    QPushButton* m_language_button = nullptr;
    QPushButton* m_summary = nullptr;
    QPushButton* m_submit = nullptr;
};

} // namespace vd::creation
