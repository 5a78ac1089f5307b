// The import rules: rows to tasks (types, quantities, prompts, results),
// references matched in a folder by name and stem without following links,
// local paths a shared sheet may and may not name, and the texts the
// dialog and the batch log show. The untouched template imports as its
// sample tasks.
#include "batch/batch_task.h"
#include "catalogue/model_catalogue.h"
#include "sheets/batch_import.h"
#include "sheets/batch_template.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using vd::BatchImportResult;
using vd::RowTable;

namespace {

// "参考图" would also be found as the image-to-video extra references (containment).
const QStringList PLAIN_HEADER = {u"生成类型"_s, u"模型"_s, u"提示词"_s, u"图片路径"_s, u"任务数量"_s};

// Makes the parent folders, then writes the 8-byte PNG signature. When size is above 8,
// QFile::resize pads the file with zero bytes up to that size, so a size of 10 MiB + 1 gives a
// file just over the limit. The path is returned even when the open fails, so callers can compare
// against it straight away.
QString write_file(const QString& path, qint64 size = 8)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("\x89PNG\r\n\x1a\n", 8);
        if (size > 8)
            file.resize(size);
    }
    return path;
}

// Runs the same two steps the dialog needs: a folder scan, then an index built from that scan. A
// missing folder scans to an empty list (see folder_scan_does_not_follow_links), which gives an
// index that matches nothing.
vd::ImportImageIndex index_of(const QString& folder)
{
    return vd::build_import_image_index(folder, vd::scan_import_image_folder(folder));
}

// Imports against the built-in catalogue. An empty index means no reference folder was chosen, so
// local names stay as text. first_id is the local_id of the first task, and each later task gets
// the next number.
BatchImportResult import_rows(const RowTable& rows, const vd::ImportImageIndex& index = {}, qint64 first_id = 1)
{
    return vd::batch_tasks_from_rows(rows, index, vd::ModelCatalogue::built_in(), first_id);
}

// The template's header row, in TASK_HEADERS order, decoded from UTF-8. Rows that fill cells by
// position, like the 17-cell rows below, then line up with the template's columns.
QStringList template_header()
{
    QStringList header;
    for (const vd::TemplateColumn& column : vd::TASK_HEADERS)
        header << QString::fromUtf8(column.header);
    return header;
}

} // namespace

// Each *_data slot fills the rows for the test slot of the same name, which QFETCH and QTEST then
// read once per row.
class TestBatchImport : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so every ModelCatalogue::built_in() call below starts after
    // a catalogue reset.
    void initTestCase() { vd::reset_model_catalogue(); }
    void untouched_template_gives_its_samples();
    void quantities_data();
    void quantities();
    void type_from_exact_header_or_label_data();
    void type_from_exact_header_or_label();
    void prompts_results_and_skipped_rows();
    void matches_by_name_and_stem();
    void folder_scan_does_not_follow_links();
    void local_paths_data();
    void local_paths();
    void references_cut_to_the_model_limit_still_count();
    void check_and_log_texts();
    void durations_data();
    void durations();
    void unreadable_sheet();
};

// The template written from the built-in catalogue holds three sample rows. Read back with first
// id 40, they become tasks 40, 41 and 42: an image task, a plain video task and a first-frame
// video task.
void TestBatchImport::untouched_template_gives_its_samples()
{
    const vd::ModelCatalogue catalogue = vd::ModelCatalogue::built_in();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"t.xlsx"_s);
    QVERIFY(vd::write_batch_import_template(path, vd::build_batch_template_models(catalogue)).ok());

    // The empty index stands for "no folder chosen", so every local name in the samples is left as
    // typed.
    const BatchImportResult plain = vd::read_batch_xlsx_tasks(path, {}, catalogue, 40);
    QVERIFY2(plain.error.isEmpty(), qPrintable(plain.error));
    QCOMPARE(plain.tasks.size(), 3);
    QCOMPARE(plain.tasks[0].local_id, 40);
    QCOMPARE(plain.tasks[2].local_id, 42);
    QCOMPARE(plain.tasks[0].model_type, u"nanoBanana"_s);
    // The image sample uses the first image option and, for image-to-video, the first video
    // option. That is why the test compares against first() and not against a fixed model name.
    QCOMPARE(plain.tasks[0].model, catalogue.image_options.first().value);
    QCOMPARE(plain.tasks[0].urls, QStringList{u"cat.jpg"_s});
    QVERIFY(plain.tasks[0].excel_image_to_video_ready);
    QCOMPARE(plain.tasks[0].image_to_video_model, catalogue.video_options.first().value);
    QCOMPARE(plain.tasks[1].model_type, u"video"_s);
    QCOMPARE(plain.tasks[1].model, catalogue.video_options.first().value);
    QCOMPARE(plain.tasks[2].model_type, u"video"_s);
    QVERIFY(catalogue.video_first_frame_models.contains(plain.tasks[2].model));
    QCOMPARE(plain.tasks[2].first_frame_url, u"forest_start.jpg"_s);
    for (const vd::BatchTask& task : plain.tasks)
        QVERIFY(task.excel_imported);
    // Without a folder the local names stay text and are reported.
    QCOMPARE(plain.unmatched_names, (QStringList{u"cat.jpg"_s, u"forest_end.jpg"_s, u"forest_start.jpg"_s}));

    // cat.png matches the sample's cat.jpg through the shared stem "cat". The cell text is
    // replaced by the full file path, and only the two forest names are left unmatched.
    const QString cat = write_file(dir.filePath(u"refs/cat.png"_s));
    const BatchImportResult matched = vd::read_batch_xlsx_tasks(path, index_of(dir.filePath(u"refs"_s)), catalogue, 1);
    QCOMPARE(matched.tasks[0].urls, QStringList{cat});
    QCOMPARE(matched.match_count, 1);
    QCOMPARE(matched.unmatched_names, (QStringList{u"forest_end.jpg"_s, u"forest_start.jpg"_s}));
}

// Worked cases: 0 and -5 are raised to 1, 250 is capped at 100, 2.9 is cut to 2, the full-width
// digit is read as 4, and text or an empty cell gives 1.
void TestBatchImport::quantities_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<int>("tasks");
    QTest::newRow("3") << u"3"_s << 3;
    QTest::newRow("0") << u"0"_s << 1;
    QTest::newRow("-5") << u"-5"_s << 1;
    QTest::newRow("250") << u"250"_s << 100;
    QTest::newRow("2.9") << u"2.9"_s << 2;
    QTest::newRow("full-width 4") << u"４"_s << 4;
    QTest::newRow("unreadable") << u"两个"_s << 1;
    QTest::newRow("empty") << QString() << 1;
}

void TestBatchImport::quantities()
{
    QFETCH(QString, quantity);
    QFETCH(int, tasks);
    // The second row has no quantity cell, so it gives one task. Its id checks that numbering runs
    // on past the copies. With quantity 3, the copies are 7, 8 and 9, and the dog row is 10.
    const BatchImportResult result = import_rows({PLAIN_HEADER,
                                                  {u"图片"_s, u"nano-banana-fast"_s, u"猫"_s, QString(), quantity},
                                                  {u"图片"_s, u"nano-banana-fast"_s, u"狗"_s}},
                                                 {}, 7);
    QCOMPARE(result.tasks.size(), tasks + 1);
    for (int i = 0; i < tasks; ++i) {
        QCOMPARE(result.tasks[i].local_id, 7 + i);
        QCOMPARE(result.tasks[i].prompt, u"猫"_s);
    }
    QCOMPARE(result.tasks.last().prompt, u"狗"_s);
    QCOMPARE(result.tasks.last().local_id, 7 + tasks);
}

void TestBatchImport::type_from_exact_header_or_label_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("type");
    // Rows start from the real template header, so the lookup of the type column is tested against
    // the header names a user actually gets.
    const QStringList tpl = template_header();
    // Column 0 holds the model as the dropdown writes it, "【type】label｜value", and column 4 holds
    // the prompt.
    QStringList image_row(17);
    image_row[0] = u"【图片】Nano Banana Fast｜nano-banana-fast"_s;
    image_row[4] = u"一只猫"_s;
    QStringList gray = image_row;
    // If the type column were found by containment, this column would be taken as the type column,
    // and its value could be misread. The expected image type shows the lookup needs an exact
    // header.
    gray[9] = u"gray_cat.png"_s; // the result column's header contains "类型"
    QTest::newRow("result named gray_cat stays image") << tpl << gray << u"nanoBanana"_s;
    QStringList video_path = image_row;
    // A result URL whose path contains "video" must not change the task type either.
    video_path[9] = u"https://cdn.example/video/x.png"_s;
    QTest::newRow("result under /video/ stays image") << tpl << video_path << u"nanoBanana"_s;
    QStringList video_row = image_row;
    video_row[0] = u"【视频】SORA2｜sora-2"_s;
    QTest::newRow("video label") << tpl << video_row << u"video"_s;
    // An exact "类型" or "type" header is read as the type column, and the cell value "视频" (video)
    // or "图片" (image) sets the type.
    QTest::newRow("exact type column") << QStringList{u"类型"_s, u"模型"_s, u"提示词"_s}
                                       << QStringList{u"视频"_s, u"sora-2"_s, u"海"_s} << u"video"_s;
    QTest::newRow("type column says image") << QStringList{u"type"_s, u"model"_s, u"prompt"_s}
                                            << QStringList{u"图片"_s, u"nano-banana-pro"_s, u"海"_s} << u"nanoBanana"_s;
    // "结果类型说明" only contains "类型", so its "video" value is ignored and nano-banana-pro makes the
    // task an image task.
    QTest::newRow("only a containing header: the model decides")
        << QStringList{u"结果类型说明"_s, u"模型"_s, u"提示词"_s}
        << QStringList{u"video"_s, u"nano-banana-pro"_s, u"海"_s} << u"nanoBanana"_s;
    // With no type column and no 【…】 label, the catalogue's knowledge of the model value alone
    // makes the task a video task.
    QTest::newRow("plain video model value")
        << QStringList{u"模型"_s, u"提示词"_s} << QStringList{u"veo3.1-fast"_s, u"海"_s} << u"video"_s;
}

void TestBatchImport::type_from_exact_header_or_label()
{
    QFETCH(QStringList, header);
    QFETCH(QStringList, row);
    const BatchImportResult result = import_rows({header, row});
    QCOMPARE(result.tasks.size(), 1);
    QTEST(result.tasks[0].model_type, "type");
}

// Columns, in order: type, model, prompt, image result, image path, image-to-video prompt,
// image-to-video model. A row is kept when any of the result, reference, prompt or image-to-video
// fields is filled in.
void TestBatchImport::prompts_results_and_skipped_rows()
{
    const QStringList header = {u"类型"_s,     u"模型"_s,           u"提示词"_s,      u"图片生成结果"_s,
                                u"图片路径"_s, u"图生视频提示词"_s, u"图生视频模型"_s};
    const QString url = u"https://cdn.example/a.png"_s;
    const BatchImportResult result = import_rows({
        header,
        {u"图片"_s, u"nano-banana-fast"_s, QString(), url},                             // result only
        {u"视频"_s, u"sora-2"_s, QString(), url},                                       // video: no result, still kept
        {u"图片"_s, u"nano-banana-fast"_s, QString(), QString(), QString(), u"推近"_s}, // image-to-video prompt
        {u"图片"_s, u"nano-banana-fast"_s},                                             // nothing: skipped
        {u"图片"_s, u"nano-banana-fast"_s, QString(), QString(), url},                  // reference only: kept
        {u"图片"_s, u"nano-banana-fast"_s, u"猫"_s, QString(), QString(), QString(), u"veo3.1-pro"_s},
    });
    // Six data rows with the empty fourth row dropped give five tasks. So from tasks[3] on, each
    // index is one less than the row's place in the table.
    QCOMPARE(result.tasks.size(), 5);
    // A row with only a result gets the placeholder prompt "导入图片结果" (imported image result), is
    // marked success and can go on to image-to-video.
    QCOMPARE(result.tasks[0].prompt, u"导入图片结果"_s);
    QCOMPARE(result.tasks[0].status, u"success"_s);
    QCOMPARE(result.tasks[0].result_url, url);
    QVERIFY(result.tasks[0].excel_image_to_video_ready);
    // A video row keeps the placeholder prompt, but its result URL is dropped. It stays pending
    // and cannot go to image-to-video.
    QCOMPARE(result.tasks[1].model_type, u"video"_s);
    QCOMPARE(result.tasks[1].prompt, u"导入图片结果"_s);
    QVERIFY(result.tasks[1].result_url.isEmpty());
    QCOMPARE(result.tasks[1].status, u"pending"_s);
    QVERIFY(!result.tasks[1].excel_image_to_video_ready);
    // When there is no prompt, the image-to-video prompt fills both the task prompt and its own
    // field.
    QCOMPARE(result.tasks[2].prompt, u"推近"_s);
    QCOMPARE(result.tasks[2].image_to_video_prompt, u"推近"_s);
    QCOMPARE(result.tasks[3].urls, QStringList{url});
    QVERIFY(result.tasks[3].prompt.isEmpty());
    QVERIFY(!result.tasks[3].excel_image_to_video_ready);
    // An image-to-video model named in the row is kept as written, and the row becomes ready for
    // image-to-video.
    QCOMPARE(result.tasks[4].image_to_video_model, u"veo3.1-pro"_s);
    QVERIFY(result.tasks[4].excel_image_to_video_ready);
}

// Three images in two subfolders: cat.png twice and Dog.WEBP. notes.txt is not counted, so
// image_count is 3.
void TestBatchImport::matches_by_name_and_stem()
{
    QTemporaryDir dir;
    const QString a_cat = write_file(dir.filePath(u"a/cat.png"_s));
    write_file(dir.filePath(u"b/cat.png"_s));
    const QString dog = write_file(dir.filePath(u"b/Dog.WEBP"_s));
    write_file(dir.filePath(u"b/notes.txt"_s));
    const vd::ImportImageIndex index = index_of(dir.path());
    QCOMPARE(index.image_count, 3);
    const BatchImportResult result = import_rows(
        {PLAIN_HEADER, {u"图片"_s, u"nano-banana-pro"_s, u"猫狗"_s, u"\"cat.jpg\"；dog\n..\\x\\CAT.PNG，bird.png"_s}},
        index);
    QCOMPARE(result.tasks.size(), 1);
    // cat.jpg through the stem cat; dog through the stem; the first cat.png in path order.
    QCOMPARE(result.tasks[0].urls.mid(0, 3), (QStringList{a_cat, dog, a_cat}));
    // match_count counts matched references, here 3, including the repeated cat.png.
    QCOMPARE(result.match_count, 3);
    QCOMPARE(result.unmatched_names, QStringList{u"bird.png"_s});
}

// The refs folder holds one real image, one link to an image outside it and one link to a folder
// outside it. The scan must return only the real file.
void TestBatchImport::folder_scan_does_not_follow_links()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString secret = write_file(outside.filePath(u"secret.png"_s));
    write_file(outside.filePath(u"deep/hidden.png"_s));
    const QString folder = dir.filePath(u"refs"_s);
    const QString own = write_file(folder + u"/own.jpg"_s);
    QVERIFY(QFile::link(secret, folder + u"/linked.png"_s));
    QVERIFY(QFile::link(outside.filePath(u"deep"_s), folder + u"/deep"_s));
    QCOMPARE(vd::scan_import_image_folder(folder), QStringList{own});
    QString error;
    // A folder that does not exist gives an empty list and an error text through the optional
    // out-parameter.
    QVERIFY(vd::scan_import_image_folder(dir.filePath(u"missing"_s), &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestBatchImport::local_paths_data()
{
    // The rows walk through the acceptance rules: an absolute path to an existing, non-linked
    // image file of at most 10 MiB is accepted. A relative path, a name that is not an image, an
    // oversized file, a link and a missing file are each refused.
    QTest::addColumn<QString>("name"); // made in the test's folder; "@" marks a link to an image
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("absolute image") << u"ok.png"_s << true << true;
    QTest::newRow("relative path") << u"ok.png"_s << false << false;
    QTest::newRow("not an image") << u"id_rsa"_s << true << false;
    QTest::newRow("over 10 MiB") << u"big.png"_s << true << false;
    QTest::newRow("link named like an image") << u"@link.png"_s << true << false;
    QTest::newRow("missing") << u"gone.png"_s << true << false;
}

void TestBatchImport::local_paths()
{
    QFETCH(QString, name);
    QFETCH(bool, absolute);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QString file = dir.filePath(name);
    // For "@" names, the link gets the name without "@" and points to a real image file named
    // target_file. The link's name looks like an image, but the link itself must still be refused.
    if (name.startsWith(u'@')) {
        file = dir.filePath(name.mid(1));
        QVERIFY(QFile::link(write_file(dir.filePath(u"target_file"_s)), file));
    } else if (name != u"gone.png"_s) {
        write_file(file, name == u"big.png"_s ? 10 * 1024 * 1024 + 1 : 8);
    }
    // The relative form is taken from the current directory, so it still names the same file but
    // is refused only for being relative.
    const QString text = absolute ? file : QDir::current().relativeFilePath(file);
    QCOMPARE(vd::is_acceptable_local_reference(text), accepted);

    // A folder that holds none of these: a refused path stays text and is listed.
    QTemporaryDir other;
    write_file(other.filePath(u"unrelated.png"_s));
    const BatchImportResult result =
        import_rows({PLAIN_HEADER, {u"图片"_s, u"nano-banana-pro"_s, u"p"_s, text}}, index_of(other.path()));
    // value(0) gives a default task when none was made, so a missing task fails this compare
    // instead of reading out of range. An accepted path is stored cleaned by QDir::cleanPath; a
    // refused one keeps the text exactly as typed.
    QCOMPARE(result.tasks.value(0).urls, QStringList{accepted ? QDir::cleanPath(file) : text});
    QCOMPARE(result.unmatched_names.isEmpty(), accepted);
}

void TestBatchImport::references_cut_to_the_model_limit_still_count()
{
    QTemporaryDir dir;
    QStringList names;
    // p0.png to p19.png, listed in the cell by stem only, so each one matches through its stem.
    for (int i = 0; i < 20; ++i) {
        write_file(dir.filePath(u"p%1.png"_s.arg(i)));
        names << u"p%1"_s.arg(i);
    }
    const vd::ModelCatalogue catalogue = vd::ModelCatalogue::built_in();
    const int limit = catalogue.max_images_for_model(u"nanoBanana"_s, u"nano-banana-fast"_s);
    QVERIFY(limit < 20);
    // Quantity 2 makes two copies of the row. Each copy keeps only as many references as
    // max_images_for_model allows, which is fewer than 20.
    const BatchImportResult result = import_rows(
        {PLAIN_HEADER, {u"图片"_s, u"nano-banana-fast"_s, u"p"_s, names.join(u','), u"2"_s}}, index_of(dir.path()));
    QCOMPARE(result.tasks.size(), 2);
    QCOMPARE(result.tasks[0].urls.size(), limit);
    QCOMPARE(result.match_count, 20); // once per row, however many copies
}

void TestBatchImport::check_and_log_texts()
{
    // Only the task count, the match count and the unmatched names feed the texts, so default
    // tasks are enough here.
    BatchImportResult result;
    result.tasks.resize(3);
    result.match_count = 2;
    QCOMPARE(vd::import_check_text(result, true).text, u"可导入 3 个任务；已匹配本地参考图 2 张"_s);
    QCOMPARE(vd::import_check_text(result, true).state, u"ready"_s);
    // With no folder chosen, the text also says that no reference folder was selected and that
    // image-URL and prompt-only tasks are not affected.
    QCOMPARE(vd::import_check_text(result, false).text,
             u"可导入 3 个任务；已匹配本地参考图 2 张；未选择参考图文件夹；图片 URL 和纯提示词任务不受影响"_s);
    QCOMPARE(vd::import_log_line(result), u"已从 Excel 批量导入 3 个任务，匹配图片 2 张"_s);
    // Nine unmatched names are one more than the eight the texts list before adding "等" (etc.).
    // The check text joins names with "、" and the log line with ", ".
    for (int i = 1; i <= 9; ++i)
        result.unmatched_names << u"n%1.png"_s.arg(i);
    const vd::ImportCheckText check = vd::import_check_text(result, true);
    QCOMPARE(check.state, u"warning"_s);
    QVERIFY(
        check.text.endsWith(u"未匹配 9 个文件名：n1.png、n2.png、n3.png、n4.png、n5.png、n6.png、n7.png、n8.png 等"_s));
    QVERIFY(vd::import_log_line(result).endsWith(u"，未匹配图片文件名 9 个：n1.png, n2.png, n3.png, n4.png, n5.png, "
                                                 u"n6.png, n7.png, n8.png 等"_s));
    // With zero matches, the log line leaves out its match clause.
    result.match_count = 0;
    QVERIFY(!vd::import_log_line(result).contains(u"匹配图片 "_s));
}

void TestBatchImport::durations_data()
{
    QTest::addColumn<QString>("text");
    // Each row is read for sora-2. A number is kept even when the model does not offer it (8). A
    // trailing label is ignored (10). A fraction is cut down (6.7 gives 6). Zero, negative, text
    // and empty fall back to the model's default.
    QTest::addColumn<int>("expected"); // -1: the model's default
    QTest::newRow("8秒 not offered is kept") << u"8秒"_s << 8;
    QTest::newRow("label with points") << u"10秒 (120积分)"_s << 10;
    QTest::newRow("fraction") << u"6.7"_s << 6;
    QTest::newRow("zero") << u"0"_s << -1;
    QTest::newRow("negative") << u"-4"_s << -1;
    QTest::newRow("text") << u"长"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestBatchImport::durations()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const vd::ModelCatalogue catalogue = vd::ModelCatalogue::built_in();
    const int fallback = catalogue.default_duration_for_model(u"sora-2"_s);
    QCOMPARE(vd::parse_import_duration(text, u"sora-2"_s, catalogue), expected < 0 ? fallback : expected);
}

void TestBatchImport::unreadable_sheet()
{
    QTemporaryDir dir;
    // The file holds only PNG bytes under an .xlsx name, so the sheet cannot be read. The result
    // carries an error and no tasks.
    const QString path = write_file(dir.filePath(u"broken.xlsx"_s));
    const BatchImportResult result = vd::read_batch_xlsx_tasks(path, {}, vd::ModelCatalogue::built_in(), 1);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.tasks.isEmpty());
    // A table with a header and no data rows gives no tasks.
    QVERIFY(import_rows({PLAIN_HEADER}).tasks.isEmpty());
}

QTEST_GUILESS_MAIN(TestBatchImport)
#include "tst_batch_import.moc"
