/*
 * Drives the configuration panel: the catalogue, success rates, mode, frames and reference video
 * come in through setters, each of which redraws the affected widgets; every setter except
 * set_success_rates ends up emitting `changed`. The model-change step is the hub: it looks up the
 * chosen model of the current mode, passes it to apply_image_model or apply_video_model to refill
 * the choice groups and show or hide sections, then rewrites that mode's meta line. fragment reads
 * the widgets back into draft JSON, and image drafts carry only the shared and image keys. The
 * mode is held as the string "image" or "video", and every mode-dependent lookup picks its widget
 * by comparing it with VIDEO.
 */
#include "creation/ui/creation_config_panel.h"

#include "app/ui/style_sheet.h"
#include "creation/creation_values.h"
#include "creation/ui/choice_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

namespace vd::creation {
namespace {

const QString IMAGE = QStringLiteral("image");
const QString VIDEO = QStringLiteral("video");
// Shown instead of the chosen video's name whenever the video model edits a source video.
const QString EDIT_VIDEO_HINT = QStringLiteral("原视频 3-60 秒、最大 100MB；原视频 + 输出时长共同计费");
const QString NO_REFERENCE_VIDEO = QStringLiteral("未选择参考视频");

// Used for aspect ratios, image sizes and resolutions, whose display text is the value itself.
ChoiceOptions same_label_options(const QStringList& values)
{
    ChoiceOptions options;
    for (const QString& value : values)
        options.append({value, value});
    return options;
}

void refill_combo(QComboBox* combo, const std::vector<CreationModel>& models)
{
    // The chosen model value is saved before clearing, so a catalogue refresh keeps the selection
    // while that model is still offered.
    const QString remembered = combo->currentData().toString();
    // Without the blocker, clear and each addItem would run _model_changed for every passing
    // index; set_catalog runs it once after both combos are refilled.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const CreationModel& model : models)
        combo->addItem(model.label.isEmpty() ? model.value : model.label, model.value);
    // findData gives -1 when the remembered model is gone or nothing was chosen; the combo then
    // stays on the first item, which QComboBox selects when it is added to an empty list.
    const int index = combo->findData(remembered);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// "首帧：{name}", "首帧：已选择", or the button's own text without a frame.
QString frame_text(const QString& which, const QString& url, const QString& name, const QString& empty_text)
{
    if (url.isEmpty())
        return empty_text;
    // For example, which "首帧" with a URL and an empty name gives "首帧：已选择".
    return QStringLiteral("%1：%2").arg(which, name.isEmpty() ? QStringLiteral("已选择") : name);
}

} // namespace

void CreationConfigPanel::show_mode()
{
    const bool video = m_mode == VIDEO;
    set_active(m_image_mode, !video);
    set_active(m_video_mode, video);
    // The page index follows the order in which the constructor adds the pages: image first (0),
    // video second (1).
    m_pages->setCurrentIndex(video ? 1 : 0);
}

void CreationConfigPanel::set_catalog(const CreationCatalog& catalog)
{
    // current_model hands out pointers into m_catalog, so this assignment invalidates any pointer
    // taken earlier.
    m_catalog = catalog;
    refill_combo(m_image_model, m_catalog.image);
    refill_combo(m_video_model, m_catalog.video);
    // Only the current mode's model is applied here; the other mode catches up when set_mode runs
    // the step again.
    _model_changed();
}

void CreationConfigPanel::set_success_rates(const Json& rates)
{
    // Rates are replaced wholesale, so a model missing from the new object reads "--".
    m_rates.clear();
    if (rates.is_object()) {
        for (const auto& [key, value] : rates.items()) {
            if (const std::optional<double> rate = number(value))
                m_rates.insert(from_utf8(key), *rate);
        }
    }
    // Only the current mode's meta line is rewritten; the other mode's line picks up the rate on
    // its next model-change step.
    if (const CreationModel* model = current_model())
        current_meta()->setText(meta_text(*model));
}

void CreationConfigPanel::set_mode(const QString& mode, bool emit_change)
{
    m_mode = mode == VIDEO ? VIDEO : IMAGE;
    show_mode();
    // _model_changed always emits `changed`, so passing emit_change true emits it a second time.
    _model_changed();
    if (emit_change)
        emit changed();
}

const CreationModel* CreationConfigPanel::current_model() const
{
    const QComboBox* combo = m_mode == VIDEO ? m_video_model : m_image_model;
    // An empty combo has index -1.
    if (combo->currentIndex() < 0)
        return nullptr;
    // The catalogue may still not know the value, in which case this is nullptr as well.
    return m_catalog.find(m_mode, combo->currentData().toString());
}

QSpinBox* CreationConfigPanel::count() const
{
    return m_mode == VIDEO ? m_video_count : m_image_count;
}

QLabel* CreationConfigPanel::current_meta() const
{
    return m_mode == VIDEO ? m_video_meta : m_image_meta;
}

void CreationConfigPanel::_model_changed()
{
    const CreationModel* model = current_model();
    // With no model, the choice groups and sections keep whatever the last applied model set.
    if (!model) {
        current_meta()->setText(QStringLiteral("暂无可用模型"));
        emit changed();
        return;
    }
    if (m_mode == VIDEO)
        apply_video_model(*model);
    else
        apply_image_model(*model);
    current_meta()->setText(meta_text(*model));
    emit changed();
}

void CreationConfigPanel::apply_image_model(const CreationModel& model)
{
    m_image_ratio->set_options(same_label_options(model.aspect_ratios), model.default_aspect_ratio);
    m_image_size->set_options(same_label_options(model.image_sizes), model.default_image_size);
    // The size section is hidden when the model lists no sizes, but fragment still writes
    // image_size from the group.
    section(IMAGE, QStringLiteral("图片尺寸"))->setVisible(!model.image_sizes.isEmpty());
}

void CreationConfigPanel::apply_video_model(const CreationModel& model)
{
    m_video_ratio->set_options(same_label_options(model.aspect_ratios), model.default_aspect_ratio);

    QList<double> durations = model.durations;
    // A fixed duration stands in only when the model lists none; for example, no list and fixed 5
    // gives one option "5秒" with value "5". A fixed value of 0 counts as none.
    if (durations.isEmpty() && model.fixed_duration && *model.fixed_duration != 0)
        durations.append(*model.fixed_duration);
    ChoiceOptions duration_options;
    for (const double seconds : durations)
        duration_options.append({general_number(seconds) + QStringLiteral("秒"), general_number(seconds)});
    QString preferred_duration;
    // With no default duration the preference passed on is an empty string.
    if (model.default_duration)
        preferred_duration = general_number(*model.default_duration);
    m_video_duration->set_options(duration_options, preferred_duration);

    m_video_resolution->set_options(same_label_options(model.resolutions), model.default_resolution);
    section(VIDEO, QStringLiteral("视频分辨率"))->setVisible(!model.resolutions.isEmpty());

    section(VIDEO, QStringLiteral("音频"))->setVisible(model.supports_audio);
    {
        // One `changed` ends the step; the reset is part of it.
        const QSignalBlocker blocker(m_generate_audio);
        // The checkbox reset is silent because the `changed` that _model_changed emits afterwards
        // already covers it.
        m_generate_audio->setChecked(model.default_generate_audio);
    }

    section(VIDEO, QStringLiteral("首尾帧（与普通参考图二选一）"))->setVisible(model.supports_first_frame);
    m_last_frame->setVisible(model.supports_last_frame);
    // The last-frame button is enabled only once a first frame is set, the same rule show_frames
    // applies.
    m_last_frame->setEnabled(!m_first_frame_url.isEmpty());

    // Seedance models get the reference-audio section even without audio input support, along with
    // the face library button.
    section(VIDEO, QStringLiteral("参考音频"))->setVisible(model.supports_audio_input || model.is_seedance);
    m_jimeng->setVisible(model.is_seedance);

    section(VIDEO, QStringLiteral("参考视频"))->setVisible(model.supports_video_reference || model.supports_video_edit);
    m_video_button->setText(model.supports_video_edit ? QStringLiteral("选择原视频") : QStringLiteral("选择参考视频"));
    show_reference_video_text(&model);
}

void CreationConfigPanel::show_reference_video_text(const CreationModel* model)
{
    // Edit models show the hint whatever video is selected.
    if (model && model->supports_video_edit) {
        m_video_label->setText(EDIT_VIDEO_HINT);
        return;
    }
    if (m_reference_video.is_null()) {
        m_video_label->setText(NO_REFERENCE_VIDEO);
        return;
    }
    // The name is taken from the first of these keys the item has; an empty result falls back to a
    // generic text.
    const QString name = text(first(m_reference_video, {"name", "displayName", "title"}));
    m_video_label->setText(name.isEmpty() ? QStringLiteral("已选择视频") : name);
}

QString CreationConfigPanel::rate_text(const CreationModel& model) const
{
    const auto rate = m_rates.constFind(model.value);
    if (rate == m_rates.cend())
        return QStringLiteral("--");
    // One decimal place: a rate of 92 reads "92.0%".
    return QString::number(*rate, 'f', 1) + u'%';
}

QString CreationConfigPanel::meta_text(const CreationModel& model) const
{
    const QString rate = rate_text(model);
    if (!model.is_video()) {
        return QStringLiteral("%1 张参考图 · %2 积分/张 · 成功率 %3")
            .arg(QString::number(model.max_images), general_number(model.points), rate);
    }
    QString duration = QStringLiteral("可选时长");
    if (!model.supports_duration) {
        // A fixed duration is preferred over the default; with neither, the line reads "固定 -- 秒".
        const std::optional<double> seconds = model.fixed_duration ? model.fixed_duration : model.default_duration;
        // Whole values keep one decimal here ("固定 12.0 秒"), as the
        // service's own pages print them.
        duration = QStringLiteral("固定 %1 秒").arg(seconds ? text(Json(*seconds)) : QStringLiteral("--"));
    }
    return QStringLiteral("%1 · %2 基础积分 · 成功率 %3").arg(duration, general_number(model.points), rate);
}

void CreationConfigPanel::show_frames()
{
    m_first_frame->setText(
        frame_text(QStringLiteral("首帧"), m_first_frame_url, m_first_frame_name, QStringLiteral("上传首帧")));
    m_last_frame->setText(
        frame_text(QStringLiteral("尾帧"), m_last_frame_url, m_last_frame_name, QStringLiteral("上传尾帧")));
    m_last_frame->setEnabled(!m_first_frame_url.isEmpty());
}

void CreationConfigPanel::set_first_frame(const QString& url, const QString& name)
{
    m_first_frame_url = url;
    m_first_frame_name = name;
    // Clearing the first frame also drops the last frame, while setting one leaves the last frame
    // as it was.
    if (url.isEmpty()) {
        // A last frame alone means nothing to the service.
        m_last_frame_url.clear();
        m_last_frame_name.clear();
    }
    show_frames();
    emit changed();
}

void CreationConfigPanel::set_last_frame(const QString& url, const QString& name)
{
    m_last_frame_url = url;
    m_last_frame_name = name;
    show_frames();
    emit changed();
}

void CreationConfigPanel::set_reference_video(const Json& item)
{
    // Anything that is not an object is stored as null, meaning no video.
    m_reference_video = item.is_object() ? item : Json();
    // This uses the video combo's model rather than current_model, so the label is correct even
    // while the panel shows image mode.
    show_reference_video_text(m_catalog.find(VIDEO, m_video_model->currentData().toString()));
    emit changed();
}

Json CreationConfigPanel::fragment() const
{
    const CreationModel* model = current_model();
    Json draft = Json::object();
    draft["mode"] = to_utf8(m_mode);
    // Without a model the draft has no "model" key.
    if (model)
        draft["model"] = to_utf8(model->value);
    // The count comes from the current mode's spin box.
    draft["count"] = count()->value();
    if (m_mode != VIDEO) {
        draft["aspect_ratio"] = to_utf8(m_image_ratio->value());
        draft["image_size"] = to_utf8(m_image_size->value());
        return draft;
    }
    draft["aspect_ratio"] = to_utf8(m_video_ratio->value());
    // The group's value string is wrapped in Json and passed to number; when that yields nothing
    // the model's default duration is used, and with neither the key is left out.
    if (const std::optional<double> chosen = number(Json(to_utf8(m_video_duration->value()))))
        draft["duration"] = number_json(*chosen);
    else if (model && model->default_duration)
        draft["duration"] = number_json(*model->default_duration);
    draft["resolution"] = to_utf8(m_video_resolution->value());
    draft["generate_audio"] = m_generate_audio->isChecked();
    draft["first_frame_url"] = to_utf8(m_first_frame_url);
    draft["last_frame_url"] = to_utf8(m_last_frame_url);
    // Whitespace-only input counts as no audio and becomes an empty object.
    const QString audio_url = m_reference_audio->text().trimmed();
    draft["reference_audio"] = audio_url.isEmpty() ? Json::object() : Json{{"url", to_utf8(audio_url)}};
    // At most one reference video is sent, as a one-element array.
    draft["reference_videos"] = m_reference_video.is_null() ? Json::array() : Json::array({m_reference_video});
    return draft;
}

} // namespace vd::creation
