// The floating model and parameter panel of the creation page: a mode row
// (图片 / 视频), one page of sections per mode, and the cost line. It reads
// the creation catalogue, shows the sections the chosen model supports, and
// gives the configuration half of the draft through `fragment`. It holds no
// service state: the page loads catalogues, rates, frames and videos and
// hands them in; the panel only emits. UI thread only.
//
// Frame URLs and the reference video stay across model and mode changes;
// only the page replaces them.
#pragma once

#include "common/json.h"
#include "creation/creation_catalog.h"

#include <QFrame>
#include <QHash>
#include <QMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace vd::creation {

class ChoiceGroup;

class CreationConfigPanel : public QFrame {
    Q_OBJECT
public:
    explicit CreationConfigPanel(QWidget* parent = nullptr);

    // Refills both model combos, keeping each chosen model while it is
    // still offered, then runs the model-change step.
    void set_catalog(const CreationCatalog& catalog);
    // Model value → percent; values that are not numbers are skipped. Only
    // the meta line changes; nothing is emitted.
    void set_success_rates(const Json& rates);
    // Any mode but "video" is "image".
    void set_mode(const QString& mode, bool emit_change = false);
    // The chosen model of the current mode; valid until the next
    // set_catalog, nullptr when there is none.
    const CreationModel* current_model() const;
    // An empty URL clears the frame (and the first frame takes the last
    // with it). Emit `changed`.
    void set_first_frame(const QString& url, const QString& name = {});
    void set_last_frame(const QString& url, const QString& name = {});
    // A reference item map, or null for none. Emits `changed`.
    void set_reference_video(const Json& item);
    QSpinBox* count() const;
    // The draft keys the panel fills: mode, model, count, aspect_ratio and
    // image_size, or the video keys.
    Json fragment() const;

    // The model-change step: the current mode's choices, sections and meta
    // follow its model; emits `changed`.
    void _model_changed();

    QString mode() const { return m_mode; }
    const CreationCatalog& catalog() const { return m_catalog; }
    QString first_frame_url() const { return m_first_frame_url; }
    QString last_frame_url() const { return m_last_frame_url; }
    const Json& reference_video() const { return m_reference_video; }

    // What the page reads and drives directly.
    QComboBox* image_model() const { return m_image_model; }
    QComboBox* video_model() const { return m_video_model; }
    ChoiceGroup* image_ratio() const { return m_image_ratio; }
    ChoiceGroup* image_size() const { return m_image_size; }
    ChoiceGroup* video_ratio() const { return m_video_ratio; }
    ChoiceGroup* video_duration() const { return m_video_duration; }
    ChoiceGroup* video_resolution() const { return m_video_resolution; }
    QSpinBox* image_count() const { return m_image_count; }
    QSpinBox* video_count() const { return m_video_count; }
    QCheckBox* generate_audio() const { return m_generate_audio; }
    QLineEdit* reference_audio() const { return m_reference_audio; }
    QLabel* cost() const { return m_cost; }

    // Parts looked at by tests and the page's layout.
    QPushButton* mode_button(const QString& mode) const { return mode == u"video" ? m_video_mode : m_image_mode; }
    // `mode` "image" or "video" and the section's title.
    QFrame* section(const QString& mode, const QString& title) const { return m_sections.value(mode + u'/' + title); }
    QLabel* image_meta() const { return m_image_meta; }
    QLabel* video_meta() const { return m_video_meta; }
    QPushButton* first_frame_button() const { return m_first_frame; }
    QPushButton* last_frame_button() const { return m_last_frame; }
    QPushButton* audio_upload_button() const { return m_audio_upload; }
    QPushButton* jimeng_button() const { return m_jimeng; }
    QLabel* reference_video_label() const { return m_video_label; }
    QPushButton* reference_video_button() const { return m_video_button; }

signals:
    void changed();
    void firstFrameRequested();
    void lastFrameRequested();
    void audioFileRequested();
    void referenceVideoRequested();
    void jimengRequested();

private:
    QFrame* add_section(QVBoxLayout* page, const QString& mode, const QString& title, QVBoxLayout** content);
    QWidget* build_image_page();
    QWidget* build_video_page();
    void wire_changes();
    void show_mode();
    QComboBox* model_combo(QWidget* parent);
    QSpinBox* count_spin(QWidget* parent);

    void apply_image_model(const CreationModel& model);
    void apply_video_model(const CreationModel& model);
    QString meta_text(const CreationModel& model) const;
    QString rate_text(const CreationModel& model) const;
    QLabel* current_meta() const;
    void show_reference_video_text(const CreationModel* model);
    void show_frames();

    CreationCatalog m_catalog;
    QHash<QString, double> m_rates;
    QString m_mode = QStringLiteral("image");
    QString m_first_frame_url;
    QString m_first_frame_name;
    QString m_last_frame_url;
    QString m_last_frame_name;
    Json m_reference_video; // null: none

    QPushButton* m_image_mode = nullptr;
    QPushButton* m_video_mode = nullptr;
    QScrollArea* m_scroll = nullptr;
    QStackedWidget* m_pages = nullptr;
    QMap<QString, QFrame*> m_sections;

    QComboBox* m_image_model = nullptr;
    QLabel* m_image_meta = nullptr;
    ChoiceGroup* m_image_ratio = nullptr;
    ChoiceGroup* m_image_size = nullptr;
    QSpinBox* m_image_count = nullptr;

    QComboBox* m_video_model = nullptr;
    QLabel* m_video_meta = nullptr;
    ChoiceGroup* m_video_ratio = nullptr;
    ChoiceGroup* m_video_duration = nullptr;
    ChoiceGroup* m_video_resolution = nullptr;
    QSpinBox* m_video_count = nullptr;
    QCheckBox* m_generate_audio = nullptr;
    QPushButton* m_first_frame = nullptr;
    QPushButton* m_last_frame = nullptr;
    QLineEdit* m_reference_audio = nullptr;
    QPushButton* m_audio_upload = nullptr;
    QPushButton* m_jimeng = nullptr;
    QLabel* m_video_label = nullptr;
    QPushButton* m_video_button = nullptr;

    QLabel* m_cost = nullptr;
};

} // namespace vd::creation
