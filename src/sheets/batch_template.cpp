/*
 * Writes the batch-import Excel template with libxlsxwriter: a task sheet with linked dropdowns
 * and conflict highlighting, a guide sheet, a model reference sheet and a hidden data sheet that
 * holds each model's option lists as defined names. TemplateWriter wraps the workbook and keeps
 * the first library error, so the sheet writers run without checking each step and the result is
 * checked once at close. The task sheet's validations and conditional formats name ranges
 * (ALL_MODELS, MODEL_RULES, VIDEO_MODELS, EMPTY_OPTIONS and the per-model ranges) that
 * write_dropdown_sheet defines. The draft is built in a temporary folder and read back. Its one
 * hidden sheet is turned very hidden by editing workbook.xml inside the zip package, and the
 * package then replaces the target through QSaveFile.
 */
#include "sheets/batch_template.h"

#include "catalogue/model_catalogue.h"
#include "common/zip_archive.h"
#include "sheets/sheet_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cmath>
#include <vector>

namespace vd {

namespace {

// Excel's limit on the text of one cell; text() cuts each value to this many UTF-16 units before
// writing.
constexpr int CELL_TEXT_LIMIT = 32767;
constexpr lxw_color_t BORDER_COLOUR = 0x9CC2E5;
constexpr lxw_color_t DARK_BLUE = 0x1F4E78;
// The name of a range that is a single empty cell (ZZ1) on the data sheet. It stands in for a
// model with no options of a kind, and it is the fallback inside linked_list_formula, so INDIRECT
// always gets a valid range. The literal in that formula must match this text.
constexpr char EMPTY_OPTIONS[] = "EMPTY_OPTIONS";

// The list of the options of one kind as the dropdown sheet keeps them.
QStringList cleaned_options(const QStringList& values)
{
    // Trims each value and drops empty values and repeats, keeping the first occurrence in its
    // place: {" 16:9", "", "16:9", "9:16"} gives {"16:9", "9:16"}.
    QStringList cleaned;
    for (const QString& value : values) {
        const QString text = value.trimmed();
        if (!text.isEmpty() && !cleaned.contains(text))
            cleaned.append(text);
    }
    return cleaned;
}

QStringList duration_texts(const QList<int>& durations)
{
    QStringList texts;
    for (int duration : durations)
        texts.append(QString::number(duration));
    return texts;
}

// Turns zero-based rows and columns into an absolute A1 range on the data sheet, adding 1 to each
// row. For example, (1, 9, 3, 9) gives the data sheet's $J$2:$J$4.
QString sheet_reference(int first_row, int first_column, int last_row, int last_column)
{
    return QStringLiteral("'%1'!$%2$%3:$%4$%5")
        .arg(QString::fromUtf8(TEMPLATE_DATA_SHEET), column_name(first_column))
        .arg(first_row + 1)
        .arg(column_name(last_column))
        .arg(last_row + 1);
}

// rule_column is the 1-based column within MODEL_RULES. VLOOKUP finds the model's row and returns
// the range name stored there (column 3 holds names such as MODEL_001_RATIOS), and INDIRECT turns
// that text into the range. A blank or unknown model falls back to EMPTY_OPTIONS, which gives an
// empty list.
QString linked_list_formula(const char* model_cell, int rule_column)
{
    return QStringLiteral("INDIRECT(IFERROR(VLOOKUP(%1,MODEL_RULES,%2,FALSE),\"EMPTY_OPTIONS\"))")
        .arg(QLatin1String(model_cell))
        .arg(rule_column);
}

// One libxlsxwriter workbook being filled. The first failing call is kept
// and every later one is skipped, so the caller checks once at the end.
class TemplateWriter {
public:
    // The library's temporary files go into the target's own folder. m_tmpdir is a member, so the
    // pointer put in options stays valid for the writer's lifetime.
    explicit TemplateWriter(const QString& path)
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        m_tmpdir = folder;
        lxw_workbook_options options = {};
        options.tmpdir = m_tmpdir.data();
        m_workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!m_workbook)
            m_error = QStringLiteral("无法创建工作簿");
    }
    // Frees a workbook that close() was never called on, for example after an early return.
    ~TemplateWriter()
    {
        if (m_workbook)
            workbook_close(m_workbook);
    }
    TemplateWriter(const TemplateWriter&) = delete;
    TemplateWriter& operator=(const TemplateWriter&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    lxw_workbook* workbook() const { return m_workbook; }

    // Only the first failure is kept, so the reported message names the step that broke and later
    // follow-on errors are ignored.
    void check(lxw_error result)
    {
        if (result != LXW_NO_ERROR && m_error.isEmpty())
            m_error = QString::fromUtf8(lxw_strerror(result));
    }

    // Returns null when the writer has already failed or the library refuses the sheet. Callers
    // check ok() before using the sheets.
    lxw_worksheet* add_sheet(const char* name)
    {
        if (!ok())
            return nullptr;
        lxw_worksheet* sheet = workbook_add_worksheet(m_workbook, name);
        if (!sheet)
            m_error = QStringLiteral("无法添加工作表“%1”").arg(QString::fromUtf8(name));
        return sheet;
    }

    lxw_format* format() { return workbook_add_format(m_workbook); }

    // An empty value writes nothing and leaves the cell blank. Text is cut to the cell limit and
    // then stripped of characters XML cannot hold before it is encoded as UTF-8.
    void text(lxw_worksheet* sheet, int row, int column, const QString& value, lxw_format* format = nullptr)
    {
        if (!ok() || value.isEmpty())
            return;
        const QByteArray utf8 = strip_xml_invalid_chars(value.left(CELL_TEXT_LIMIT)).toUtf8();
        check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                     utf8.constData(), format));
    }

    void number(lxw_worksheet* sheet, int row, int column, double value, lxw_format* format = nullptr)
    {
        if (ok())
            check(worksheet_write_number(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), value,
                                         format));
    }

    // The library expects the reference as a formula, hence the leading '='.
    void define_name(const QString& name, const QString& reference)
    {
        if (ok())
            check(workbook_define_name(m_workbook, name.toUtf8().constData(),
                                       (QLatin1Char('=') + reference).toUtf8().constData()));
    }

    // Closes the workbook, writing the file; false on failure.
    bool close()
    {
        // Clearing the member first means the destructor cannot close the workbook a second time,
        // and a second call to close() returns false. A writer that has already failed still
        // closes the workbook to free it, but keeps its first error.
        lxw_workbook* workbook = std::exchange(m_workbook, nullptr);
        if (!workbook)
            return false;
        if (!ok()) {
            workbook_close(workbook);
            return false;
        }
        check(workbook_close(workbook));
        return ok();
    }

private:
    lxw_workbook* m_workbook = nullptr;
    QByteArray m_tmpdir;
    QString m_error;
};

// Formats made by workbook_add_format belong to the workbook and are valid only until it is
// closed.
struct TemplateFormats {
    lxw_format* header = nullptr;
    lxw_format* data = nullptr;
    lxw_format* title = nullptr;
    lxw_format* section = nullptr;
    lxw_format* body = nullptr;
    lxw_format* invalid = nullptr;
};

// Colours are 0xRRGGBB values. Every format is made on the one workbook, which the caller has
// already confirmed exists.
TemplateFormats make_formats(TemplateWriter& writer)
{
    TemplateFormats f;
    f.header = writer.format();
    format_set_pattern(f.header, LXW_PATTERN_SOLID);
    format_set_bg_color(f.header, DARK_BLUE);
    format_set_font_color(f.header, 0xFFFFFF);
    format_set_bold(f.header);
    format_set_font_size(f.header, 11);
    format_set_align(f.header, LXW_ALIGN_CENTER);
    format_set_align(f.header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(f.header);
    format_set_border(f.header, LXW_BORDER_THIN);
    format_set_border_color(f.header, BORDER_COLOUR);

    f.data = writer.format();
    format_set_align(f.data, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(f.data);
    format_set_border(f.data, LXW_BORDER_THIN);
    format_set_border_color(f.data, BORDER_COLOUR);

    f.title = writer.format();
    format_set_font_color(f.title, DARK_BLUE);
    format_set_bold(f.title);
    format_set_font_size(f.title, 16);
    format_set_align(f.title, LXW_ALIGN_CENTER);

    f.section = writer.format();
    format_set_pattern(f.section, LXW_PATTERN_SOLID);
    format_set_bg_color(f.section, 0xE2F0D9);
    format_set_bold(f.section);
    format_set_font_color(f.section, DARK_BLUE);
    format_set_align(f.section, LXW_ALIGN_VERTICAL_CENTER);

    f.body = writer.format();
    format_set_align(f.body, LXW_ALIGN_VERTICAL_TOP);
    format_set_text_wrap(f.body);

    f.invalid = writer.format();
    format_set_font_color(f.invalid, 0x9C0006);
    format_set_bg_color(f.invalid, 0xFFC7CE);
    return f;
}

// --- 下拉数据 ------------------------------------------------------------------------------

struct DropdownNames {
    // One entry per model, in model order: entry n-1 belongs to model n.
    QStringList ratios, durations, sizes, resolutions; // per model: a range name or EMPTY_OPTIONS
};

DropdownNames write_dropdown_sheet(TemplateWriter& w, lxw_worksheet* sheet, const QList<BatchTemplateModel>& models)
{
    static const char* const headers[] = {"模型显示值", "生成类型", "比例范围", "时长范围", "输出大小范围",
                                          "分辨率范围", "支持首帧", "支持尾帧", "视频模型"};
    for (int c = 0; c < 9; ++c)
        w.text(sheet, 0, c, QString::fromUtf8(headers[c]));

    DropdownNames names;
    // Shared with add_range, so each non-empty list gets the next free column and an empty one
    // takes none.
    int next_column = 9; // J
    const auto add_range = [&](int position, const char* kind, const QStringList& values) {
        const QStringList options = cleaned_options(values);
        if (options.isEmpty())
            return QString::fromLatin1(EMPTY_OPTIONS);
        // The position is padded to three digits: model 7's ratios become MODEL_007_RATIOS.
        const QString name =
            QStringLiteral("MODEL_%1_%2").arg(position, 3, 10, QLatin1Char('0')).arg(QLatin1String(kind));
        const int column = next_column++;
        w.text(sheet, 0, column, name);
        for (int i = 0; i < options.size(); ++i)
            w.text(sheet, i + 1, column, options[i]);
        // The options fill rows 1 to size, so the defined range spans exactly those cells.
        w.define_name(name, sheet_reference(1, column, static_cast<int>(options.size()), column));
        return name;
    };

    int video_row = 1;
    for (int n = 1; n <= models.size(); ++n) {
        const BatchTemplateModel& model = models[n - 1];
        const QString ratios = add_range(n, "RATIOS", model.ratios);
        const QString durations = add_range(n, "DURATIONS", duration_texts(model.durations));
        const QString sizes = add_range(n, "SIZES", model.output_sizes);
        const QString resolutions = add_range(n, "RESOLUTIONS", model.resolutions);
        names.ratios.append(ratios);
        names.durations.append(durations);
        names.sizes.append(sizes);
        names.resolutions.append(resolutions);
        const QStringList rule = {model.dropdown_label(), model.type_label(), ratios, durations, sizes, resolutions};
        for (int c = 0; c < rule.size(); ++c)
            w.text(sheet, n, c, rule[c]);
        // G and H both store supports_first_last_frames. The task sheet's formulas read
        // MODEL_RULES column 7 for the first frame and column 8 for the last frame.
        w.number(sheet, n, 6, model.supports_first_last_frames ? 1 : 0);
        w.number(sheet, n, 7, model.supports_first_last_frames ? 1 : 0);
        if (!is_image_model_type(model.model_type))
            w.text(sheet, video_row++, 8, model.dropdown_label());
    }

    // Zero-based column 701 is ZZ. It is far to the right of the option columns, and its row 0 is
    // never written, so it stays empty.
    const int empty_column = 701; // ZZ
    const auto count = static_cast<int>(models.size());
    const int video_count = video_row - 1;
    w.define_name(QString::fromLatin1(EMPTY_OPTIONS), sheet_reference(0, empty_column, 0, empty_column));
    // With no models, each name still points at a range: the empty cell, or the header row A1:H1
    // for MODEL_RULES. The task sheet's formulas therefore stay valid.
    w.define_name(QStringLiteral("ALL_MODELS"),
                  count > 0 ? sheet_reference(1, 0, count, 0) : sheet_reference(0, empty_column, 0, empty_column));
    // MODEL_RULES spans columns A to H, so VLOOKUP columns 2 to 8 reach the type, the four range
    // names and both frame flags.
    w.define_name(QStringLiteral("MODEL_RULES"),
                  count > 0 ? sheet_reference(1, 0, count, 7) : sheet_reference(0, 0, 0, 7));
    w.define_name(QStringLiteral("VIDEO_MODELS"), video_count > 0 ? sheet_reference(1, 8, video_count, 8)
                                                                  : sheet_reference(0, empty_column, 0, empty_column));
    // make_data_sheet_very_hidden requires exactly one state="hidden" in the workbook, so this
    // must stay the only hidden sheet.
    worksheet_hide(sheet); // made very hidden after writing (see make_data_sheet_very_hidden)
    return names;
}

// --- 批量任务 --------------------------------------------------------------------------------

void add_list_validation(TemplateWriter& w, lxw_worksheet* sheet, int column, const QString& formula)
{
    // The validation struct holds raw pointers into these QByteArrays, so they must live until the
    // range call has returned. The const_casts only match the library's char* fields. Rows 1 to
    // TEMPLATE_LAST_ROW-1 are covered, and blank cells pass.
    if (!w.ok())
        return;
    const QByteArray source = formula.toUtf8();
    const QByteArray input_title = QStringLiteral("请选择").toUtf8();
    const QByteArray input_message = QStringLiteral("该选项会根据当前模型自动联动").toUtf8();
    const QByteArray error_title = QStringLiteral("参数无效").toUtf8();
    const QByteArray error_message = QStringLiteral("请从下拉列表中选择有效值").toUtf8();
    lxw_data_validation validation = {};
    validation.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
    validation.value_formula = const_cast<char*>(source.constData());
    validation.ignore_blank = LXW_VALIDATION_ON;
    validation.show_input = LXW_VALIDATION_ON;
    validation.show_error = LXW_VALIDATION_ON;
    validation.input_title = const_cast<char*>(input_title.constData());
    validation.input_message = const_cast<char*>(input_message.constData());
    validation.error_title = const_cast<char*>(error_title.constData());
    validation.error_message = const_cast<char*>(error_message.constData());
    const auto col = static_cast<lxw_col_t>(column);
    w.check(worksheet_data_validation_range(sheet, 1, col, TEMPLATE_LAST_ROW - 1, col, &validation));
}

// Column Q (16) accepts whole numbers from 1 to 100. Blank cells are allowed; the guide says a
// blank imports as one task.
void add_quantity_validation(TemplateWriter& w, lxw_worksheet* sheet)
{
    if (!w.ok())
        return;
    const QByteArray error_title = QStringLiteral("任务数量无效").toUtf8();
    const QByteArray error_message = QStringLiteral("任务数量必须是 1 到 100 的整数").toUtf8();
    lxw_data_validation validation = {};
    validation.validate = LXW_VALIDATION_TYPE_INTEGER;
    validation.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
    validation.minimum_number = 1;
    validation.maximum_number = 100;
    validation.ignore_blank = LXW_VALIDATION_ON;
    validation.show_input = LXW_VALIDATION_OFF;
    validation.show_error = LXW_VALIDATION_ON;
    validation.error_title = const_cast<char*>(error_title.constData());
    validation.error_message = const_cast<char*>(error_message.constData());
    w.check(worksheet_data_validation_range(sheet, 1, 16, TEMPLATE_LAST_ROW - 1, 16, &validation));
}

// The formula is written for row 2, the first row of the range, so each row's relative references
// ($F2 and so on) shift to test that row's own cells.
void add_conflict_format(TemplateWriter& w, lxw_worksheet* sheet, int column, const char* formula, lxw_format* format)
{
    if (!w.ok())
        return;
    lxw_conditional_format conditional = {};
    conditional.type = LXW_CONDITIONAL_TYPE_FORMULA;
    conditional.value_string = const_cast<char*>(formula);
    conditional.format = format;
    const auto col = static_cast<lxw_col_t>(column);
    w.check(worksheet_conditional_format_range(sheet, 1, col, TEMPLATE_LAST_ROW - 1, col, &conditional));
}

// video=false picks the first image model and video=true the first non-image one. frames also
// requires first/last-frame support. The returned pointer points into models.
const BatchTemplateModel* first_model(const QList<BatchTemplateModel>& models, bool video, bool frames = false)
{
    for (const BatchTemplateModel& model : models) {
        if (is_image_model_type(model.model_type) == video)
            continue;
        if (!frames || model.supports_first_last_frames)
            return &model;
    }
    return nullptr;
}

// The sample rows; returns how many were written.
int write_sample_rows(TemplateWriter& w, lxw_worksheet* sheet, const QList<BatchTemplateModel>& models,
                      lxw_format* data)
{
    // Up to three sample rows: an image row that also prefills image-to-video columns L–O from the
    // video model, a plain video row, and a first/last-frame row. A row whose model kind is
    // missing is skipped, and the rows below move up.
    const BatchTemplateModel* image = first_model(models, false);
    const BatchTemplateModel* video = first_model(models, true);
    const BatchTemplateModel* frames = first_model(models, true, true);
    int row = 1;
    const auto text = [&](int column, const QString& value) { w.text(sheet, row, column, value, data); };
    const auto first_text = [&](int column, const QStringList& values) {
        if (!values.isEmpty())
            text(column, values.first());
    };
    const auto first_duration = [&](int column, const BatchTemplateModel* model) {
        if (model && !model->durations.isEmpty())
            w.number(sheet, row, column, model->durations.first(), data);
    };
    if (image) {
        text(0, image->dropdown_label());
        first_text(1, image->ratios);
        first_text(3, image->output_sizes);
        text(4, QStringLiteral("一只可爱的小猫在阳光下玩耍"));
        text(5, QStringLiteral("cat.jpg"));
        if (video) {
            text(11, video->dropdown_label());
            first_text(12, video->ratios);
            first_duration(13, video);
            first_text(14, video->resolutions);
        }
        text(15, QStringLiteral("镜头缓慢推进，小猫抬头看向阳光"));
        w.number(sheet, row, 16, 1, data);
        ++row;
    }
    if (video) {
        text(0, video->dropdown_label());
        first_text(1, video->ratios);
        first_duration(2, video);
        text(4, QStringLiteral("宁静的海边日落，海鸥在天空飞翔"));
        first_text(8, video->resolutions);
        w.number(sheet, row, 16, 1, data);
        ++row;
    }
    if (frames) {
        text(0, frames->dropdown_label());
        first_text(1, frames->ratios);
        first_duration(2, frames);
        text(4, QStringLiteral("森林深处的神秘小屋，镜头平稳向前"));
        text(6, QStringLiteral("forest_start.jpg"));
        text(7, QStringLiteral("forest_end.jpg"));
        first_text(8, frames->resolutions);
        w.number(sheet, row, 16, 1, data);
        ++row;
    }
    // row starts at 1 and is advanced once per written row, so this is the number of sample rows,
    // 0 when there are no models.
    return row - 1;
}

void write_task_sheet(TemplateWriter& w, lxw_worksheet* sheet, const QList<BatchTemplateModel>& models,
                      const TemplateFormats& f)
{
    // TASK_HEADERS supplies both the header text and the column width, so adding a column there
    // changes the sheet layout. The fixed column numbers used below also depend on that layout.
    for (int c = 0; c < TASK_HEADERS.size(); ++c) {
        w.check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), TASK_HEADERS[c].width,
                                     nullptr));
        w.text(sheet, 0, c, QString::fromUtf8(TASK_HEADERS[c].header), f.header);
    }
    w.check(worksheet_set_row(sheet, 0, 34, nullptr));
    worksheet_freeze_panes(sheet, 1, 0);
    w.check(worksheet_autofilter(sheet, 0, 0, TEMPLATE_LAST_ROW - 1, 16));
    const int samples = write_sample_rows(w, sheet, models, f.data);
    // At least row 1 gets the data height and format, even when no sample row was written.
    for (int row = 1; row <= std::max(samples, 1); ++row)
        w.check(worksheet_set_row(sheet, static_cast<lxw_row_t>(row), 36, f.data));

    add_list_validation(w, sheet, 0, QStringLiteral("ALL_MODELS"));
    add_list_validation(w, sheet, 1, linked_list_formula("$A2", 3));
    add_list_validation(w, sheet, 2, linked_list_formula("$A2", 4));
    add_list_validation(w, sheet, 3, linked_list_formula("$A2", 5));
    add_list_validation(w, sheet, 8, linked_list_formula("$A2", 6));
    add_list_validation(w, sheet, 11, QStringLiteral("VIDEO_MODELS"));
    add_list_validation(w, sheet, 12, linked_list_formula("$L2", 3));
    add_list_validation(w, sheet, 13, linked_list_formula("$L2", 4));
    add_list_validation(w, sheet, 14, linked_list_formula("$L2", 6));
    add_quantity_validation(w, sheet);

    // Red when F (reference images) is filled while G or H is also filled.
    add_conflict_format(w, sheet, 5, "AND($F2<>\"\",OR($G2<>\"\",$H2<>\"\"))", f.invalid);
    // G (first frame) is red when the model's type is not 视频, its first-frame flag is not 1, or F
    // is filled. IFERROR treats an unknown model as not supporting frames.
    add_conflict_format(w, sheet, 6,
                        "AND($G2<>\"\",OR(IFERROR(VLOOKUP($A2,MODEL_RULES,2,FALSE),\"\")<>\"视频\","
                        "IFERROR(VLOOKUP($A2,MODEL_RULES,7,FALSE),0)<>1,$F2<>\"\"))",
                        f.invalid);
    // H (last frame) is red without a first frame in G, without the model's last-frame flag set to
    // 1, or when F is filled.
    add_conflict_format(
        w, sheet, 7, "AND($H2<>\"\",OR($G2=\"\",IFERROR(VLOOKUP($A2,MODEL_RULES,8,FALSE),0)<>1,$F2<>\"\"))", f.invalid);
}

// Each section takes a title row, a body row 42 points high and one blank row, so titles fall on
// rows 2, 5, 8 and so on. The merges call the library directly, so ok() is checked before each
// one.
void write_guide_sheet(TemplateWriter& w, lxw_worksheet* sheet, const TemplateFormats& f)
{
    static const char* const sections[][2] = {
        {"一、基础规则", "模型、比例和提示词为主要字段；模型请从下拉列表选择，不要修改“｜”后的真实模型值。"},
        {"二、模型与积分",
         "模型和积分展示来自桌面端下载模板时同步到的现有模型字典；实际扣分仍以提交生成时服务端规则为准。"},
        {"三、本地参考图",
         "先在桌面端批量导入弹窗选择参考图文件夹，再导入本表；图片路径可填写 URL 或本地文件名，多张用逗号分隔。"},
        {"四、首尾帧", "仅支持首尾帧的模型可填写首帧和尾帧；普通参考图与首尾帧请按模型能力使用。"},
        {"五、图生视频", "图片任务可预填图生视频模型、比例、时长、分辨率和提示词，导入后仍可在任务列表中调整。"},
        {"六、任务数量", "每行任务数量允许 1–100，留空按 1 个任务导入。"},
    };
    w.check(worksheet_set_column(sheet, 0, 5, 24, nullptr));
    if (!w.ok())
        return;
    w.check(worksheet_merge_range(sheet, 0, 0, 0, 5, "AI 批量生成模板填写说明", f.title));
    w.check(worksheet_set_row(sheet, 0, 32, nullptr));
    lxw_row_t row = 2;
    for (const auto& section : sections) {
        if (!w.ok())
            return;
        w.check(worksheet_merge_range(sheet, row, 0, row, 5, section[0], f.section));
        w.check(worksheet_merge_range(sheet, row + 1, 0, row + 1, 5, section[1], f.body));
        w.check(worksheet_set_row(sheet, row + 1, 42, nullptr));
        row += 3;
    }
}

// One row per model: the option lists are joined with "、", and H holds the numeric image limit.
// last_row is at least 1, so the autofilter and the row format still cover a row when there are no
// models.
void write_models_sheet(TemplateWriter& w, lxw_worksheet* sheet, const QList<BatchTemplateModel>& models,
                        const TemplateFormats& f)
{
    static const char* const headers[] = {"生成类型",     "模型展示", "模型值",     "比例选项",
                                          "时长选项(秒)", "输出大小", "视频分辨率", "参考图上限"};
    static const double widths[] = {13, 36, 26, 34, 22, 28, 22, 16};
    for (int c = 0; c < 8; ++c) {
        w.check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr));
        w.text(sheet, 0, c, QString::fromUtf8(headers[c]), f.header);
    }
    const QString separator = QStringLiteral("、");
    int row = 1;
    for (const BatchTemplateModel& model : models) {
        const QStringList cells = {model.type_label(),
                                   model.label,
                                   model.value,
                                   model.ratios.join(separator),
                                   duration_texts(model.durations).join(separator),
                                   model.output_sizes.join(separator),
                                   model.resolutions.join(separator)};
        for (int c = 0; c < cells.size(); ++c)
            w.text(sheet, row, c, cells[c], f.data);
        w.number(sheet, row, 7, model.max_images, f.data);
        ++row;
    }
    const int last_row = std::max(row - 1, 1);
    for (int r = 1; r <= last_row; ++r)
        w.check(worksheet_set_row(sheet, static_cast<lxw_row_t>(r), LXW_DEF_ROW_HEIGHT, f.data));
    worksheet_freeze_panes(sheet, 1, 0);
    w.check(worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(last_row), 7));
}

// The workbook part of `package` with the one hidden sheet made very hidden:
// such a sheet is not offered by the spreadsheet program's unhide command.
QByteArray make_data_sheet_very_hidden(const QByteArray& package, QString* error)
{
    // Every member is read whole into memory. The stream's bound grows with the package: 64 times
    // its size plus 1 MiB, so a 100 KiB package gives 7424 KiB.
    ZipReadHandle archive = open_zip_buffer(package.constData(), package.size(), error);
    if (!archive)
        return {};
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<QByteArray> names;
    QList<QByteArray> contents;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name) {
            *error = QStringLiteral("工作簿成员无法读取");
            return {};
        }
        ZipMemberStream stream(archive.get(), i, package.size() * 64 + (qint64{1} << 20));
        QByteArray data;
        for (QByteArray chunk = stream.read_chunk(); !chunk.isEmpty(); chunk = stream.read_chunk())
            data.append(chunk);
        if (!stream.error().isEmpty()) {
            *error = stream.error();
            return {};
        }
        // Only workbook.xml is changed. Exactly one match is required, so a package with no hidden
        // sheet or with two hidden sheets fails rather than exposing or hiding the wrong sheet.
        // The plain text replace depends on the library writing the attribute as state="hidden".
        if (qstrcmp(name, "xl/workbook.xml") == 0) {
            const QByteArray hidden = "state=\"hidden\"";
            if (data.count(hidden) != 1) {
                *error = QStringLiteral("工作簿中的下拉数据表不唯一");
                return {};
            }
            data.replace(hidden, "state=\"veryHidden\"");
        }
        // Names are copied because zip_get_name's pointer belongs to the archive. The member list
        // is built only after the loop, once names has stopped growing, so the pointers into it
        // stay put and the original member order is kept.
        names.emplace_back(name);
        contents.append(data);
    }
    QList<ZipMemberData> members;
    for (std::size_t i = 0; i < names.size(); ++i)
        members.append({names[i].constData(), contents[static_cast<qsizetype>(i)]});
    return build_zip_archive(members, error);
}

} // namespace

// Returns an error text built from one QString, or an empty result on success. The target's folder
// is created first, so a missing folder is reported before any work starts.
SheetWriteResult write_batch_import_template(const QString& path, const QList<BatchTemplateModel>& models)
{
    const QFileInfo target(path);
    const QString file_name = target.fileName();
    if (!QDir().mkpath(target.absolutePath()))
        return {QStringLiteral("无法创建文件夹“%1”").arg(QDir::toNativeSeparators(target.absolutePath()))};
    // The library writes a file of its own: it works in a private folder,
    // and the finished package replaces the target in one step.
    QTemporaryDir work;
    // The temporary folder and the draft are removed when work goes out of scope, after the
    // package has been read into memory.
    if (!work.isValid())
        return {QStringLiteral("无法写入文件“%1”：%2").arg(file_name, work.errorString())};
    const QString work_folder = work.path();
    const QString draft = QDir(work_folder).filePath(QStringLiteral("template.xlsx"));
    {
        // This scope closes the writer, and so writes the draft, before the draft is opened below.
        // Sheets are added in tab order, with the data sheet last.
        TemplateWriter writer(draft);
        if (writer.ok()) {
            const TemplateFormats formats = make_formats(writer);
            lxw_worksheet* tasks = writer.add_sheet(TEMPLATE_TASK_SHEET);
            lxw_worksheet* guide = writer.add_sheet(TEMPLATE_GUIDE_SHEET);
            lxw_worksheet* reference = writer.add_sheet(TEMPLATE_MODELS_SHEET);
            lxw_worksheet* data = writer.add_sheet(TEMPLATE_DATA_SHEET);
            // The sheets are filled only if all four were added; otherwise close() reports the
            // first error. The validations refer to names only by their text, so writing the
            // dropdown sheet after the task sheet is fine.
            if (writer.ok()) {
                write_task_sheet(writer, tasks, models, formats);
                write_guide_sheet(writer, guide, formats);
                write_models_sheet(writer, reference, models, formats);
                write_dropdown_sheet(writer, data, models);
                worksheet_activate(tasks);
            }
        }
        if (!writer.close())
            return {QStringLiteral("无法生成 Excel 模板“%1”：%2").arg(file_name, writer.error())};
    }
    QFile draft_file(draft);
    if (!draft_file.open(QIODevice::ReadOnly))
        return {QStringLiteral("无法生成 Excel 模板“%1”：%2").arg(file_name, draft_file.errorString())};
    QString error;
    // An empty package means failure, and the zip helpers have filled error.
    const QByteArray package = make_data_sheet_very_hidden(draft_file.readAll(), &error);
    if (package.isEmpty())
        return {QStringLiteral("无法生成 Excel 模板“%1”：%2").arg(file_name, error)};
    // QSaveFile writes to a temporary file and renames it over path only on commit, so a failed
    // write leaves any earlier template unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size() || !file.commit())
        return {QStringLiteral("无法写入文件“%1”：%2").arg(file_name, file.errorString())};
    return {};
}

} // namespace vd
