// The task table over a list of tasks: what each cell shows in each case,
// that building and scrolling never change a task, the select-all box, and
// that the rows bound after a scroll show their own tasks.
#include "app/ui/controls.h"
#include "app/ui/style_sheet.h"
#include "batch/batch_retry.h"
#include "batch/batch_task.h"
#include "batch/ui/batch_task_table.h"
#include "catalogue/model_catalogue.h"
#include "previews/ui/media_widgets.h"
#include "tests/support/stub_workbench.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a task of the given type. Only the exact type "nanoBanana" counts as an image task and
// gets the image model with a "portrait" ratio. Any other type gets "ray", "16:9" and a duration
// of 10. The prompt carries the id, so an editor's text can be matched back to its task.
BatchTask make_task(qint64 id, const QString& type = u"nanoBanana"_s)
{
    // The image/video choice rests on an exact string match: make_task(2, "video") yields model
    // "ray", ratio "16:9" and duration 10, while make_task(2) keeps the task's default duration.
    const bool image = type == u"nanoBanana";
    BatchTask task(id, type, image ? u"nano-banana-pro"_s : u"ray"_s, image ? u"portrait"_s : u"16:9"_s,
                   u"提示词 %1"_s.arg(id));
    if (!image)
        task.duration = 10;
    return task;
}

// `count` image tasks numbered from 1.
QList<BatchTask> image_tasks(int count)
{
    QList<BatchTask> tasks;
    // Ids run from 1, so the task with id n sits at row n − 1. A count of zero or less gives an
    // empty list.
    for (qint64 id = 1; id <= count; ++id)
        tasks << make_task(id);
    return tasks;
}

// Visible texts of a cell: labels and buttons (with "!" for a disabled one),
// in widget order.
QStringList cell_texts(const QWidget* cell)
{
    QStringList texts;
    // A null cell gives an empty list, so a missing cell fails the comparison instead of crashing.
    if (!cell)
        return texts;
    // findChildren searches recursively, so labels and buttons nested in inner layouts count too.
    // isVisibleTo(cell) judges visibility relative to the cell, so this works even while the cell
    // itself is not shown.
    for (const QWidget* object : cell->findChildren<QWidget*>()) {
        if (!object->isVisibleTo(cell))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(object)) {
            // Labels without text, such as ones that only hold a pixmap, add nothing to the list.
            if (!label->text().isEmpty())
                texts << label->text();
        } else if (const auto* button = qobject_cast<const QPushButton*>(object)) {
            // A disabled button reads with a leading "!": a disabled "生成视频" becomes "!生成视频", as
            // the cells_data rows expect.
            texts << (button->isEnabled() ? QString() : u"!"_s) + button->text();
        }
    }
    return texts;
}

// The cell the member sees at a row and column: the shown cell widget at
// that place, found among the viewport's children (reading it through the
// table would first bring it up to date).
const QWidget* shown_cell_at(const BatchTaskTable& table, int row, int column)
{
    // visualRect gives the cell's rectangle in viewport coordinates, the same space that the
    // geometry of the viewport's direct children uses.
    const QRect place = table.visualRect(table.model()->index(row, column));
    // Only direct children of the viewport are checked, so widgets nested inside a cell never
    // match. Hidden widgets lying at the same place are skipped, and null comes back when no shown
    // widget fills the exact rectangle.
    for (const QWidget* cell : table.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (cell->isVisibleTo(table.viewport()) && cell->geometry() == place)
            return cell;
    }
    return nullptr;
}

QList<QComboBox*> shown_combos(const QWidget* cell)
{
    // Only combos named "CompactCombo" that are visible relative to the cell are kept. The tests
    // index them by position, with the type combo first and the model combo second.
    QList<QComboBox*> combos = cell->findChildren<QComboBox*>(u"CompactCombo"_s);
    combos.removeIf([cell](const QComboBox* combo) { return !combo->isVisibleTo(cell); });
    return combos;
}

// The largest difference of one colour channel between two images of the
// same size, 255 when the sizes differ.
int largest_channel_difference(const QImage& first, const QImage& second)
{
    // Mismatched sizes return the maximum of 255, so a "difference <= 1" check fails.
    if (first.size() != second.size())
        return 255;
    // Converting both images to ARGB32 lets each scan line be read as an array of QRgb, whatever
    // format the grab produced.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The maximum runs over all four channels, alpha included, and over every pixel:
            // pixels (10,20,30,255) and (11,20,29,255) give 1.
            largest = std::max({largest, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return largest;
}

// Each task is serialised with batch_task_to_json, one per line. Two snapshots compare equal only
// if no serialised field changed, which is how the tests prove that building and scrolling leave
// the tasks untouched.
QString task_file_text(const QList<BatchTask>& tasks)
{
    QStringList lines;
    for (const BatchTask& task : tasks)
        lines << QString::fromStdString(batch_task_to_json(task).dump());
    return lines.join(u'\n');
}

// Members are built in declaration order and destroyed in reverse, so the table goes away before
// the task list whose address it was given.
struct TableFixture {
    StubWorkbench bench;
    QList<BatchTask> tasks;
    BatchTaskTable table{bench};

    // The fixed 1200×700 size sets how many 146-pixel rows fit in view. processEvents lets the
    // pending show and layout events run before any test reads the table.
    explicit TableFixture(QList<BatchTask> list) : tasks(std::move(list))
    {
        table.resize(1200, 700);
        // The table gets the address of the fixture's own list, so tests change f.tasks directly
        // and then call rebuild or refresh_rows to have the table read the change.
        table.set_tasks(&tasks);
        table.rebuild();
        table.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

class BatchTaskTableTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so a catalogue change made by one test does not reach the
    // next.
    void init() { reset_model_catalogue(); }

    // Checks the fixed geometry: 7 columns, row height 146, column widths 108 and 210, and no row
    // header. Column 1 holds model data rather than a widget: the task id, on the pending
    // background #fff8e6.
    void layout_and_header()
    {
        TableFixture f({make_task(1)});
        QCOMPARE(f.table.objectName(), u"batch_table"_s);
        QCOMPARE(f.table.model()->columnCount(), 7);
        QCOMPARE(f.table.model()->headerData(6, Qt::Horizontal).toString(), u"图生视频结果"_s);
        QCOMPARE(f.table.rowHeight(0), 146);
        QCOMPARE(f.table.columnWidth(0), 108);
        QCOMPARE(f.table.columnWidth(5), 210);
        QVERIFY(!f.table.verticalHeader()->isVisible());
        QCOMPARE(f.table.model()->index(0, 1).data().toInt(), 1);
        QCOMPARE(f.table.model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(u"#fff8e6"_s));
    }

    // Each row gives a task, its expected visual state, and the expected texts of the result
    // column (5) and of the image-to-video column (6).
    void cells_data()
    {
        QTest::addColumn<BatchTask>("task");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("result");
        QTest::addColumn<QStringList>("video");

        BatchTask fresh = make_task(1);
        // A fresh image task has no picture yet, so its video column shows a disabled "生成视频"
        // button.
        QTest::newRow("new image") << fresh << u"pending"_s << QStringList{u"等待生成"_s, u"生成"_s}
                                   << QStringList{u"需先生成图片"_s, u"!生成视频"_s};

        BatchTask waiting = make_task(1);
        waiting.status = u"waiting"_s;
        QTest::newRow("waiting: no generate") << waiting << u"running"_s << QStringList{u"生成中 0%"_s}
                                              << QStringList{u"需先生成图片"_s, u"!生成视频"_s};

        BatchTask submitting = make_task(1);
        submitting.status = u"submitting"_s;
        // A "submitting" task still at progress 0 shows "提交中 6%" rather than 0%.
        QTest::newRow("submitting at 0 shows 6") << submitting << u"running"_s << QStringList{u"提交中 6%"_s}
                                                 << QStringList{u"需先生成图片"_s, u"!生成视频"_s};

        BatchTask done = make_task(1);
        done.status = u"success"_s;
        done.result_url = u"https://files.example/r.png"_s;
        QTest::newRow("finished image") << done << u"success"_s << QStringList{u"预览中"_s, u"下载"_s, u"删"_s}
                                        << QStringList{u"可图生视频"_s, u"生成视频"_s};

        BatchTask failed = make_task(1);
        failed.status = u"failed"_s;
        failed.error = u"内容违规"_s;
        QTest::newRow("failed with error") << failed << u"failed"_s
                                           << QStringList{u"生成失败\n点击重试"_s, u"重试"_s}
                                           << QStringList{u"需先生成图片"_s, u"!生成视频"_s};

        BatchTask failed_quiet = make_task(1);
        failed_quiet.status = u"failed"_s;
        // A failed task with an empty error falls back to the pending label but still offers a
        // retry button.
        QTest::newRow("failed without error") << failed_quiet << u"failed"_s << QStringList{u"等待生成"_s, u"重试"_s}
                                              << QStringList{u"需先生成图片"_s, u"!生成视频"_s};

        BatchTask retrying = make_task(1);
        retrying.status = u"running"_s;
        retrying.error = u"服务繁忙，正在重试"_s;
        // An error on a running task shows the failure card with no retry button, and the row's
        // state stays "running".
        QTest::newRow("running with the retry message") << retrying << u"running"_s
                                                        << QStringList{u"生成失败\n点击重试"_s}
                                                        << QStringList{u"需先生成图片"_s, u"!生成视频"_s};

        // Copies of `done` keep the result column in its finished-image layout while only the
        // video stage varies.
        BatchTask video_running = done;
        video_running.video_status = u"running"_s;
        video_running.video_progress = 40;
        QTest::newRow("video running") << video_running << u"running"_s
                                       << QStringList{u"预览中"_s, u"下载"_s, u"删"_s}
                                       << QStringList{u"生成视频中 40%"_s};

        BatchTask video_failed = done;
        video_failed.video_status = u"failed"_s;
        video_failed.video_error = u"超时"_s;
        QTest::newRow("video failed") << video_failed << u"failed"_s
                                      << QStringList{u"预览中"_s, u"下载"_s, u"删"_s}
                                      << QStringList{u"视频失败\n点击重试"_s, u"重试"_s};

        BatchTask video_failed_quiet = make_task(1);
        video_failed_quiet.video_status = u"failed"_s;
        // A failed video stage with no picture makes the row "failed", while the result column
        // still offers "生成" and the video retry stays disabled.
        QTest::newRow("video failed, no picture") << video_failed_quiet << u"failed"_s
                                                  << QStringList{u"等待生成"_s, u"生成"_s}
                                                  << QStringList{u"需先生成图片"_s, u"!重试"_s};

        BatchTask video_done = done;
        video_done.video_status = u"success"_s;
        video_done.video_result_url = u"https://files.example/v.mp4"_s;
        QTest::newRow("video finished") << video_done << u"success"_s
                                        << QStringList{u"预览中"_s, u"下载"_s, u"删"_s}
                                        << QStringList{u"▶"_s, u"下载"_s, u"删"_s};

        // A video-type task has no image-to-video stage, so column 6 shows only "-".
        BatchTask video_task = make_task(1, u"video"_s);
        QTest::newRow("video task") << video_task << u"pending"_s << QStringList{u"等待生成"_s, u"生成"_s}
                                    << QStringList{u"-"_s};
    }
    // Besides the texts, checks that every widget column (all but column 1) carries the
    // "taskState" property with the row's state, and so does each of its children.
    void cells()
    {
        QFETCH(BatchTask, task);
        QFETCH(QString, state);
        QFETCH(QStringList, result);
        QFETCH(QStringList, video);
        TableFixture f({task});
        QCOMPARE(batch_task_visual_state(task), state);
        QCOMPARE(cell_texts(f.table.cell_widget(0, 5)), result);
        QCOMPARE(cell_texts(f.table.cell_widget(0, 6)), video);
        for (int column : {0, 2, 3, 4, 5, 6}) {
            QWidget* cell = f.table.cell_widget(0, column);
            QVERIFY(cell);
            QCOMPARE(cell->property("taskState").toString(), state);
            for (const QWidget* child : cell->findChildren<QWidget*>()) {
                // Children that are their own windows, such as popups, are not painted as part of
                // the cell and are skipped.
                if (child->window() == cell->window())
                    QCOMPARE(child->property("taskState").toString(), state);
            }
        }
    }

    // Row 0 is running with an error and row 1 has failed. Both failure thumbs show the error as
    // their tooltip, but clicking both yields exactly one retry request: for id 2, stage "main".
    void failure_card_of_an_active_stage_does_not_retry()
    {
        BatchTask task = make_task(1);
        task.status = u"running"_s;
        task.error = u"服务繁忙，正在重试"_s;
        BatchTask idle = make_task(2);
        idle.status = u"failed"_s;
        idle.error = u"内容违规"_s;
        TableFixture f({task, idle});
        QSignalSpy retries(&f.table, &BatchTaskTable::retry_requested);
        for (int row : {0, 1}) {
            auto* thumb = f.table.cell_widget(row, 5)->findChild<QLabel*>(u"BatchMediaThumb"_s);
            QVERIFY(thumb);
            QCOMPARE(thumb->toolTip(), f.tasks.at(row).error);
            QTest::mouseClick(thumb, Qt::LeftButton);
        }
        QCOMPARE(retries.size(), 1);
        // The retry signal carries the task id first and then the stage name.
        QCOMPARE(retries.first().at(0).toLongLong(), 2);
        QCOMPARE(retries.first().at(1).toString(), u"main"_s);
    }

    // Row 0 has references a, " b ", a, c plus a first frame d and a last frame e. After trimming
    // and dropping the duplicate, 5 pictures remain against a limit of 4, so four numbered thumbs
    // show, then "+1", then "5 / 4 张".
    void reference_cell()
    {
        BatchTask task = make_task(1);
        task.urls = {u"a.png"_s, u" b.png "_s, u"a.png"_s, u"c.png"_s};
        task.first_frame_url = u"d.png"_s;
        task.last_frame_url = u"e.png"_s;
        BatchTask extras = make_task(2);
        extras.status = u"success"_s;
        extras.result_url = u"https://files.example/r.png"_s;
        extras.image_to_video_extra_source_urls = {u"x.png"_s};
        TableFixture f({task, make_task(3), extras});
        QCOMPARE(cell_texts(f.table.cell_widget(0, 4)),
                 (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"+1"_s, u"5 / 4 张"_s, u"添加"_s, u"清空"_s}));
        // A task with no references shows the empty-state label and still offers both buttons.
        QCOMPARE(cell_texts(f.table.cell_widget(1, 4)), (QStringList{u"未添加参考图"_s, u"添加"_s, u"清空"_s}));
        // The default video model takes one picture: the result itself.
        QCOMPARE(cell_texts(f.table.cell_widget(2, 4)), (QStringList{u"1"_s, u"追加 1 / 0 张"_s, u"添加"_s, u"清空"_s}));
        // value(1) returns null when fewer than two thumbs exist, so QVERIFY fails rather than the
        // test crashing.
        auto* second = f.table.cell_widget(0, 4)->findChildren<QLabel*>(u"ReferenceMiniThumb"_s).value(1);
        QVERIFY(second);
        QCOMPARE(second->toolTip(), u"b.png"_s);
    }

    // Row 0 holds a ratio the model does not offer, row 1 is a video task at 1080p, and row 2 uses
    // the fast image model. Building the combos must neither emit a change signal nor alter the
    // serialised tasks.
    void type_cell_combos()
    {
        BatchTask odd = make_task(1);
        odd.aspect_ratio = u"7:3"_s;
        BatchTask video = make_task(2, u"video"_s);
        video.video_resolution = u"1080p"_s;
        BatchTask fast = make_task(3);
        fast.model = u"nano-banana-fast"_s;
        TableFixture f({odd, video, fast});
        const QString before = task_file_text(f.tasks);
        QSignalSpy attrs(&f.table, &BatchTaskTable::task_attr_changed);
        QSignalSpy models(&f.table, &BatchTaskTable::task_model_changed);
        QSignalSpy types(&f.table, &BatchTaskTable::task_type_changed);

        const auto combos = shown_combos(f.table.cell_widget(0, 2));
        QCOMPARE(combos.size(), 4); // type, model, ratio, size
        QCOMPARE(combos.at(0)->currentText(), u"图片"_s);
        // The type combo has a fixed width of 86 pixels.
        QCOMPARE(combos.at(0)->width(), 86);
        QCOMPARE(combos.at(1)->currentData().toString(), u"nano-banana-pro"_s);
        // A stored ratio the model does not offer: the first choice shows,
        // the task keeps its value.
        QCOMPARE(combos.at(2)->currentIndex(), 0);
        QCOMPARE(f.tasks.at(0).aspect_ratio, u"7:3"_s);
        // The pro image model's row shows "参考图上限 4 张", which matches the limit of 4 traced in
        // reference_cell. The fast model's row shows "自动参数".
        QVERIFY(cell_texts(f.table.cell_widget(0, 2)).contains(u"参考图上限 4 张"_s));
        QVERIFY(cell_texts(f.table.cell_widget(2, 2)).contains(u"自动参数"_s));

        const auto video_combos = shown_combos(f.table.cell_widget(1, 2));
        QCOMPARE(video_combos.size(), 5); // type, model, ratio, duration, resolution
        // The expected duration label comes from the catalogue itself, so the check follows
        // however the catalogue labels 10 for "ray".
        QCOMPARE(video_combos.at(3)->currentText(), current_model_catalogue()->duration_option_label(u"ray"_s, 10));
        QCOMPARE(video_combos.at(4)->currentText(), u"1080p"_s);
        QCOMPARE(task_file_text(f.tasks), before);
        QCOMPARE(attrs.size() + models.size() + types.size(), 0);

        // Changes go in this order: duration, resolution, ratio, model, then type. Only the first
        // three arrive as task_attr_changed. The model and type edits use their own signals, each
        // carrying the task id.
        video_combos.at(3)->setCurrentIndex(2);
        video_combos.at(4)->setCurrentIndex(1);
        combos.at(2)->setCurrentIndex(1);
        combos.at(1)->setCurrentIndex(0);
        combos.at(0)->setCurrentIndex(1);
        QCOMPARE(attrs.size(), 3);
        // The duration travels as a qint64 inside the variant; index 2 of the "ray" duration
        // choices is 15.
        QCOMPARE(attrs.at(0), (QVariantList{qint64(2), u"duration"_s, QVariant::fromValue<qint64>(15)}));
        QCOMPARE(attrs.at(1), (QVariantList{qint64(2), u"video_resolution"_s, u"720p"_s}));
        QCOMPARE(attrs.at(2).at(1).toString(), u"aspect_ratio"_s);
        QCOMPARE(models.first(), (QVariantList{qint64(1), u"nano-banana-fast"_s}));
        QCOMPARE(types.first(), (QVariantList{qint64(1), u"video"_s}));
    }

    // The page applies a change and rebuilds the table from inside the
    // combo's own signal, as the type, model and parameter edits do.
    void rebuild_from_inside_a_change()
    {
        // The handlers below act like the page: they update the task and call rebuild while the
        // emitting combo's signal is still running.
        TableFixture f({make_task(1), make_task(2), make_task(3)});
        QList<QVariantList> seen;
        QObject::connect(&f.table, &BatchTaskTable::task_type_changed, &f.table,
                         [&](qint64 id, const QString& type) {
                             seen.append({id, type});
                             // row_of_task maps a task id to its row, which here also indexes
                             // f.tasks.
                             BatchTask& task = f.tasks[f.table.row_of_task(id)];
                             task.model_type = type;
                             task.model = default_model_for_type(type);
                             task.aspect_ratio = default_ratio_for_model(type, task.model);
                             f.table.rebuild();
                         });
        QObject::connect(&f.table, &BatchTaskTable::task_attr_changed, &f.table,
                         [&](qint64 id, const QString& field, const QVariant& value) {
                             seen.append({id, field, value});
                             f.table.rebuild();
                         });
        QWidget* type_cell = f.table.cell_widget(1, 2);
        shown_combos(type_cell).at(0)->setCurrentIndex(1);
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QList<QVariantList>{{qint64(2), u"video"_s}}));
        // The same cell object survives the nested rebuild and is refilled in place, now with the
        // five video combos. The other rows keep their image type.
        QCOMPARE(f.table.cell_widget(1, 2), type_cell);
        QCOMPARE(shown_combos(type_cell).size(), 5);
        QCOMPARE(shown_combos(type_cell).at(1)->currentData().toString(), default_model_for_type(u"video"_s));
        QCOMPARE(f.tasks.at(0).model_type, u"nanoBanana"_s);

        shown_combos(type_cell).at(4)->setCurrentIndex(2);
        QCoreApplication::processEvents();
        QCOMPARE(seen.size(), 2);
        // A second entry alone shows that the rebuilt combos emitted nothing while being filled.
        // Only the resolution edit arrived, with index 2 being "1080p".
        QCOMPARE(seen.last(), (QVariantList{qint64(2), u"video_resolution"_s, u"1080p"_s}));
    }

    void prompt_and_buttons_emit_with_the_task_id()
    {
        // Ids 4 and 9 differ from their rows, so each signal is checked for the task id rather
        // than the row.
        TableFixture f({make_task(4), make_task(9)});
        QSignalSpy attrs(&f.table, &BatchTaskTable::task_attr_changed);
        QSignalSpy generate(&f.table, &BatchTaskTable::generate_requested);
        QSignalSpy add(&f.table, &BatchTaskTable::add_reference_images_requested);
        QSignalSpy checks(&f.table, &BatchTaskTable::task_check_changed);
        // Column 3's cell widget is the prompt editor itself, not a wrapper around it.
        auto* editor = qobject_cast<QPlainTextEdit*>(f.table.cell_widget(1, 3));
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), u"BatchPromptEditor"_s);
        QCOMPARE(editor->toPlainText(), u"提示词 9"_s);
        editor->setPlainText(u"  新的提示  "_s);
        // Setting the text emits at once with the prompt trimmed: "  新的提示  " becomes "新的提示".
        QCOMPARE(attrs.last(), (QVariantList{qint64(9), u"prompt"_s, u"新的提示"_s}));
        const auto buttons = f.table.cell_widget(1, 5)->findChildren<QPushButton*>();
        // For a pending task, the first button in the result cell is the generate button.
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QCOMPARE(generate.first().first().toLongLong(), 9);
        QTest::mouseClick(f.table.cell_widget(0, 4)->findChildren<QPushButton*>().first(), Qt::LeftButton);
        QCOMPARE(add.first().first().toLongLong(), 4);
        auto* box = f.table.cell_widget(0, 0)->findChild<TableSelectionCheckBox*>();
        QVERIFY(box);
        QCOMPARE(f.table.cell_widget(0, 0)->objectName(), u"TableCheckWrap"_s);
        QTest::mouseClick(box, Qt::LeftButton);
        // The row check box sits in a "TableCheckWrap" wrapper and reports the task id along with
        // the new checked state.
        QCOMPARE(checks.first(), (QVariantList{qint64(4), true}));
    }

    void select_all_box()
    {
        // With no tasks, the header box is unchecked and disabled.
        TableFixture f({});
        TableSelectionCheckBox* box = f.table.select_all_box();
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->toolTip(), u"全选 / 取消全选"_s);
        QSignalSpy toggled(&f.table, &BatchTaskTable::select_all_toggled);

        f.tasks = {make_task(1), make_task(2)};
        f.table.rebuild();
        QVERIFY(box->isEnabled());
        QVERIFY(!box->isChecked());
        f.tasks[0].selected = true;
        // refresh_select_all checks the box only once every task is selected, and it never emits
        // select_all_toggled.
        f.table.refresh_select_all();
        QVERIFY(!box->isChecked());
        f.tasks[1].selected = true;
        f.table.refresh_select_all();
        QVERIFY(box->isChecked());
        QCOMPARE(toggled.size(), 0);

        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        // The box was checked, so a click asks to clear the selection and emits false.
        QCOMPARE(toggled.first().first().toBool(), false);

        // x = column 0's place + min(max(62, w − b − 12), max(0, w − b)).
        const QHeaderView* header = f.table.horizontalHeader();
        // Both asserts fit a box width b of 28. At width 108: min(max(62, 68), 80) = 68. At width
        // 70: min(max(62, 30), 42) = 42.
        QCOMPARE(box->x(), header->sectionViewportPosition(0) + 68);
        QCOMPARE(box->y(), std::max(0, (header->height() - box->height()) / 2));
        f.table.setColumnWidth(0, 70);
        QCOMPARE(box->x(), header->sectionViewportPosition(0) + 42);
    }

    void building_and_scrolling_never_change_a_task()
    {
        QList<BatchTask> tasks;
        for (qint64 id = 1; id <= 60; ++id) {
            // Every third task is a video task; the others are image tasks.
            BatchTask task = make_task(id, id % 3 == 0 ? u"video"_s : u"nanoBanana"_s);
            // The stored values chosen here are not offered by the combos: ratio 7:3, size "8K",
            // duration 7, resolution "720P" and a retired model. Showing a fallback must not write
            // anything back to the task.
            task.aspect_ratio = id % 4 == 0 ? u"7:3"_s : task.aspect_ratio; // not a choice
            task.image_size = id % 5 == 0 ? u"8K"_s : QString();
            task.duration = id % 3 == 0 ? 7 : task.duration;
            task.video_resolution = id % 3 == 0 ? u"720P"_s : QString();
            task.model = id % 7 == 0 ? u"retired-model"_s : task.model;
            tasks << task;
        }
        TableFixture f(tasks);
        const QString before = task_file_text(f.tasks);
        QSignalSpy attrs(&f.table, &BatchTaskTable::task_attr_changed);
        QSignalSpy models(&f.table, &BatchTaskTable::task_model_changed);
        QSignalSpy types(&f.table, &BatchTaskTable::task_type_changed);
        for (int step = 0; step < 12; ++step) {
            // Twelve scroll steps of 5 bind and unbind many rows, each with a different mix of odd
            // values.
            f.table.verticalScrollBar()->setValue(step * 5);
            QCoreApplication::processEvents();
        }
        f.table.rebuild();
        // refresh_rows takes task local ids: 3, 4 and 5 here.
        f.table.refresh_rows({3, 4, 5});
        QCoreApplication::processEvents();
        QCOMPARE(attrs.size() + models.size() + types.size(), 0);
        QCOMPARE(task_file_text(f.tasks), before);
    }

    void scrolling_binds_each_row_to_its_task()
    {
        // 2000 tasks check that only a handful of rows get live widgets, at most 10 at any scroll
        // position.
        TableFixture f(image_tasks(2000));
        QScrollBar* bar = f.table.verticalScrollBar();
        // The targets mix long jumps, a one-row step (1500 to 1501), a jump back, the very end,
        // and a middle row.
        for (int target : {0, 1500, 1501, 37, bar->maximum(), 999}) {
            bar->setValue(target);
            QCoreApplication::processEvents();
            const QList<int> rows = f.table.bound_rows();
            QVERIFY(!rows.isEmpty());
            QVERIFY2(rows.size() <= 10, qPrintable(QString::number(rows.size())));
            const int first = f.table.rowAt(0);
            QVERIFY(rows.contains(first));
            for (int row : rows) {
                auto* editor = qobject_cast<QPlainTextEdit*>(f.table.cell_widget(row, 3));
                QVERIFY(editor);
                QCOMPARE(editor->toPlainText(), f.tasks.at(row).prompt);
                // Each bound editor must show its own task's prompt and sit exactly on its cell's
                // rectangle, proving that reused widgets were moved and refilled.
                QCOMPARE(editor->geometry(), f.table.visualRect(f.table.model()->index(row, 3)));
            }
        }
    }

    // Rows reuse the cells of rows that left: each must look like its own
    // task's state, not like the task it showed before.
    void reused_cells_take_their_row_colours()
    {
        // The application style sheet supplies the state backgrounds that are sampled below; it is
        // cleared again at the end of the test.
        qApp->setStyleSheet(application_style_sheet());
        QList<BatchTask> tasks;
        for (qint64 id = 1; id <= 40; ++id) {
            BatchTask task = make_task(id);
            // Statuses cycle with id % 4: id 4 is pending, id 1 running, id 2 failed and id 3
            // success.
            task.status = QStringList{u"pending"_s, u"running"_s, u"failed"_s, u"success"_s}.at(id % 4);
            tasks << task;
        }
        TableFixture f(tasks);
        const QHash<QString, QColor> backgrounds = {{u"pending"_s, QColor(u"#fff8e6"_s)},
                                                    {u"running"_s, QColor(u"#eff6ff"_s)},
                                                    {u"failed"_s, QColor(u"#fff1f2"_s)},
                                                    {u"success"_s, QColor(u"#ecfdf5"_s)}};
        for (int target : {3, 17, 18, 5}) {
            f.table.verticalScrollBar()->setValue(target);
            QCoreApplication::processEvents();
            for (int row : f.table.bound_rows()) {
                QWidget* cell = f.table.cell_widget(row, 2);
                // Bound rows outside the view may keep their widgets hidden, so only shown cells
                // are sampled.
                if (!cell->isVisible())
                    continue;
                const QImage image = cell->grab().toImage();
                const QColor expected = backgrounds.value(batch_task_visual_state(f.tasks.at(row)));
                // The sample is taken at the cell's horizontal middle, 6 pixels above its bottom
                // edge, and is compared to the background of the row's own state.
                QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 6), expected);
            }
        }
        qApp->setStyleSheet(QString());
    }

    // A one-row step draws the rows it uncovers from their pictures, and
    // the next idle turn shows their live widgets: the member must see the
    // same pixels either way, in both directions.
    void a_step_shows_pictures_with_the_pixels_of_the_live_row_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Each row gives a one-row step: 6 to 7 going down and 7 to 6 going up.
        QTest::newRow("down") << 6 << 7;
        QTest::newRow("up") << 7 << 6;
    }
    void a_step_shows_pictures_with_the_pixels_of_the_live_row()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        qApp->setStyleSheet(application_style_sheet());
        QList<BatchTask> tasks;
        for (qint64 id = 1; id <= 40; ++id) {
            // Types, statuses, errors, references and selections vary by id, so the picture has to
            // reproduce many kinds of cells.
            BatchTask task = make_task(id, id % 3 == 0 ? u"video"_s : u"nanoBanana"_s);
            task.status = QStringList{u"pending"_s, u"running"_s, u"failed"_s, u"success"_s}.at(id % 4);
            task.progress = 40;
            task.error = task.status == u"failed" ? u"内容违规"_s : QString();
            task.urls = id % 2 == 0 ? QStringList{u"https://files.example/ref/%1.png"_s.arg(id)} : QStringList{};
            task.selected = id % 5 == 0;
            tasks << task;
        }
        TableFixture f(tasks);
        QScrollBar* bar = f.table.verticalScrollBar();
        bar->setValue(from);
        QTRY_VERIFY(!f.table.is_settling());
        // For a down step, the entering row is the one just below the last row in view. For an up
        // step, the test takes row `to`. Before the step, that row is drawn from its picture and
        // its editor is hidden.
        const int entering = to > from ? f.table.rowAt(f.table.viewport()->height() - 1) + 1 : to;
        QVERIFY(f.table.is_row_pictured(entering));
        QVERIFY(!f.table.cell_widget(entering, 3)->isVisible());

        bar->setValue(to);
        // With no events processed after the step, the entering row is still a picture, so this
        // grab captures the picture path.
        QVERIFY(f.table.is_row_pictured(entering));
        const QImage drawn = f.table.viewport()->grab().toImage();
        // QTRY_VERIFY spins the event loop until settling ends, giving the idle turns time to show
        // the row's live widgets.
        QTRY_VERIFY(!f.table.is_settling());
        QVERIFY(!f.table.is_row_pictured(entering));
        QVERIFY(f.table.cell_widget(entering, 3)->isVisible());
        const QImage live = f.table.viewport()->grab().toImage();
        // The picture is blended onto the table where the widgets paint onto
        // it: the rounding of a colour may differ by one level, no more.
        const int difference = largest_channel_difference(drawn, live);
        QVERIFY2(difference <= 1, qPrintable(QString::number(difference)));
        qApp->setStyleSheet(QString());
    }

    // The row with the member's caret keeps its live widgets beyond the
    // edge: hiding them would take the focus away.
    void the_row_with_the_focus_stays_live()
    {
        // Row 0's editor takes the focus, then a one-row scroll moves that row above the view.
        TableFixture f(image_tasks(40));
        f.table.activateWindow();
        auto* editor = f.table.cell_widget(0, 3);
        editor->setFocus();
        QVERIFY(editor->hasFocus());
        f.table.verticalScrollBar()->setValue(1);
        QCoreApplication::processEvents();
        // Row 0 stays bound, live and focused even though it is out of view.
        QCOMPARE(f.table.bound_rows().first(), 0);
        QVERIFY(!f.table.is_row_pictured(0));
        QVERIFY(editor->isVisible());
        QVERIFY(editor->hasFocus());
        // Without the focus it is drawn like any row beyond the edge.
        f.table.setFocus();
        // Going to 2 and back makes the table look at row 0 again; setting 1 a second time would
        // emit nothing, because the value would not change.
        f.table.verticalScrollBar()->setValue(2);
        f.table.verticalScrollBar()->setValue(1);
        QTRY_VERIFY(!f.table.is_settling());
        QVERIFY(f.table.is_row_pictured(0));
    }

    // The "生成" the member just clicked has the focus when its cell is
    // rebuilt: the view must stay where it is, and every row must keep
    // showing its own task.
    void rebuilding_the_focused_cell_keeps_the_view()
    {
        TableFixture f(image_tasks(40));
        f.table.activateWindow();
        // Scrolling to 30 and letting it settle puts the focused button on the row at the top of
        // the view.
        f.table.verticalScrollBar()->setValue(30);
        QTRY_VERIFY(!f.table.is_settling());
        const int row = f.table.rowAt(0);
        // findChild returns the first button found; for a pending task, that is the result cell's
        // only button, "生成".
        auto* generate = f.table.cell_widget(row, 5)->findChild<QPushButton*>();
        QVERIFY(generate);
        generate->setFocus();
        QVERIFY(generate->hasFocus());

        f.tasks[row].status = u"submitting"_s;
        // The row is rebuilt while its button has the focus, and the scroll position must not
        // move, neither at once nor after settling.
        f.table.refresh_rows({f.tasks.at(row).local_id});
        QCOMPARE(f.table.verticalScrollBar()->value(), 30);
        QCOMPARE(cell_texts(f.table.cell_widget(row, 5)), QStringList{u"提交中 6%"_s});
        QTRY_VERIFY(!f.table.is_settling());
        for (int bound : f.table.bound_rows()) {
            // Only the refreshed row may show the submitting text; any other bound row showing it
            // would mean cells got bound to the wrong tasks.
            const bool submitting = cell_texts(f.table.cell_widget(bound, 5)).contains(u"提交中 6%"_s);
            QCOMPARE(submitting, bound == row);
        }
        QCOMPARE(f.table.verticalScrollBar()->value(), 30);
    }

    // A preview that arrives for a hidden row makes its picture old: the
    // row is drawn again from what its widgets show now.
    void a_preview_that_arrives_redraws_the_picture()
    {
        QList<BatchTask> tasks;
        for (qint64 id = 1; id <= 40; ++id) {
            BatchTask task = make_task(id);
            // Every task gets one reference, so every row has a mini thumb that a preview can land
            // on.
            task.urls = {u"https://files.example/ref/%1.png"_s.arg(id)};
            tasks << task;
        }
        TableFixture f(tasks);
        QTRY_VERIFY(!f.table.is_settling());
        // The row just below the view is bound but drawn from a picture.
        const int beyond = f.table.rowAt(f.table.viewport()->height() - 1) + 1;
        QVERIFY(f.table.is_row_pictured(beyond));
        auto* thumb = f.table.cell_widget(beyond, 4)->findChild<QLabel*>(u"ReferenceMiniThumb"_s);
        QVERIFY(thumb);
        QPixmap red(thumb->size());
        red.fill(Qt::red);
        thumb->setPixmap(red);
        // Setting a new pixmap and PREVIEW_SHOWN_PROPERTY on the hidden thumb makes the row's
        // picture stale at once. After settling, the row is pictured again from what its widgets
        // show now.
        thumb->setProperty(PREVIEW_SHOWN_PROPERTY, 1);
        QVERIFY(!f.table.is_row_pictured(beyond));
        QTRY_VERIFY(!f.table.is_settling());
        QVERIFY(f.table.is_row_pictured(beyond));

        f.table.verticalScrollBar()->setValue(1);
        // The grab follows the scroll with no event processing in between, so it shows the redrawn
        // picture, and the red preview must be in it.
        const QImage drawn = f.table.viewport()->grab().toImage();
        const QRect cell = f.table.visualRect(f.table.model()->index(beyond, 4));
        const QPoint centre = cell.topLeft() + thumb->geometry().center();
        QCOMPARE(drawn.pixelColor(centre), QColor(Qt::red));
    }

    void refresh_rows_rebuilds_results_and_keeps_the_scroll()
    {
        TableFixture f(image_tasks(40));
        f.table.verticalScrollBar()->setValue(20);
        QCoreApplication::processEvents();
        const int row = f.table.rowAt(0);
        QWidget* type_cell = f.table.cell_widget(row, 2);
        f.tasks[row].status = u"running"_s;
        f.tasks[row].progress = 30;
        // 999 matches no task; the call must still refresh the real row and leave the scroll at
        // 20.
        f.table.refresh_rows({f.tasks.at(row).local_id, 999});
        QCOMPARE(f.table.verticalScrollBar()->value(), 20);
        // The type cell keeps its widget object and only takes the new "taskState", while the id
        // column turns to the running colour #1d4ed8.
        QCOMPARE(f.table.cell_widget(row, 2), type_cell);
        QCOMPARE(type_cell->property("taskState").toString(), u"running"_s);
        QCOMPARE(cell_texts(f.table.cell_widget(row, 5)), QStringList{u"生成中 30%"_s});
        QCOMPARE(f.table.model()->index(row, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(u"#1d4ed8"_s));

        f.tasks[row].progress = 60;
        // With false as the second argument, the result cell is left alone, so it still reads 30%
        // although the task now holds 60.
        f.table.refresh_rows({f.tasks.at(row).local_id}, false);
        QCOMPARE(cell_texts(f.table.cell_widget(row, 5)), QStringList{u"生成中 30%"_s});

        // A rebuild keeps the result cells of tasks whose results did not
        // change, and shows the new state of the others; a new progress is
        // shown in the same panel, in the colours of its band.
        QWidget* unchanged = f.table.cell_widget(row + 1, 5);
        QWidget* progress_cell = f.table.cell_widget(row, 5);
        f.table.rebuild();
        // The neighbour's result cell is the same object because its results did not change. The
        // progress cell is kept too, but now shows 60%.
        QCOMPARE(f.table.cell_widget(row + 1, 5), unchanged);
        QCOMPARE(f.table.cell_widget(row, 5), progress_cell);
        QCOMPARE(cell_texts(f.table.cell_widget(row, 5)), QStringList{u"生成中 60%"_s});
        QCOMPARE(progress_cell->findChild<QProgressBar*>()->value(), 60);
        const auto* panel = progress_cell->findChild<QFrame*>(u"InlineProgressPanel"_s);
        // At 60%, the progress panel's style uses the band colour #fde68a, and its tooltip repeats
        // the progress text.
        QVERIFY(panel->styleSheet().contains(u"#fde68a"_s));
        QCOMPARE(panel->toolTip(), u"生成中 60%"_s);
        QCOMPARE(f.table.verticalScrollBar()->value(), 20);
    }

    // A poll round that finishes every task rebuilds every bound row: the
    // rows in view go first, the rest follow in idle turns, and a cell read
    // meanwhile is the rebuilt one.
    void a_refresh_of_many_rows_goes_on_in_idle_turns()
    {
        TableFixture f(image_tasks(40));
        f.table.verticalScrollBar()->setValue(20);
        QTRY_VERIFY(!f.table.is_settling());
        const QList<int> bound = f.table.bound_rows();
        const int first = f.table.rowAt(0);
        const int last = f.table.rowAt(f.table.viewport()->height() - 1);
        // One row above and one below the visible range stay bound, so the refresh must also reach
        // rows that are out of view.
        QVERIFY(bound.contains(first - 1) && bound.contains(last + 1));

        f.table.set_rebuild_share_ns(0); // one row per turn
        QList<qint64> ids;
        for (BatchTask& task : f.tasks) {
            task.status = u"success"_s;
            task.result_url = u"https://files.example/%1.png"_s.arg(task.local_id);
            ids << task.local_id;
        }
        const QStringList done{u"预览中"_s, u"下载"_s, u"删"_s};
        // After the call, only the first visible row has been rebuilt; the rest wait for idle
        // turns.
        f.table.refresh_rows(ids);
        QCOMPARE(cell_texts(shown_cell_at(f.table, first, 5)), done);
        const QStringList waiting{u"等待生成"_s, u"生成"_s};
        // shown_cell_at reads the shown widget without bringing it up to date, so row first + 1
        // still shows its old pending texts.
        QCOMPARE(cell_texts(shown_cell_at(f.table, first + 1, 5)), waiting);
        QVERIFY(f.table.is_settling());
        // Read before its turn: rebuilt on the spot.
        QCOMPARE(cell_texts(f.table.cell_widget(last, 5)), done);
        // Reading through cell_widget rebuilt the last row on the spot, and the shown widget now
        // has the finished texts too.
        QCOMPARE(cell_texts(shown_cell_at(f.table, last, 5)), done);

        QTRY_VERIFY(!f.table.is_settling());
        for (int row = first; row <= last; ++row)
            QCOMPARE(cell_texts(shown_cell_at(f.table, row, 5)), done);
        // Finishing the queued rebuilds leaves the same rows bound and the scroll at 20.
        QCOMPARE(f.table.bound_rows(), bound);
        for (int row : bound)
            QCOMPARE(cell_texts(f.table.cell_widget(row, 5)), done);
        QCOMPARE(f.table.verticalScrollBar()->value(), 20);
    }
};

// Creates the application and runs each private slot as a test, with each *_data slot supplying
// rows to the slot of the same name without that suffix.
QTEST_MAIN(BatchTaskTableTest)
#include "tst_batch_task_table.moc"
