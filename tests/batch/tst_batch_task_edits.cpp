// New tasks and the per-task edits: duration labels read back, prompt
// lines, the reference file check, and the cache-change-restore of results
// through set_task_attr, model and type changes and reference additions.
#include "batch/batch_task_edits.h"
#include "batch/result_snapshots.h"
#include "catalogue/model_catalogue.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a finished image task with local id 7, then caches its result as the "main" snapshot. The
// snapshot is taken only after status, record, url and type are set, so the restore tests can
// bring all of them back when the parameters match again.
BatchTask finished_image(const QString& prompt, qint64 record, const QString& url)
{
    NewBatchTask options;
    options.prompt = prompt;
    options.model = u"nano-banana-fast"_s;
    BatchTask task = create_batch_task(7, options);
    task.status = u"success"_s;
    task.record_id = record;
    task.result_url = url;
    task.result_type = u"nanoBanana"_s;
    task.progress = 100;
    cache_task_result_snapshot(task, u"main"_s);
    return task;
}

// Creates a file of the given byte size inside the temporary directory and returns an empty path
// if opening or resizing fails. resize pads the file, so the size check sees the exact byte count
// without any content being written.
QString make_file(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

} // namespace

// Each private slot is a Qt Test case. A slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class BatchTaskEditsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test, so a catalogue change in one test cannot shift the defaults, limits
    // or ratios that another test compares against.
    void init() { reset_model_catalogue(); }

    void parse_duration_reads_labels_data();
    void parse_duration_reads_labels();
    void prompt_lines_and_task_count_data();
    void prompt_lines_and_task_count();
    void reference_file_check();
    void create_with_a_result_is_already_done();
    void prompt_edit_restores_or_resets();
    void model_change_of_a_running_task_drops_its_record();
    void set_task_attr_effects_data();
    void set_task_attr_effects();
    void reference_additions_respect_the_limit();
    void references_of_a_finished_image_become_video_sources();
    void deleting_results_keeps_old_records();
};

// parse_duration takes the leading number of a label and ignores the price text after it. A
// fraction is cut to its integer part, so 10.9 gives 10. For sora-2-pro-25 the same 15-second
// label gives 25. Empty or non-numeric text falls back to the model default.
void BatchTaskEditsTest::parse_duration_reads_labels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("seconds");
    QTest::newRow("label with price") << u"15秒 (180积分)"_s << u"ray"_s << 15;
    QTest::newRow("model without that length") << u"15秒 (180积分)"_s << u"sora-2-pro-25"_s << 25;
    QTest::newRow("fraction truncated") << u"10.9秒"_s << u"ray"_s << 10;
    // The default rows read their expected value from default_duration_for_model instead of a
    // written number, so they keep passing if the catalogue default moves.
    QTest::newRow("empty gives the default") << QString() << u"ray"_s << default_duration_for_model(u"ray"_s);
    QTest::newRow("unreadable gives the default") << u"abc"_s << u"ray"_s << default_duration_for_model(u"ray"_s);
}

void BatchTaskEditsTest::parse_duration_reads_labels()
{
    QFETCH(QString, text);
    QFETCH(QString, model);
    QFETCH(int, seconds);
    QCOMPARE(parse_duration(text, model), seconds);
}

// Each line is trimmed and blank lines are dropped. Two or more remaining lines set the prompts by
// themselves, ignoring the count: three lines with count 5 give three prompts. A single line, or
// an empty editor, is repeated count times.
void BatchTaskEditsTest::prompt_lines_and_task_count_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("prompts");
    QTest::newRow("one line repeated") << u"  山间清晨  "_s << 3 << QStringList{u"山间清晨"_s, u"山间清晨"_s, u"山间清晨"_s};
    QTest::newRow("lines win over the count") << u"a\nb\r\nc"_s << 5 << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("empty editor") << QString() << 2 << QStringList{QString(), QString()};
    QTest::newRow("blank lines dropped") << u"\n  \n一\n\n"_s << 4 << QStringList{u"一"_s, u"一"_s, u"一"_s, u"一"_s};
    // The line separator, paragraph separator, vertical tab and next-line characters all split
    // like a newline, so one row with count 1 yields five prompts. The literal is broken after
    // \x0b because a hex escape would otherwise also swallow the hex digit d.
    QTest::newRow("unicode boundaries") << u"a\u2028b\u2029c\x0b" "d\u0085e"_s << 1
                                        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
}

void BatchTaskEditsTest::prompt_lines_and_task_count()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QStringList, prompts);
    QCOMPARE(prompts_for_task_count(split_prompt_text(text), count), prompts);
}

// The limit is inclusive: 10485760 bytes passes and one byte more fails. A .txt file, a path that
// does not exist and an oversized file each produce one problem, written as the file name followed
// by a message. Both lists keep input order, and an uppercase .PNG extension is accepted.
void BatchTaskEditsTest::reference_file_check()
{
    QTemporaryDir dir;
    const QString exact = make_file(dir, u"exact.png"_s, 10485760);
    const QString over = make_file(dir, u"over.jpg"_s, 10485761);
    const QString text = make_file(dir, u"notes.txt"_s, 10);
    const QString upper = make_file(dir, u"UPPER.PNG"_s, 10);
    const ReferenceFileCheck check = check_reference_files({exact, over, text, dir.filePath(u"gone.png"_s), upper});
    QCOMPARE(check.valid, (QStringList{exact, upper}));
    QCOMPARE(check.problems, (QStringList{u"over.jpg：图片大小不能超过10MB"_s, u"notes.txt：请选择图片文件"_s,
                                          u"gone.png：图片文件不存在"_s}));
}

// A result_url in the options makes the task start as success with an image result type. It takes
// the default image model, trims the prompt, and puts the result ahead of the extra sources in
// video_source_urls. One snapshot is cached at creation.
void BatchTaskEditsTest::create_with_a_result_is_already_done()
{
    NewBatchTask options;
    options.prompt = u"  猫  "_s;
    options.result_url = u"https://files.example/r.png"_s;
    options.image_to_video_extra_source_urls = {u"https://files.example/extra.png"_s};
    const BatchTask task = create_batch_task(3, options);
    QCOMPARE(task.local_id, 3);
    QCOMPARE(task.prompt, u"猫"_s);
    QCOMPARE(task.status, u"success"_s);
    QCOMPARE(task.result_type, u"nanoBanana"_s);
    QCOMPARE(task.model, default_model_for_type(u"nanoBanana"_s));
    QCOMPARE(task.video_source_urls, (QStringList{options.result_url, u"https://files.example/extra.png"_s}));
    QCOMPARE(task.result_snapshots.size(), 1);

    // For a video task the image size from the options is dropped, the video resolution is kept,
    // and the unset duration takes the model default.
    NewBatchTask video;
    video.model_type = u"video"_s;
    video.model = u"ray"_s;
    video.image_size = u"2K"_s;
    video.video_resolution = u"1080p"_s;
    const BatchTask made = create_batch_task(4, video);
    QCOMPARE(made.status, u"pending"_s);
    QVERIFY(made.image_size.isEmpty());
    QCOMPARE(made.video_resolution, u"1080p"_s);
    QCOMPARE(made.duration, qint64(default_duration_for_model(u"ray"_s)));
}

// Editing the prompt clears the result and record and sets the task back to pending. Typing the
// first prompt again, with spaces that are trimmed away, matches the cached main snapshot. That
// restores status, url, record 41 and the video source.
void BatchTaskEditsTest::prompt_edit_restores_or_resets()
{
    BatchTask task = finished_image(u"第一版"_s, 41, u"https://files.example/41.png"_s);
    QCOMPARE(set_task_attr(task, u"prompt"_s, u"第二版"_s), TaskEditEffect::ScheduleSave);
    QCOMPARE(task.status, u"pending"_s);
    QVERIFY(task.result_url.isEmpty());
    QVERIFY(!task.record_id);

    QCOMPARE(set_task_attr(task, u"prompt"_s, u"  第一版 "_s), TaskEditEffect::ScheduleSave);
    QCOMPARE(task.status, u"success"_s);
    QCOMPARE(task.result_url, u"https://files.example/41.png"_s);
    QCOMPARE(task.record_id, qint64(41));
    QCOMPARE(task.video_source_urls, QStringList{u"https://files.example/41.png"_s});
}

// A model change on a running task resets it to pending, forgets record 77 and takes the new
// model's default ratio. Passing the current model or an empty string returns false.
void BatchTaskEditsTest::model_change_of_a_running_task_drops_its_record()
{
    NewBatchTask options;
    options.model = u"nano-banana-fast"_s;
    BatchTask task = create_batch_task(1, options);
    task.status = u"running"_s;
    task.record_id = 77;
    task.progress = 40;
    QVERIFY(change_task_model(task, u"nano-banana-pro"_s));
    QCOMPARE(task.status, u"pending"_s);
    QVERIFY(!task.record_id);
    QCOMPARE(task.aspect_ratio, default_ratio_for_model(u"nanoBanana"_s, u"nano-banana-pro"_s));
    QVERIFY(!change_task_model(task, u"nano-banana-pro"_s));
    QVERIFY(!change_task_model(task, QString()));

    // Switching type picks that type's default model, clears the image size and takes the new
    // model's default duration. Switching to the type the task already has returns false.
    QVERIFY(change_task_type(task, u"video"_s));
    QCOMPARE(task.model, default_model_for_type(u"video"_s));
    QVERIFY(task.image_size.isEmpty());
    QCOMPARE(task.duration, qint64(default_duration_for_model(task.model)));
    QVERIFY(!change_task_type(task, u"video"_s));
}

// Each row names a field, a value, the expected effect and the status expected afterwards.
// Parameter changes rebuild and reset to pending. Selection only schedules a save. status is not
// editable and a non-numeric duration is refused, both with None. The image-to-video prompt
// rebuilds but leaves the image result at success.
void BatchTaskEditsTest::set_task_attr_effects_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("effect");
    QTest::addColumn<QString>("status");
    const int none = int(TaskEditEffect::None);
    const int save = int(TaskEditEffect::ScheduleSave);
    const int rebuild = int(TaskEditEffect::Rebuild);
    QTest::newRow("same ratio") << u"aspect_ratio"_s << QVariant(u"1:1"_s) << none << u"success"_s;
    QTest::newRow("new ratio") << u"aspect_ratio"_s << QVariant(u"16:9"_s) << rebuild << u"pending"_s;
    QTest::newRow("selection is no parameter") << u"selected"_s << QVariant(true) << save << u"success"_s;
    QTest::newRow("urls") << u"urls"_s << QVariant(QStringList{u"https://x/a.png"_s}) << rebuild << u"pending"_s;
    QTest::newRow("unknown field") << u"status"_s << QVariant(u"failed"_s) << none << u"success"_s;
    QTest::newRow("duration not a number") << u"duration"_s << QVariant(u"ten"_s) << none << u"success"_s;
    QTest::newRow("video prompt keeps the image") << u"image_to_video_prompt"_s << QVariant(u"动起来"_s) << rebuild
                                                  << u"success"_s;
}

// The snapshot cache is emptied and taken again after the ratio becomes 1:1, so the cached main
// snapshot matches the task's parameters at the start of each row. For None the whole task must
// equal the copy made before the call.
void BatchTaskEditsTest::set_task_attr_effects()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(int, effect);
    QFETCH(QString, status);
    BatchTask task = finished_image(u"海边"_s, 5, u"https://files.example/5.png"_s);
    task.aspect_ratio = u"1:1"_s;
    task.result_snapshots = {};
    cache_task_result_snapshot(task, u"main"_s);
    const BatchTask before = task;
    QCOMPARE(int(set_task_attr(task, field, value)), effect);
    QCOMPARE(task.status, status);
    if (effect == int(TaskEditEffect::None))
        QCOMPARE(task, before);
}

// Adding limit + 4 paths to a new veo3.1-pro task keeps the first limit paths in order and reports
// trimmed. A later single addition finds no room and leaves the list at the limit.
void BatchTaskEditsTest::reference_additions_respect_the_limit()
{
    NewBatchTask options;
    options.model_type = u"video"_s;
    options.model = u"veo3.1-pro"_s;
    BatchTask task = create_batch_task(2, options);
    const int limit = max_images_for_model(u"video"_s, u"veo3.1-pro"_s);
    QStringList files;
    for (int i = 0; i < limit + 4; ++i)
        files << u"/pics/%1.png"_s.arg(i);
    ReferenceAddOutcome outcome = add_reference_files(task, files);
    QVERIFY(outcome.trimmed);
    QCOMPARE(outcome.kept, limit);
    QCOMPARE(task.urls, files.mid(0, limit));

    outcome = add_reference_files(task, {u"/pics/late.png"_s});
    QVERIFY(outcome.no_room);
    QCOMPARE(task.urls.size(), limit);

    // A first frame counts against the limit.
    BatchTask framed = create_batch_task(3, options);
    framed.first_frame_url = u"https://x/first.png"_s;
    // With a first frame set, one more file has no room only when the model allows at most one
    // image.
    outcome = add_reference_files(framed, {u"/pics/a.png"_s});
    QCOMPARE(outcome.no_room, limit <= 1);
}

// On a finished image task, added references become extra video sources checked against the
// default video model's limit. The duplicated path is stored once, after the main result in
// video_source_urls.
void BatchTaskEditsTest::references_of_a_finished_image_become_video_sources()
{
    BatchTask task = finished_image(u"花"_s, 9, u"https://files.example/9.png"_s);
    const int limit = max_images_for_model(u"video"_s, default_model_for_type(u"video"_s));
    const ReferenceAddOutcome outcome = add_reference_files(task, {u"/pics/a.png"_s, u"/pics/a.png"_s});
    QVERIFY(outcome.to_extra_sources);
    QCOMPARE(outcome.max_count, limit);
    // Below 2 the main result already takes the only place, so the addition reports no_room and
    // the remaining checks do not apply.
    if (limit < 2) {
        QVERIFY(outcome.no_room);
        return;
    }
    QCOMPARE(task.image_to_video_extra_source_urls, QStringList{u"/pics/a.png"_s});
    QCOMPARE(task.video_source_urls, (QStringList{u"https://files.example/9.png"_s, u"/pics/a.png"_s}));
    QCOMPARE(task.status, u"success"_s); // the main result does not depend on the extras

    // Clearing images removes only the extras. The main result stays as the sole video source and
    // the status is untouched.
    clear_task_images(task);
    QVERIFY(task.image_to_video_extra_source_urls.isEmpty());
    QCOMPARE(task.video_source_urls, QStringList{u"https://files.example/9.png"_s});
    QCOMPARE(task.status, u"success"_s);
}

// Deleting the video result sets the video stage back to pending and moves record 13 into
// old_record_ids. Deleting the main result then appends 12 after it and empties the video sources.
void BatchTaskEditsTest::deleting_results_keeps_old_records()
{
    BatchTask task = finished_image(u"雪"_s, 12, u"https://files.example/12.png"_s);
    task.video_status = u"success"_s;
    task.video_record_id = 13;
    task.video_result_url = u"https://files.example/13.mp4"_s;
    cache_task_result_snapshot(task, u"video"_s);

    delete_task_video_result(task);
    QCOMPARE(task.video_status, u"pending"_s);
    QVERIFY(!task.video_record_id);
    QCOMPARE(task.old_record_ids, QList<qint64>{13});

    delete_task_result(task);
    QCOMPARE(task.status, u"pending"_s);
    QVERIFY(task.video_source_urls.isEmpty());
    QCOMPARE(task.old_record_ids, (QList<qint64>{13, 12}));
    // The snapshot is gone: the same parameters no longer bring the result back.
    restore_task_result_snapshots(task);
    QCOMPARE(task.status, u"pending"_s);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(BatchTaskEditsTest)
#include "tst_batch_task_edits.moc"
