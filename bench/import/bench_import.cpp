// The spreadsheet import at scale, offscreen, through the batch page's own
// dialog: a 5,000-row sheet whose references are matched by stem in a
// folder of 5,000 images. Prints the folder scan, the preview (sheet read
// and rules) and the adding of the tasks, the longest gap between two turns
// of the user-interface thread's event loop during each, and xlsx2csv's
// whole run over the same sheet as the peer (median of 3 runs each).
#include "batch/ui/batch_page.h"
#include "bench/support/silent_prompter.h"
#include "catalogue/model_catalogue.h"
#include "sheets/batch_template.h"
#include "sheets/ui/batch_sheet_actions.h"
#include "tests/support/stub_workbench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int ROWS = 5000;
constexpr int IMAGES = 5000;
constexpr int RUNS = 3;

// The largest gap between two turns of the event loop while it is watched.
class StallWatch {
public:
    // A zero-interval timer fires on each pass of the event loop. Each firing records the time
    // since the previous one and keeps the largest, so a long stretch without a pass shows up as
    // one big gap.
    StallWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_max = std::max(m_max, now - m_last);
            m_last = now;
        });
    }
    // Resets the maximum and the clock, so each measurement stands alone.
    void start()
    {
        m_max = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop_ms()
    {
        m_timer.stop();
        const qint64 now = m_clock.nsecsElapsed();
        // Also counts the stretch since the last firing, so a stall still running at stop is
        // included. For example, a last firing at 10 ms, a largest gap of 4 ms and a stop at 40 ms
        // give 30 ms.
        return double(std::max(m_max, now - m_last)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
};

// Sorts a copy and returns the middle element (the upper middle for an even count), or 0 when
// empty. With RUNS at 3 this is the second smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Spreads IMAGES files over 50 subfolders: image i goes to set_(i % 50) as img_ plus i padded to
// five digits. For example, image 123 lands in set_23/img_00123.png. The first 50 iterations
// create each subfolder once, and every file holds only the 8 bytes written here.
void write_images(const QString& folder)
{
    for (int i = 0; i < IMAGES; ++i) {
        const QString sub = QStringLiteral("%1/set_%2").arg(folder).arg(i % 50, 2, 10, QLatin1Char('0'));
        if (i < 50)
            QDir().mkpath(sub);
        QFile file(QStringLiteral("%1/img_%2.png").arg(sub).arg(i, 5, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write("\x89PNG\r\n\x1a\n", 8);
    }
}

// The template's columns, filled as a member fills them, with shared strings.
bool write_sheet(const QString& path)
{
    // Row 0 holds the template headers, and rows 1 to ROWS hold the data, in the columns the
    // template defines.
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "批量任务");
    for (int c = 0; c < vd::TASK_HEADERS.size(); ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), vd::TASK_HEADERS[c].header, nullptr);
    const char* models[] = {"【图片】Nano Banana Pro（10积分/次）｜nano-banana-pro",
                            "【视频】SORA2（30积分/次）｜sora-2",
                            "【图片】Nano Banana Fast（5积分/次）｜nano-banana-fast"};
    for (int r = 1; r <= ROWS; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        // Row r takes model r % 3, so the three models rotate down the sheet.
        worksheet_write_string(sheet, row, 0, models[r % 3], nullptr);
        // Odd rows take 16:9 and even rows take 1:1.
        worksheet_write_string(sheet, row, 1, r % 2 ? "16:9" : "1:1", nullptr);
        worksheet_write_number(sheet, row, 2, 10, nullptr);
        const QByteArray prompt = QStringLiteral("一只橘猫坐在窗台上看雨，电影感光影，第 %1 号").arg(r).toUtf8();
        worksheet_write_string(sheet, row, 4, prompt.constData(), nullptr);
        // Row r refers to image r % IMAGES with a .jpg extension and to image (r * 7) % IMAGES
        // with none, both padded to five digits. Since the folder holds only .png files, both must
        // be matched by stem. Row 3, for example, refers to img_00003.jpg and img_00021.
        const QByteArray refs = QStringLiteral("img_%1.jpg，img_%2")
                                    .arg(r % IMAGES, 5, 10, QLatin1Char('0'))
                                    .arg((r * 7) % IMAGES, 5, 10, QLatin1Char('0'))
                                    .toUtf8();
        worksheet_write_string(sheet, row, 5, refs.constData(), nullptr);
        worksheet_write_string(sheet, row, 15, "镜头缓慢推进", nullptr);
        worksheet_write_number(sheet, row, 16, 1, nullptr);
    }
    // workbook_close writes the file, and its result is the only error check.
    return workbook_close(book) == LXW_NO_ERROR;
}

// Wall time of one external xlsx2csv run, process start included. Returns -1 when the run does not
// finish within 120 s or exits nonzero.
double xlsx2csv_ms(const QString& sheet, const QString& out)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(QStringLiteral("xlsx2csv"), {sheet, out});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "xlsx2csv failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Keeps the event loop turning in slices of up to 5 ms until done is true. Returns false after 120
// s.
bool wait_until(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Round {
    double scan_ms = 0, scan_stall = 0, preview_ms = 0, preview_stall = 0, add_ms = 0;
    qsizetype tasks = 0;
    int matched = 0;
};

// One import on a fresh stub workbench with cleared settings. Each round gets its own page folder
// for tasks and log.
Round import_once(const QString& work, const QString& sheet, const QString& images, int round)
{
    vd::StubWorkbench bench;
    vd::bench::SilentPrompter prompter(true);
    bench.m_prompter = &prompter;
    bench.settings().clear();
    const QString dir = QStringLiteral("%1/page_%2").arg(work).arg(round);
    vd::BatchPage page(bench, nullptr, {dir + QStringLiteral("/tasks.json"), dir + QStringLiteral("/batch.log")});
    page.resize(1400, 900);
    page.show();
    QCoreApplication::processEvents();
    Round result;
    StallWatch watch;
    QElapsedTimer clock;
    // The runner receives the dialog and drives it in order: folder scan first, then sheet
    // preview. Each step is timed while the watch records the longest gap. Returning true accepts
    // the dialog.
    page.sheet_actions()->set_dialog_runner([&](vd::BatchImportDialog& dialog) {
        dialog.show();
        watch.start();
        clock.start();
        dialog.choose_folder(images);
        // Pumping events while waiting keeps the zero-interval timer firing, so the watch sees
        // every turn of the loop.
        wait_until([&] { return !dialog.is_busy(); });
        result.scan_ms = double(clock.nsecsElapsed()) / 1e6;
        result.scan_stall = watch.stop_ms();

        watch.start();
        clock.start();
        dialog.choose_sheet(sheet);
        wait_until([&] { return !dialog.is_busy(); });
        result.preview_ms = double(clock.nsecsElapsed()) / 1e6;
        result.preview_stall = watch.stop_ms();
        result.matched = dialog.preview().match_count;
        // The clock restarts just before accepting, so add_ms covers what the click still does
        // after the runner returns.
        clock.start();
        return true;
    });
    page.import_button()->click();
    result.add_ms = double(clock.nsecsElapsed()) / 1e6;
    result.tasks = page.batch_tasks().size();
    // Pending saves are written out before the page goes away.
    page.flush_batch_saves();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The work folder comes from the first argument, else the system temp folder.
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString sheet = work + QStringLiteral("/tasks.xlsx");
    const QString images = work + QStringLiteral("/images");
    write_images(images);
    if (!write_sheet(sheet)) {
        std::fprintf(stderr, "could not write the sheet\n");
        return 1;
    }
    vd::reset_model_catalogue();

    std::vector<double> peer, scan, scan_stall, preview, preview_stall, add;
    Round last;
    // Each run times xlsx2csv and then the import, so the two measurements alternate.
    for (int run = 0; run < RUNS; ++run) {
        peer.push_back(xlsx2csv_ms(sheet, work + QStringLiteral("/tasks.csv")));
        last = import_once(work, sheet, images, run);
        scan.push_back(last.scan_ms);
        scan_stall.push_back(last.scan_stall);
        preview.push_back(last.preview_ms);
        preview_stall.push_back(last.preview_stall);
        add.push_back(last.add_ms);
    }
    const double peer_ms = median(peer);
    std::printf("import of a %d-row sheet, references matched in a folder of %d images (median of %d)\n", ROWS, IMAGES,
                RUNS);
    // The task and match counts come from the last run only.
    std::printf("  tasks %lld, references matched %d\n", static_cast<long long>(last.tasks), last.matched);
    std::printf("  xlsx2csv whole run (peer):   %8.1f ms\n", peer_ms);
    // The stall columns print the worst of all runs, not the median.
    std::printf("  folder scan:                 %8.1f ms   longest UI stall %6.1f ms\n", median(scan),
                *std::max_element(scan_stall.begin(), scan_stall.end()));
    std::printf("  preview (read + rules):      %8.1f ms   longest UI stall %6.1f ms\n", median(preview),
                *std::max_element(preview_stall.begin(), preview_stall.end()));
    std::printf("  add to the list (UI thread): %8.1f ms\n", median(add));
    std::printf("  ratio preview / xlsx2csv: %.2f (target: at most 3)\n", peer_ms > 0 ? median(preview) / peer_ms : 0);
    std::printf("  longest UI stall during scan and preview: %.1f ms (target: at most 50)\n",
                std::max(*std::max_element(scan_stall.begin(), scan_stall.end()),
                         *std::max_element(preview_stall.begin(), preview_stall.end())));
    return 0;
}
