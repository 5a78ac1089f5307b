/*
 * Lays out cards in justified rows. A RowBuilder takes each aspect ratio in order, clamps it and
 * adds it to the current row until the column cap is reached or the row, drawn at the target
 * height, would fill the width. It then closes the row by choosing the height at which its tiles
 * span the width. The builder clears and writes into the caller's JustifiedLayout, so all three
 * justified_layout overloads share this one path. cards_in_band later reads the row table built
 * here to find the tiles in view.
 */
#include "creation/justified_layout.h"

#include "creation/creation_values.h"

#include <algorithm>
#include <cmath>

namespace vd::creation {
namespace {

// Every ratio is clamped into this range, so very tall or very wide media cannot yield sliver or
// banner tiles.
constexpr double MIN_RATIO = 0.78;
constexpr double MAX_RATIO = 2.6;
// Row heights stay between these factors of the target; with the default target of 220 that is
// about 167 to 308 pixels.
constexpr double MIN_ROW_FACTOR = 0.76;
constexpr double MAX_ROW_FACTOR = 1.4;
// A last row whose ideal height would exceed the target by more than 5% is drawn at the target
// height rather than stretched to fill the width.
constexpr double FINAL_ROW_STRETCH = 1.05;
constexpr int MIN_LAST_TILE_WIDTH = 80;

class RowBuilder {
public:
    // Worked example with width 1000, gap 16, scale 1 and the default minimum tile width of 176:
    // (1000+16)/(176+16) = 5 columns, under the cap of 6. Scale is clamped to 0.6–1.5 before it
    // sizes the target height and the minimum tile width.
    RowBuilder(const LayoutParameters& parameters, std::size_t count, JustifiedLayout& layout)
        : m_available(std::max(120, parameters.width)), m_gap(parameters.gap), m_left(parameters.left),
          m_layout(layout)
    {
        m_layout.rects.clear();
        m_layout.rows.clear();
        m_layout.total_height = 0;
        const double scale = std::clamp(parameters.scale, 0.6, 1.5);
        m_target = std::max(100, static_cast<int>(parameters.target_row_height * scale));
        const int min_width = std::max(112, static_cast<int>(parameters.min_tile_width * scale));
        m_columns = std::max(1, std::min(parameters.max_columns, (m_available + m_gap) / (min_width + m_gap)));
        m_layout.rects.reserve(count);
        m_row.reserve(static_cast<std::size_t>(m_columns));
    }

    void add(double ratio)
    {
        // The test is written as !(ratio > 0) so that NaN also falls back to 1, like zero and
        // negative ratios.
        if (!(ratio > 0))
            ratio = 1.0;
        ratio = std::clamp(ratio, MIN_RATIO, MAX_RATIO);
        m_row.push_back(ratio);
        m_sum += ratio;
        const auto tiles = static_cast<int>(m_row.size());
        // Example with target 220 and width 1000: three tiles of ratio 1.5 give 4.5*220 + 2*16 =
        // 1022, which is at least 1000, so the row closes after the third tile.
        if (tiles >= m_columns || m_sum * m_target + m_gap * (tiles - 1) >= m_available)
            close_row(false);
    }

    void finish()
    {
        if (!m_row.empty())
            close_row(true);
        // Drops the gap left below the last row; with no cards m_y stays 0 and the height is 0.
        m_layout.total_height = std::max(0, m_y - m_gap);
    }

private:
    void close_row(bool final_row)
    {
        const auto tiles = static_cast<int>(m_row.size());
        // Continuing the example: (1000 - 32) / 4.5 ≈ 215.1 lies inside the bounds, so tiles are
        // 215 high and the first two are round(215.1*1.5) = 323 wide. The 0.1 floor keeps the
        // division finite.
        const double ideal = (m_available - m_gap * (tiles - 1)) / std::max(0.1, m_sum);
        double height = std::clamp(ideal, MIN_ROW_FACTOR * m_target, MAX_ROW_FACTOR * m_target);
        if (final_row && ideal > FINAL_ROW_STRETCH * m_target)
            height = m_target;
        const int tile_height = static_cast<int>(round_half_even(height));
        // The row keeps the index of its first rectangle; cards_in_band uses it to slice a row's
        // tiles without searching.
        m_layout.rows.push_back({m_y, tile_height, static_cast<int>(m_layout.rects.size())});
        int x = m_left;
        for (int index = 0; index < tiles; ++index) {
            int width = static_cast<int>(round_half_even(height * m_row[static_cast<std::size_t>(index)]));
            // The last tile of a full row takes the leftover width, so the row ends exactly at the
            // edge: 1000 - (323+16+323+16) = 322. It is never narrower than 80.
            if (!final_row && index == tiles - 1)
                width = std::max(MIN_LAST_TILE_WIDTH, m_available - (x - m_left));
            m_layout.rects.emplace_back(x, m_y, width, tile_height);
            x += width + m_gap;
        }
        m_y += tile_height + m_gap;
        m_row.clear();
        m_sum = 0;
    }

    int m_available;
    int m_gap;
    int m_left;
    int m_target = 0;
    int m_columns = 1;
    int m_y = 0;
    double m_sum = 0;
    std::vector<double> m_row;
    JustifiedLayout& m_layout;
};

} // namespace

void justified_layout(const std::vector<double>& ratios, const LayoutParameters& parameters, JustifiedLayout& layout)
{
    RowBuilder builder(parameters, ratios.size(), layout);
    for (const double ratio : ratios)
        builder.add(ratio);
    builder.finish();
}

JustifiedLayout justified_layout(const std::vector<double>& ratios, const LayoutParameters& parameters)
{
    JustifiedLayout layout;
    justified_layout(ratios, parameters, layout);
    return layout;
}

// Reads each card's ratio_value directly, so no separate ratio vector is built.
JustifiedLayout justified_layout(const CardList& cards, const LayoutParameters& parameters)
{
    JustifiedLayout layout;
    RowBuilder builder(parameters, cards.size(), layout);
    for (const CreationCard& card : cards)
        builder.add(card.ratio_value);
    builder.finish();
    return layout;
}

void cards_in_band(const JustifiedLayout& layout, const QRect& band, std::vector<int>& out)
{
    // `out` is emptied first, even when the band is empty and nothing is added.
    out.clear();
    if (band.isEmpty())
        return;
    const int band_top = band.top();
    const int band_end = band.top() + band.height(); // one past the band's last line
    const auto& rows = layout.rows;
    // Rows are stacked top to bottom: the first row whose bottom edge lies
    // below the band's top is the first that can intersect.
    auto row = std::upper_bound(rows.begin(), rows.end(), band_top,
                                [](int top, const LayoutRow& candidate) { return top < candidate.top + candidate.height; });
    const auto count = static_cast<int>(layout.rects.size());
    // Rows are ordered by top, so the walk stops at the first row that starts at or below the
    // band's end.
    for (; row != rows.end() && row->top < band_end; ++row) {
        // A row's cards run from its first index up to the next row's first index, or to the end
        // of rects for the last row.
        const int end = row + 1 == rows.end() ? count : (row + 1)->first;
        for (int index = row->first; index < end; ++index) {
            // Each tile is still tested, because a band narrower than the gallery can miss some
            // tiles of a row it crosses.
            if (layout.rects[static_cast<std::size_t>(index)].intersects(band))
                out.push_back(index);
        }
    }
}

} // namespace vd::creation
