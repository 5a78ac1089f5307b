// The template's models and the cell rules that the import shares with it.
#include "sheets/batch_template.h"

#include "catalogue/model_catalogue.h"
#include "sheets/sheet_text.h"

#include <algorithm>
#include <cmath>

namespace vd {

const QList<TemplateColumn> TASK_HEADERS = {
    {"模型（必选）", 44},
    {"比例（必选）", 16},
    {"时长(秒)", 12},
    {"输出大小", 14},
    {"提示词（必选）", 54},
    {"图片路径(可选,支持URL或本地文件名,多张用逗号分隔)", 55},
    {"首帧图片(仅支持的模型可填)", 31},
    {"尾帧图片(仅支持的模型可填)", 31},
    {"视频分辨率", 16},
    {"图片生成结果(图片类型可选)", 33},
    {"图生视频追加参考图", 31},
    {"图生视频模型", 44},
    {"图生视频比例", 16},
    {"图生视频时长(秒)", 15},
    {"图生视频分辨率", 18},
    {"图生视频提示词", 35},
    {"任务数量(1-100,留空为1)", 23},
};

QString BatchTemplateModel::type_label() const
{
    return model_type == QLatin1String(IMAGE_MODEL_TYPE) ? QStringLiteral("图片") : QStringLiteral("视频");
}

QString BatchTemplateModel::dropdown_label() const
{
    return QStringLiteral("【%1】%2｜%3").arg(type_label(), label, value);
}

QList<BatchTemplateModel> build_batch_template_models(const ModelCatalogue& catalogue)
{
    QList<BatchTemplateModel> models;
    for (const char* type_code : {IMAGE_MODEL_TYPE, VIDEO_MODEL_TYPE}) {
        const QString type = QString::fromLatin1(type_code);
        const bool video = !is_image_model_type(type);
        for (const ModelOption& option : catalogue.options_for_type(type)) {
            BatchTemplateModel model;
            model.model_type = type;
            model.value = option.value;
            model.label = catalogue.batch_template_model_label(option.label, type, option.value);
            model.ratios = catalogue.aspect_ratio_options_for_model(type, option.value);
            if (video)
                model.durations = catalogue.duration_options_for_model(option.value);
            if (catalogue.supports_image_size(option.value))
                model.output_sizes = catalogue.image_size_options_for_model(option.value);
            if (video) {
                const QStringList configured = catalogue.meta_for_type(type, option.value).resolutions;
                for (const QString& resolution : configured.isEmpty() ? VIDEO_RESOLUTIONS : configured) {
                    if (!resolution.trimmed().isEmpty())
                        model.resolutions.append(resolution.trimmed());
                }
            }
            model.max_images = catalogue.max_images_for_model(type, option.value);
            model.supports_first_last_frames = catalogue.video_first_frame_models.contains(option.value);
            models.append(model);
        }
    }
    return models;
}

QString extract_template_model_value(const QString& text)
{
    QString value = text.trimmed();
    const qsizetype wide_bar = value.lastIndexOf(u'｜');
    if (wide_bar >= 0)
        value = value.mid(wide_bar + 1);
    const qsizetype bar = value.lastIndexOf(u'|');
    if (bar >= 0)
        value = value.mid(bar + 1);
    return value.trimmed();
}

int parse_task_quantity(const QVariant& value)
{
    const std::optional<double> number = parse_sheet_decimal(value.isValid() ? value.toString() : QString());
    if (!number)
        return 1;
    return static_cast<int>(std::clamp(std::trunc(*number), 1.0, 100.0));
}

} // namespace vd
