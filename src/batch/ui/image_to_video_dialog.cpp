/*
 * Builds a modal dialog that gathers one shared image-to-video parameter set for the chosen batch
 * tasks, or lets the user keep the parameters each task imported from its spreadsheet row. The
 * constructor lays out the combos and fills the model list from the current model catalogue. It
 * presets every field from the first task, then calls refresh_model_options, which rebuilds the
 * ratio and duration lists for the selected model and runs again on each model change. A button
 * press records a Choice and closes the dialog, after which the caller reads choice() and, for
 * shared parameters, parameters().
 */
#include "batch/ui/image_to_video_dialog.h"

#include "app/ui/controls.h"
#include "app/ui/widget_factories.h"
#include "catalogue/model_catalogue.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vd {

namespace {

const QString VIDEO_TYPE = QString::fromLatin1(VIDEO_MODEL_TYPE);

// A function-local static, so the runner exists on first use; it starts empty, which makes
// run_image_to_video_dialog fall back to exec.
ImageToVideoDialogRunner& dialog_runner()
{
    static ImageToVideoDialogRunner runner;
    return runner;
}

QComboBox* field_combo(QWidget* parent)
{
    auto* combo = new NiceComboBox(parent);
    _configure_combo(combo);
    return combo;
}

QPushButton* dialog_button(const QString& text, const char* variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    return button;
}

} // namespace

// QList::value(0) yields a default-constructed BatchTask when no task is passed, so every preset
// below then starts from empty fields and catalogue defaults.
ImageToVideoDialog::ImageToVideoDialog(const QList<BatchTask>& tasks, QWidget* parent)
    : QDialog(parent), m_first(tasks.value(0))
{
    setWindowTitle(QStringLiteral("批量图生视频"));
    setModal(true);
    setMinimumWidth(620);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    layout->addWidget(_hint(QStringLiteral("已选中 %1 个带结果图的任务。可以统一设置参数，也可以使用 Excel "
                                           "中已导入的图生视频参数。")
                                .arg(tasks.size()),
                            this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    m_model = field_combo(this);
    m_ratio = field_combo(this);
    m_duration = field_combo(this);
    m_resolution = field_combo(this);
    m_model->setObjectName(QStringLiteral("ImageToVideoModel"));
    m_ratio->setObjectName(QStringLiteral("ImageToVideoRatio"));
    m_duration->setObjectName(QStringLiteral("ImageToVideoDuration"));
    m_resolution->setObjectName(QStringLiteral("ImageToVideoResolution"));
    grid->addWidget(_field_label(QStringLiteral("视频模型"), this), 0, 0);
    grid->addWidget(m_model, 1, 0);
    grid->addWidget(_field_label(QStringLiteral("视频比例"), this), 0, 1);
    grid->addWidget(m_ratio, 1, 1);
    grid->addWidget(_field_label(QStringLiteral("视频时长"), this), 2, 0);
    grid->addWidget(m_duration, 3, 0);
    grid->addWidget(_field_label(QStringLiteral("视频分辨率"), this), 2, 1);
    grid->addWidget(m_resolution, 3, 1);
    layout->addLayout(grid);

    layout->addWidget(_field_label(QStringLiteral("视频提示词"), this));
    m_prompt = new QPlainTextEdit(this);
    m_prompt->setObjectName(QStringLiteral("ImageToVideoPrompt"));
    m_prompt->setPlaceholderText(QStringLiteral("留空则使用每个任务自己的图生视频提示词或图片提示词"));
    m_prompt->setMinimumHeight(110);
    layout->addWidget(m_prompt);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_excel = dialog_button(QStringLiteral("按 Excel 参数生成"), "warning", this);
    m_shared = dialog_button(QStringLiteral("按统一参数生成"), "primary", this);
    m_cancel = dialog_button(QStringLiteral("取消"), "secondary", this);
    // The spreadsheet route is offered only when all_excel_image_to_video_ready accepts the chosen
    // tasks; the shared route and cancel are always enabled.
    m_excel->setEnabled(all_excel_image_to_video_ready(tasks));
    buttons->addWidget(m_excel);
    buttons->addWidget(m_shared);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    const auto catalogue = current_model_catalogue();
    for (const ModelOption& option : catalogue->display_options_for_type(VIDEO_TYPE))
        m_model->addItem(option.label, option.value);
    // An empty model on the first task falls back to the catalogue's first video option, which is
    // sora-2 in the built-in tables.
    const QString model = m_first.image_to_video_model.isEmpty() ? catalogue->default_model_for_type(VIDEO_TYPE)
                                                                 : m_first.image_to_video_model;
    // findData gives -1 for a model missing from the list, so max selects the first entry instead.
    // This runs before the currentIndexChanged connection, so it starts no refresh of its own.
    m_model->setCurrentIndex(std::max(0, m_model->findData(model)));
    m_resolution->addItems(VIDEO_RESOLUTIONS);
    const QString ratio = m_first.image_to_video_aspect_ratio.isEmpty()
                              ? catalogue->default_ratio_for_model(VIDEO_TYPE, current_model())
                              : m_first.image_to_video_aspect_ratio;
    // The seeded item becomes shown_before inside refresh_model_options, which clears it and
    // reselects it only if the new ratio list contains it.
    m_ratio->addItem(ratio); // "shown before" for the first refresh
    refresh_model_options();
    m_prompt->setPlainText(m_first.image_to_video_prompt);

    connect(m_model, &QComboBox::currentIndexChanged, this, &ImageToVideoDialog::refresh_model_options);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(Choice::Cancelled); });
    connect(m_excel, &QPushButton::clicked, this, [this] { finish(Choice::ExcelParameters); });
    connect(m_shared, &QPushButton::clicked, this, [this] { finish(Choice::SharedParameters); });
}

// Prefers the item data, which holds the model value; an item without data yields its shown text
// instead.
QString ImageToVideoDialog::current_model() const
{
    const QVariant data = m_model->currentData();
    return data.isValid() ? data.toString() : m_model->currentText();
}

void ImageToVideoDialog::refresh_model_options()
{
    const auto catalogue = current_model_catalogue();
    const QString model = current_model();
    // Read before clear(), which empties the list and loses the current text.
    const QString shown_before = m_ratio->currentText();

    m_ratio->clear();
    m_ratio->addItems(catalogue->aspect_ratio_options_for_model(VIDEO_TYPE, model));
    int ratio_index = -1;
    // The first non-empty candidate found in the new list wins. With an empty task ratio, "16:9"
    // shown and the list {"9:16", "16:9"}, the search stops at index 1; if nothing matches,
    // ratio_index stays -1 and index 0 is used.
    for (const QString& candidate : {m_first.image_to_video_aspect_ratio, shown_before,
                                     catalogue->default_ratio_for_model(VIDEO_TYPE, model)}) {
        if (!candidate.isEmpty() && (ratio_index = m_ratio->findText(candidate)) >= 0)
            break;
    }
    m_ratio->setCurrentIndex(std::max(0, ratio_index));

    m_duration->clear();
    const QList<int> durations = catalogue->duration_options_for_model(model);
    for (int duration : durations)
        m_duration->addItem(catalogue->duration_option_label(model, duration), duration);
    // The task's duration is clamped into int range before the cast, so a large imported value
    // cannot wrap. With no duration, -1 is looked up instead; failing a match, the model default
    // is chosen, then the first item.
    const int preferred = m_first.image_to_video_duration
                              ? static_cast<int>(std::clamp<qint64>(*m_first.image_to_video_duration, -1, 1 << 30))
                              : -1;
    int duration_index = m_duration->findData(preferred);
    if (duration_index < 0)
        duration_index = m_duration->findData(catalogue->default_duration_for_model(model));
    m_duration->setCurrentIndex(std::max(0, duration_index));

    // The resolution items are fixed, so only the first task's text is matched; unknown text
    // selects index 0, the empty entry.
    m_resolution->setCurrentIndex(std::max(0, m_resolution->findText(m_first.image_to_video_resolution)));
}

ImageToVideoParameters ImageToVideoDialog::parameters() const
{
    ImageToVideoParameters parameters;
    parameters.model = current_model();
    parameters.aspect_ratio = m_ratio->currentText();
    // Each choice holds the seconds its label reads back as.
    const QVariant seconds = m_duration->currentData();
    // Data is invalid only when the duration combo has no current item, and the model default is
    // used then.
    parameters.duration = seconds.isValid() ? seconds.toLongLong()
                                            : current_model_catalogue()->default_duration_for_model(parameters.model);
    // The empty first entry normalises to an empty string.
    parameters.resolution = normalize_video_resolution(m_resolution->currentText());
    parameters.prompt = m_prompt->toPlainText().trimmed();
    return parameters;
}

// The choice is stored before closing, so choice() is already set when exec or a test runner
// returns; only Cancelled rejects.
void ImageToVideoDialog::finish(Choice choice)
{
    m_choice = choice;
    if (choice == Choice::Cancelled)
        reject();
    else
        accept();
}

void set_image_to_video_dialog_runner(ImageToVideoDialogRunner runner)
{
    dialog_runner() = std::move(runner);
}

// With a runner installed, exec is not called; the runner gets the dialog and must answer it
// itself.
void run_image_to_video_dialog(ImageToVideoDialog& dialog)
{
    if (dialog_runner())
        dialog_runner()(dialog);
    else
        dialog.exec();
}

} // namespace vd
