/*
 * Builds and binds the batch table's cells. The check, type and prompt cells are made once and
 * rebound to one task after another through a localId property, so their signals always report the
 * task bound at that moment; binding blocks their signals so that programmatic changes never echo
 * back as edits. The reference, result and video cells are built anew for each task, and the
 * matching *_cell_key functions join the fields each of them shows into one string. User edits and
 * clicks leave as BatchTaskTable signals carrying the local id and, for stage actions, the MAIN or
 * VIDEO target. update_batch_stage_progress and apply_batch_task_state then adjust cells that
 * already exist.
 */
#include "batch/ui/batch_task_cells.h"

#include "app/ui/controls.h"
#include "app/ui/style_sheet.h"
#include "app/ui/widget_factories.h"
#include "app/ui/workbench.h"
#include "batch/batch_retry.h"
#include "batch/batch_task.h"
#include "batch/ui/batch_task_table.h"
#include "catalogue/model_catalogue.h"
#include "previews/preview_sources.h"
#include "previews/ui/media_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QVariantList>
#include <QVBoxLayout>

#include <algorithm>

namespace vd {

namespace {

// Dynamic property the cells carry for styling; written only by apply_batch_task_state.
const char TASK_STATE_PROPERTY[] = "taskState";
// Target strings sent with retry, download and delete signals: MAIN for the first stage, VIDEO for
// image-to-video.
const QString MAIN = QString::fromLatin1(TARGET_MAIN);
const QString VIDEO = QString::fromLatin1(TARGET_VIDEO);

NiceComboBox* compact_combo(QWidget* parent)
{
    auto* combo = new NiceComboBox(parent);
    combo->setObjectName(QStringLiteral("CompactCombo"));
    _configure_combo(combo);
    return combo;
}

// Shows `text` when it is a choice, else the first choice; the task keeps
// its value either way until the member picks one.
void select_text(QComboBox* combo, const QString& text)
{
    // findText gives -1 for an unknown text, which std::max turns into index 0.
    combo->setCurrentIndex(std::max(0, combo->findText(text)));
}

QLabel* cell_hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("CellHint"));
    return label;
}

QPushButton* small_button(const QString& text, const char* variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setMinimumWidth(0);
    return button;
}

// The frame is made without a parent and handed to the caller; layout must point to a variable,
// which receives the frame's layout.
QFrame* cell_frame(const char* name, int margin, int spacing, QVBoxLayout** layout)
{
    auto* frame = new QFrame;
    frame->setObjectName(QString::fromLatin1(name));
    *layout = new QVBoxLayout(frame);
    (*layout)->setContentsMargins(margin, margin, margin, margin);
    (*layout)->setSpacing(spacing);
    return frame;
}

QHBoxLayout* button_row(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    layout->addLayout(row);
    return row;
}

// Only "submitting" gets the submission wording; every other status uses running_text, which must
// hold one %1 for the progress.
QString progress_text(const QString& status, int progress, const char* running_text)
{
    return (status == u"submitting" ? QStringLiteral("提交中 %1%") : QString::fromUtf8(running_text)).arg(progress);
}

// The failure card's tooltips name the error, not the click.
void set_card_tooltip(QFrame* card, const QString& text)
{
    // Both the card and its thumbnail carry the error, so hovering either shows it. A card without
    // a thumbnail gets only its own tooltip.
    card->setToolTip(text);
    if (auto* thumb = card->findChild<QLabel*>(QStringLiteral("BatchMediaThumb")))
        thumb->setToolTip(text);
}

// Progress shown for an active stage: a submission at 0 shows 6 so that
// the bar is visibly under way.
int shown_progress(const QString& status, int progress)
{
    // submitting at 0 shows 6; running at 0 stays 0; submitting at 40 stays 40.
    return progress == 0 && status == u"submitting" ? 6 : progress;
}

// Each reusable cell records the task it shows under this property. bound_id reads it back and
// gives 0 for a cell never bound, since an invalid QVariant converts to 0.
const char LOCAL_ID_PROPERTY[] = "localId";

qint64 bound_id(const QObject* cell)
{
    return cell->property(LOCAL_ID_PROPERTY).toLongLong();
}

// Fills `combo` with `texts` (and `data`) unless it already holds exactly
// them; a row bound to another task of the same model keeps its items.
void set_items(QComboBox* combo, const QStringList& texts, const QVariantList& data = {})
{
    // Texts are compared one by one, and data only when data is given. Same texts with different
    // data, for example, still refill the combo.
    bool same = combo->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = combo->itemText(i) == texts.at(i) && (data.isEmpty() || combo->itemData(i) == data.at(i));
    if (same)
        return;
    combo->clear();
    for (int i = 0; i < texts.size(); ++i)
        combo->addItem(texts.at(i), data.value(i));
}

// The type cell: its controls are made once and bound to one task after
// another as the row shows other tasks; binding blocks their signals.
class TypeCell final : public QFrame {
public:
    // The type combo and the resolution combo are filled once here; the model, ratio, duration and
    // size combos get their items on each bind.
    explicit TypeCell(BatchTaskTable& table)
    {
        setObjectName(QStringLiteral("BatchTypeCell"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(5, 5, 5, 5);
        layout->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        m_type = compact_combo(this);
        m_type->setFixedWidth(86);
        for (const auto& [label, code] : MODEL_TYPE_LABELS)
            m_type->addItem(label, code);
        m_model = compact_combo(this);
        top->addWidget(m_type);
        top->addWidget(m_model, 1);
        layout->addLayout(top);
        auto* params = new QHBoxLayout;
        params->setSpacing(6);
        m_ratio = compact_combo(this);
        m_duration = compact_combo(this);
        m_resolution = compact_combo(this);
        m_resolution->addItems(VIDEO_RESOLUTIONS);
        m_size = compact_combo(this);
        // The pill takes the place of the parameter combos for an image model without size
        // choices.
        m_pill = new QLabel(QStringLiteral("自动参数"), this);
        m_pill->setObjectName(QStringLiteral("ParamPill"));
        m_pill->setAlignment(Qt::AlignCenter);
        // The duration labels carry their price ("10秒 (120积分)"): that
        // combo takes the larger share of the 300-pixel column.
        params->addWidget(m_ratio, 2);
        params->addWidget(m_duration, 3);
        params->addWidget(m_resolution, 2);
        params->addWidget(m_size, 2);
        params->addWidget(m_pill, 2);
        layout->addLayout(params);
        m_hint = cell_hint(QString(), this);
        layout->addWidget(m_hint);
        layout->addStretch(1);
        // Connected last, since the lambdas read combos that must exist by then.
        connect_changes(table);
    }

    void bind(const BatchTask& task, const ModelCatalogue& catalogue)
    {
        setProperty(LOCAL_ID_PROPERTY, task.local_id);
        const QString type =
            task.is_image() ? QString::fromLatin1(IMAGE_MODEL_TYPE) : QString::fromLatin1(VIDEO_MODEL_TYPE);
        // The blockers hold until bind returns, so the refills and selections below emit nothing;
        // later choices by the member emit normally.
        const QSignalBlocker block_type(m_type), block_model(m_model), block_ratio(m_ratio),
            block_duration(m_duration), block_resolution(m_resolution), block_size(m_size);

        // The type follows is_image(); an unknown code falls back to the first item.
        m_type->setCurrentIndex(std::max(0, m_type->findData(type)));
        QStringList labels;
        QVariantList values;
        for (const ModelOption& option : catalogue.display_options_for_type(type)) {
            labels << option.label;
            values << option.value;
        }
        set_items(m_model, labels, values);
        // A model the catalogue does not list shows the first item, but the task's model is not
        // changed, since signals are blocked.
        m_model->setCurrentIndex(std::max(0, m_model->findData(task.model)));

        set_items(m_ratio, catalogue.aspect_ratio_options_for_model(type, task.model));
        // An empty aspect ratio shows the catalogue's default ratio for the model.
        select_text(m_ratio, task.aspect_ratio.isEmpty() ? catalogue.default_ratio_for_model(type, task.model)
                                                         : task.aspect_ratio);

        // Three layouts result: a video task shows duration and resolution; an image task whose
        // model supports sizes shows the size combo; any other image task shows the pill.
        const bool video = !task.is_image();
        const bool sized = !video && catalogue.supports_image_size(task.model);
        if (video) {
            labels.clear();
            values.clear();
            // current stays 0 when task.duration is not among the model's offers, so the first
            // duration is shown. labels and values are reused after the model list and therefore
            // cleared first.
            int current = 0;
            for (int duration : catalogue.duration_options_for_model(task.model)) {
                if (duration == task.duration)
                    current = static_cast<int>(labels.size());
                labels << catalogue.duration_option_label(task.model, duration);
                values << duration;
            }
            set_items(m_duration, labels, values);
            m_duration->setCurrentIndex(current);
            select_text(m_resolution, task.video_resolution);
        } else if (sized) {
            set_items(m_size, catalogue.image_size_options_for_model(task.model));
            select_text(m_size, task.image_size.isEmpty() ? catalogue.default_image_size_for_model(task.model)
                                                          : task.image_size);
        }
        m_duration->setVisible(video);
        m_resolution->setVisible(video);
        m_size->setVisible(sized);
        m_pill->setVisible(!video && !sized);
        // The hint reads the catalogue's reference image limit for the bound type and model.
        m_hint->setText(QStringLiteral("参考图上限 %1 张").arg(catalogue.max_images_for_model(type, task.model)));
    }

private:
    void connect_changes(BatchTaskTable& table)
    {
        // The id is read when the signal fires, not when connected, so one connection serves every
        // task the cell is bound to.
        auto attr = [this, &table](const char* field, const QVariant& value) {
            emit table.task_attr_changed(bound_id(this), QString::fromLatin1(field), value);
        };
        QObject::connect(m_ratio, &QComboBox::currentTextChanged, this,
                         [attr](const QString& text) { attr("aspect_ratio", text); });
        // An item's seconds are what its label reads back as: the label was
        // made from a duration the model offers.
        QObject::connect(m_duration, &QComboBox::currentIndexChanged, this, [this, attr](int index) {
            attr("duration", QVariant::fromValue<qint64>(m_duration->itemData(index).toLongLong()));
        });
        QObject::connect(m_resolution, &QComboBox::currentTextChanged, this,
                         [attr](const QString& text) { attr("video_resolution", normalize_video_resolution(text)); });
        QObject::connect(m_size, &QComboBox::currentTextChanged, this,
                         [attr](const QString& text) { attr("image_size", text); });
        QObject::connect(m_type, &QComboBox::currentIndexChanged, this, [this, &table](int index) {
            emit table.task_type_changed(bound_id(this), m_type->itemData(index).toString());
        });
        // The model's catalogue value is sent when the item has data, else its visible text.
        QObject::connect(m_model, &QComboBox::currentIndexChanged, this, [this, &table](int index) {
            const QVariant data = m_model->itemData(index);
            emit table.task_model_changed(bound_id(this),
                                          data.isValid() ? data.toString() : m_model->itemText(index));
        });
    }

    QComboBox* m_type = nullptr;
    QComboBox* m_model = nullptr;
    QComboBox* m_ratio = nullptr;
    QComboBox* m_duration = nullptr;
    QComboBox* m_resolution = nullptr;
    QComboBox* m_size = nullptr;
    QLabel* m_pill = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace

// QCheckBox::clicked fires for the member's clicks, not for setChecked, so binding never emits a
// check change.
QWidget* create_batch_check_cell(BatchTaskTable& table)
{
    auto* wrap = new QWidget;
    wrap->setObjectName(QStringLiteral("TableCheckWrap"));
    wrap->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(wrap);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TableSelectionCheckBox(wrap);
    layout->addWidget(box, 0, Qt::AlignCenter);
    QObject::connect(box, &QCheckBox::clicked, wrap, [&table, wrap](bool checked) {
        emit table.task_check_changed(bound_id(wrap), checked);
    });
    return wrap;
}

void bind_batch_check_cell(QWidget* cell, const BatchTask& task)
{
    cell->setProperty(LOCAL_ID_PROPERTY, task.local_id);
    // cell must come from create_batch_check_cell, which holds the one TableSelectionCheckBox
    // found here.
    auto* box = cell->findChild<TableSelectionCheckBox*>();
    const QSignalBlocker blocker(box);
    box->setChecked(task.selected);
}

QWidget* create_batch_type_cell(BatchTaskTable& table)
{
    return new TypeCell(table);
}

void bind_batch_type_cell(QWidget* cell, const BatchTask& task, const ModelCatalogue& catalogue)
{
    // cell must come from create_batch_type_cell; the static_cast is not checked.
    static_cast<TypeCell*>(cell)->bind(task, catalogue);
}

QWidget* create_batch_prompt_cell(BatchTaskTable& table)
{
    auto* editor = new QPlainTextEdit;
    editor->setObjectName(QStringLiteral("BatchPromptEditor"));
    editor->setPlaceholderText(QStringLiteral("请输入提示词"));
    editor->setMinimumHeight(86);
    // Every keystroke emits the trimmed text as the bound task's prompt.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [&table, editor] {
        emit table.task_attr_changed(bound_id(editor), QStringLiteral("prompt"), editor->toPlainText().trimmed());
    });
    return editor;
}

void bind_batch_prompt_cell(QWidget* cell, const BatchTask& task)
{
    auto* editor = static_cast<QPlainTextEdit*>(cell);
    editor->setProperty(LOCAL_ID_PROPERTY, task.local_id);
    // The text the member is typing is the task's prompt already (every
    // change is stored): setting it again would move the cursor.
    if (editor->toPlainText() == task.prompt)
        return;
    const QSignalBlocker blocker(editor);
    editor->setPlainText(task.prompt);
}

// Gathers the task's urls and its first and last frame, plus the extra image-to-video sources when
// an image task already has a result. Each value is trimmed, empty values and repeats are dropped,
// and the first occurrence keeps its place: [" a", "a", ""] gives ["a"].
QStringList batch_reference_sources(const BatchTask& task)
{
    QStringList values = task.urls;
    values << task.first_frame_url << task.last_frame_url;
    if (task.is_image() && !task.result_url.isEmpty())
        values << task.image_to_video_extra_source_urls;
    QStringList sources;
    QSet<QString> seen;
    for (const QString& value : std::as_const(values)) {
        const QString source = value.trimmed();
        if (source.isEmpty() || seen.contains(source))
            continue;
        seen.insert(source);
        sources.append(source);
    }
    return sources;
}

namespace {

QString cell_key(const QStringList& parts)
{
    // Parts are joined with one separator character; the sources list is joined the same way
    // before being nested as a single part.
    return parts.join(QChar(0x1f));
}

QString video_model_of(const BatchTask& task, const ModelCatalogue& catalogue)
{
    // An empty image-to-video model falls back to the catalogue's default video model.
    return task.image_to_video_model.isEmpty()
               ? catalogue.default_model_for_type(QString::fromLatin1(VIDEO_MODEL_TYPE))
               : task.image_to_video_model;
}

} // namespace

// Besides the sources, the key holds whether a result exists and both image limits, since the hint
// text below is built from them.
QString batch_reference_cell_key(const BatchTask& task, const ModelCatalogue& catalogue)
{
    const QString video_type = QString::fromLatin1(VIDEO_MODEL_TYPE);
    return cell_key({QString::number(task.local_id), task.model_type, task.result_url.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"),
                     QString::number(catalogue.max_images_for_model(task.model_type, task.model)),
                     QString::number(catalogue.max_images_for_model(video_type, video_model_of(task, catalogue))),
                     cell_key(batch_reference_sources(task)),
                     QString::number(task.image_to_video_extra_source_urls.size())});
}

// Progress is not part of the key, so a progress change keeps the same key and
// update_batch_stage_progress changes the bar in place.
QString batch_result_cell_key(const BatchTask& task)
{
    return cell_key({QString::number(task.local_id), task.model_type, task.result_url, task.error, task.status});
}

// Whether an image result exists is part of the key, since it decides the card text and whether
// the buttons are enabled.
QString batch_video_cell_key(const BatchTask& task)
{
    return cell_key({QString::number(task.local_id), task.model_type, task.result_url.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"),
                     task.video_result_url, task.video_error, task.video_status});
}

QWidget* build_batch_reference_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table,
                                    const ModelCatalogue& catalogue)
{
    QVBoxLayout* layout = nullptr;
    QFrame* cell = cell_frame("BatchReferenceCell", 4, 5, &layout);
    const QStringList sources = batch_reference_sources(task);

    auto* thumbs = new QHBoxLayout;
    thumbs->setSpacing(4);
    if (sources.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("未添加参考图"), cell);
        empty->setObjectName(QStringLiteral("ReferenceEmptyText"));
        thumbs->addWidget(empty);
    }
    // At most four thumbnails, numbered from 1; with 6 sources, four thumbnails show and a "+2"
    // pill follows.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, sources.size()); ++i) {
        auto* thumb = new QLabel(QString::number(i + 1), cell);
        thumb->setObjectName(QStringLiteral("ReferenceMiniThumb"));
        thumb->setFixedSize(42, 38);
        thumb->setAlignment(Qt::AlignCenter);
        thumb->setToolTip(sources.at(i));
        bench.attach_preview_label(thumb, sources.at(i));
        thumbs->addWidget(thumb);
    }
    if (sources.size() > 4) {
        auto* more = new QLabel(QStringLiteral("+%1").arg(sources.size() - 4), cell);
        more->setObjectName(QStringLiteral("ReferenceMorePill"));
        more->setFixedSize(34, 34);
        more->setAlignment(Qt::AlignCenter);
        thumbs->addWidget(more);
    }
    thumbs->addStretch(1);
    layout->addLayout(thumbs);

    if (!sources.isEmpty()) {
        const QString video_type = QString::fromLatin1(VIDEO_MODEL_TYPE);
        const qsizetype extras = task.image_to_video_extra_source_urls.size();
        QString text;
        // An image task with a result and extras shows extras against the video model's limit
        // minus one, never below zero: a limit of 4 gives "追加 2 / 3 张" for two extras.
        if (task.is_image() && !task.result_url.isEmpty() && extras > 0) {
            const int limit =
                std::max(0, catalogue.max_images_for_model(video_type, video_model_of(task, catalogue)) - 1);
            text = QStringLiteral("追加 %1 / %2 张").arg(extras).arg(limit);
        } else {
            text = QStringLiteral("%1 / %2 张")
                       .arg(sources.size())
                       .arg(catalogue.max_images_for_model(task.model_type, task.model));
        }
        layout->addWidget(cell_hint(text, cell));
    }
    layout->addStretch(1);

    QHBoxLayout* buttons = button_row(layout);
    auto* add = small_button(QStringLiteral("添加"), "secondary", cell);
    auto* clear = small_button(QStringLiteral("清空"), "warning", cell);
    buttons->addWidget(add);
    buttons->addWidget(clear);
    // The id is copied so the lambdas keep no reference to task; the connections use table as
    // context and end with it.
    const qint64 id = task.local_id;
    QObject::connect(add, &QPushButton::clicked, &table, [&table, id] { emit table.add_reference_images_requested(id); });
    QObject::connect(clear, &QPushButton::clicked, &table, [&table, id] { emit table.clear_task_images_requested(id); });
    return cell;
}

QWidget* build_batch_result_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table)
{
    QVBoxLayout* layout = nullptr;
    QFrame* cell = cell_frame("BatchResultCell", 4, 6, &layout);
    const qint64 id = task.local_id;
    const bool active = is_active_status(task.status);
    auto retry = [&table, id] { emit table.retry_requested(id, MAIN); };
    QHBoxLayout* buttons = nullptr;

    // Four cases, checked in order: a result, an error, an active stage, an idle stage. A result
    // wins even when the status is active.
    if (!task.result_url.isEmpty()) {
        const QString source = task.result_url;
        const QString media = media_type_for_result(source, task.model_type);
        layout->addWidget(batch_media_card(bench, source, media, QString(), [&bench, source, media] {
            bench.open_media_url(source, media);
        }));
        buttons = button_row(layout);
        QPushButton* download = batch_result_action_button(QStringLiteral("下载"), QStringLiteral("success"));
        QPushButton* remove = batch_result_action_button(QStringLiteral("删"), QStringLiteral("danger"));
        buttons->addWidget(download);
        buttons->addWidget(remove);
        QObject::connect(download, &QPushButton::clicked, &table, [&table, id] {
            emit table.download_result_requested(id, MAIN);
        });
        QObject::connect(remove, &QPushButton::clicked, &table, [&table, id] {
            emit table.delete_result_requested(id, MAIN);
        });
    } else if (!task.error.isEmpty()) {
        // An active stage carrying an error (the service's retry message)
        // keeps the failure card but cannot be retried: the stage is still
        // being worked on.
        QFrame* card = batch_media_card(bench, QString(), QString(), QStringLiteral("生成失败\n点击重试"),
                                        active ? std::function<void()>() : std::function<void()>(retry), true);
        set_card_tooltip(card, task.error);
        layout->addWidget(card);
        if (!active) {
            buttons = button_row(layout);
            QPushButton* again = batch_result_action_button(QStringLiteral("重试"), QStringLiteral("primary"));
            buttons->addWidget(again);
            QObject::connect(again, &QPushButton::clicked, &table, retry);
        }
    } else if (active) {
        const int progress = shown_progress(task.status, task.progress);
        layout->addWidget(batch_inline_progress(progress, progress_text(task.status, progress, "生成中 %1%"), MAIN));
    } else {
        layout->addWidget(batch_media_card(bench, QString(), QString(), QStringLiteral("等待生成")));
        buttons = button_row(layout);
        // An idle failed stage without an error text offers retry. Otherwise generate is shown,
        // enabled only for "pending".
        if (task.status == u"failed") {
            QPushButton* again = batch_result_action_button(QStringLiteral("重试"), QStringLiteral("primary"));
            buttons->addWidget(again);
            QObject::connect(again, &QPushButton::clicked, &table, retry);
        } else {
            QPushButton* generate = batch_result_action_button(QStringLiteral("生成"), QStringLiteral("primary"));
            generate->setEnabled(task.status == u"pending");
            buttons->addWidget(generate);
            QObject::connect(generate, &QPushButton::clicked, &table, [&table, id] { emit table.generate_requested(id); });
        }
    }
    layout->addStretch(1);
    return cell;
}

QWidget* build_batch_video_cell(const BatchTask& task, Workbench& bench, BatchTaskTable& table)
{
    QVBoxLayout* layout = nullptr;
    QFrame* cell = cell_frame("BatchResultCell", 4, 5, &layout);
    // A task that is not an image has no video stage: the cell shows only a dash.
    if (!task.is_image()) {
        auto* dash = new QLabel(QStringLiteral("-"), cell);
        dash->setAlignment(Qt::AlignCenter);
        layout->addWidget(dash, 1);
        return cell;
    }
    const qint64 id = task.local_id;
    const bool active = is_active_status(task.video_status);
    const bool has_image = !task.result_url.isEmpty();
    auto retry = [&table, id] { emit table.retry_requested(id, VIDEO); };
    // Retry is enabled only when an image result exists, the same condition whose absence makes
    // the page refuse a video retry with MissingImageResult.
    auto add_retry_button = [&](QHBoxLayout* row) {
        QPushButton* again = batch_result_action_button(QStringLiteral("重试"), QStringLiteral("primary"));
        again->setEnabled(has_image);
        row->addWidget(again);
        QObject::connect(again, &QPushButton::clicked, &table, retry);
    };

    if (!task.video_result_url.isEmpty()) {
        const QString source = task.video_result_url;
        layout->addWidget(batch_media_card(bench, source, VIDEO, QString(), [&bench, source] {
            bench.open_media_url(source, VIDEO);
        }));
        QHBoxLayout* buttons = button_row(layout);
        QPushButton* download = batch_result_action_button(QStringLiteral("下载"), QStringLiteral("success"));
        QPushButton* remove = batch_result_action_button(QStringLiteral("删"), QStringLiteral("danger"));
        buttons->addWidget(download);
        buttons->addWidget(remove);
        QObject::connect(download, &QPushButton::clicked, &table, [&table, id] {
            emit table.download_result_requested(id, VIDEO);
        });
        QObject::connect(remove, &QPushButton::clicked, &table, [&table, id] {
            emit table.delete_result_requested(id, VIDEO);
        });
    } else if (!task.video_error.isEmpty()) {
        QFrame* card = batch_media_card(bench, QString(), QString(), QStringLiteral("视频失败\n点击重试"),
                                        active ? std::function<void()>() : std::function<void()>(retry), true);
        set_card_tooltip(card, task.video_error);
        layout->addWidget(card);
        if (!active)
            add_retry_button(button_row(layout));
    } else if (active) {
        const int progress = shown_progress(task.video_status, task.video_progress);
        layout->addWidget(
            batch_inline_progress(progress, progress_text(task.video_status, progress, "生成视频中 %1%"), VIDEO));
    } else {
        layout->addWidget(batch_media_card(bench, QString(), QString(),
                                           has_image ? QStringLiteral("可图生视频") : QStringLiteral("需先生成图片")));
        QHBoxLayout* buttons = button_row(layout);
        if (task.video_status == u"failed") {
            add_retry_button(buttons);
        } else {
            QPushButton* generate = batch_result_action_button(QStringLiteral("生成视频"), QStringLiteral("primary"));
            // Generating a video needs an image result and a video status that is neither running
            // nor submitting.
            generate->setEnabled(has_image && task.video_status != u"running" && task.video_status != u"submitting");
            buttons->addWidget(generate);
            QObject::connect(generate, &QPushButton::clicked, &table, [&table, id] {
                emit table.generate_video_requested(id);
            });
        }
    }
    layout->addStretch(1);
    return cell;
}

// A null cell is ignored. video picks the video stage's status and progress, and the text matches
// what the builders show.
void update_batch_stage_progress(QWidget* cell, const BatchTask& task, bool video)
{
    if (!cell)
        return;
    const QString& status = video ? task.video_status : task.status;
    const int progress = shown_progress(status, video ? task.video_progress : task.progress);
    update_batch_inline_progress(cell, progress,
                                 progress_text(status, progress, video ? "生成视频中 %1%" : "生成中 %1%"),
                                 video ? VIDEO : MAIN);
}

// With polish, set_style_property sets the state and re-polishes; without it, the property is only
// stored.
void apply_batch_task_state(QWidget* cell, const QString& state, bool polish)
{
    if (!cell)
        return;
    // The style sheet keys the state on the cells and their media cards only:
    // those are re-polished, the widgets inside just carry the value.
    auto styled = [&](QWidget* widget) {
        if (polish)
            set_style_property(widget, TASK_STATE_PROPERTY, state);
        else
            widget->setProperty(TASK_STATE_PROPERTY, state);
    };
    styled(cell);
    // Combo popups are windows of their own inside the cell: not part of it.
    const QWidget* window = cell->window();
    const QList<QWidget*> children = cell->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Widgets in another window, such as combo popups, are skipped.
        if (child->window() != window)
            continue;
        if (child->objectName() == QLatin1String("BatchMediaCard"))
            styled(child);
        else
            child->setProperty(TASK_STATE_PROPERTY, state);
    }
}

} // namespace vd
