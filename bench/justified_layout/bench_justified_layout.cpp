// The gallery lays out all its cards on every card change, scale change and
// resize. This measures justified_layout over 1k, 10k and 100k cards of
// mixed ratios against a bare greedy row breaker over the same array (the
// least any row layout must do: one pass, a sum and a division per row),
// median of several rounds, and prints the ratio to that peer and the
// growth from 10k to 100k cards (about 10 when the work is linear).
#include "creation/justified_layout.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace vd::creation;

namespace {

constexpr int ROUNDS = 7;
constexpr int WIDTH = 1172;
constexpr int GAP = 16;

std::vector<double> mixed_ratios(std::size_t count)
{
    // What a gallery holds: mostly 1:1, 16:9, 9:16, some 4:3 and odd ones.
    const double common[] = {1.0, 16.0 / 9.0, 9.0 / 16.0, 4.0 / 3.0, 3.0 / 4.0, 21.0 / 9.0};
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_real_distribution<double> odd(0.3, 4.0);
    std::vector<double> ratios(count);
    for (double& ratio : ratios) {
        const int choice = pick(generator);
        ratio = choice < 6 ? common[choice] : odd(generator);
    }
    return ratios;
}

// The peer: rows closed greedily at the width, every tile of a row at the
// row's height, into a fresh array of tiles (as any layout that hands its
// rectangles out must allocate them).
struct Tile {
    int x, y, width, height;
};

int greedy_rows(const std::vector<double>& ratios)
{
    std::vector<Tile> tiles(ratios.size());
    const double target = 220;
    int y = 0;
    std::size_t start = 0;
    double sum = 0;
    const auto close = [&](std::size_t end) {
        const double height = (WIDTH - GAP * double(end - start - 1)) / sum;
        int x = 0;
        for (std::size_t i = start; i < end; ++i) {
            const int width = static_cast<int>(height * ratios[i] + 0.5);
            tiles[i] = {x, y, width, static_cast<int>(height + 0.5)};
            x += width + GAP;
        }
        y += static_cast<int>(height + 0.5) + GAP;
        start = end;
        sum = 0;
    };
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        sum += ratios[i];
        if (sum * target + GAP * double(i - start) >= WIDTH)
            close(i + 1);
    }
    if (start < ratios.size())
        close(ratios.size());
    return y;
}

template <typename Work>
double median_ms(Work work)
{
    std::vector<double> times;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    std::printf("justified_layout against a bare greedy row breaker, width %d, median of %d rounds\n", WIDTH, ROUNDS);
    std::printf("%8s %14s %14s %10s\n", "cards", "layout ms", "greedy ms", "ratio");
    LayoutParameters parameters;
    parameters.width = WIDTH;
    double previous = 0;
    double growth = 0;
    long long sink = 0;
    for (const std::size_t count : {std::size_t(1000), std::size_t(10000), std::size_t(100000)}) {
        const std::vector<double> ratios = mixed_ratios(count);
        const double ours = median_ms([&] { sink += justified_layout(ratios, parameters).total_height; });
        const double peer = median_ms([&] { sink += greedy_rows(ratios); });
        std::printf("%8zu %14.3f %14.3f %10.2f\n", count, ours, peer, ours / peer);
        if (count == 100000 && previous > 0)
            growth = ours / previous;
        previous = ours;
    }
    std::printf("growth 100k / 10k: %.1f (10 is linear)\n", growth);
    return sink == 42 ? 1 : 0;
}
