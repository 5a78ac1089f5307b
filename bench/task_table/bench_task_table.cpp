// The batch task table offscreen in a 1400 × 800 window with 2,000 and
// 10,000 tasks of mixed states: a full rebuild (the table reset, the rows
// bound and the pending events run, then the viewport painted), a one-row
// scroll step (the rows that enter bound, what the scroll uncovered
// painted), a jump to the end, the process's resident memory and the live
// cell widgets.
//
// Peer in the same run: a plain QTableView with a QStyledItemDelegate over
// a model with the same rows, columns, row height and texts, painted under
// the same application style sheet. Between scroll steps the event loop
// runs untimed, as it does between a member's wheel notches; what the table
// does there (binding the row beyond each edge, deleting the widgets of rows
// that left) is timed on its own as "idle". Times are the thread's processor
// time, best of a few rounds. The step is measured as a window does it,
// painting only what the scroll uncovered, and once more with the whole
// viewport repainted after it (what an expose of the window costs).
#include "app/ui/style_sheet.h"
#include "batch/batch_task.h"
#include "batch/ui/batch_task_table.h"
#include "bench/support/process_status.h"
#include "catalogue/model_catalogue.h"
#include "tests/support/stub_workbench.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace vd;

namespace {

constexpr int VIEW_WIDTH = 1400;
constexpr int VIEW_HEIGHT = 800;
constexpr int STEPS = 60;
constexpr int REBUILDS = 10;
constexpr int ROUNDS = 3;

double cpu_ms()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return static_cast<double>(spec.tv_sec) * 1e3 + static_cast<double>(spec.tv_nsec) / 1e6;
}

double rss_mib()
{
    return vd::bench::process_status_field("VmRSS") / 1024.0;
}

// The event loop's turns after a change: timers and posted events, the
// deletions, then the painting they asked for (a window paints it before
// the loop waits again, so it belongs to the idle time, not to the next
// step).
void settle()
{
    // A few turns: work the table spreads over turns (one row picture each)
    // belongs to the same idle time.
    for (int turn = 0; turn < 6; ++turn)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

QList<BatchTask> synthetic_tasks(int count)
{
    QList<BatchTask> tasks;
    tasks.reserve(count);
    for (int index = 0; index < count; ++index) {
        const bool video = index % 4 == 3;
        BatchTask task(index + 1, video ? QStringLiteral("video") : QStringLiteral("nanoBanana"),
                       video ? QStringLiteral("ray") : QStringLiteral("nano-banana-pro"),
                       video ? QStringLiteral("16:9") : QStringLiteral("portrait"),
                       QStringLiteral("清晨的海港，薄雾里的渔船与远处的灯塔，第 %1 个任务").arg(index + 1));
        switch (index % 5) {
        case 1:
            task.status = QStringLiteral("running");
            task.progress = 40;
            break;
        case 2:
            task.status = QStringLiteral("success");
            task.result_url = QStringLiteral("https://files.example/results/%1.png").arg(index);
            break;
        case 3:
            task.status = QStringLiteral("failed");
            task.error = QStringLiteral("内容违规");
            break;
        default:
            break;
        }
        if (index % 3 == 0)
            task.urls = {QStringLiteral("https://files.example/ref/%1.png").arg(index)};
        tasks.append(task);
    }
    return tasks;
}

// The peer's rows: the same columns as texts.
class PlainTaskModel final : public QAbstractTableModel {
public:
    explicit PlainTaskModel(const QList<BatchTask>& tasks) : m_tasks(tasks) {}
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_tasks.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const BatchTask& task = m_tasks.at(index.row());
        switch (index.column()) {
        case 0:
            return task.selected ? QStringLiteral("✓") : QString();
        case 1:
            return index.row() + 1;
        case 2:
            return model_type_name(task.model_type) + QLatin1Char(' ') + task.model + QLatin1Char(' ') +
                   task.aspect_ratio;
        case 3:
            return task.prompt;
        case 4:
            return QStringLiteral("%1 张").arg(task.urls.size());
        case 5:
            return status_label(task.status);
        default:
            return status_label(task.video_status);
        }
    }

private:
    const QList<BatchTask>& m_tasks;
};

struct Figures {
    double rebuild_ms = 0;
    double step_ms = 0;
    double idle_ms = 0;
    double exposed_step_ms = 0;
    double jump_ms = 0;
    double rss_growth_mib = 0;
    int live_widgets = 0;
};

void keep_best(double& best, double value, int round)
{
    best = round == 0 ? value : std::min(best, value);
}

template <typename Rebuild> void measure(QTableView& view, Rebuild rebuild, Figures& figures, int round)
{
    QScrollBar* bar = view.verticalScrollBar();
    double start = cpu_ms();
    for (int index = 0; index < REBUILDS; ++index) {
        rebuild();
        settle();
        view.viewport()->repaint();
    }
    keep_best(figures.rebuild_ms, (cpu_ms() - start) / REBUILDS, round);
    settle();

    bar->setValue(bar->maximum() / 3);
    settle();
    double step = 0;
    double idle = 0;
    for (int index = 0; index < STEPS; ++index) {
        start = cpu_ms();
        bar->setValue(bar->value() + 1);
        view.viewport()->repaint();
        step += cpu_ms() - start;
        start = cpu_ms();
        settle();
        idle += cpu_ms() - start;
    }
    keep_best(figures.step_ms, step / STEPS, round);
    keep_best(figures.idle_ms, idle / STEPS, round);

    // As the member sees it: the window paints only what the scroll exposed.
    step = 0;
    for (int index = 0; index < STEPS; ++index) {
        start = cpu_ms();
        bar->setValue(bar->value() - 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        step += cpu_ms() - start;
        settle();
    }
    keep_best(figures.exposed_step_ms, step / STEPS, round);

    bar->setValue(0);
    settle();
    start = cpu_ms();
    bar->setValue(bar->maximum());
    view.viewport()->repaint();
    keep_best(figures.jump_ms, cpu_ms() - start, round);
    settle();
}

Figures run_table(const QList<BatchTask>& tasks, StubWorkbench& bench)
{
    Figures figures;
    const double before = rss_mib();
    {
        BatchTaskTable table(bench);
        table.resize(VIEW_WIDTH, VIEW_HEIGHT);
        table.set_tasks(&tasks);
        table.show();
        for (int round = 0; round < ROUNDS; ++round)
            measure(table, [&table] { table.rebuild(); }, figures, round);
        figures.rss_growth_mib = rss_mib() - before;
        figures.live_widgets = static_cast<int>(table.viewport()->findChildren<QWidget*>().size());
    }
    settle();
    return figures;
}

Figures run_peer(const QList<BatchTask>& tasks)
{
    Figures figures;
    const double before = rss_mib();
    {
        PlainTaskModel model(tasks);
        QTableView view;
        view.setItemDelegate(new QStyledItemDelegate(&view));
        view.setModel(&model);
        view.setAlternatingRowColors(true);
        view.setWordWrap(true);
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(BATCH_ROW_HEIGHT);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
        view.resize(VIEW_WIDTH, VIEW_HEIGHT);
        view.show();
        for (int round = 0; round < ROUNDS; ++round)
            measure(view, [&model] { model.reset(); }, figures, round);
        figures.rss_growth_mib = rss_mib() - before;
        figures.live_widgets = static_cast<int>(view.viewport()->findChildren<QWidget*>().size());
    }
    settle();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setStyleSheet(application_style_sheet());
    StubWorkbench bench;
    {
        // Fonts, style sheet caches and the first widgets of each kind cost
        // once per process: paid here, before either side is measured.
        const QList<BatchTask> warm = synthetic_tasks(50);
        run_table(warm, bench);
        run_peer(warm);
    }
    const int counts[] = {2000, 10000};
    Figures table[2];
    Figures peer[2];
    for (int index = 0; index < 2; ++index) {
        const QList<BatchTask> tasks = synthetic_tasks(counts[index]);
        table[index] = run_table(tasks, bench);
        peer[index] = run_peer(tasks);
    }

    std::printf("task table, offscreen, %d x %d, rows of %d px; best of %d rounds; processor time\n", VIEW_WIDTH,
                VIEW_HEIGHT, BATCH_ROW_HEIGHT, ROUNDS);
    std::printf("rebuild: reset + bind + events + paint (mean of %d); repaint: one row down + bind + the whole\n"
                "viewport painted (mean of %d); idle: the event loop's turn after a step (rows shown live again,\n"
                "the rows beyond the edges bound and drawn, deferred deletes, the painting it asks for);\n"
                "jump: top to end + paint\n",
                REBUILDS, STEPS);
    std::printf("%6s | %10s %8s %6s | %8s %8s %6s %7s | %8s %8s %6s | %9s %9s | %6s\n", "tasks", "rebuild ms",
                "peer", "ratio", "repaint", "peer", "ratio", "idle ms", "jump ms", "peer", "ratio", "RSS +MiB",
                "peer +MiB", "live");
    for (int index = 0; index < 2; ++index) {
        const Figures& t = table[index];
        const Figures& p = peer[index];
        std::printf("%6d | %10.3f %8.3f %6.2f | %8.3f %8.3f %6.2f %7.3f | %8.3f %8.3f %6.2f | %9.1f %9.1f | %6d\n",
                    counts[index], t.rebuild_ms, p.rebuild_ms, t.rebuild_ms / p.rebuild_ms, t.step_ms, p.step_ms,
                    t.step_ms / p.step_ms, t.idle_ms, t.jump_ms, p.jump_ms, t.jump_ms / p.jump_ms, t.rss_growth_mib,
                    p.rss_growth_mib, t.live_widgets);
    }
    std::printf("step, painting only what the scroll uncovered, as a window does (one row up, mean of %d):\n",
                STEPS);
    for (int index = 0; index < 2; ++index)
        std::printf("%6d | %8.3f ms, peer %8.3f ms, ratio %6.2f\n", counts[index], table[index].exposed_step_ms,
                    peer[index].exposed_step_ms, table[index].exposed_step_ms / peer[index].exposed_step_ms);
    std::printf("goals at 2,000: rebuild <= 10x peer, step <= 2x peer, RSS <= peer + 20 MiB, live widgets bounded\n");
    std::printf("step(10,000) / step(2,000): %.3f (goal <= 1.5)\n",
                table[1].exposed_step_ms / table[0].exposed_step_ms);
    return 0;
}
