// The creation gallery offscreen in a 1280 × 900 scroll area with 1,000,
// 10,000 and 100,000 synthetic cards (mixed ratios, some without media, no
// pictures): the layout pass on a width change, one scroll step (a wheel
// notch of 60 px, binding of the tiles that enter included) averaged over a
// sweep, the most tile widgets alive, and the process's resident memory.
//
// Peers in the same run: a QListView in icon mode over the same items with
// the same sizes (its layout on the same width change, its scroll step), and
// the naive band query that intersects every card's rectangle with the band
// against the gallery's binary search over the rows.
//
// Both views sit in a host window and are resized as children, so a width
// change is laid out at once, as the window's layout does it. Both sides of
// a scroll step end with the viewport repainted, so each pays for what the
// member sees; the gallery carries the creation style sheet. Sweeps are
// repeated and the best mean kept, as the machine may be busy.
#include "creation/justified_layout.h"
#include "creation/ui/creation_style.h"
#include "creation/ui/justified_gallery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>

#include <cstdio>
#include <memory>

using vd::creation::CardList;
using vd::creation::CreationCard;
using vd::creation::VirtualJustifiedGallery;

namespace {

constexpr int VIEW_WIDTH = 1280;
constexpr int VIEW_HEIGHT = 900;
constexpr int NARROW_WIDTH = 1180;
constexpr int WHEEL_NOTCH = 60;
constexpr int SWEEP_STEPS = 300;
constexpr int RELAYOUTS = 40;
constexpr int ROUNDS = 5;

CardList synthetic_cards(int count)
{
    static const double ratios[] = {16.0 / 9.0, 1.0, 9.0 / 16.0, 4.0 / 3.0, 3.0 / 4.0, 21.0 / 9.0, 2.0 / 3.0};
    static const QString kinds[] = {QStringLiteral("image"), QStringLiteral("video")};
    static const QString statuses[] = {QStringLiteral("success"), QStringLiteral("running"), QStringLiteral("failed")};
    const QString model = QStringLiteral("veo-3-fast");
    CardList cards;
    cards.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        CreationCard card;
        card.key = QStringLiteral("%1:0").arg(900000 + index);
        const bool media = index % 9 != 4;
        card.url = media ? QStringLiteral("https://files.example/results/%1.png").arg(900000 + index) : QString();
        card.kind = kinds[index % 2];
        card.status = media ? statuses[0] : statuses[1 + index % 2];
        card.prompt = QStringLiteral("清晨的海港，薄雾里的渔船与远处的灯塔，第 %1 张").arg(index);
        card.model = model;
        card.ratio = QStringLiteral("16:9");
        card.ratio_value = media ? ratios[index % 7] : 1.0;
        if (card.kind == u"video")
            card.duration = 5;
        cards.push_back(std::move(card));
    }
    return cards;
}

double rss_mib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

struct Figures {
    double relayout_ms = 0;
    double step_ms = 0;
    int tiles = 0;
    double rss_mib = 0;
};

// Alternates the width of `widget` (a child of a shown host) between the
// two widths; `after` runs the layout where the widget defers it. The best
// mean milliseconds per change over the rounds.
template <typename After> double time_width_changes(QWidget& widget, After after)
{
    double best = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int change = 0; change < RELAYOUTS; ++change) {
            widget.resize(change % 2 ? VIEW_WIDTH : NARROW_WIDTH, VIEW_HEIGHT);
            after();
        }
        const double mean = static_cast<double>(timer.nsecsElapsed()) / 1e6 / RELAYOUTS;
        best = round == 0 ? mean : std::min(best, mean);
    }
    widget.resize(VIEW_WIDTH, VIEW_HEIGHT);
    after();
    return best;
}

double time_sweep(QAbstractScrollArea& area)
{
    QScrollBar* bar = area.verticalScrollBar();
    double best = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (int step = 1; step <= SWEEP_STEPS; ++step) {
            bar->setValue(step * WHEEL_NOTCH);
            area.viewport()->repaint();
        }
        const double mean = static_cast<double>(timer.nsecsElapsed()) / 1e6 / SWEEP_STEPS;
        best = round == 0 ? mean : std::min(best, mean);
    }
    return best;
}

Figures measure_gallery(const CardList& cards)
{
    QWidget host;
    host.resize(VIEW_WIDTH + 40, VIEW_HEIGHT + 40);
    host.setStyleSheet(vd::creation::CREATION_STYLESHEET);
    auto& scroll = *new QScrollArea(&host);
    scroll.setWidgetResizable(true);
    auto* gallery = new VirtualJustifiedGallery;
    scroll.setWidget(gallery);
    scroll.resize(VIEW_WIDTH, VIEW_HEIGHT);
    host.show();
    gallery->bind_scroll_area(&scroll);
    gallery->set_cards(cards);
    QCoreApplication::processEvents();

    Figures figures;
    // In the middle of the list, so the band has rows above and below.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum() / 2);
    const int width_before = gallery->width();
    figures.relayout_ms = time_width_changes(scroll, [] {});
    scroll.resize(NARROW_WIDTH, VIEW_HEIGHT);
    if (gallery->width() == width_before)
        std::printf("  the gallery did not follow the width change\n");
    scroll.resize(VIEW_WIDTH, VIEW_HEIGHT);
    QCoreApplication::processEvents();
    figures.step_ms = time_sweep(scroll);
    figures.tiles = gallery->tiles_created();
    figures.rss_mib = rss_mib();
    return figures;
}

Figures measure_list_view(const CardList& cards, const vd::creation::JustifiedLayout& layout)
{
    QStandardItemModel model;
    model.setColumnCount(1);
    QList<QStandardItem*> items;
    items.reserve(static_cast<qsizetype>(cards.size()));
    for (std::size_t index = 0; index < cards.size(); ++index) {
        auto* item = new QStandardItem(cards[index].prompt);
        item->setSizeHint(layout.rects[index].size());
        items.append(item);
    }
    model.invisibleRootItem()->appendRows(items);
    QWidget host;
    host.resize(VIEW_WIDTH + 40, VIEW_HEIGHT + 40);
    auto& view = *new QListView(&host);
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    view.setMovement(QListView::Static);
    view.setSpacing(VirtualJustifiedGallery::GAP / 2);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.resize(VIEW_WIDTH, VIEW_HEIGHT);
    host.show();
    view.doItemsLayout();
    QCoreApplication::processEvents();

    Figures figures;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    figures.relayout_ms = time_width_changes(view, [&view] { view.doItemsLayout(); });
    figures.step_ms = time_sweep(view);
    figures.rss_mib = rss_mib();
    return figures;
}

// The band queries of a sweep over the whole list: the rows' binary search
// against intersecting every rectangle. Mean microseconds per query.
std::pair<double, double> time_band_queries(const vd::creation::JustifiedLayout& layout)
{
    const int steps = 2000;
    const int stride = std::max(1, layout.total_height / steps);
    std::vector<int> found;
    std::size_t checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int step = 0; step < steps; ++step) {
        vd::creation::cards_in_band(layout, QRect(0, step * stride, VIEW_WIDTH, VIEW_HEIGHT + 640), found);
        checksum += found.size();
    }
    const double binary_us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / steps;
    std::size_t naive_checksum = 0;
    timer.restart();
    for (int step = 0; step < steps; ++step) {
        const QRect band(0, step * stride, VIEW_WIDTH, VIEW_HEIGHT + 640);
        found.clear();
        for (std::size_t index = 0; index < layout.rects.size(); ++index) {
            if (layout.rects[index].intersects(band))
                found.push_back(static_cast<int>(index));
        }
        naive_checksum += found.size();
    }
    const double scan_us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / steps;
    if (checksum != naive_checksum)
        std::printf("  band queries DISAGREE: %zu against %zu cards\n", checksum, naive_checksum);
    return {binary_us, scan_us};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("creation gallery, offscreen, %d x %d, wheel notch %d px, %d steps per sweep\n", VIEW_WIDTH,
                VIEW_HEIGHT, WHEEL_NOTCH, SWEEP_STEPS);
    std::printf("%8s | %12s %12s %7s | %10s %10s %7s | %6s %8s | %10s %10s %7s\n", "cards", "relayout ms",
                "listview ms", "ratio", "step ms", "listview", "ratio", "tiles", "RSS MiB", "band us", "scan us",
                "ratio");
    double step_at_1000 = 0;
    double step_at_100000 = 0;
    double relayout_at_10000 = 0;
    int most_tiles = 0;
    for (const int count : {1000, 10000, 100000}) {
        const CardList cards = synthetic_cards(count);
        const Figures gallery = measure_gallery(cards);

        vd::creation::LayoutParameters parameters;
        parameters.width = VIEW_WIDTH - 2 * VirtualJustifiedGallery::CONTENT_MARGIN;
        const vd::creation::JustifiedLayout layout = vd::creation::justified_layout(cards, parameters);
        const Figures list = measure_list_view(cards, layout);
        const auto [band_us, scan_us] = time_band_queries(layout);

        std::printf("%8d | %12.3f %12.3f %7.3f | %10.3f %10.3f %7.3f | %6d %8.1f | %10.3f %10.3f %7.4f\n", count,
                    gallery.relayout_ms, list.relayout_ms, gallery.relayout_ms / list.relayout_ms, gallery.step_ms,
                    list.step_ms, gallery.step_ms / list.step_ms, gallery.tiles, gallery.rss_mib, band_us, scan_us,
                    band_us / scan_us);
        if (count == 1000)
            step_at_1000 = gallery.step_ms;
        if (count == 10000)
            relayout_at_10000 = gallery.relayout_ms;
        if (count == 100000)
            step_at_100000 = gallery.step_ms;
        most_tiles = std::max(most_tiles, gallery.tiles);
    }
    std::printf("relayout at 10,000 cards: %.3f ms (goal <= 2 ms)\n", relayout_at_10000);
    std::printf("step(100,000) / step(1,000): %.3f (goal <= 1.2)\n", step_at_100000 / step_at_1000);
    std::printf("most tile widgets alive: %d (goal about 100 or fewer at every size)\n", most_tiles);
    return 0;
}
