/*
 * Builds the "添加批量任务" dialog and turns its state into new-task arguments. Changing the type
 * refills the model combo with its signals blocked. It then calls refresh_parameters, which
 * refills the ratio, duration, size and resolution combos for the chosen type and model.
 * refresh_reference_state follows, cutting the chosen files to the model's limit, updating the
 * badge, the guide and the drop target, and rebuilding the thumbnail grid. Polishing sends the
 * prompt through the workbench's background worker and handles the answer back on this dialog,
 * guarded against the dialog having been closed. task_options pairs every prompt with the same
 * parameters and reference files.
 */
#include "batch/ui/batch_task_dialog.h"

#include "app/ui/controls.h"
#include "app/ui/prompter.h"
#include "app/ui/reference_image_drop_frame.h"
#include "app/ui/widget_factories.h"
#include "app/ui/workbench.h"
#include "batch/batch_log.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_pricing.h"
#include "common/json.h"
#include "service/api_client.h"
#include "service/api_error.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vd {

namespace {

// Columns of the reference grid: card slot 7 lands at row 7 / 5 = 1, column 7 % 5 = 2.
constexpr int CARDS_PER_ROW = 5;
constexpr int CARD_SIZE = 112;
// Upper bound of the task-count spin box, whose lower bound is 1.
constexpr int MAX_TASK_COUNT = 200;
// Minimum length of the trimmed prompt before polishing is allowed.
constexpr int MIN_POLISH_LENGTH = 2;

QComboBox* combo(QWidget* parent)
{
    auto* box = new NiceComboBox(parent);
    _configure_combo(box);
    return box;
}

// Refills a combo without firing its change signals.
void refill(QComboBox* box, const QStringList& texts, const QString& current)
{
    // Blocked so that clearing, refilling and reselecting report no index changes; if `current` is
    // not among the texts, the first item is chosen.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(texts);
    const int index = box->findText(current);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// Result passed from the worker to the completion handler: an empty `error` means `answer` holds
// the service reply.
struct PolishAnswer {
    Json answer;
    QString error;
};

} // namespace

BatchTaskDialog::BatchTaskDialog(Workbench& bench, const BatchLog& log, QWidget* parent)
    : QDialog(parent), m_bench(bench), m_log(log)
{
    setWindowTitle(QStringLiteral("添加批量任务"));
    setModal(true);
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(8);
    // Puts a caption above an input in one grid cell, so every field here takes two stacked
    // widgets.
    auto field = [this, form](int row, int column, const QString& label, QWidget* input) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(_field_label(label, this));
        cell->addWidget(input);
        form->addLayout(cell, row, column);
    };
    m_type = combo(this);
    for (const auto& [label, code] : MODEL_TYPE_LABELS)
        m_type->addItem(label, code);
    m_model = combo(this);
    m_ratio = combo(this);
    m_count = new QSpinBox(this);
    m_count->setRange(1, MAX_TASK_COUNT);
    m_count->setValue(1);
    _configure_spinbox(m_count);
    m_duration = combo(this);
    m_size = combo(this);
    m_resolution = combo(this);
    field(0, 0, QStringLiteral("生成类型"), m_type);
    field(0, 1, QStringLiteral("模型"), m_model);
    field(1, 0, QStringLiteral("比例"), m_ratio);
    field(1, 1, QStringLiteral("任务数量"), m_count);
    field(2, 0, QStringLiteral("时长"), m_duration);
    field(2, 1, QStringLiteral("输出大小/分辨率"), m_size);
    // The resolution combo sits below the size combo with no caption of its own, sharing the
    // "输出大小/分辨率" label.
    form->addWidget(m_resolution, 3, 1);
    layout->addLayout(form);

    layout->addWidget(build_reference_panel());

    layout->addWidget(_field_label(QStringLiteral("提示词"), this));
    m_prompt = new QPlainTextEdit(this);
    m_prompt->setPlaceholderText(QStringLiteral("每行一个提示词；只输入一行时会按任务数量复制。"));
    m_prompt->setMinimumHeight(140);
    layout->addWidget(m_prompt);
    auto* polish_row = new QHBoxLayout;
    polish_row->addStretch(1);
    m_polish = _variant_button(QStringLiteral("✦ 改写"), "secondary", this);
    connect(m_polish, &QPushButton::clicked, this, &BatchTaskDialog::polish_prompt);
    m_language = _variant_button(QStringLiteral("中"), "secondary", this);
    m_language->setFixedWidth(52);
    connect(m_language, &QPushButton::clicked, this, &BatchTaskDialog::toggle_polish_language);
    polish_row->addWidget(m_polish);
    polish_row->addWidget(m_language);
    layout->addLayout(polish_row);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = _variant_button(QStringLiteral("取消"), "secondary", this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_accept = _variant_button(QStringLiteral("添加任务"), "primary", this);
    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(cancel);
    actions->addWidget(m_accept);
    layout->addLayout(actions);

    // Connected only after the type combo is filled, so adding its items triggers nothing; the
    // initial fill is then run explicitly below.
    connect(m_type, &QComboBox::currentIndexChanged, this, &BatchTaskDialog::on_type_changed);
    connect(m_model, &QComboBox::currentIndexChanged, this, &BatchTaskDialog::refresh_parameters);
    on_type_changed();
}

QWidget* BatchTaskDialog::build_reference_panel()
{
    auto* panel = _panel(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(_section_title(QStringLiteral("参考图"), panel));
    m_badge = role_label(QString(), "badge", panel);
    // The badge look is the dark top bar's; this one sits on a white panel.
    m_badge->setObjectName(QStringLiteral("ReferenceCountBadge"));
    header->addWidget(m_badge);
    header->addStretch(1);
    layout->addLayout(header);
    m_guide = _hint(QString(), panel);
    layout->addWidget(m_guide);
    m_drop = new ReferenceImageDropFrame(panel);
    m_grid = new QGridLayout(m_drop);
    m_grid->setSpacing(8);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Dropped files go through the same checks as chosen ones; drag state only changes the guide
    // text.
    connect(m_drop, &ReferenceImageDropFrame::filesDropped, this, &BatchTaskDialog::add_reference_files);
    connect(m_drop, &ReferenceImageDropFrame::dragStateChanged, this, &BatchTaskDialog::on_drag_state_changed);
    layout->addWidget(m_drop);
    auto* buttons = new QHBoxLayout;
    auto* add = _variant_button(QStringLiteral("添加参考图"), "secondary", panel);
    connect(add, &QPushButton::clicked, this, &BatchTaskDialog::choose_reference_files);
    auto* clear = _variant_button(QStringLiteral("清空参考图"), "warning", panel);
    connect(clear, &QPushButton::clicked, this, &BatchTaskDialog::clear_reference_files);
    buttons->addWidget(add);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return panel;
}

QString BatchTaskDialog::chosen_type() const
{
    const QString code = m_type->currentData().toString();
    // With no item data (for example, an empty combo), the type falls back to the image type.
    return code.isEmpty() ? QString::fromLatin1(IMAGE_MODEL_TYPE) : code;
}

QString BatchTaskDialog::chosen_model() const
{
    const QString value = m_model->currentData().toString();
    // Uses the item's data when present, otherwise its display text.
    return value.isEmpty() ? m_model->currentText() : value;
}

int BatchTaskDialog::reference_limit() const
{
    const QString value = m_model->currentData().toString();
    const QString type = chosen_type();
    // Unlike chosen_model, an item without data falls back to the type's default model, not to the
    // combo text.
    return max_images_for_model(type, value.isEmpty() ? default_model_for_type(type) : value);
}

void BatchTaskDialog::on_type_changed()
{
    const QString type = chosen_type();
    {
        // Blocked so the clear and refill do not call refresh_parameters once per item; it runs
        // once, after the model is chosen.
        const QSignalBlocker blocker(m_model);
        m_model->clear();
        for (const ModelOption& option : model_display_options_for_type(type))
            m_model->addItem(option.label, option.value);
        const int index = m_model->findData(default_model_for_type(type));
        // If the type's default model is not among the options, the first option is selected.
        m_model->setCurrentIndex(std::max(index, 0));
    }
    refresh_parameters();
}

void BatchTaskDialog::refresh_parameters()
{
    const QString type = chosen_type();
    const QString model = chosen_model();
    const bool image = is_image_model_type(type);
    refill(m_ratio, aspect_ratio_options_for_model(type, model), default_ratio_for_model(type, model));
    QStringList durations;
    QString default_duration;
    // Only video types get durations; for image types the list stays empty and the combo is
    // disabled.
    if (!image) {
        const int preferred = default_duration_for_model(model);
        for (int seconds : duration_options_for_model(model)) {
            durations.append(duration_option_label(model, seconds));
            // The preferred duration is found by seconds but stored as its label; if none matches,
            // refill selects the first label.
            if (seconds == preferred)
                default_duration = durations.last();
        }
    }
    refill(m_duration, durations, default_duration);
    m_duration->setEnabled(!image);
    // Size options exist only for image models that support sizes; otherwise the combo is emptied
    // and disabled.
    const bool sized = image && supports_image_size(model);
    refill(m_size, sized ? image_size_options_for_model(model) : QStringList(),
           sized ? default_image_size_for_model(model) : QString());
    m_size->setEnabled(sized);
    // The resolution list is the same each time, and reselecting by current text keeps the
    // member's earlier choice.
    refill(m_resolution, VIDEO_RESOLUTIONS, m_resolution->currentText());
    m_resolution->setEnabled(!image);
    // The new model may have a different reference limit, so the file list and grid are refreshed
    // too.
    refresh_reference_state();
}

void BatchTaskDialog::refresh_reference_state()
{
    const int limit = reference_limit();
    // Trims excess files when a model with a lower limit is chosen: 5 files with a new limit of 3
    // keep the first 3, and the badge reads "3 / 3 张".
    if (m_files.size() > limit)
        m_files = m_files.mid(0, std::max(limit, 0));
    m_badge->setText(QStringLiteral("%1 / %2 张").arg(m_files.size()).arg(limit));
    m_badge->setToolTip(QStringLiteral("当前模型最多支持 %1 张参考图").arg(limit));
    // Rewrites the guide for the current drag state, because its count and limit may have changed.
    on_drag_state_changed(m_drop->drop_active());
    // A full list refuses further drops; the add card is likewise left out by
    // rebuild_reference_grid.
    m_drop->set_drop_enabled(m_files.size() < limit);
    rebuild_reference_grid();
}

void BatchTaskDialog::on_drag_state_changed(bool active)
{
    m_guide->setText(active ? QStringLiteral("松开即可添加参考图 · 已选 %1/%2 张").arg(m_files.size()).arg(reference_limit())
                            : QStringLiteral("可拖拽外部图片到下方区域，或点击添加；数量按当前模型限制"));
}

void BatchTaskDialog::rebuild_reference_grid()
{
    // Each card's thumbnail is detached from the workbench preview before removal. deleteLater is
    // used because the clicked remove button belongs to one of these cards, and its signal is
    // still running.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            m_bench.detach_preview_label(widget->findChild<QLabel*>());
            widget->deleteLater();
        }
        delete item;
    }
    // The slot index matches `i` for the file cards, and then gives the add card the next free
    // slot.
    int position = 0;
    for (int i = 0; i < m_files.size(); ++i, ++position) {
        auto* card = new QFrame(m_drop);
        card->setObjectName(QStringLiteral("ReferenceCard"));
        card->setFixedSize(CARD_SIZE, CARD_SIZE);
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(6, 6, 6, 6);
        card_layout->setSpacing(4);
        const QString name = QFileInfo(m_files[i]).fileName();
        // Shows at most the first 10 characters of the file name, or "图片N" (1-based) when the path
        // has no file name.
        auto* thumb = new QLabel(name.isEmpty() ? QStringLiteral("图片%1").arg(i + 1) : name.left(10), card);
        thumb->setFixedSize(100, 72);
        thumb->setAlignment(Qt::AlignCenter);
        thumb->setToolTip(m_files[i]);
        card_layout->addWidget(thumb);
        auto* remove = _variant_button(QStringLiteral("删除"), "danger", card);
        // The captured index stays valid because the grid is rebuilt after every change to
        // m_files.
        connect(remove, &QPushButton::clicked, this, [this, i] { remove_reference_file(i); });
        card_layout->addWidget(remove);
        m_grid->addWidget(card, position / CARDS_PER_ROW, position % CARDS_PER_ROW);
        m_bench.attach_preview_label(thumb, m_files[i]);
    }
    if (m_files.size() < reference_limit()) {
        auto* add = _variant_button(QStringLiteral("+\n添加图片"), "secondary", m_drop);
        add->setObjectName(QStringLiteral("ReferenceAddCard"));
        add->setFixedSize(CARD_SIZE, CARD_SIZE);
        connect(add, &QPushButton::clicked, this, &BatchTaskDialog::choose_reference_files);
        m_grid->addWidget(add, position / CARDS_PER_ROW, position % CARDS_PER_ROW);
    }
    // The hint goes on row 1 across all columns; row 0 holds the add card when the limit allows
    // one.
    if (m_files.isEmpty()) {
        auto* hint = _hint(QStringLiteral("拖拽图片到这里\n批量添加的所有任务将使用相同参考图"), m_drop);
        hint->setAlignment(Qt::AlignCenter);
        m_grid->addWidget(hint, 1, 0, 1, CARDS_PER_ROW);
    }
}

void BatchTaskDialog::add_reference_files(const QStringList& paths)
{
    const int limit = reference_limit();
    Prompter& prompter = m_bench.prompter();
    // A full list is reported before any checking, so dropped files are ignored entirely.
    if (m_files.size() >= limit) {
        prompter.information(this, QStringLiteral("已达上限"), QStringLiteral("当前模型最多支持 %1 张参考图").arg(limit));
        return;
    }
    const ReferenceFileCheck check = check_reference_files(paths);
    if (!check.problems.isEmpty()) {
        // Only the first five problems are listed in the warning.
        prompter.warning(this, QStringLiteral("部分图片无法添加"), check.problems.mid(0, 5).join(QLatin1Char('\n')));
    }
    QStringList added;
    // Skips files already chosen and repeats within this batch, keeping first-seen order.
    for (const QString& file : check.valid) {
        if (!m_files.contains(file) && !added.contains(file))
            added.append(file);
    }
    // With a limit of 4, one chosen file and 5 new ones, `remaining` is 3: the first 3 are kept
    // and the member is told so.
    const qsizetype remaining = limit - m_files.size();
    if (added.size() > remaining) {
        prompter.information(this, QStringLiteral("已按模型上限保留"),
                             QStringLiteral("当前模型最多支持 %1 张参考图，已保留前 %2 张").arg(limit).arg(remaining));
        added = added.mid(0, remaining);
    }
    m_files.append(added);
    refresh_reference_state();
}

void BatchTaskDialog::choose_reference_files()
{
    const QStringList files =
        m_bench.prompter().open_file_names(this, QStringLiteral("添加参考图片"), QDir::homePath(),
                                           QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff)"));
    if (!files.isEmpty())
        add_reference_files(files);
}

void BatchTaskDialog::remove_reference_file(int index)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= m_files.size())
        return;
    m_files.removeAt(index);
    refresh_reference_state();
}

void BatchTaskDialog::clear_reference_files()
{
    m_files.clear();
    refresh_reference_state();
}

void BatchTaskDialog::toggle_polish_language()
{
    // Toggles between "zh" and "en"; the button shows "EN" for English and "中" for Chinese.
    const bool english = m_polish_language == QLatin1String("zh");
    m_polish_language = english ? QStringLiteral("en") : QStringLiteral("zh");
    m_language->setText(english ? QStringLiteral("EN") : QStringLiteral("中"));
}

void BatchTaskDialog::polish_prompt()
{
    const QString text = m_prompt->toPlainText().trimmed();
    // The length is measured after trimming, so whitespace alone does not count.
    if (text.size() < MIN_POLISH_LENGTH) {
        m_bench.prompter().warning(this, QStringLiteral("无法改写"), QStringLiteral("请先输入提示词（至少2个字符）"));
        return;
    }
    // Polishing uses the workbench's worker, so it is refused while another job is running.
    if (m_bench.is_worker_busy()) {
        m_bench.prompter().information(this, QStringLiteral("请稍后"), QStringLiteral("当前有任务正在处理，请稍后再改写"));
        return;
    }
    Json data = Json::object();
    data["prompt"] = to_utf8(text);
    data["type"] = is_image_model_type(chosen_type()) ? "image" : "video";
    data["language"] = to_utf8(m_polish_language);
    data["channel"] = 1;
    data["sourcePage"] = "BatchGenerate";
    // The client is copied into the worker lambda; a null client becomes a "请先登录" error inside the
    // worker.
    const std::shared_ptr<VerdaluneApiClient> client = m_bench.client();
    m_polish->setText(QStringLiteral("改写中..."));
    m_polish->setEnabled(false);
    // Lets the completion handler detect that the dialog was deleted while the request ran.
    QPointer<BatchTaskDialog> self(this);
    const bool started = m_bench.run_worker(
        [client, data](const WorkerContext&) -> std::any {
            try {
                if (!client)
                    throw ApiError(QStringLiteral("请先登录"));
                return PolishAnswer{client->polish_prompt(data), QString()};
            } catch (const ApiError& error) {
                return PolishAnswer{Json(), error.message().isEmpty() ? QStringLiteral("改写失败，请重试")
                                                                      : error.message()};
            }
        },
        [self](std::any& result) {
            if (!self)
                return; // the dialog was closed meanwhile
            const PolishAnswer& answer = std::any_cast<const PolishAnswer&>(result);
            self->m_polish->setText(QStringLiteral("✦ 改写"));
            self->m_polish->setEnabled(true);
            if (!answer.error.isEmpty())
                self->m_bench.prompter().warning(self, QStringLiteral("改写失败"), answer.error);
            else
                self->on_polished(answer.answer);
        });
    // When the job was not started, no completion will come, so the button is restored here.
    if (!started) {
        m_polish->setText(QStringLiteral("✦ 改写"));
        m_polish->setEnabled(true);
    }
}

void BatchTaskDialog::on_polished(const Json& answer)
{
    // The reply's fields are read from its "data" object when present, otherwise from the reply
    // itself.
    const Json& data = answer.is_object() && answer.contains("data") && answer["data"].is_object() ? answer["data"]
                                                                                                    : answer;
    // Missing or non-string fields read as empty text.
    auto text_of = [&data](const char* key) {
        return data.is_object() && data.contains(key) && data[key].is_string() ? from_utf8(data[key].get<std::string>())
                                                                               : QString();
    };
    const QString polished = text_of("polishedPrompt");
    // Success needs a case-insensitive status of "success" and non-empty polished text. Otherwise
    // the message comes from "error", then "msg", then a default.
    if (text_of("status").toLower() == QLatin1String("success") && !polished.isEmpty()) {
        m_prompt->setPlainText(polished);
        m_log.append_batch_log(QStringLiteral("提示词改写成功"));
        return;
    }
    QString message = text_of("error");
    if (message.isEmpty())
        message = text_of("msg");
    if (message.isEmpty())
        message = QStringLiteral("改写失败，请重试");
    m_bench.prompter().warning(this, QStringLiteral("改写失败"), message);
}

QList<NewBatchTask> BatchTaskDialog::task_options() const
{
    // The prompt list decides how many tasks are made; one NewBatchTask is made per entry.
    const QStringList prompts = prompts_for_task_count(split_prompt_text(m_prompt->toPlainText()), m_count->value());
    const QString type = chosen_type();
    const QString model = chosen_model();
    const bool image = is_image_model_type(type);
    // Cut again to the limit; every task gets the same reference list.
    const QStringList urls = m_files.mid(0, std::max(reference_limit(), 0));
    QList<NewBatchTask> options;
    for (const QString& prompt : prompts) {
        NewBatchTask option;
        option.prompt = prompt;
        option.model_type = type;
        option.model = model;
        option.aspect_ratio = m_ratio->currentText();
        // The duration is parsed from the combo's label, which is empty for image types.
        option.duration = parse_duration(m_duration->currentText(), model);
        option.image_size = image ? m_size->currentText() : QString();
        // Image tasks carry a size and no resolution; video tasks carry a resolution and no size.
        option.video_resolution = image ? QString() : normalize_video_resolution(m_resolution->currentText());
        option.urls = urls;
        options.append(option);
    }
    return options;
}

} // namespace vd
