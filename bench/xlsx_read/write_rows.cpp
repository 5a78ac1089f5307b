// Writes the same 10,000 x 12 rows with write_xlsx_rows and with
// libxlsxwriter (its default shared-strings mode, as a spreadsheet program
// would), five times each, and prints the medians and their ratio.
#include "sheets/spreadsheet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Sizes shared by sample_rows and the printed summary; with RUNS odd, the middle element of the
// sorted times is the true median.
constexpr int ROWS = 10000;
constexpr int COLUMNS = 12;
constexpr int RUNS = 5;

// Columns cycle by row index: row r = 7 gets models[7 % 5] = "kling-2.1", ratios[7 % 4] = "4:3"
// and (7 % 3) * 5 = 5. Column 9 is an empty QString, and the last column is a 13-digit number kept
// as text.
QList<QVariantList> sample_rows()
{
    const QStringList models{"nano-banana-pro", "seedream-4", "veo-3-fast", "kling-2.1", "wan-2.5"};
    const QStringList ratios{"1:1", "16:9", "9:16", "4:3"};
    QList<QVariantList> rows;
    rows.reserve(ROWS);
    for (int r = 0; r < ROWS; ++r) {
        QVariantList row;
        row.reserve(COLUMNS);
        row << r + 1 << QStringLiteral("图片") << models[r % models.size()] << ratios[r % ratios.size()] << (r % 3) * 5
            << QStringLiteral("2K") << QStringLiteral("一只橘猫坐在窗台上看雨，电影感光影，第 %1 号").arg(r)
            << QStringLiteral("https://files.example.com/ref/%1.png,https://files.example.com/ref/%1b.png").arg(r)
            << QStringLiteral("https://files.example.com/out/%1.png").arg(r) << QString() << QStringLiteral("已完成")
            << QString::number(1'000'000'000'000LL + r);
        rows.append(row);
    }
    return rows;
}

bool write_with_libxlsxwriter(const QString& path, const QList<QVariantList>& rows)
{
    lxw_workbook* workbook = workbook_new(QDir::toNativeSeparators(path).toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "批量导入模板");
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            // Each cell goes through xlsx_cell_text and is written as a string, so numbers and
            // empty cells land as the same text in both files and the two writers are compared on
            // equal content.
            const QByteArray text = vd::xlsx_cell_text(rows[r][c]).toUtf8();
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text.constData(),
                                   nullptr);
        }
    }
    // workbook_close writes the file, so it falls inside the timed run, and its status decides
    // success.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Times RUNS calls in milliseconds and returns -1 at the first failed call, which main reports as
// a writer failure. Index RUNS / 2 = 2 of the five sorted times is the median.
double median_ms(const std::function<bool()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run()) {
            return -1;
        }
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[RUNS / 2];
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QList<QVariantList> rows = sample_rows();
    const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
    const QString peer = dir.filePath(QStringLiteral("peer.xlsx"));
    // Every run rewrites the same file, so the sizes printed below are those of the last run.
    const double ours_ms = median_ms([&] { return vd::write_xlsx_rows(ours, rows).ok(); });
    const double peer_ms = median_ms([&] { return write_with_libxlsxwriter(peer, rows); });
    if (ours_ms < 0 || peer_ms < 0) {
        std::fprintf(stderr, "a writer failed\n");
        return 1;
    }
    std::printf("write %d x %d: write_xlsx_rows %.1f ms (%lld bytes), libxlsxwriter %.1f ms (%lld bytes)\n", ROWS,
                COLUMNS, ours_ms, static_cast<long long>(QFileInfo(ours).size()), peer_ms,
                static_cast<long long>(QFileInfo(peer).size()));
    // A ratio under 1 means write_xlsx_rows was faster than libxlsxwriter.
    std::printf("write ratio (ours / libxlsxwriter): %.2f  [target <= 1.5]\n", ours_ms / peer_ms);
    return 0;
}
