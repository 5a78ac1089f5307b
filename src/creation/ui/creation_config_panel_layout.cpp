// The widgets of the configuration panel; its behaviour is in
// creation_config_panel.cpp.
#include "creation/ui/choice_group.h"
#include "creation/ui/creation_config_panel.h"
#include "creation/ui/creation_ui_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vd::creation {
namespace {

const QString IMAGE = QStringLiteral("image");
const QString VIDEO = QStringLiteral("video");

// Each mode page is a vertical column of section frames with a small margin.
QVBoxLayout* page_column(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(9);
    return column;
}

void mark_field(QWidget* widget)
{
    // A dynamic property that Qt style sheet selectors can match on.
    widget->setProperty("creationField", QStringLiteral("true"));
}

// The panel scrolls: a wheel turned over a combo box or spin box the member
// did not click into scrolls the panel instead of silently changing the
// model or the count (and with them the cost).
class WheelWhenFocused final : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter lets through every event that is not a wheel event, is not aimed at a widget, or
    // reaches a field that already has focus.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType() || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Filtered but not accepted: the application hands it to the parents.
        event->ignore();
        // Returning true keeps the field itself from handling the wheel, so its value stays put
        // while the scroll area scrolls.
        return true;
    }
};

void wheel_only_when_focused(QWidget* field)
{
    // StrongFocus lets a field take focus by click or tab but not by the wheel, so turning the
    // wheel cannot first focus the field and then change it.
    field->setFocusPolicy(Qt::StrongFocus);
    // The filter is parented to the field, so it is deleted together with it.
    field->installEventFilter(new WheelWhenFocused(field));
}

} // namespace

// The pages are built before wire_changes connects their widgets, and show_mode then syncs the
// mode buttons and the stack with the initial "image" mode.
CreationConfigPanel::CreationConfigPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CreationConfigPanel"));
    setMinimumSize(560, 280);
    setMaximumSize(700, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* mode_row = new QHBoxLayout;
    mode_row->setSpacing(8);
    m_image_mode = creation_button(QStringLiteral("图片"), "creationNav", this);
    m_video_mode = creation_button(QStringLiteral("视频"), "creationNav", this);
    mode_row->addWidget(m_image_mode);
    mode_row->addWidget(m_video_mode);
    mode_row->addStretch(1);
    column->addLayout(mode_row);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("CreationConfigScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The stack is created without a parent; setWidget reparents it to the scroll area, and
    // widgetResizable keeps it filling the width while only vertical scrolling is allowed.
    m_pages = new QStackedWidget;
    m_pages->addWidget(build_image_page());
    m_pages->addWidget(build_video_page());
    m_scroll->setWidget(m_pages);
    column->addWidget(m_scroll, 1);

    // The page reaches this label through cost(); nothing in the panel's own code rewrites it.
    m_cost = named_label(QStringLiteral("预计 -- 积分"), QStringLiteral("CreationCost"), this);
    column->addWidget(m_cost);

    wire_changes();
    // The meta lines read "数据加载中…" until the first catalogue arrives.
    show_mode();
    // The panel starts hidden; the page decides when to show it.
    hide();
}

QFrame* CreationConfigPanel::add_section(QVBoxLayout* page, const QString& mode, const QString& title,
                                         QVBoxLayout** content)
{
    // The section is parented to the page widget that owns the column layout.
    auto* section = new QFrame(page->parentWidget());
    section->setObjectName(QStringLiteral("CreationConfigSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(11, 10, 11, 10);
    column->setSpacing(7);
    column->addWidget(named_label(title, QStringLiteral("CreationSectionTitle"), section));
    page->addWidget(section);
    // The key is "mode/title", the same form section() looks up, so a title passed to section()
    // must match the string given here character for character. A repeated key would replace the
    // earlier frame in the map.
    m_sections.insert(mode + u'/' + title, section);
    *content = column;
    return section;
}

QComboBox* CreationConfigPanel::model_combo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    mark_field(combo);
    wheel_only_when_focused(combo);
    // Both combos run the model-change step, which reads only the current mode's combo;
    // refill_combo blocks this connection during a catalogue refresh.
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { _model_changed(); });
    return combo;
}

QSpinBox* CreationConfigPanel::count_spin(QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    mark_field(spin);
    wheel_only_when_focused(spin);
    spin->setRange(MIN_GENERATION_COUNT, MAX_GENERATION_COUNT);
    // A new spin box starts at 2 within the allowed generation range and shows an "x " prefix.
    spin->setValue(2);
    spin->setPrefix(QStringLiteral("x "));
    return spin;
}

QWidget* CreationConfigPanel::build_image_page()
{
    auto* page = new QWidget;
    QVBoxLayout* column = page_column(page);
    QVBoxLayout* content = nullptr;

    // The titles given here are also the section keys that apply_image_model shows and hides, such
    // as "图片尺寸".
    add_section(column, IMAGE, QStringLiteral("图片模型"), &content);
    m_image_model = model_combo(page);
    content->addWidget(m_image_model);
    // This placeholder stays until the first model-change step replaces it.
    m_image_meta = named_label(QStringLiteral("数据加载中…"), QStringLiteral("CreationModelMeta"), page);
    content->addWidget(m_image_meta);

    add_section(column, IMAGE, QStringLiteral("宽高比"), &content);
    m_image_ratio = new ChoiceGroup(page);
    content->addWidget(m_image_ratio);

    add_section(column, IMAGE, QStringLiteral("图片尺寸"), &content);
    m_image_size = new ChoiceGroup(page);
    content->addWidget(m_image_size);

    add_section(column, IMAGE, QStringLiteral("生成数量"), &content);
    m_image_count = count_spin(page);
    content->addWidget(m_image_count);

    column->addStretch(1);
    return page;
}

QWidget* CreationConfigPanel::build_video_page()
{
    auto* page = new QWidget;
    QVBoxLayout* column = page_column(page);
    QVBoxLayout* content = nullptr;

    // The video titles are matched the same way by apply_video_model, including the long
    // first/last-frame title.
    add_section(column, VIDEO, QStringLiteral("视频模型"), &content);
    m_video_model = model_combo(page);
    content->addWidget(m_video_model);
    m_video_meta = named_label(QStringLiteral("数据加载中…"), QStringLiteral("CreationModelMeta"), page);
    content->addWidget(m_video_meta);

    add_section(column, VIDEO, QStringLiteral("宽高比"), &content);
    m_video_ratio = new ChoiceGroup(page);
    content->addWidget(m_video_ratio);

    add_section(column, VIDEO, QStringLiteral("视频时长"), &content);
    m_video_duration = new ChoiceGroup(page);
    content->addWidget(m_video_duration);

    add_section(column, VIDEO, QStringLiteral("视频分辨率"), &content);
    m_video_resolution = new ChoiceGroup(page);
    content->addWidget(m_video_resolution);

    add_section(column, VIDEO, QStringLiteral("生成数量"), &content);
    m_video_count = count_spin(page);
    content->addWidget(m_video_count);

    add_section(column, VIDEO, QStringLiteral("音频"), &content);
    m_generate_audio = new QCheckBox(QStringLiteral("生成音频"), page);
    content->addWidget(m_generate_audio);

    add_section(column, VIDEO, QStringLiteral("首尾帧（与普通参考图二选一）"), &content);
    auto* frames = new QHBoxLayout;
    frames->setSpacing(8);
    // Both frame buttons only ask the page for a file; the page hands the result back through
    // set_first_frame and set_last_frame.
    m_first_frame = creation_button(QStringLiteral("上传首帧"), "creationSoft", page);
    m_last_frame = creation_button(QStringLiteral("上传尾帧"), "creationSoft", page);
    frames->addWidget(m_first_frame);
    frames->addWidget(m_last_frame);
    frames->addStretch(1);
    content->addLayout(frames);

    add_section(column, VIDEO, QStringLiteral("参考音频"), &content);
    auto* audio = new QHBoxLayout;
    audio->setSpacing(8);
    // A typed URL is read by fragment, and every keystroke emits `changed` through wire_changes.
    m_reference_audio = new QLineEdit(page);
    mark_field(m_reference_audio);
    m_reference_audio->setPlaceholderText(QStringLiteral("音频 URL，或点击上传"));
    m_audio_upload = creation_button(QStringLiteral("上传音频"), "creationSoft", page);
    m_jimeng = creation_button(QStringLiteral("人脸素材库"), "creationSoft", page);
    audio->addWidget(m_reference_audio, 1);
    audio->addWidget(m_audio_upload);
    audio->addWidget(m_jimeng);
    content->addLayout(audio);

    add_section(column, VIDEO, QStringLiteral("参考视频"), &content);
    auto* video = new QHBoxLayout;
    video->setSpacing(8);
    // The initial text matches what show_reference_video_text shows when no video is chosen.
    m_video_label = named_label(QStringLiteral("未选择参考视频"), QStringLiteral("CreationMuted"), page);
    m_video_button = creation_button(QStringLiteral("选择参考视频"), "creationSoft", page);
    video->addWidget(m_video_label, 1);
    video->addWidget(m_video_button);
    content->addLayout(video);

    column->addStretch(1);
    return page;
}

void CreationConfigPanel::wire_changes()
{
    // The mode buttons call set_mode without emit_change, yet the model-change step inside it
    // still emits `changed` once.
    connect(m_image_mode, &QPushButton::clicked, this, [this] { set_mode(IMAGE); });
    connect(m_video_mode, &QPushButton::clicked, this, [this] { set_mode(VIDEO); });
    // Choice groups, spin boxes, the audio checkbox and the audio URL field forward straight to
    // `changed`; the buttons below only raise request signals that the page answers.
    for (ChoiceGroup* group : {m_image_ratio, m_image_size, m_video_ratio, m_video_duration, m_video_resolution})
        connect(group, &ChoiceGroup::changed, this, &CreationConfigPanel::changed);
    for (QSpinBox* spin : {m_image_count, m_video_count})
        connect(spin, &QSpinBox::valueChanged, this, &CreationConfigPanel::changed);
    connect(m_generate_audio, &QCheckBox::toggled, this, &CreationConfigPanel::changed);
    connect(m_reference_audio, &QLineEdit::textChanged, this, &CreationConfigPanel::changed);
    connect(m_first_frame, &QPushButton::clicked, this, &CreationConfigPanel::firstFrameRequested);
    connect(m_last_frame, &QPushButton::clicked, this, &CreationConfigPanel::lastFrameRequested);
    connect(m_audio_upload, &QPushButton::clicked, this, &CreationConfigPanel::audioFileRequested);
    connect(m_jimeng, &QPushButton::clicked, this, &CreationConfigPanel::jimengRequested);
    connect(m_video_button, &QPushButton::clicked, this, &CreationConfigPanel::referenceVideoRequested);
}

} // namespace vd::creation
