// The import template workbook: a task sheet whose model column drops down
// every current model and whose ratio, duration, size and resolution
// columns offer only the chosen model's options (named ranges read through
// INDIRECT), an instruction sheet, a model reference sheet and a very
// hidden sheet holding the dropdown data.
//
// Written with libxlsxwriter into a private temporary folder, then the
// workbook part is adjusted (the library knows only "hidden" sheets) and the
// package is put in place through QSaveFile, so a failed write never
// destroys an earlier file. Every text from the service (model labels and
// values) is written as a string cell, never as a formula. Runs on any
// thread; touches no shared state.
#pragma once

#include "sheets/spreadsheet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vd {

class ModelCatalogue;

inline constexpr char TEMPLATE_TASK_SHEET[] = "批量任务";
inline constexpr char TEMPLATE_GUIDE_SHEET[] = "填写说明";
inline constexpr char TEMPLATE_MODELS_SHEET[] = "模型参数对照";
inline constexpr char TEMPLATE_DATA_SHEET[] = "下拉数据";
inline constexpr char TEMPLATE_FILE_NAME[] = "AI批量生成_联动下拉模板.xlsx";
// Rows 2 to this one carry the validations and the conflict colours.
inline constexpr int TEMPLATE_LAST_ROW = 3001;

struct BatchTemplateModel {
    QString model_type; // "nanoBanana" or "video"
    QString label;      // with its price
    QString value;
    QStringList ratios;
    QList<int> durations;
    QStringList output_sizes;
    QStringList resolutions;
    int max_images = 1;
    bool supports_first_last_frames = false;

    QString type_label() const;
    // "【{type_label}】{label}｜{value}": what the model columns offer.
    QString dropdown_label() const;
};

struct TemplateColumn {
    const char* header;
    double width;
};
// The task sheet's 17 columns, A to Q.
extern const QList<TemplateColumn> TASK_HEADERS;

// Image models, then video models, each in catalogue order.
QList<BatchTemplateModel> build_batch_template_models(const ModelCatalogue& catalogue);

SheetWriteResult write_batch_import_template(const QString& path, const QList<BatchTemplateModel>& models);

// A model cell back to its model value: the text after the last "｜", then
// after the last "|"; a plain value passes unchanged.
QString extract_template_model_value(const QString& text);

// A task quantity cell → 1..100: read as a decimal number (full-width
// digits count) and truncated; empty or unreadable gives 1.
int parse_task_quantity(const QVariant& value);

} // namespace vd
