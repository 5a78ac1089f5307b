// Saving and loading the batch task file against Python's json module doing
// the same on the same document (peer_json.py), median of 5 rounds each, for
// 2,000 and 10,000 realistic tasks. Also shows what the UI thread pays: the
// save snapshot and the first edit after it (which copies the shared list).
#include "batch/batch_task_store.h"
#include "batch/result_snapshots.h"
#include "batch/task_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vd;

namespace {

// Builds a synthetic task list and writes it once as the shared source document. It then times our
// save cycle and a fresh load over five rounds, while a Python helper script handles the same file
// and reports its own times. Each round also times the UI-side snapshot and the first edit after a
// save, and the medians and our-over-Python ratios are printed for each task count.
constexpr int ROUNDS = 5;

// Mixed-script prompts, one with double quotes that JSON must escape, so the text is not plain
// ASCII.
const QString PROMPTS[] = {
    QStringLiteral("一位穿着红色汉服的少女站在江南水乡的石桥上，细雨蒙蒙，油纸伞，电影感光影，超高清细节"),
    QStringLiteral("A cinematic drone shot over snowy mountains at sunrise, golden light, volumetric fog, 8k"),
    QStringLiteral("赛博朋克风格的城市夜景，霓虹灯倒映在湿漉漉的街道上，一只橘猫坐在自动售货机旁边"),
    QStringLiteral("产品摄影：白色背景上的玻璃香水瓶，柔和的侧光，\"极简\"风格，高级质感"),
};

// Task states follow the id: two in three are image tasks (id % 3 != 0), id % 4 == 1 is still
// running and the rest succeeded, and an image success with an even id also carries a finished
// video. For example, id 4 is an image task with the first prompt, two reference links and a
// success with video, while id 5 stays running at 35.
BatchTask realistic_task(qint64 id)
{
    const bool image = id % 3 != 0;
    BatchTask task(id, image ? QStringLiteral("nanoBanana") : QStringLiteral("video"),
                   image ? QStringLiteral("nano-banana-pro") : QStringLiteral("sora-2"),
                   image ? QStringLiteral("portrait") : QStringLiteral("9:16"),
                   PROMPTS[id % 4] + QStringLiteral(" #%1").arg(id));
    task.image_size = image ? QStringLiteral("2K") : QString();
    task.duration = image ? 10 : 15;
    // One to three reference links, by id % 3.
    for (qint64 i = 0; i < 1 + id % 3; ++i)
        task.urls << QStringLiteral("https://cdn.example.com/uploads/2026/12/15/ref-%1-%2.png").arg(id).arg(i);
    if (id % 4 != 1) {
        task.status = QStringLiteral("success");
        task.record_id = 880000000 + id;
        task.result_url = QStringLiteral("https://oss.example.com/results/%1/%2.%3")
                              .arg(880000000 + id)
                              .arg(id)
                              .arg(image ? QStringLiteral("png") : QStringLiteral("mp4"));
        task.result_type = task.model_type;
        task.progress = 100;
        cache_task_result_snapshot(task, QStringLiteral("main"));
        if (image) {
            task.video_source_urls = {task.result_url};
            if (id % 2 == 0) {
                task.video_status = QStringLiteral("success");
                task.video_record_id = 990000000 + id;
                task.video_result_url = QStringLiteral("https://oss.example.com/results/%1.mp4").arg(990000000 + id);
                task.video_progress = 100;
                task.image_to_video_prompt = QStringLiteral("镜头缓慢推进，人物微笑");
                cache_task_result_snapshot(task, QStringLiteral("video"));
            }
        }
    } else {
        task.status = QStringLiteral("running");
        task.record_id = 880000000 + id;
        task.progress = 35;
    }
    return task;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Upper middle of the sorted values; with ROUNDS at 5 that is the third.
    return values[values.size() / 2];
}

struct Figures {
    double save = 0;
    double load = 0;
};

Figures run_peer(const QString& document, const QString& work)
{
    QProcess peer;
    peer.start(QStringLiteral("python3"),
               {QStringLiteral(VD_TASK_FILE_PEER_SCRIPT), document, work, QString::number(ROUNDS)});
    // Waits up to ten minutes; a timeout or a nonzero exit prints the helper's stderr and ends the
    // whole benchmark.
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        std::fprintf(stderr, "peer failed: %s\n", peer.readAllStandardError().constData());
        std::exit(1);
    }
    // The helper's stdout is read as a JSON object, and its save and load are taken in the same
    // unit as ours, since both are scaled by 1e3 for printing.
    const auto answer = parse_json(peer.readAllStandardOutput().toStdString());
    return {answer->value("save", 0.0), answer->value("load", 0.0)};
}

void run(int count, const QString& folder)
{
    QList<BatchTask> tasks;
    // Ids run from count down to 1, and count + 1 is passed as the next id.
    for (qint64 id = count; id >= 1; --id)
        tasks.append(realistic_task(id));
    const QString source = folder + QStringLiteral("/source-%1.json").arg(count);
    const std::string document = serialize_task_file(tasks, count + 1, QStringLiteral("2026-12-15 10:00:00"));
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    file.write(document.data(), static_cast<qint64>(document.size()));
    file.close();

    const QString path = folder + QStringLiteral("/ours-%1/batch-tasks.json").arg(count);
    BatchTaskStore store(path);
    store.load_batch_tasks_from_disk();
    store.prepend_batch_tasks(tasks);
    std::vector<double> saves, loads, snapshots, first_edits;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        {
            // The block ends the snapshot's lifetime before the load and the edit are timed.
            const auto snapshot = store.take_save_snapshot(true);
            snapshots.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            const TaskFileSaveResult result = write_task_file_snapshot(*snapshot);
            store.note_save_result(*snapshot, result);
            // The timer is not restarted, so the save figure includes the snapshot as well as the
            // write and the bookkeeping.
            saves.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            if (!result.ok) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(result.error));
                std::exit(1);
            }
        }

        timer.restart();
        // A new store each round, so the load reads the file just saved into an empty list; any
        // result other than count tasks aborts.
        BatchTaskStore reader(path);
        const TaskFileLoadResult loaded = reader.load_batch_tasks_from_disk();
        loads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (loaded.loaded_count != count) {
            std::fprintf(stderr, "load gave %d tasks\n", loaded.loaded_count);
            std::exit(1);
        }

        timer.restart();
        // Flipping the flag writes a different value every round, timed through the first mutable
        // access after the save.
        store.mutable_tasks()[0].selected = !store.tasks()[0].selected;
        first_edits.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    // The helper runs once, after all our rounds, on the same source document but with its own
    // output path.
    const Figures peer = run_peer(source, folder + QStringLiteral("/peer-%1.json").arg(count));
    const double save = median(saves);
    const double load = median(loads);
    std::printf("%6d tasks (%.1f MB): save %.1f ms vs python %.1f ms = %.2fx | load %.1f ms vs python %.1f ms = %.2fx"
                " | UI snapshot %.3f ms, edit after the save %.3f ms\n",
                count, static_cast<double>(document.size()) / 1e6, save * 1e3, peer.save * 1e3, save / peer.save,
                load * 1e3, peer.load * 1e3, load / peer.load, median(snapshots) * 1e3, median(first_edits) * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // python3 must be on the search path before any document is built.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        std::fprintf(stderr, "python3 is needed for the peer (bench/task_file/run installs it)\n");
        return 1;
    }
    QTemporaryDir folder;
    std::printf("task file save cycle and load, median of %d, ratio = ours / python json (lower is better)\n", ROUNDS);
    for (const int count : {2000, 10000})
        run(count, folder.path());
    return 0;
}
