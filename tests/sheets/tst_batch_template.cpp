// The import template read back from its XML: sheets and their states, the
// defined names, the validations and conflict colours, the sample rows by
// the models on offer; and the cell rules it shares with the import.
#include "catalogue/model_catalogue.h"
#include "sheets/batch_template.h"
#include "sheets/spreadsheet.h"
#include "zip_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;
using vd::BatchTemplateModel;

namespace {

// One matched XML element: its local name, its attributes keyed by qualified name, and its text.
struct Element {
    QString name;
    QHash<QString, QString> attributes;
    QString text; // the text directly inside, for leaf elements
};

// Every element named one of `names`, in document order.
QList<Element> elements(const QByteArray& xml, const QStringList& names)
{
    QList<Element> found;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // Only start elements whose local name is in the list are kept.
        if (reader.readNext() != QXmlStreamReader::StartElement || !names.contains(reader.name().toString()))
            continue;
        Element element;
        element.name = reader.name().toString();
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            element.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
        // readElementText with IncludeChildElements joins the text of all descendants and leaves
        // the reader at the element's end tag. That is why conditionalFormatting's text is its
        // nested formula. It also means a listed element inside another listed element is not
        // reported on its own.
        element.text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        found.append(element);
    }
    return found;
}

// The written template's unzipped members plus its path. The path lets tests also read the file
// through read_xlsx_rows.
struct Workbook {
    QList<UnzippedEntry> members;
    QString path;

    // Linear search by member name. An absent member gives empty bytes, which elements() turns
    // into an empty list, so the caller's compare fails rather than crashes.
    QByteArray member(const QString& name) const
    {
        for (const UnzippedEntry& entry : members) {
            if (entry.name == name)
                return entry.data;
        }
        return {};
    }
    QHash<QString, QString> defined_names() const
    {
        // If a name appears twice, QHash::insert keeps the later reference.
        QHash<QString, QString> names;
        for (const Element& e : elements(member(u"xl/workbook.xml"_s), {u"definedName"_s}))
            names.insert(e.attributes.value(u"name"_s), e.text);
        return names;
    }
    // sqref → formula1 of every validation of the task sheet.
    QHash<QString, QString> validations() const
    {
        // Reads the task sheet only (sheet1.xml). Each formula1 is filed under the sqref of the
        // dataValidation seen most recently before it. A rule with no formula1 adds nothing, and
        // two rules with the same sqref leave one entry.
        QHash<QString, QString> found;
        const QByteArray sheet = member(u"xl/worksheets/sheet1.xml"_s);
        QXmlStreamReader reader(sheet);
        QString sqref;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            if (reader.name() == u"dataValidation")
                sqref = reader.attributes().value(u"sqref"_s).toString();
            else if (reader.name() == u"formula1")
                found.insert(sqref, reader.readElementText());
        }
        return found;
    }
};

// Writes "模板.xlsx" (template.xlsx) into dir. A failed write is only logged, so the test goes on
// with empty members and fails at its first lookup.
Workbook write(const QList<BatchTemplateModel>& models, const QTemporaryDir& dir)
{
    Workbook book;
    book.path = dir.filePath(u"模板.xlsx"_s);
    const vd::SheetWriteResult result = vd::write_batch_import_template(book.path, models);
    if (!result.ok())
        qWarning("%s", qPrintable(result.error));
    QFile file(book.path);
    if (file.open(QIODevice::ReadOnly))
        book.members = unzip_all(file.readAll());
    return book;
}

// The label is the value plus "（10积分/次）" (10 points per use). Video models get resolutions 720p
// and 1080p, other models get output sizes 1K and 2K, and ratios and durations are passed through
// as given.
BatchTemplateModel model(const char* type, const QString& value, QStringList ratios = {}, QList<int> durations = {},
                         bool frames = false)
{
    BatchTemplateModel m;
    m.model_type = QString::fromLatin1(type);
    m.value = value;
    m.label = value + u"（10积分/次）"_s;
    m.ratios = ratios;
    m.durations = durations;
    if (m.model_type == u"video"_s)
        m.resolutions = {u"720p"_s, u"1080p"_s};
    else
        m.output_sizes = {u"1K"_s, u"2K"_s};
    m.supports_first_last_frames = frames;
    return m;
}

// Two image models (the second without ratios) and three video models, the
// third with first and last frames.
QList<BatchTemplateModel> five_models()
{
    // vid-a's durations 5, 10, 10 contain a repeat, so the option list can be checked for having
    // it removed.
    return {model("nanoBanana", u"img-a"_s, {u"1:1"_s, u"16:9"_s}), model("nanoBanana", u"img-b"_s),
            model("video", u"vid-a"_s, {u"16:9"_s}, {5, 10, 10}), model("video", u"vid-b"_s, {u"9:16"_s}, {8}),
            model("video", u"vid-f"_s, {u"4:3"_s}, {6}, true)};
}

} // namespace

class TestBatchTemplate : public QObject {
    Q_OBJECT
private slots:
    void sheets_and_very_hidden_data();
    void defined_names_and_rule_rows();
    void validations_and_conflict_colours();
    void sample_rows_data();
    void sample_rows();
    void service_texts_stay_text();
    void built_from_the_catalogue();
    void unwritable_target_keeps_the_earlier_file();
    void model_value_data();
    void model_value();
    void task_quantity_data();
    void task_quantity();
};

// Sheet order must be tasks, instructions, model parameter table, dropdown data. Only the dropdown
// data sheet carries a state, veryHidden; the others have no state attribute at all.
void TestBatchTemplate::sheets_and_very_hidden_data()
{
    QTemporaryDir dir;
    const Workbook book = write(five_models(), dir);
    const QList<Element> sheets = elements(book.member(u"xl/workbook.xml"_s), {u"sheet"_s});
    QStringList names;
    for (const Element& sheet : sheets)
        names << sheet.attributes.value(u"name"_s) + u'|' + sheet.attributes.value(u"state"_s);
    QCOMPARE(names, (QStringList{u"批量任务|"_s, u"填写说明|"_s, u"模型参数对照|"_s, u"下拉数据|veryHidden"_s}));
    // The task sheet is the one shown when the file opens.
    const QList<Element> views = elements(book.member(u"xl/workbook.xml"_s), {u"workbookView"_s});
    // activeTab defaults to "0" here, so both a missing attribute and an explicit 0 pass.
    QCOMPARE(views.value(0).attributes.value(u"activeTab"_s, u"0"_s), u"0"_s);
}

void TestBatchTemplate::defined_names_and_rule_rows()
{
    QTemporaryDir dir;
    const Workbook book = write(five_models(), dir);
    const QHash<QString, QString> names = book.defined_names();
    // Five models fill rows 2 to 6 of the data sheet: labels in A, rules in A to H. The three
    // video models are listed in I2:I4. EMPTY_OPTIONS names the single cell ZZ1.
    QCOMPARE(names.value(u"ALL_MODELS"_s), u"'下拉数据'!$A$2:$A$6"_s);
    QCOMPARE(names.value(u"MODEL_RULES"_s), u"'下拉数据'!$A$2:$H$6"_s);
    QCOMPARE(names.value(u"VIDEO_MODELS"_s), u"'下拉数据'!$I$2:$I$4"_s);
    QCOMPARE(names.value(u"EMPTY_OPTIONS"_s), u"'下拉数据'!$ZZ$1:$ZZ$1"_s);
    // Per-model names use the model's 1-based position in three digits. vid-a is 003. img-b, at
    // 002, has no ratios, so it gets no ratio name.
    QVERIFY(names.contains(u"MODEL_003_RATIOS"_s));
    QVERIFY(!names.contains(u"MODEL_002_RATIOS"_s)); // img-b has no ratios

    // The data sheet (sheet4) read as rows: rule rows 2..6, the video list in I.
    vd::RowTable rows;
    {
        // The task sheet is left out and sheet4 takes its member name. read_xlsx_bytes then
        // returns the data sheet's rows.
        QList<ZipEntry> entries;
        for (const UnzippedEntry& member : book.members) {
            QString name = member.name;
            if (name == u"xl/worksheets/sheet1.xml"_s)
                continue;
            if (name == u"xl/worksheets/sheet4.xml"_s)
                name = u"xl/worksheets/sheet1.xml"_s;
            entries.append({name, member.data});
        }
        const vd::RowTableResult read = vd::read_xlsx_bytes(make_zip(entries));
        QVERIFY2(read.ok(), qPrintable(read.error));
        rows = read.rows;
    }
    // Header of columns A to I: display value, generation type, ratio range, duration range,
    // output size range, resolution range, first-frame support, last-frame support, video models.
    QCOMPARE(rows.value(0).mid(0, 9),
             (QStringList{u"模型显示值"_s, u"生成类型"_s, u"比例范围"_s, u"时长范围"_s, u"输出大小范围"_s,
                          u"分辨率范围"_s, u"支持首帧"_s, u"支持尾帧"_s, u"视频模型"_s}));
    // img-b has no ratios, durations or resolutions, so those cells name EMPTY_OPTIONS. Its sizes
    // are named MODEL_002_SIZES.
    QCOMPARE(rows.value(2).mid(0, 6),
             (QStringList{u"【图片】img-b（10积分/次）｜img-b"_s, u"图片"_s, u"EMPTY_OPTIONS"_s, u"EMPTY_OPTIONS"_s,
                          u"MODEL_002_SIZES"_s, u"EMPTY_OPTIONS"_s}));
    QCOMPARE(rows.value(3).mid(0, 8),
             (QStringList{u"【视频】vid-a（10积分/次）｜vid-a"_s, u"视频"_s, u"MODEL_003_RATIOS"_s,
                          u"MODEL_003_DURATIONS"_s, u"EMPTY_OPTIONS"_s, u"MODEL_003_RESOLUTIONS"_s, u"0"_s, u"0"_s}));
    // vid-f, the model that supports frames, has 1 in both frame flags. vid-a, on row 4, has 0 and
    // 0.
    QCOMPARE(rows.value(5).mid(6, 2), (QStringList{u"1"_s, u"1"_s}));
    QCOMPARE(rows.value(1).value(8), u"【视频】vid-a（10积分/次）｜vid-a"_s);
    QCOMPARE(rows.value(3).value(8), u"【视频】vid-f（10积分/次）｜vid-f"_s);
    // Durations 5, 10, 10 become the option texts 5 and 10, named over exactly them.
    const qsizetype durations = rows.value(0).indexOf(u"MODEL_003_DURATIONS"_s);
    // Option lists sit beyond the nine rule and video columns. The duration list is found by its
    // header cell, which holds its defined name.
    QVERIFY(durations >= 9);
    QCOMPARE(rows.value(1).value(durations), u"5"_s);
    QCOMPARE(rows.value(2).value(durations), u"10"_s);
    QVERIFY(rows.value(3).value(durations).isEmpty());
    // The defined name spans rows 2 and 3 only. The duplicate 10 was dropped, so the cell below
    // the list stays empty and outside the name.
    const QString column = vd::column_name(static_cast<int>(durations));
    QCOMPARE(names.value(u"MODEL_003_DURATIONS"_s), u"'下拉数据'!$%1$2:$%1$3"_s.arg(column));
}

void TestBatchTemplate::validations_and_conflict_colours()
{
    QTemporaryDir dir;
    const Workbook book = write(five_models(), dir);
    const QHash<QString, QString> validations = book.validations();
    // Ten validated ranges over rows 2 to 3001 of the task sheet.
    QCOMPARE(validations.size(), 10);
    QCOMPARE(validations.value(u"A2:A3001"_s), u"ALL_MODELS"_s);
    // Dependent dropdowns look up the row's model in MODEL_RULES and use INDIRECT on the name they
    // find. Column 3 is the ratio range and column 6 the resolution range. IFERROR falls back to
    // EMPTY_OPTIONS when the model is blank or unknown.
    QCOMPARE(validations.value(u"B2:B3001"_s),
             u"INDIRECT(IFERROR(VLOOKUP($A2,MODEL_RULES,3,FALSE),\"EMPTY_OPTIONS\"))"_s);
    QCOMPARE(validations.value(u"I2:I3001"_s),
             u"INDIRECT(IFERROR(VLOOKUP($A2,MODEL_RULES,6,FALSE),\"EMPTY_OPTIONS\"))"_s);
    // Column L picks the image-to-video model from VIDEO_MODELS. Column N then takes its durations
    // through column 4 of MODEL_RULES, keyed on $L2 and not on $A2.
    QCOMPARE(validations.value(u"L2:L3001"_s), u"VIDEO_MODELS"_s);
    QCOMPARE(validations.value(u"N2:N3001"_s),
             u"INDIRECT(IFERROR(VLOOKUP($L2,MODEL_RULES,4,FALSE),\"EMPTY_OPTIONS\"))"_s);
    // The task quantity column Q is a whole-number rule whose formula1 is 1.
    QCOMPARE(validations.value(u"Q2:Q3001"_s), u"1"_s);

    const QByteArray sheet = book.member(u"xl/worksheets/sheet1.xml"_s);
    const QList<Element> rules = elements(sheet, {u"dataValidation"_s});
    // Every rule allows blanks. The quantity rule has its own error title, "任务数量无效" (invalid task
    // quantity), and no input message. Every list rule shares one error text and the prompt title
    // "请选择" (please choose).
    for (const Element& rule : rules) {
        QCOMPARE(rule.attributes.value(u"allowBlank"_s), u"1"_s);
        if (rule.attributes.value(u"sqref"_s) == u"Q2:Q3001"_s) {
            QCOMPARE(rule.attributes.value(u"type"_s), u"whole"_s);
            QCOMPARE(rule.attributes.value(u"errorTitle"_s), u"任务数量无效"_s);
            QVERIFY(!rule.attributes.contains(u"showInputMessage"_s));
        } else {
            QCOMPARE(rule.attributes.value(u"type"_s), u"list"_s);
            QCOMPARE(rule.attributes.value(u"error"_s), u"请从下拉列表中选择有效值"_s);
            QCOMPARE(rule.attributes.value(u"promptTitle"_s), u"请选择"_s);
        }
    }
    QStringList formats;
    for (const Element& e : elements(sheet, {u"conditionalFormatting"_s}))
        formats << e.attributes.value(u"sqref"_s) + u'|' + e.text;
    // Three conflict colours. An image path in F is flagged when a first or last frame (G or H) is
    // also filled in. G is checked against the model's generation type, looked up through column
    // 2. H is checked against an empty G.
    QCOMPARE(formats.size(), 3);
    QCOMPARE(formats[0], u"F2:F3001|AND($F2<>\"\",OR($G2<>\"\",$H2<>\"\"))"_s);
    QVERIFY(
        formats[1].startsWith(u"G2:G3001|AND($G2<>\"\",OR(IFERROR(VLOOKUP($A2,MODEL_RULES,2,FALSE),\"\")<>\"视频\""_s));
    QVERIFY(formats[2].startsWith(u"H2:H3001|AND($H2<>\"\",OR($G2=\"\""_s));
    // The pane is frozen below the header row, and the filter covers all 17 columns down to row
    // 3001.
    QCOMPARE(elements(sheet, {u"pane"_s}).value(0).attributes.value(u"topLeftCell"_s), u"A2"_s);
    QCOMPARE(elements(sheet, {u"autoFilter"_s}).value(0).attributes.value(u"ref"_s), u"A1:Q3001"_s);
}

void TestBatchTemplate::sample_rows_data()
{
    // The row takes the first model_count entries of five_models(). Four drops vid-f, so there is
    // no frame sample. Two drops every video model.
    QTest::addColumn<int>("model_count"); // of five_models()
    QTest::addColumn<QStringList>("first_cells");
    QTest::newRow("image, video and frames")
        << 5
        << QStringList{u"【图片】img-a（10积分/次）｜img-a"_s, u"【视频】vid-a（10积分/次）｜vid-a"_s,
                       u"【视频】vid-f（10积分/次）｜vid-f"_s};
    QTest::newRow("no frame model") << 4
                                    << QStringList{u"【图片】img-a（10积分/次）｜img-a"_s,
                                                   u"【视频】vid-a（10积分/次）｜vid-a"_s};
    QTest::newRow("no video model") << 2 << QStringList{u"【图片】img-a（10积分/次）｜img-a"_s};
}

void TestBatchTemplate::sample_rows()
{
    QFETCH(int, model_count);
    QFETCH(QStringList, first_cells);
    const QList<BatchTemplateModel> models = five_models().mid(0, model_count);
    QTemporaryDir dir;
    const Workbook book = write(models, dir);
    // read_xlsx_rows returns the task sheet: the header plus one row per expected sample, 17
    // columns each.
    const vd::RowTableResult read = vd::read_xlsx_rows(book.path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows.size(), first_cells.size() + 1);
    QCOMPARE(read.rows[0].size(), 17);
    QCOMPARE(read.rows[0][5], u"图片路径(可选,支持URL或本地文件名,多张用逗号分隔)"_s);
    for (qsizetype i = 0; i < first_cells.size(); ++i) {
        QCOMPARE(read.rows[i + 1][0], first_cells[i]);
        // Every sample sets its task quantity (column index 16) to 1.
        QCOMPARE(read.rows[i + 1].value(16), u"1"_s);
    }
    const QStringList image = read.rows[1];
    // The image sample takes the model's first ratio and first output size, leaves the duration
    // blank, and references cat.jpg.
    QCOMPARE(image.mid(1, 6),
             (QStringList{u"1:1"_s, QString(), u"1K"_s, u"一只可爱的小猫在阳光下玩耍"_s, u"cat.jpg"_s, QString()}));
    // With a video model present, the image sample's image-to-video fields (L to P) use the first
    // video model's first ratio, duration 5 and resolution 720p. Without one, they stay empty.
    if (models.size() > 2) {
        QCOMPARE(image.mid(11, 5), (QStringList{u"【视频】vid-a（10积分/次）｜vid-a"_s, u"16:9"_s, u"5"_s, u"720p"_s,
                                                u"镜头缓慢推进，小猫抬头看向阳光"_s}));
        QCOMPARE(read.rows[2].mid(1, 2), (QStringList{u"16:9"_s, u"5"_s}));
        QCOMPARE(read.rows[2][8], u"720p"_s);
    } else {
        QCOMPARE(image.mid(11, 4), (QStringList{QString(), QString(), QString(), QString()}));
    }
    // The frame sample puts forest_start.jpg and forest_end.jpg in the first-frame and last-frame
    // columns, G and H.
    if (first_cells.size() == 3)
        QCOMPARE(read.rows[3].mid(6, 2), (QStringList{u"forest_start.jpg"_s, u"forest_end.jpg"_s}));
}

void TestBatchTemplate::service_texts_stay_text()
{
    // A label from the service that looks like a formula is a text cell.
    QList<BatchTemplateModel> models = {model("nanoBanana", u"=HYPERLINK(\"http://x\")"_s, {u"1:1"_s})};
    models[0].label = u"=1+1"_s;
    QTemporaryDir dir;
    const Workbook book = write(models, dir);
    for (const UnzippedEntry& member : book.members) {
        if (member.name.startsWith(u"xl/worksheets/"_s))
            QVERIFY2(!member.data.contains("<f>"), qPrintable(member.name));
    }
    const vd::RowTableResult read = vd::read_xlsx_rows(book.path);
    // Read back, the cell reads "【图片】label｜value", with both parts exactly as given.
    QCOMPARE(read.rows.value(1).value(0), u"【图片】=1+1｜=HYPERLINK(\"http://x\")"_s);
}

void TestBatchTemplate::built_from_the_catalogue()
{
    vd::reset_model_catalogue();
    const vd::ModelCatalogue catalogue = vd::ModelCatalogue::built_in();
    // One template model per image option and per video option, images first. So the first entry
    // matches the first image option and the last matches the last video option.
    const QList<BatchTemplateModel> models = vd::build_batch_template_models(catalogue);
    QCOMPARE(models.size(), catalogue.image_options.size() + catalogue.video_options.size());
    QCOMPARE(models.first().value, catalogue.image_options.first().value);
    QCOMPARE(models.last().value, catalogue.video_options.last().value);
    for (const BatchTemplateModel& m : models) {
        const bool video = m.model_type == u"video"_s;
        // Resolutions appear only on video models, and the test requires none of them to be empty.
        QCOMPARE(m.resolutions.isEmpty(), !video);
        QVERIFY(!m.resolutions.contains(QString()));
        // Durations are empty for image models and for video models the catalogue gives no
        // duration options.
        QCOMPARE(m.durations.isEmpty(), !video || catalogue.duration_options_for_model(m.value).isEmpty());
        QCOMPARE(m.supports_first_last_frames, catalogue.video_first_frame_models.contains(m.value));
    }
    QTemporaryDir dir;
    QVERIFY(!write(models, dir).members.isEmpty());
}

void TestBatchTemplate::unwritable_target_keeps_the_earlier_file()
{
    QTemporaryDir dir;
    // The target's folder is a file: no folder can be made, nothing thrown.
    QFile blocker(dir.filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const vd::SheetWriteResult blocked =
        vd::write_batch_import_template(dir.filePath(u"blocker/t.xlsx"_s), five_models());
    QVERIFY(!blocked.ok());
    // A target that is a folder cannot be replaced; what is in it survives.
    QVERIFY(QDir(dir.path()).mkpath(u"t.xlsx/keep"_s));
    const vd::SheetWriteResult refused = vd::write_batch_import_template(dir.filePath(u"t.xlsx"_s), five_models());
    QVERIFY(!refused.ok());
    QVERIFY(refused.error.contains(u"t.xlsx"_s));
    QVERIFY(QFileInfo(dir.filePath(u"t.xlsx/keep"_s)).isDir());
}

void TestBatchTemplate::model_value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The value is the text after the last bar, either the full-width "｜" or the ASCII "|", with
    // surrounding spaces trimmed. So "a|b｜c|d" gives "d", text with no bar is returned whole, and
    // empty stays empty.
    QTest::newRow("dropdown label") << u" 【视频】Veo 3（100积分/次）｜veo3-fast "_s << u"veo3-fast"_s;
    QTest::newRow("both bars") << u"a|b｜c|d"_s << u"d"_s;
    QTest::newRow("plain value") << u"nano-banana"_s << u"nano-banana"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestBatchTemplate::model_value()
{
    QFETCH(QString, text);
    QTEST(vd::extract_template_model_value(text), "expected");
}

void TestBatchTemplate::task_quantity_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected");
    // Worked cases: blank, absent, zero, negative and Unicode-minus values all give 1, and so do
    // text and "inf". 250 and 1e300 are capped at 100, so a huge finite value cannot overflow the
    // int. 2.9 and full-width "３．７" are cut down to 2 and 3, full-width "１２" is read as 12, and a
    // numeric 3.0 gives 3.
    QTest::newRow("empty") << QVariant(u""_s) << 1;
    QTest::newRow("absent") << QVariant() << 1;
    QTest::newRow("zero") << QVariant(u"0"_s) << 1;
    QTest::newRow("negative") << QVariant(u"-5"_s) << 1;
    QTest::newRow("unicode minus") << QVariant(u"−5"_s) << 1;
    QTest::newRow("over the cap") << QVariant(u"250"_s) << 100;
    QTest::newRow("fraction truncated") << QVariant(u"2.9"_s) << 2;
    QTest::newRow("number value") << QVariant(3.0) << 3;
    QTest::newRow("full-width digits") << QVariant(u"１２"_s) << 12;
    QTest::newRow("full-width fraction") << QVariant(u"３．７"_s) << 3;
    QTest::newRow("text") << QVariant(u"三"_s) << 1;
    QTest::newRow("infinite") << QVariant(u"inf"_s) << 1;
    QTest::newRow("huge") << QVariant(u"1e300"_s) << 100;
}

void TestBatchTemplate::task_quantity()
{
    QFETCH(QVariant, value);
    QTEST(vd::parse_task_quantity(value), "expected");
}

QTEST_GUILESS_MAIN(TestBatchTemplate)
#include "tst_batch_template.moc"
