// The download page with a manifest of 5,000 files, offscreen: the time to
// show the list, the time per search keystroke (and the slowest one), and
// the time to apply 1,000 progress events, each against a plain QTableView
// over a QStandardItemModel doing the same in the same run: filling a row of
// items per file, refilling the rows that match at each keystroke, and
// writing each event's bytes into the file's row. Every step ends with the
// views repainted, so both sides pay for what the member sees.
#include "app/ui/main_window.h"
#include "bench/support/silent_prompter.h"
#include "common/json.h"
#include "download/result_manifest.h"
#include "download/ui/download_file_model.h"
#include "download/ui/download_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>

namespace {

// Rows in the generated manifest, and progress events replayed on each side.
constexpr int FILES = 5000;
constexpr int EVENTS = 1000;
// Typed one character at a time, so each side runs nine successive searches, from "s" up to the
// whole text.
const QString SEARCH = QStringLiteral("sunset-12");

// Builds one record per file, each holding a single file. Every fourth record (index 3, 7, ...) is
// a video, every third name (index 0, 3, ...) starts with "sunset-", and every ninth record is
// marked deleted. Create times step back 37 seconds per record from now. Record 3, for example, is
// the video "sunset-3.mp4" with id 880003, and it is not deleted.
vd::Json manifest_of(int files)
{
    vd::Json records = vd::Json::array();
    const qint64 newest = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < files; ++i) {
        const bool video = i % 4 == 3;
        const std::string id = std::to_string(880000 + i);
        const std::string name = (i % 3 == 0 ? "sunset-" : "harbour-") + std::to_string(i) + (video ? ".mp4" : ".png");
        vd::Json file{{"url", "https://files.example/results/" + id + (video ? ".mp4" : ".png")},
                      {"fileName", name},
                      {"mediaType", video ? "video" : "image"},
                      {"sourceField", "result"}};
        records.push_back(vd::Json{{"recordId", 880000 + i},
                                   {"sourceType", "generation"},
                                   {"createTime", newest - i * 37},
                                   {"deleted", i % 9 == 0},
                                   {"files", vd::Json::array({file})}});
    }
    return vd::Json{{"records", records}, {"startTime", "2026-12-12 00:00:00"}, {"endTime", "2026-12-15 00:00:00"}};
}

// Paints synchronously, then drains pending events, so a timed step includes both the paint and
// any queued work it triggered.
void settle(QWidget* view)
{
    view->repaint();
    QCoreApplication::processEvents();
}

struct Timings {
    double show_ms = 0;
    double show_ui_ms = 0; // the part of show_ms on the user-interface thread
    double keystroke_ms = 0; // mean
    double keystroke_max_ms = 0;
    double events_ms = 0;
};

// One progress event as a JSON line; every event claims a total of 4,000,000 bytes.
QString event_line(const vd::DownloadEntry& entry, qint64 downloaded)
{
    return QStringLiteral(R"({"url": "%1", "file_name": "%2", "downloaded": %3, "total": 4000000, )"
                          R"("event": "file_progress"})")
        .arg(entry.download_file.url, entry.download_file.file_name)
        .arg(downloaded);
}

// Times the real page in three steps: showing the manifest, each search keystroke, and a burst of
// progress events. Each step ends with settle on the whole window.
Timings measure_page(vd::DownloadPage& page, QWidget& window, const vd::Json& manifest)
{
    Timings timings;
    // The page reads the files on its job thread, then shows them.
    QElapsedTimer timer;
    timer.start();
    // The read is timed on its own and added into show_ms, while show_ui_ms keeps only the
    // hand-off to the page and the paint.
    QList<vd::DownloadEntry> read = vd::build_download_entries(manifest);
    const double read_ms = timer.nsecsElapsed() / 1e6;
    timer.restart();
    page.on_manifest_loaded(manifest, std::move(read));
    settle(&window);
    timings.show_ui_ms = timer.nsecsElapsed() / 1e6;
    timings.show_ms = read_ms + timings.show_ui_ms;

    // Keystroke i sets the first i characters of SEARCH, so the mean below divides by SEARCH's
    // length.
    for (int i = 1; i <= SEARCH.size(); ++i) {
        timer.restart();
        page.search_input()->setText(SEARCH.left(i));
        settle(&window);
        const double ms = timer.nsecsElapsed() / 1e6;
        timings.keystroke_ms += ms;
        timings.keystroke_max_ms = std::max(timings.keystroke_max_ms, ms);
    }
    timings.keystroke_ms /= SEARCH.size();
    // Clears the search so the progress step runs over the full list.
    page.search_input()->clear();
    settle(&window);

    // 20 files at once, as the engine's pool sends them.
    const QList<vd::DownloadEntry>& entries = page.file_model()->entries();
    QStringList lines;
    for (int i = 0; i < EVENTS; ++i)
        lines << event_line(entries.at(i % 20), 200000LL * (i / 20 + 1));
    // Progress handling is started with the model's ticked files and the temp folder before the
    // clock restarts. Only the event loop and the final paint are timed.
    page.begin_download_progress(page.file_model()->ticked_files(), QDir::tempPath());
    timer.restart();
    for (const QString& line : lines)
        page.handle_download_event(line);
    settle(&window);
    timings.events_ms = timer.nsecsElapsed() / 1e6;
    return timings;
}

// The peer: what a straightforward table would do with the same data.
// Showing a manifest starts from the service's answer on both sides: the peer
// reads it with the same rules before it fills its table.
Timings measure_peer(const vd::Json& manifest, double* read_ms)
{
    Timings timings;
    QElapsedTimer read_timer;
    read_timer.start();
    // Same reading rules as the page, timed alone and reported through read_ms.
    const QList<vd::DownloadEntry> entries = vd::build_download_entries(manifest);
    *read_ms = read_timer.nsecsElapsed() / 1e6;
    QWidget window;
    window.resize(1480, 900);
    QTableView table(&window);
    table.resize(1100, 600);
    QStandardItemModel model;
    table.setModel(&model);
    QLabel caption(&window);
    QProgressBar bar(&window);
    window.show();
    QCoreApplication::processEvents();
    // Rebuilds the whole model on every call. It clears the model, then appends seven items for
    // each entry whose search_name contains the search text: a checked box, a 1-based row number,
    // then the entry's texts with the file name last.
    const auto fill = [&](const QString& search) {
        model.clear();
        model.setColumnCount(7);
        for (int i = 0; i < entries.size(); ++i) {
            const vd::DownloadEntry& entry = entries.at(i);
            if (!search.isEmpty() && !entry.search_name.contains(search))
                continue;
            auto* check = new QStandardItem;
            check->setCheckable(true);
            check->setCheckState(Qt::Checked);
            model.appendRow({check, new QStandardItem(QString::number(model.rowCount() + 1)),
                             new QStandardItem(entry.record_id_text), new QStandardItem(entry.create_time_text),
                             new QStandardItem(entry.media_label),
                             new QStandardItem(entry.deleted ? QStringLiteral("是") : QStringLiteral("否")),
                             new QStandardItem(entry.file_name_text)});
        }
    };
    QElapsedTimer timer;
    timer.start();
    fill({});
    settle(&window);
    // On this side show_ui_ms already includes the read time, so show_ms and show_ui_ms are the
    // same figure.
    timings.show_ui_ms = *read_ms + timer.nsecsElapsed() / 1e6;
    timings.show_ms = timings.show_ui_ms;

    for (int i = 1; i <= SEARCH.size(); ++i) {
        timer.restart();
        // The text is lowercased before matching, since contains compares case-sensitively by
        // default.
        fill(SEARCH.left(i).toLower());
        settle(&window);
        const double ms = timer.nsecsElapsed() / 1e6;
        timings.keystroke_ms += ms;
        timings.keystroke_max_ms = std::max(timings.keystroke_max_ms, ms);
    }
    timings.keystroke_ms /= SEARCH.size();
    fill({});
    settle(&window);

    QStringList lines;
    for (int i = 0; i < EVENTS; ++i)
        lines << event_line(entries.at(i % 20), 200000LL * (i / 20 + 1));
    bar.setRange(0, 100);
    timer.restart();
    // Each event is parsed as JSON. Its bytes go into the tooltip of the file name column (column
    // 6) in row i % 20. The bar is set to downloaded × 100 / 4,000,000, and the caption shows the
    // index and bytes. For example, 800,000 bytes sets the bar to 20.
    for (int i = 0; i < lines.size(); ++i) {
        const std::optional<vd::Json> event = vd::parse_json(vd::to_utf8(lines.at(i)));
        const qint64 downloaded = event->value("downloaded", qint64(0));
        model.item(i % 20, 6)->setToolTip(QString::number(downloaded));
        bar.setValue(static_cast<int>(downloaded * 100 / 4000000));
        caption.setText(QStringLiteral("%1 %2").arg(i).arg(downloaded));
    }
    settle(&window);
    timings.events_ms = timer.nsecsElapsed() / 1e6;
    return timings;
}

void print_row(const char* what, double page, double peer)
{
    // Prints one comparison. The ratio is page time over peer time, and 0 when the peer time is
    // not positive.
    std::printf("%-28s page %9.2f ms   peer %9.2f ms   ratio %5.2f (target <= 2.00)\n", what, page, peer,
                peer > 0 ? page / peer : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const vd::Json manifest = manifest_of(FILES);

    vd::MainWindowOptions options;
    // A silent prompter, so no dialog waits for input during the run.
    options.prompter = std::make_shared<vd::bench::SilentPrompter>();
    options.login_video_path = QString();
    vd::DownloadPage* page = nullptr;
    // The factory keeps the page it builds so the benchmark can drive it directly. page stays null
    // until the main window calls the factory.
    options.pages.download = [&page](vd::Workbench& workbench, QWidget* parent) {
        page = new vd::DownloadPage(workbench, parent);
        return page;
    };
    vd::MainWindow window(options);
    window.switch_workspace_page(QStringLiteral("download"));
    window.show();
    QCoreApplication::processEvents();

    // The page is measured before the peer, both inside this one process.
    const Timings ours = measure_page(*page, window, manifest);
    double read_ms = 0;
    const Timings peer = measure_peer(manifest, &read_ms);

    std::printf("Download page, %d files, offscreen\n", FILES);
    print_row("show the manifest", ours.show_ms, peer.show_ms);
    print_row("search keystroke (mean)", ours.keystroke_ms, peer.keystroke_ms);
    print_row("search keystroke (slowest)", ours.keystroke_max_ms, peer.keystroke_max_ms);
    print_row("1,000 progress events", ours.events_ms, peer.events_ms);
    // read_ms is the peer's own read time.
    std::printf("of which reading the manifest (both sides): %.2f ms\n", read_ms);
    print_row("show, on the UI thread", ours.show_ui_ms, peer.show_ui_ms);
    // Only the page's slowest keystroke is compared with the 16 ms target.
    std::printf("slowest keystroke on the UI thread: %.2f ms (target <= 16 ms)\n", ours.keystroke_max_ms);
    return 0;
}
