// Justified rows for the creation gallery: every full row fills the width,
// tiles keep their media's aspect ratio (within bounds) and share the row's
// height. Runs on every card change and resize, so it is one linear pass
// over a plain ratio array; the row table lets the gallery find the rows in
// view by binary search on `top`.
#pragma once

#include "creation/creation_cards.h"

#include <QRect>

#include <vector>

namespace vd::creation {

struct LayoutRow {
    int top = 0;
    int height = 0;
    int first = 0; // index of the row's first card
};

struct JustifiedLayout {
    std::vector<QRect> rects; // one per card, in card order
    std::vector<LayoutRow> rows;
    int total_height = 0;
};

struct LayoutParameters {
    int width = 0;
    double scale = 1.0;
    int gap = 16;
    int target_row_height = 220;
    int min_tile_width = 176;
    int max_columns = 6;
    int left = 0; // x of each row's first tile (the width is counted from here)
};

// `ratios` are width ÷ height per card (0 or less counts as 1).
JustifiedLayout justified_layout(const std::vector<double>& ratios, const LayoutParameters& parameters);
JustifiedLayout justified_layout(const CardList& cards, const LayoutParameters& parameters);
// The same into `layout`, whose buffers are reused: a gallery lays out again
// on every resize step.
void justified_layout(const std::vector<double>& ratios, const LayoutParameters& parameters, JustifiedLayout& layout);

// Appends to `out`, in ascending order, the indexes of the rectangles that
// intersect `band`. Finds the first row by binary search and walks only the
// rows that reach into the band, so a scroll step costs the same whatever
// the number of cards; `out` is cleared first.
void cards_in_band(const JustifiedLayout& layout, const QRect& band, std::vector<int>& out);

} // namespace vd::creation
