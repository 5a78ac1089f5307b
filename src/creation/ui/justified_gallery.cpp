/*
 * Lays out the card list in justified rows and keeps tile widgets only for the cards in a band
 * around the scroll area's viewport. set_cards stores the shared list and its ratios, lets
 * keep_unchanged_tiles move the tiles whose cards still show the same to their new indices, then
 * relayout computes the rects for the current width and scale and calls update_visible.
 * update_visible runs fill_band, which merges the active tiles against the indices in the band,
 * pools the rest and binds pooled or new tiles to the cards entering it, then hides the newly
 * pooled tiles. Scroll bar moves, viewport resizes and the gallery's own resizes all lead to
 * update_visible, and a width change relayouts first. The tiles' action and thumbnail signals are
 * relayed unchanged through the gallery's own signals.
 */
#include "creation/ui/justified_gallery.h"

#include "creation/ui/generation_card.h"

#include <QEvent>
#include <QHash>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vd::creation {
namespace {

// Geometry of the empty-state frame: its margins, its top-left corner, a minimum width, and a
// height kept between EMPTY_MIN_HEIGHT and EMPTY_MAX_HEIGHT.
constexpr int EMPTY_MARGINS = 30;
constexpr QPoint EMPTY_POSITION(VirtualJustifiedGallery::CONTENT_MARGIN, 8);
constexpr int EMPTY_MIN_WIDTH = 220;
constexpr int EMPTY_MIN_HEIGHT = 210;
constexpr int EMPTY_MAX_HEIGHT = 300;
// A widget narrower than 300 px is laid out as if 300 px wide, and the row width never drops below
// 260 px: a 200 px widget gives content width 300 and row width max(260, 300 − 28) = 272.
constexpr int MIN_CONTENT_WIDTH = 300;
constexpr int MIN_LAYOUT_WIDTH = 260;

int content_width_of(int width)
{
    return std::max(MIN_CONTENT_WIDTH, width);
}

} // namespace

// m_cards starts as an empty list rather than null, so every dereference of it is defined before
// the first set_cards.
VirtualJustifiedGallery::VirtualJustifiedGallery(QWidget* parent)
    : QWidget(parent), m_cards(std::make_shared<const CardList>())
{
    setMinimumHeight(MIN_HEIGHT);

    m_empty = new QFrame(this);
    m_empty->setObjectName(QStringLiteral("CreationEmpty"));
    auto* column = new QVBoxLayout(m_empty);
    column->setContentsMargins(EMPTY_MARGINS, EMPTY_MARGINS, EMPTY_MARGINS, EMPTY_MARGINS);
    column->addStretch(1);
    m_empty_title = new QLabel(QStringLiteral("正在加载历史记录"), m_empty);
    m_empty_title->setObjectName(QStringLiteral("CreationEmptyTitle"));
    m_empty_title->setAlignment(Qt::AlignCenter);
    m_empty_title->setWordWrap(true);
    m_empty_hint = new QLabel(QStringLiteral("这里只展示当前账号最近 24 小时的 AI 创作"), m_empty);
    m_empty_hint->setObjectName(QStringLiteral("CreationEmptyHint"));
    m_empty_hint->setAlignment(Qt::AlignCenter);
    m_empty_hint->setWordWrap(true);
    column->addWidget(m_empty_title);
    column->addWidget(m_empty_hint);
    column->addStretch(1);
    place_empty_frame();
}

void VirtualJustifiedGallery::bind_scroll_area(QScrollArea* scroll_area)
{
    // m_scroll_area is a QPointer, so an area already destroyed reads as null and is not touched;
    // a replaced area is detached so it no longer drives update_visible.
    if (m_scroll_area) {
        m_scroll_area->verticalScrollBar()->disconnect(this);
        m_scroll_area->viewport()->removeEventFilter(this);
    }
    m_scroll_area = scroll_area;
    if (scroll_area) {
        connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &VirtualJustifiedGallery::update_visible);
        // A taller viewport shows more rows without moving the scroll bar.
        scroll_area->viewport()->installEventFilter(this);
    }
    // Runs at once so the band matches the new area without waiting for a scroll; with a null area
    // only the pool is hidden.
    update_visible();
}

void VirtualJustifiedGallery::set_cards(CardList cards)
{
    set_cards(std::make_shared<const CardList>(std::move(cards)));
}

void VirtualJustifiedGallery::set_cards(SharedCards cards)
{
    // A null list becomes an empty one, keeping m_cards non-null; the ratios are copied into a
    // flat vector once per list.
    m_cards = cards ? std::move(cards) : std::make_shared<const CardList>();
    m_ratios.clear();
    m_ratios.reserve(m_cards->size());
    for (const CreationCard& card : *m_cards)
        m_ratios.push_back(card.ratio_value);
    // Must run before relayout: it rewrites m_active to the new indices, which fill_band then
    // merges against the new band.
    keep_unchanged_tiles();
    relayout();
}

void VirtualJustifiedGallery::keep_unchanged_tiles()
{
    // A tile whose card is in the new list unchanged (same key, and the same
    // record object, records being immutable, or a card showing the same) keeps its picture and hover state and
    // just moves to the card's new place; the layout pass binds only the
    // others. Rebinding every visible tile on each poll would reload the
    // thumbnails the member is looking at.
    QHash<QString, std::size_t> shown;
    shown.reserve(static_cast<qsizetype>(m_active.size()));
    // Maps each shown key to its position in m_active; with a key shown twice the later insert
    // wins and the earlier tile is pooled below.
    for (std::size_t at = 0; at < m_active.size(); ++at)
        shown.insert(m_active[at].tile->card().key, at);
    m_next.clear();
    if (!shown.isEmpty()) {
        for (std::size_t index = 0; index < m_cards->size(); ++index) {
            const CreationCard& card = (*m_cards)[index];
            const auto found = shown.constFind(card.key);
            if (found == shown.cend())
                continue;
            Active& active = m_active[*found];
            // A tile already moved is null here, so a key repeated in the new list keeps its tile
            // only at the first index.
            if (!active.tile)
                continue;
            // The same record pointer means nothing changed; a null record never counts as the
            // same and falls through to shows_same.
            const bool same_record = card.record && active.tile->card().record == card.record;
            if (!same_record) {
                if (!shows_same(active.tile->card(), card))
                    continue;
                active.tile->update_card(card);
            }
            m_next.push_back({static_cast<int>(index), active.tile});
            // Nulling the entry marks the tile as taken so the loop below does not pool it.
            active.tile = nullptr;
        }
    }
    // Every tile not carried over is released and pooled here, since fill_band only sees what
    // m_active holds.
    for (const Active& active : m_active) {
        if (active.tile) {
            active.tile->release();
            m_pool.push_back(active.tile);
        }
    }
    // Ascending by index, as fill_band expects.
    m_active.swap(m_next);
    m_next.clear();
}

void VirtualJustifiedGallery::set_scale(int percent)
{
    // 85 gives 0.85, 50 gives 0.7 and 150 gives 1.2; every call lays the whole list out again.
    m_scale = std::clamp(percent / 100.0, 0.7, 1.2);
    relayout();
}

void VirtualJustifiedGallery::set_empty(const QString& title, const QString& hint)
{
    m_empty_title->setText(title);
    m_empty_hint->setText(hint);
    m_empty_hint->setVisible(!hint.isEmpty());
    m_empty->show();
    // Raising keeps the frame above the tiles, which take_tile also stacks under it.
    m_empty->raise();
}

void VirtualJustifiedGallery::relayout()
{
    const int content_width = content_width_of(width());
    LayoutParameters parameters;
    // Both margins come off the content width: a 1000 px widget gives 972 px rows starting 14 px
    // in.
    parameters.width = std::max(MIN_LAYOUT_WIDTH, content_width - 2 * CONTENT_MARGIN);
    parameters.scale = m_scale;
    parameters.gap = GAP;
    parameters.left = CONTENT_MARGIN;
    justified_layout(m_ratios, parameters, m_layout);
    // The raw width is stored, not the clamped one, so resizeEvent compares the same quantity.
    m_layout_width = width();
    // The minimum height follows the layout plus the bottom room, so the scroll area can reach
    // every row.
    setMinimumHeight(std::max(MIN_HEIGHT, m_layout.total_height + BOTTOM_ROOM));
    place_empty_frame();
    // Decides over any earlier set_empty: the frame is shown exactly when the list has no cards.
    m_empty->setVisible(m_cards->empty());
    update_visible();
}

void VirtualJustifiedGallery::place_empty_frame()
{
    // A 600 px tall widget gives 600 − 172 = 428, within 210..300 becomes 300 px high.
    const int content_width = content_width_of(width());
    m_empty->setGeometry(QRect(EMPTY_POSITION,
                               QSize(std::max(EMPTY_MIN_WIDTH, content_width - 2 * CONTENT_MARGIN),
                                     std::min(EMPTY_MAX_HEIGHT, std::max(EMPTY_MIN_HEIGHT, height() - BOTTOM_ROOM)))));
}

void VirtualJustifiedGallery::update_visible()
{
    // Without a scroll area no band can be computed; with no cards keep_unchanged_tiles has
    // already pooled every tile.
    if (!m_cards->empty() && m_scroll_area)
        fill_band();
    // Runs on every pass, also when fill_band is skipped, so tiles pooled by keep_unchanged_tiles
    // get hidden.
    hide_pooled_tiles();
}

void VirtualJustifiedGallery::fill_band()
{
    // At position 1000 with a 700 px viewport the band covers y 680 to 2020; near the top the
    // start is clamped to 0 while the height stays, so the band reaches further below.
    const int position = m_scroll_area->verticalScrollBar()->value();
    const QRect band(0, std::max(0, position - BAND_ABOVE), std::max(1, width()),
                     m_scroll_area->viewport()->height() + BAND_EXTRA);
    cards_in_band(m_layout, band, m_required);

    // Both lists ascend by index: one merge walk splits the active tiles
    // into those still required (kept, with their cards) and the released.
    m_next.clear();
    auto required = m_required.cbegin();
    for (const Active& active : m_active) {
        while (required != m_required.cend() && *required < active.index)
            ++required;
        if (required != m_required.cend() && *required == active.index) {
            m_next.push_back(active);
            continue;
        }
        active.tile->release();
        m_pool.push_back(active.tile);
    }

    // m_active is rebuilt from m_required, so it ends ascending and holds exactly the band's
    // indices.
    m_active.clear();
    auto kept = m_next.cbegin();
    for (const int index : m_required) {
        const QRect& rect = m_layout.rects[static_cast<std::size_t>(index)];
        GenerationCard* tile = nullptr;
        // kept advances only on a match; every entry of m_next is in m_required, so the two walks
        // stay in step.
        if (kept != m_next.cend() && kept->index == index) {
            tile = kept->tile;
            ++kept;
            // Setting the geometry only on a change spares tiles that stay put, the usual case on
            // a scroll step, a move and resize.
            if (tile->geometry() != rect)
                tile->setGeometry(rect);
        } else {
            tile = take_tile();
            // Sized before binding, so the title is elided once, for the
            // width it is shown at.
            tile->setGeometry(rect);
            tile->set_card((*m_cards)[static_cast<std::size_t>(index)]);
            ++m_binds;
        }
        // A tile carried over or taken from the hidden part of the pool may be hidden from an
        // earlier pass.
        if (tile->isHidden())
            tile->show();
        m_active.push_back({index, tile});
    }
}

// Binary search, valid because m_active ascends by index.
GenerationCard* VirtualJustifiedGallery::tile_for(int index) const
{
    const auto found = std::lower_bound(m_active.begin(), m_active.end(), index,
                                        [](const Active& active, int wanted) { return active.index < wanted; });
    return found != m_active.end() && found->index == index ? found->tile : nullptr;
}

void VirtualJustifiedGallery::hide_pooled_tiles()
{
    // Tiles past m_pool_hidden were pooled since the last pass and are still shown; hiding only
    // those keeps the cost to what was released.
    for (std::size_t index = m_pool_hidden; index < m_pool.size(); ++index)
        m_pool[index]->hide();
    m_pool_hidden = m_pool.size();
}

GenerationCard* VirtualJustifiedGallery::take_tile()
{
    if (!m_pool.empty()) {
        GenerationCard* tile = m_pool.back();
        m_pool.pop_back();
        // The last tile is reused; if it came from the hidden prefix, the count shrinks to the
        // pool's new size so it stays true.
        m_pool_hidden = std::min(m_pool_hidden, m_pool.size());
        return tile;
    }
    // A new tile is parented to the gallery and lives as long as it; it starts hidden, below the
    // empty frame, with its three signals relayed.
    auto* tile = new GenerationCard(this);
    tile->hide();
    tile->stackUnder(m_empty);
    ++m_tiles_created;
    connect(tile, &GenerationCard::actionRequested, this, &VirtualJustifiedGallery::actionRequested);
    connect(tile, &GenerationCard::thumbnailRequested, this, &VirtualJustifiedGallery::thumbnailRequested);
    connect(tile, &GenerationCard::thumbnailReleased, this, &VirtualJustifiedGallery::thumbnailReleased);
    return tile;
}

void VirtualJustifiedGallery::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout depends on the width alone; a height change (the scroll
    // area following the minimum height) only moves the band.
    if (width() != m_layout_width) {
        relayout();
        return;
    }
    // Same width: only the empty frame's height and the band can have changed.
    place_empty_frame();
    update_visible();
}

bool VirtualJustifiedGallery::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the viewport also reports events while the scroll area
    // is being destroyed, when it must no longer be used as one.
    if (event->type() == QEvent::Resize && m_scroll_area && watched == m_scroll_area->viewport())
        update_visible();
    // The event is never consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace vd::creation
