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
// Every view sits in a host window and is resized as a child, so a width
// change is laid out at once, as the window's layout does it. Both sides of
// a scroll step end with the viewport repainted, so each pays for what the
// member sees; the gallery carries the creation style sheet. Times are the
// thread's processor time (a shared machine's waiting is not counted); all
// views stay alive and the rounds go over the sizes in turn, keeping the
// best mean of each, so that a busy machine does not favour one size.
#include "bench/support/process_status.h"
#include "creation/justified_layout.h"
#include "creation/ui/creation_style.h"
#include "creation/ui/justified_gallery.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>

#include <cstdio>
#include <ctime>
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

// Processor time of this thread, in milliseconds.
class CpuTimer {
public:
    CpuTimer() { restart(); }
    void restart() { m_start = now(); }
    double elapsed_ms() const { return now() - m_start; }

private:
    static double now()
    {
        timespec spec{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
        return static_cast<double>(spec.tv_sec) * 1e3 + static_cast<double>(spec.tv_nsec) / 1e6;
    }
    double m_start = 0;
};

double rss_mib()
{
    return vd::bench::process_status_field("VmRSS") / 1024.0;
}

// Alternates the width of `widget` between the two widths; `after` runs
// the layout where the widget defers it. Mean milliseconds per change.
template <typename After> double time_width_changes(QWidget& widget, After after)
{
    CpuTimer timer;
    for (int change = 0; change < RELAYOUTS; ++change) {
        widget.resize(change % 2 ? VIEW_WIDTH : NARROW_WIDTH, VIEW_HEIGHT);
        after();
    }
    const double elapsed = timer.elapsed_ms() / RELAYOUTS;
    widget.resize(VIEW_WIDTH, VIEW_HEIGHT);
    after();
    return elapsed;
}

// Wheel notches down from the top. Mean milliseconds per step.
double time_sweep(QAbstractScrollArea& area)
{
    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    CpuTimer timer;
    for (int step = 1; step <= SWEEP_STEPS; ++step) {
        bar->setValue(step * WHEEL_NOTCH);
        area.viewport()->repaint();
    }
    return timer.elapsed_ms() / SWEEP_STEPS;
}

void keep_best(double& best, double value, int round)
{
    best = round == 0 ? value : std::min(best, value);
}

struct GalleryRig {
    QWidget host;
    QScrollArea* scroll = new QScrollArea(&host);
    VirtualJustifiedGallery* gallery = new VirtualJustifiedGallery;
    double relayout_top_ms = 0; // scrolled to the top
    double relayout_ms = 0;     // scrolled to the middle
    int binds_in_middle = 0;
    int changes_in_middle = 0;
    double step_ms = 0;
    double rss_mib = 0;

    explicit GalleryRig(const CardList& cards)
    {
        host.resize(VIEW_WIDTH + 40, VIEW_HEIGHT + 40);
        host.setStyleSheet(vd::creation::CREATION_STYLESHEET);
        scroll->setWidgetResizable(true);
        scroll->setWidget(gallery);
        scroll->resize(VIEW_WIDTH, VIEW_HEIGHT);
        host.show();
        gallery->bind_scroll_area(scroll);
        gallery->set_cards(cards);
        QCoreApplication::processEvents();
        rss_mib = ::rss_mib();
    }

    void round(int index)
    {
        // At the top a width change only moves the tiles and rebinds those
        // at the band's lower edge. In the middle of the list it moves every
        // row above the viewport, so other cards come into view and the
        // band's tiles are bound again.
        scroll->verticalScrollBar()->setValue(0);
        keep_best(relayout_top_ms, time_width_changes(*scroll, [] {}), index);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        const int binds = gallery->binds();
        keep_best(relayout_ms, time_width_changes(*scroll, [] {}), index);
        binds_in_middle += gallery->binds() - binds;
        changes_in_middle += RELAYOUTS + 1;
        QCoreApplication::processEvents();
        keep_best(step_ms, time_sweep(*scroll), index);
    }
};

struct ListRig {
    QStandardItemModel model;
    QWidget host;
    QListView* view = new QListView(&host);
    double relayout_ms = 0;
    double step_ms = 0;

    ListRig(const CardList& cards, const vd::creation::JustifiedLayout& layout)
    {
        model.setColumnCount(1);
        QList<QStandardItem*> items;
        items.reserve(static_cast<qsizetype>(cards.size()));
        for (std::size_t index = 0; index < cards.size(); ++index) {
            auto* item = new QStandardItem(cards[index].prompt);
            item->setSizeHint(layout.rects[index].size());
            items.append(item);
        }
        model.invisibleRootItem()->appendRows(items);
        host.resize(VIEW_WIDTH + 40, VIEW_HEIGHT + 40);
        view->setViewMode(QListView::IconMode);
        view->setResizeMode(QListView::Adjust);
        view->setMovement(QListView::Static);
        view->setSpacing(VirtualJustifiedGallery::GAP / 2);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setModel(&model);
        view->resize(VIEW_WIDTH, VIEW_HEIGHT);
        host.show();
        view->doItemsLayout();
        QCoreApplication::processEvents();
    }

    void round(int index)
    {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        keep_best(relayout_ms, time_width_changes(*view, [this] { view->doItemsLayout(); }), index);
        keep_best(step_ms, time_sweep(*view), index);
    }
};

// The band queries of a sweep over the whole list: the rows' binary search
// against intersecting every rectangle. Mean microseconds per query.
std::pair<double, double> time_band_queries(const vd::creation::JustifiedLayout& layout)
{
    const int steps = 2000;
    const int stride = std::max(1, layout.total_height / steps);
    std::vector<int> found;
    std::size_t checksum = 0;
    CpuTimer timer;
    for (int step = 0; step < steps; ++step) {
        vd::creation::cards_in_band(layout, QRect(0, step * stride, VIEW_WIDTH, VIEW_HEIGHT + 640), found);
        checksum += found.size();
    }
    const double binary_us = timer.elapsed_ms() * 1e3 / steps;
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
    const double scan_us = timer.elapsed_ms() * 1e3 / steps;
    if (checksum != naive_checksum)
        std::printf("  band queries DISAGREE: %zu against %zu cards\n", checksum, naive_checksum);
    return {binary_us, scan_us};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int counts[] = {1000, 10000, 100000};
    std::vector<CardList> lists;
    std::vector<std::unique_ptr<GalleryRig>> galleries;
    std::vector<std::unique_ptr<ListRig>> peers;
    std::vector<std::pair<double, double>> bands;
    for (const int count : counts) {
        lists.push_back(synthetic_cards(count));
        galleries.push_back(std::make_unique<GalleryRig>(lists.back()));
        vd::creation::LayoutParameters parameters;
        parameters.width = galleries.back()->gallery->width() - 2 * VirtualJustifiedGallery::CONTENT_MARGIN;
        const vd::creation::JustifiedLayout layout = vd::creation::justified_layout(lists.back(), parameters);
        peers.push_back(std::make_unique<ListRig>(lists.back(), layout));
        bands.push_back(time_band_queries(layout));
    }
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t index = 0; index < galleries.size(); ++index) {
            galleries[index]->round(round);
            peers[index]->round(round);
        }
    }

    std::printf("creation gallery, offscreen, %d x %d, wheel notch %d px, %d steps per sweep, best of %d rounds\n",
                VIEW_WIDTH, VIEW_HEIGHT, WHEEL_NOTCH, SWEEP_STEPS, ROUNDS);
    std::printf("relayout: one width change (%d <-> %d) at the top and in the middle of the list, and the tiles\n"
                "bound per change in the middle; the list view's change is measured in the middle\n",
                VIEW_WIDTH, NARROW_WIDTH);
    std::printf("%8s | %8s %8s %6s %9s %7s | %8s %9s %7s | %6s %8s | %8s %9s %7s\n", "cards", "top ms", "mid ms",
                "binds", "listview", "mid/lv", "step ms", "listview", "ratio", "tiles", "RSS MiB", "band us",
                "scan us", "ratio");
    int most_tiles = 0;
    for (std::size_t index = 0; index < galleries.size(); ++index) {
        const GalleryRig& gallery = *galleries[index];
        const ListRig& list = *peers[index];
        const auto [band_us, scan_us] = bands[index];
        most_tiles = std::max(most_tiles, gallery.gallery->tiles_created());
        std::printf("%8d | %8.3f %8.3f %6.1f %9.3f %7.3f | %8.3f %9.3f %7.3f | %6d %8.1f | %8.3f %9.3f %7.4f\n",
                    counts[index], gallery.relayout_top_ms, gallery.relayout_ms,
                    static_cast<double>(gallery.binds_in_middle) / gallery.changes_in_middle, list.relayout_ms,
                    gallery.relayout_ms / list.relayout_ms, gallery.step_ms, list.step_ms,
                    gallery.step_ms / list.step_ms, gallery.gallery->tiles_created(), gallery.rss_mib, band_us,
                    scan_us, band_us / scan_us);
    }
    std::printf("RSS: the process after each gallery was filled (the smaller galleries still alive)\n");
    std::printf("relayout at 10,000 cards: %.3f ms at the top, %.3f ms in the middle (goal <= 2 ms)\n",
                galleries[1]->relayout_top_ms, galleries[1]->relayout_ms);
    std::printf("step(100,000) / step(1,000): %.3f (goal <= 1.2)\n", galleries[2]->step_ms / galleries[0]->step_ms);
    std::printf("most tile widgets alive: %d (goal about 100 or fewer at every size)\n", most_tiles);
    return 0;
}
