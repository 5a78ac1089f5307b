// GenerationCard: one tile of the creation gallery. Shows a card's media (a
// thumbnail the preview service puts into the media label, or a status text
// for a card without media), a status chip, and on hover the quick actions
// and the prompt and model strip.
//
// Tiles are pooled and rebound by the gallery as the member scrolls, so a
// bind does only what changed: a dynamic property is set and the widget
// re-polished only when its value differs (polishing against the page's
// style sheet dominates a rebind), and the title is elided once per bind or
// resize. User-interface thread only.
#pragma once

#include "creation/creation_cards.h"

#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QString>

#include <array>

class QLabel;
class QPushButton;

namespace vd::creation {

struct QuickAction {
    const char* action;
    const char* label;
    const char* tooltip;
    int width;
};

// upscale, reference, prompt, retry, more: in the order they are shown.
extern const std::array<QuickAction, 5> QUICK_ACTIONS;

// Status chip texts by card status; any other status reads "等待中".
extern const QHash<QString, QString> STATUS_LABELS;
QString status_label(const QString& status);

// The two-line text a card without media shows, by status.
QString no_media_text(const QString& status);

// Model, ratio and (when set and non-zero) "{duration} 秒", joined by " · ".
QString card_meta_text(const CreationCard& card);

class GenerationCard : public QFrame {
    Q_OBJECT
public:
    explicit GenerationCard(QWidget* parent = nullptr);

    void set_card(const CreationCard& card);
    // Takes a card that shows the same as the current one (see shows_same),
    // for its record: nothing is redrawn or loaded again.
    void update_card(const CreationCard& card) { m_card = card; }
    const CreationCard& card() const { return m_card; }
    // Places the media label, chip, actions and info strip for the current
    // size; elides the title again when the width changed.
    void update_geometry();
    // Shows `pixmap` scaled to cover the media label (and clears its text).
    void set_media_pixmap(const QPixmap& pixmap);
    // The tile goes back to the gallery's pool: the media label stops
    // waiting for the thumbnail it asked for.
    void release();

    QLabel* media_label() const { return m_media; }
    bool actions_pinned() const { return m_actions_pinned; }
    bool hover_shown() const { return m_hover_shown; }

signals:
    void actionRequested(const QString& action, const vd::creation::CreationCard& card);
    void thumbnailRequested(const vd::creation::CreationCard& card, QLabel* media_label);
    // The media label no longer shows what it asked for: whatever fills
    // labels (the preview service) must forget it before it is reused.
    void thumbnailReleased(QLabel* media_label);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void show_hover(bool on);
    void run_more();
    void place_actions();
    void elide_title();
    void rescale_media();
    void show_media_source();
    void release_thumbnail();

    CreationCard m_card;
    bool m_has_media = false;
    bool m_actions_pinned = false;
    bool m_hover_shown = false;
    bool m_thumbnail_out = false; // the media label was handed out
    bool m_title_dirty = true;
    QSize m_laid_out;
    int m_elided_width = -1;
    QString m_title_text;
    QPixmap m_media_source; // the picture the label's pixmap is scaled from
    qint64 m_shown_key = 0; // cache key of the pixmap this tile put into the label

    QLabel* m_media = nullptr;
    QLabel* m_chip = nullptr;
    QWidget* m_actions = nullptr;
    std::array<QPushButton*, 5> m_buttons{};
    QFrame* m_info = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_meta = nullptr;
};

} // namespace vd::creation

Q_DECLARE_METATYPE(vd::creation::CreationCard)
