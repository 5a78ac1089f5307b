// The creation page with 1,200 records of three result files each (3,600
// tiles), offscreen: the user-interface thread's time for a pending-poll
// refresh (100 status rows merged, the gallery refreshed), a consistency
// sync (the list replaced by records read on the job's thread), and a search
// keystroke, each against a QListView in icon mode whose model is reset with
// the same 3,600 items in the same run. Every step ends with the window
// repainted, so both sides pay for what the member sees.
#include "app/ui/main_window.h"
#include "bench/support/silent_prompter.h"
#include "common/json.h"
#include "creation/creation_cards.h"
#include "creation/creation_records.h"
#include "creation/ui/ai_creation_page.h"
#include "creation/ui/creation_toolbar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>

#include <algorithm>
#include <cstdio>
#include <vector>

using vd::Json;

namespace {

// Each record carries FILES result files, so RECORDS × FILES gives the 3,600 tiles; every step is
// timed ROUNDS times and median() of 7 values picks index 3, the fourth fastest.
constexpr int RECORDS = 1200;
constexpr int FILES = 3;
constexpr int ROUNDS = 7;
// Typed one prefix at a time, so each round makes SEARCH.size() keystrokes, ten here, and 70
// keystroke times feed the median.
const QString SEARCH = QStringLiteral("harbour 11");

// The history rows as the service sends them for the creation page.
Json history_rows(int running_every)
{
    Json rows = Json::array();
    const qint64 newest = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < RECORDS; ++i) {
        const std::string id = std::to_string(880000 + i);
        Json urls = Json::array();
        for (int file = 0; file < FILES; ++file)
            urls.push_back("https://files.example/results/" + id + "-" + std::to_string(file) + ".png");
        const bool running = running_every > 0 && i % running_every == 0;
        rows.push_back(Json{{"id", id},
                            {"status", running ? 0 : 2},
                            {"s3Urls", running ? Json::array() : urls},
                            {"model", i % 2 ? "nano-banana-pro" : "nano-banana-fast"},
                            {"modelType", "nanoBanana"},
                            {"prompt", (i % 3 ? "harbour at dawn " : "mountain lake ") + std::to_string(i)},
                            {"aspectRatio", i % 3 == 0 ? "16:9" : i % 3 == 1 ? "1:1" : "9:16"},
                            {"createTime", newest - i * 60000LL},
                            {"pointsCost", 30}});
    }
    return rows;
}

// 100 status rows that finish the running records.
Json status_rows()
{
    Json rows = Json::array();
    // Stepping by 12 hits exactly the records history_rows(12) leaves running: 1200 / 12 gives the
    // ids for 0 through 1188, 100 rows, so the size cap and the range end agree. Ids go as numbers
    // here, while the history rows carry them as strings.
    for (int i = 0; i < RECORDS && rows.size() < 100; i += 12) {
        const std::string id = std::to_string(880000 + i);
        Json urls = Json::array();
        for (int file = 0; file < FILES; ++file)
            urls.push_back("https://files.example/results/" + id + "-" + std::to_string(file) + ".png");
        rows.push_back(Json{{"id", std::stoll(id)}, {"status", 2}, {"progress", 100}, {"s3Urls", urls}});
    }
    return rows;
}

// repaint() paints at once, and processEvents() then runs what the step posted, so a timed step
// includes drawing the window.
void settle(QWidget* window)
{
    window->repaint();
    QCoreApplication::processEvents();
}

// Takes a copy, so sorting leaves the caller's vector as it was; for an even count it returns the
// upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall-clock milliseconds for the step and the settle after it.
template <typename Step> double time_step(QWidget* window, const Step& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    settle(window);
    return timer.nsecsElapsed() / 1e6;
}

struct Figures {
    double poll = 0;
    double sync = 0;
    double keystroke = 0;
    double keystroke_max = 0;
};

Figures measure_page(vd::MainWindow& window, vd::creation::AiCreationPage& page)
{
    const Json running = history_rows(12);
    const Json statuses = status_rows();
    std::vector<double> polls;
    std::vector<double> syncs;
    std::vector<double> keys;
    double key_max = 0;
    // The sync comes first in each round and puts every twelfth record back to running, so the
    // poll that follows finds 100 running records to finish in every round, not only the first.
    for (int round = 0; round < ROUNDS; ++round) {
        // The sync's rows are read into records and cards on its job's thread.
        vd::creation::ReadCards read = vd::creation::read_cards(vd::creation::merge_records({}, running));
        syncs.push_back(time_step(&window, [&] { page.apply_synced_records(std::move(read)); }));
        polls.push_back(time_step(&window, [&] { page.apply_pending_rows(statuses); }));
        // Each prefix of SEARCH ("h", "ha", …) is set and timed as its own keystroke; key_max
        // keeps the slowest of all rounds.
        for (int i = 1; i <= SEARCH.size(); ++i) {
            const double ms = time_step(&window, [&] { page.toolbar()->search()->setText(SEARCH.left(i)); });
            keys.push_back(ms);
            key_max = std::max(key_max, ms);
        }
        // Untimed, so the next round's sync starts with no filter applied.
        page.toolbar()->search()->clear();
        settle(&window);
    }
    return {median(polls), median(syncs), median(keys), key_max};
}

// The peer: a plain icon view reset with one item per file.
double measure_peer(const vd::creation::CardList& cards)
{
    // The model is cleared and refilled inside the timed step in every round, so each reset pays
    // for building all items and laying them out again.
    QWidget window;
    window.resize(1280, 860);
    QListView view(&window);
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    // Items are measured one by one instead of taking the first item's size for all.
    view.setUniformItemSizes(false);
    view.resize(1240, 700);
    QStandardItemModel model;
    view.setModel(&model);
    window.show();
    QCoreApplication::processEvents();
    std::vector<double> resets;
    for (int round = 0; round < ROUNDS; ++round) {
        resets.push_back(time_step(&window, [&] {
            model.clear();
            QList<QStandardItem*> items;
            items.reserve(static_cast<int>(cards.size()));
            for (const vd::creation::CreationCard& card : cards) {
                auto* item = new QStandardItem(card.prompt);
                item->setToolTip(card.model);
                // Height is fixed at 220 px and the width follows the card's ratio_value; a value
                // of 16/9 gives 391 × 220.
                item->setSizeHint(QSize(static_cast<int>(220 * card.ratio_value), 220));
                items.append(item);
            }
            model.invisibleRootItem()->appendRows(items);
        }));
    }
    return median(resets);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vd::MainWindowOptions options;
    options.prompter = std::make_shared<vd::bench::SilentPrompter>();
    options.login_video_path = QString();
    // The page is created through the window's factory and fetched back with qobject_cast before
    // the window switches to it.
    options.pages.creation = [](vd::Workbench& workbench, QWidget* parent) -> QWidget* {
        return new vd::creation::AiCreationPage(workbench, parent);
    };
    vd::MainWindow window(options);
    window.resize(1280, 860);
    auto* page = qobject_cast<vd::creation::AiCreationPage*>(window.workspace_page(QStringLiteral("creation")));
    window.switch_workspace_page(QStringLiteral("creation"));
    window.show();
    QCoreApplication::processEvents();

    const Figures figures = measure_page(window, *page);
    // With history_rows(0) every record is finished with its files, and the printed tile count is
    // the size of this list.
    const vd::creation::CardList cards =
        vd::creation::records_to_cards(vd::creation::merge_records({}, history_rows(0)));
    const double peer = measure_peer(cards);

    std::printf("creation page, %d records x %d files = %zu tiles (median of %d rounds, ms on the UI thread)\n", RECORDS,
                FILES, cards.size(), ROUNDS);
    std::printf("  QListView (IconMode) reset of the same items: %8.2f\n", peer);
    std::printf("  poll refresh (100 rows merged):               %8.2f  ratio %.2f\n", figures.poll,
                figures.poll / peer);
    std::printf("  consistency sync (list replaced):             %8.2f  ratio %.2f\n", figures.sync,
                figures.sync / peer);
    std::printf("  search keystroke (median / slowest):          %8.2f / %.2f  ratio %.2f\n", figures.keystroke,
                figures.keystroke_max, figures.keystroke / peer);
    // The keystroke check uses the slowest keystroke, not the median, while poll and sync use
    // their medians.
    std::printf("  target: each step below 16 ms: %s\n",
                std::max({figures.poll, figures.sync, figures.keystroke_max}) < 16 ? "met" : "NOT met");
    page->shutdown();
    return 0;
}
