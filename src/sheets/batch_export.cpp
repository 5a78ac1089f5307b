/*
 * Builds the results sheet for the batch list: a fixed twelve-column header row, then one row per
 * task in list order, and writes them through write_xlsx_rows.
 */
#include "sheets/batch_export.h"

#include "catalogue/model_catalogue.h"

namespace vd {

QList<QVariantList> batch_export_rows(const QList<BatchTask>& tasks)
{
    QList<QVariantList> rows;
    rows.reserve(tasks.size() + 1);
    rows.append({QStringLiteral("序号"), QStringLiteral("生成类型"), QStringLiteral("模型"), QStringLiteral("比例"),
                 QStringLiteral("时长"), QStringLiteral("输出大小"), QStringLiteral("提示词"), QStringLiteral("参考图"),
                 QStringLiteral("结果URL"), QStringLiteral("图生视频URL"), QStringLiteral("状态"),
                 QStringLiteral("记录ID")});
    for (const BatchTask& task : tasks) {
        // An unknown type key falls back to its raw text. The size column uses image_size, or
        // video_resolution when image_size is empty. A task without a record ID gets an empty
        // cell.
        const QString type_name = MODEL_TYPE_NAMES.value(task.model_type, task.model_type);
        // Every value from the member or the service is a text cell.
        rows.append({task.local_id, type_name, task.model, task.aspect_ratio, task.duration,
                     task.image_size.isEmpty() ? task.video_resolution : task.image_size, task.prompt,
                     task.urls.join(QLatin1Char(',')), task.result_url, task.video_result_url,
                     status_label(task.status), task.record_id ? QVariant(*task.record_id) : QVariant()});
    }
    return rows;
}

SheetWriteResult write_batch_results(const QString& path, const QList<BatchTask>& tasks)
{
    return write_xlsx_rows(path, batch_export_rows(tasks));
}

} // namespace vd
