// VirtualJustifiedGallery: the creation page's gallery of result cards in
// justified rows, placed inside the page's scroll area. Only the cards near
// the viewport (a keep band 320 px above it and 320 px below it) have tile
// widgets; tiles leaving the band go to a pool and are rebound to the cards
// that enter it.
//
// Costs, because the page may hold tens of thousands of cards:
// - the cards are held as one shared, immutable list (set_cards copies
//   nothing) and their ratios are read out once per list;
// - a layout pass is one linear run of the justified layout over those
//   ratios and touches only the tiles in the band;
// - a scroll step finds the band's rows by binary search and walks only
//   them, and releasing walks the active tiles, never the cards;
// - tiles are created only when the pool is empty and never destroyed.
//
// User-interface thread only.
#pragma once

#include "creation/creation_cards.h"
#include "creation/justified_layout.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QScrollArea;

namespace vd::creation {

class GenerationCard;

using SharedCards = std::shared_ptr<const CardList>;

class VirtualJustifiedGallery : public QWidget {
    Q_OBJECT
public:
    static constexpr int GAP = 16;
    static constexpr int CONTENT_MARGIN = 14;
    static constexpr int MIN_HEIGHT = 280;
    // Room below the last row for the page's floating composer.
    static constexpr int BOTTOM_ROOM = 172;
    static constexpr int BAND_ABOVE = 320;
    static constexpr int BAND_EXTRA = 640;

    explicit VirtualJustifiedGallery(QWidget* parent = nullptr);

    void bind_scroll_area(QScrollArea* scroll_area);
    void set_cards(CardList cards);
    void set_cards(SharedCards cards);
    // `percent` ÷ 100, kept within 0.7..1.2.
    void set_scale(int percent);
    // Shows the empty state above everything until the next layout pass
    // decides again; an empty hint is hidden.
    void set_empty(const QString& title, const QString& hint);
    void relayout();
    void update_visible();

    const CardList& cards() const { return *m_cards; }
    // One per card, already shifted right by the content margin.
    const std::vector<QRect>& rects() const { return m_layout.rects; }
    double scale() const { return m_scale; }
    QFrame* empty_frame() const { return m_empty; }
    // The tile showing card `index`, or null.
    GenerationCard* tile_for(int index) const;
    int active_count() const { return static_cast<int>(m_active.size()); }
    int pool_size() const { return static_cast<int>(m_pool.size()); }
    int tiles_created() const { return m_tiles_created; }
    // Tiles bound to a card so far.
    int binds() const { return m_binds; }

signals:
    void actionRequested(const QString& action, const vd::creation::CreationCard& card);
    void thumbnailRequested(const vd::creation::CreationCard& card, QLabel* media_label);
    // A tile's media label stopped waiting for its thumbnail (the tile went
    // to the pool or shows another card): the preview service must forget
    // it, or a late picture of the former card would land in it.
    void thumbnailReleased(QLabel* media_label);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Active {
        int index;
        GenerationCard* tile;
    };

    void fill_band();
    // Before a new card list is laid out: the active tiles whose card is
    // still listed unchanged take their new indices, the others go to the pool.
    void keep_unchanged_tiles();
    // Released tiles stay shown until the end of the pass, so that a tile
    // released and taken again in one pass (a width change, new cards) is
    // not hidden and shown again for nothing.
    void hide_pooled_tiles();
    GenerationCard* take_tile();
    void place_empty_frame();

    SharedCards m_cards;
    std::vector<double> m_ratios;
    JustifiedLayout m_layout;
    int m_layout_width = -1; // the width m_layout was made for
    double m_scale = 1.0;
    QPointer<QScrollArea> m_scroll_area;
    std::vector<Active> m_active; // ordered by index
    std::vector<GenerationCard*> m_pool;
    std::size_t m_pool_hidden = 0; // the pool's first tiles that are hidden
    std::vector<int> m_required; // scratch of update_visible
    std::vector<Active> m_next;  // scratch of update_visible
    int m_tiles_created = 0;
    int m_binds = 0;

    QFrame* m_empty = nullptr;
    QLabel* m_empty_title = nullptr;
    QLabel* m_empty_hint = nullptr;
};

} // namespace vd::creation
