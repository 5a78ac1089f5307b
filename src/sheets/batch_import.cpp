/*
 * Turns rows of a workbook into new batch tasks. A chosen image folder is first scanned into a
 * sorted list and indexed by lower-cased file name and stem. ImportReferenceResolver then resolves
 * each reference cell to a URL, an accepted absolute local path or an indexed folder image, and
 * counts misses as unmatched names. batch_tasks_from_rows reads each field by header alias or
 * fixed column, fills gaps from the ModelCatalogue, skips rows with nothing to generate, and
 * repeats each row by its quantity with consecutive IDs from first_id. Two helpers then summarize
 * the result for the member.
 */
#include "sheets/batch_import.h"

#include "batch/batch_payload.h"
#include "batch/batch_task_edits.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_dicts.h"
#include "common/media_types.h"
#include "sheets/batch_template.h"
#include "sheets/excel_columns.h"
#include "sheets/sheet_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vd {

namespace {

// Header texts accepted for each field, in Chinese and in the service's field names; headers are
// compared after normalize_excel_header_key.
const QStringList TYPE_ALIASES = {QStringLiteral("生成类型"), QStringLiteral("类型"), QStringLiteral("type")};
const QStringList MODEL_ALIASES = {QStringLiteral("模型"), QStringLiteral("model")};
const QStringList RATIO_ALIASES = {QStringLiteral("比例"), QStringLiteral("宽高比"), QStringLiteral("aspectRatio")};
const QStringList DURATION_ALIASES = {QStringLiteral("时长"), QStringLiteral("时长秒"), QStringLiteral("duration")};
const QStringList SIZE_ALIASES = {QStringLiteral("输出大小"), QStringLiteral("图片输出大小"),
                                  QStringLiteral("imageSize")};
const QStringList PROMPT_ALIASES = {QStringLiteral("提示词"), QStringLiteral("图片提示词"), QStringLiteral("prompt")};
const QStringList REFERENCE_ALIASES = {QStringLiteral("图片路径"),     QStringLiteral("图片文件名"),
                                       QStringLiteral("参考图"),       QStringLiteral("参考图片"),
                                       QStringLiteral("参考图文件名"), QStringLiteral("图片名称"),
                                       QStringLiteral("imagePath")};
const QStringList FIRST_FRAME_ALIASES = {QStringLiteral("首帧图片"), QStringLiteral("首帧文件名"),
                                         QStringLiteral("首帧"), QStringLiteral("firstFrame")};
const QStringList LAST_FRAME_ALIASES = {QStringLiteral("尾帧图片"), QStringLiteral("尾帧文件名"),
                                        QStringLiteral("尾帧"), QStringLiteral("lastFrame")};
const QStringList RESOLUTION_ALIASES = {QStringLiteral("视频分辨率"), QStringLiteral("分辨率"),
                                        QStringLiteral("quality")};
const QStringList RESULT_ALIASES = {QStringLiteral("图片生成结果"), QStringLiteral("生成结果图片"),
                                    QStringLiteral("图片结果"),     QStringLiteral("图片结果文件名"),
                                    QStringLiteral("图片结果URL"),  QStringLiteral("结果URL"),
                                    QStringLiteral("resultUrl")};
// Extra reference images for the image-to-video step that follows an image result.
const QStringList EXTRA_ALIASES = {
    QStringLiteral("图生视频追加参考图"), QStringLiteral("图生视频参考图"),    QStringLiteral("图生视频参考图文件名"),
    QStringLiteral("图片转视频参考图"),   QStringLiteral("视频原始图片"),      QStringLiteral("视频参考图"),
    QStringLiteral("追加参考图"),         QStringLiteral("追加图片"),          QStringLiteral("追加图片文件名"),
    QStringLiteral("结果图后参考图"),     QStringLiteral("imageToVideoImages")};
// Image-to-video settings are all optional, and empty ones take the catalogue defaults of the
// video type.
const QStringList I2V_MODEL_ALIASES = {QStringLiteral("图生视频模型"), QStringLiteral("图片转视频模型"),
                                       QStringLiteral("视频模型"), QStringLiteral("imageToVideoModel")};
const QStringList I2V_RATIO_ALIASES = {QStringLiteral("图生视频比例"), QStringLiteral("图片转视频比例"),
                                       QStringLiteral("视频比例"), QStringLiteral("imageToVideoAspectRatio")};
const QStringList I2V_DURATION_ALIASES = {QStringLiteral("图生视频时长"), QStringLiteral("图生视频时长秒"),
                                          QStringLiteral("图片转视频时长"), QStringLiteral("视频时长"),
                                          QStringLiteral("imageToVideoDuration")};
const QStringList I2V_RESOLUTION_ALIASES = {QStringLiteral("图生视频分辨率"), QStringLiteral("图片转视频分辨率"),
                                            QStringLiteral("图生视频质量"), QStringLiteral("视频质量"),
                                            QStringLiteral("imageToVideoResolution")};
const QStringList I2V_PROMPT_ALIASES = {QStringLiteral("图生视频提示词"), QStringLiteral("图片转视频提示词"),
                                        QStringLiteral("视频提示词"), QStringLiteral("文生结果提示词"),
                                        QStringLiteral("imageToVideoPrompt")};
const QStringList QUANTITY_ALIASES = {QStringLiteral("任务数量"), QStringLiteral("任务数"), QStringLiteral("数量"),
                                      QStringLiteral("taskCount"), QStringLiteral("count")};

// Both separators count on every platform, so a Windows path in a sheet splits the same way on any
// system.
bool is_separator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Removes any number of surrounding double quotes and the blanks around them, so a quoted path
// cell resolves like a bare one.
QString strip_reference_text(const QString& text)
{
    QString value = text.trimmed();
    while (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    while (value.endsWith(QLatin1Char('"')))
        value.chop(1);
    return value.trimmed();
}

// The last path component of a text, with either separator.
QString last_component(const QString& text)
{
    // With no separator, cut stays -1 and the whole text is returned. A trailing separator gives
    // an empty name.
    qsizetype cut = -1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (is_separator(text.at(i))) {
            cut = i;
            break;
        }
    }
    return text.mid(cut + 1);
}

// Drops only the last extension, so "a.b.png" gives "a.b". A name like ".png" gives an empty stem,
// which callers skip.
QString stem_of(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The column of a field found by its exact header only (no containment).
int exact_column(const QStringList& header, const QStringList& aliases)
{
    // Normalizes aliases and header cells the same way. An empty normalized header never matches,
    // and the first matching column wins.
    QStringList keys;
    for (const QString& alias : aliases)
        keys.append(normalize_excel_header_key(alias));
    for (int i = 0; i < header.size(); ++i) {
        const QString key = normalize_excel_header_key(header[i]);
        if (!key.isEmpty() && keys.contains(key))
            return i;
    }
    return -1;
}

// The model type of a row: from a column whose header is exactly a type
// alias, else from the template's "【图片】"/"【视频】" model label, else
// from the model text's own name. A containment match of "类型" would land
// on the template's result column, whose file names ("gray_cat.png") must
// never decide the type.
QString row_model_type(const QString& type_text, const QString& model_text)
{
    // A non-empty type cell wins even when the model label names the other type.
    if (!type_text.isEmpty())
        return normalize_model_type(type_text);
    if (model_text.startsWith(QStringLiteral("【图片】")))
        return QString::fromLatin1(IMAGE_MODEL_TYPE);
    if (model_text.startsWith(QStringLiteral("【视频】")))
        return QString::fromLatin1(VIDEO_MODEL_TYPE);
    return normalize_model_type(QString(), extract_template_model_value(model_text));
}

// Keeps the first limit items; a negative limit empties the list.
QStringList cut_to(QStringList values, int limit)
{
    if (values.size() > limit)
        values.resize(std::max(limit, 0));
    return values;
}

} // namespace

// Recursively lists files with a result-image extension, hidden and system files included. It
// returns them sorted by lower-cased path, so the order and the index's first-wins choice do not
// depend on the file system. A path that is not a directory sets error and gives an empty list.
// found, when given, counts hits as they are seen, with relaxed atomics so another thread can read
// progress.
QStringList scan_import_image_folder(const QString& folder, QString* error, std::atomic<int>* found)
{
    const QFileInfo root(folder);
    if (!root.isDir()) {
        if (error)
            *error = QStringLiteral("folder does not exist: %1").arg(folder);
        return {};
    }
    QList<std::pair<QString, QString>> keyed; // lower-cased path, path
    // No FollowSymlinks: a link inside the folder may lead anywhere.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Symlinked files are skipped as well as symlinked directories.
        if (info.isSymLink() || !info.isFile())
            continue;
        if (!RESULT_IMAGE_EXTENSIONS.contains(QLatin1Char('.') + info.suffix().toLower()))
            continue;
        keyed.append({path.toLower(), path});
        if (found)
            found->fetch_add(1, std::memory_order_relaxed);
    }
    // The lower-cased key decides the order, and the real path only breaks ties between case
    // variants.
    std::sort(keyed.begin(), keyed.end());
    QStringList images;
    images.reserve(keyed.size());
    for (const auto& [key, path] : keyed)
        images.append(path);
    return images;
}

// Indexes each image under its lower-cased file name and its stem, and the first image in list
// order keeps a shared key. Example: with "a.jpg" and "a.png" in one folder, stem "a" maps to
// "a.jpg", which sorts first. image_count counts images, not keys.
ImportImageIndex build_import_image_index(const QString& folder, const QStringList& images)
{
    ImportImageIndex index;
    index.folder = folder;
    index.files.reserve(images.size() * 2);
    for (const QString& image : images) {
        const QString name = QFileInfo(image).fileName().toLower();
        for (const QString& key : {name, stem_of(name)}) {
            if (!key.isEmpty() && !index.files.contains(key))
                index.files.insert(key, image);
        }
    }
    index.image_count = static_cast<int>(images.size());
    return index;
}

// Accepts only an absolute path that does not start with two separators, is not a symlink, and
// gets an empty message from validate_local_reference_image.
bool is_acceptable_local_reference(const QString& path)
{
    if (path.size() >= 2 && is_separator(path.at(0)) && is_separator(path.at(1)))
        return false;
    if (!QDir::isAbsolutePath(path))
        return false;
    if (QFileInfo(path).isSymLink())
        return false;
    return validate_local_reference_image(path).isEmpty();
}

// Checks in order: empty gives empty; an http(s) URL is kept as is; an accepted local path is
// cleaned and kept. Otherwise the last path component is looked up by full name and then by stem.
// A miss records the name and returns the text unchanged, so the task still carries what the sheet
// said.
QString ImportReferenceResolver::resolve_import_reference(const QString& text)
{
    const QString value = strip_reference_text(text);
    if (value.isEmpty())
        return {};
    if (value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return value;
    if (is_acceptable_local_reference(value))
        return QDir::cleanPath(value);
    const QString name = last_component(value);
    const QString key = name.toLower();
    auto hit = m_index.files.constFind(key);
    // The stem fallback lets "cat.jpeg" match an indexed "cat.png" through the shared stem "cat".
    if (hit == m_index.files.cend() && !stem_of(key).isEmpty())
        hit = m_index.files.constFind(stem_of(key));
    if (hit != m_index.files.cend()) {
        // Counts each resolved cell, so a file named twice counts twice.
        ++m_match_count;
        return hit.value();
    }
    // Records the bare name, or the whole text when the name part is empty because the text ends
    // in a separator.
    m_unmatched.insert(name.isEmpty() ? value : name);
    return value;
}

// Splits a cell with split_reference_values and drops pieces that resolve to empty.
QStringList ImportReferenceResolver::resolve_import_references(const QString& text)
{
    QStringList references;
    for (const QString& piece : split_reference_values(text)) {
        const QString reference = resolve_import_reference(piece);
        if (!reference.isEmpty())
            references.append(reference);
    }
    return references;
}

// Removes the seconds sign and everything from "(" on, then keeps the whole part of the number, so
// "5.9秒" gives 5. Values under 1, 1e9 and above, or text that is not a number fall back to the
// model's default duration.
int parse_import_duration(const QString& text, const QString& model, const ModelCatalogue& catalogue)
{
    QString cleaned = text.trimmed();
    cleaned.remove(QStringLiteral("秒"));
    const qsizetype bracket = cleaned.indexOf(QLatin1Char('('));
    if (bracket >= 0)
        cleaned.truncate(bracket);
    const std::optional<double> number = parse_sheet_decimal(cleaned);
    if (number && std::trunc(*number) >= 1 && *number < 1e9)
        return static_cast<int>(std::trunc(*number));
    return catalogue.default_duration_for_model(model);
}

// The first row is the header. Each later row gives zero or more tasks, and first_id numbers them
// in order.
BatchImportResult batch_tasks_from_rows(const RowTable& rows, const ImportImageIndex& index,
                                        const ModelCatalogue& catalogue, qint64 first_id)
{
    BatchImportResult result;
    if (rows.isEmpty())
        return result;
    const QStringList& header = rows.first();
    // Only the type column is looked up by exact header; every other field goes through
    // excel_value.
    const int type_column = exact_column(header, TYPE_ALIASES);
    ImportReferenceResolver resolver(index);
    const QString video_type = QString::fromLatin1(VIDEO_MODEL_TYPE);
    qint64 next_id = first_id;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        const auto value = [&](int fallback, const QStringList& aliases) {
            return excel_value(row, header, fallback, aliases);
        };
        // Passes -1 so optional fields have no fixed column to fall back on.
        const auto optional = [&](const QStringList& aliases) {
            return excel_optional_value(row, header, -1, aliases);
        };
        // The numbers are the fallback column passed to excel_value with each alias list, in the
        // order model 1 through result 10.
        const QString model_text = value(1, MODEL_ALIASES);
        const QString type_text =
            type_column >= 0 && type_column < row.size() ? trim_sheet_text(row[type_column]) : QString();
        const QString model_type = row_model_type(type_text, model_text);
        const QString model = catalogue.find_model_value(model_type, model_text);
        const QString ratio_text = value(2, RATIO_ALIASES);

        NewBatchTask options;
        options.model_type = model_type;
        options.model = model;
        options.aspect_ratio = ratio_text.isEmpty() ? catalogue.default_ratio_for_model(model_type, model) : ratio_text;
        options.duration = parse_import_duration(value(3, DURATION_ALIASES), model, catalogue);
        options.image_size = value(4, SIZE_ALIASES);
        const QString prompt = value(5, PROMPT_ALIASES);
        const QStringList references = resolver.resolve_import_references(value(6, REFERENCE_ALIASES));
        // First and last frames are resolved as single references, without splitting the cell.
        options.first_frame_url = resolver.resolve_import_reference(value(7, FIRST_FRAME_ALIASES));
        options.last_frame_url = resolver.resolve_import_reference(value(8, LAST_FRAME_ALIASES));
        options.video_resolution = normalize_video_resolution(value(9, RESOLUTION_ALIASES));
        const QString image_result = resolver.resolve_import_reference(value(10, RESULT_ALIASES));

        const QStringList extras = resolver.resolve_import_references(optional(EXTRA_ALIASES));
        const QString i2v_model_text = optional(I2V_MODEL_ALIASES);
        // Without an image-to-video model cell, the video type's default model is used, so every
        // task carries an image-to-video setup.
        const QString i2v_model = i2v_model_text.isEmpty() ? catalogue.default_model_for_type(video_type)
                                                           : catalogue.find_model_value(video_type, i2v_model_text);
        const QString i2v_ratio = optional(I2V_RATIO_ALIASES);
        options.image_to_video_model = i2v_model;
        options.image_to_video_aspect_ratio =
            i2v_ratio.isEmpty() ? catalogue.default_ratio_for_model(video_type, i2v_model) : i2v_ratio;
        options.image_to_video_duration = parse_import_duration(optional(I2V_DURATION_ALIASES), i2v_model, catalogue);
        options.image_to_video_resolution = normalize_video_resolution(optional(I2V_RESOLUTION_ALIASES));
        options.image_to_video_prompt = optional(I2V_PROMPT_ALIASES);
        const int quantity = parse_task_quantity(optional(QUANTITY_ALIASES));

        // The prompt falls back to the image-to-video prompt, then to a fixed placeholder when
        // only an image result exists.
        options.prompt = !prompt.isEmpty()                          ? prompt
                         : !options.image_to_video_prompt.isEmpty() ? options.image_to_video_prompt
                         : !image_result.isEmpty()                  ? QStringLiteral("导入图片结果")
                                                                    : QString();
        // A row with no prompt, image result, reference or image-to-video prompt is skipped;
        // frames, extras or a video model alone do not keep it.
        if (prompt.isEmpty() && image_result.isEmpty() && references.isEmpty() &&
            options.image_to_video_prompt.isEmpty())
            continue;
        const bool image = is_image_model_type(model_type);
        options.excel_imported = true;
        // Marks the task ready for image-to-video only for image types that have an image result,
        // an image-to-video prompt, extras or an explicit model cell.
        options.excel_image_to_video_ready =
            image && (!image_result.isEmpty() || !options.image_to_video_prompt.isEmpty() || !extras.isEmpty() ||
                      !i2v_model_text.isEmpty());
        // Drops references beyond the model's image limit, and limits extras by the image-to-video
        // model's own limit.
        options.urls = cut_to(references, catalogue.max_images_for_model(model_type, model));
        options.result_url = image ? image_result : QString();
        options.image_to_video_extra_source_urls =
            cut_to(extras, catalogue.max_images_for_model(video_type, i2v_model));
        // Each copy takes the next ID, so IDs stay consecutive and unique across rows.
        for (int copy = 0; copy < quantity; ++copy)
            result.tasks.append(create_batch_task(next_id++, options));
    }
    // Matches and unmatched names include rows skipped above, because their references were
    // resolved before the skip test.
    result.match_count = resolver.match_count();
    result.unmatched_names = QStringList(resolver.unmatched_names().begin(), resolver.unmatched_names().end());
    return result;
}

BatchImportResult read_batch_xlsx_tasks(const QString& path, const ImportImageIndex& index,
                                        const ModelCatalogue& catalogue, qint64 first_id)
{
    // A failed read gives a result with only the error set and no tasks.
    const RowTableResult read = read_xlsx_rows(path);
    if (!read.ok()) {
        BatchImportResult failed;
        failed.error = read.error;
        return failed;
    }
    return batch_tasks_from_rows(read.rows, index, catalogue, first_id);
}

namespace {

// Joins at most 8 names and adds a trailing marker when there are more.
QString first_names(const QStringList& names, const QString& separator)
{
    constexpr int SHOWN = 8;
    QString text = names.mid(0, SHOWN).join(separator);
    if (names.size() > SHOWN)
        text += QStringLiteral(" 等");
    return text;
}

} // namespace

// The state is "warning" when any name went unmatched. Otherwise it is "ready", with a note added
// when no folder index was chosen.
ImportCheckText import_check_text(const BatchImportResult& result, bool has_folder_index)
{
    QStringList parts = {QStringLiteral("可导入 %1 个任务").arg(result.tasks.size()),
                         QStringLiteral("已匹配本地参考图 %1 张").arg(result.match_count)};
    QString state = QStringLiteral("ready");
    if (!result.unmatched_names.isEmpty()) {
        parts.append(QStringLiteral("未匹配 %1 个文件名：%2")
                         .arg(result.unmatched_names.size())
                         .arg(first_names(result.unmatched_names, QStringLiteral("、"))));
        state = QStringLiteral("warning");
    } else if (!has_folder_index) {
        parts.append(QStringLiteral("未选择参考图文件夹；图片 URL 和纯提示词任务不受影响"));
    }
    return {parts.join(QStringLiteral("；")), state};
}

// The match count and unmatched names are added only when there is something to report.
QString import_log_line(const BatchImportResult& result)
{
    QString line = QStringLiteral("已从 Excel 批量导入 %1 个任务").arg(result.tasks.size());
    if (result.match_count > 0)
        line += QStringLiteral("，匹配图片 %1 张").arg(result.match_count);
    if (!result.unmatched_names.isEmpty())
        line += QStringLiteral("，未匹配图片文件名 %1 个：%2")
                    .arg(result.unmatched_names.size())
                    .arg(first_names(result.unmatched_names, QStringLiteral(", ")));
    return line;
}

} // namespace vd
