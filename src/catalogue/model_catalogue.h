// The batch page's generation models: for each of the two model types its
// ordered option list, the meta of every known model (parameter choices,
// reference limits, prices) and the set of first-frame video models.
//
// ModelCatalogue is a plain value: every lookup is a const member function,
// so a job thread can pin one catalogue (current_model_catalogue()) and read
// it while the UI thread merges a service sync into a fresh copy. The
// process-wide catalogue is swapped whole under a lock, never edited in
// place; a reader therefore sees either the old or the new tables, never a
// half-written one. The free functions below read the current catalogue.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vd {

inline constexpr char IMAGE_MODEL_TYPE[] = "nanoBanana";
inline constexpr char VIDEO_MODEL_TYPE[] = "video";

// Every type other than the image type counts as video.
bool is_image_model_type(const QString& type);

// Shown text → type code, "图片" first, then "视频"; and the reverse map.
extern const QList<std::pair<QString, QString>> MODEL_TYPE_LABELS;
extern const QHash<QString, QString> MODEL_TYPE_NAMES;
QString model_type_name(const QString& type);

extern const QStringList IMAGE_RATIOS;
extern const QStringList VIDEO_RATIOS;
extern const QList<int> VIDEO_DURATIONS;
extern const QStringList VIDEO_RESOLUTIONS;
extern const QStringList IMAGE_SIZES;
extern const QStringList IMAGE_SIZE_MODELS;
extern const QHash<QString, double> DEFAULT_MODEL_POINTS;
extern const QHash<QString, std::map<int, double>> DEFAULT_DURATION_POINTS;

struct ModelOption {
    QString label;
    QString value;
    bool operator==(const ModelOption&) const = default;
};

// An unset optional (or an empty list) means the property is not configured
// and the lookups fall back.
struct ModelMeta {
    std::optional<double> points;
    std::optional<double> points_per_second;
    std::map<int, double> duration_points;
    std::optional<int> max_images;
    QStringList aspect_ratios;
    std::optional<QString> default_ratio;
    QStringList image_sizes;
    std::optional<QString> default_image_size;
    QList<int> durations;
    std::optional<int> default_duration;
    std::optional<bool> supports_duration;
    std::optional<bool> supports_audio;
    std::optional<bool> default_generate_audio;
    QStringList resolutions;
    std::optional<QString> image_param;
    bool reference_media_exclusive = false;

    bool operator==(const ModelMeta&) const = default;
};

// "frame", "firstFrame", "firstFrameUrl", "first_frame_url" in any case.
bool is_first_frame_image_param(const QString& image_param);

class ModelCatalogue {
public:
    static ModelCatalogue built_in();

    QList<ModelOption> image_options;
    QList<ModelOption> video_options;
    QHash<QString, ModelMeta> image_meta;
    QHash<QString, ModelMeta> video_meta;
    QSet<QString> video_first_frame_models;

    const QList<ModelOption>& options_for_type(const QString& type) const;
    QList<ModelOption> display_options_for_type(const QString& type) const;
    // Null for an unlisted model.
    const ModelMeta* find_meta(const QString& type, const QString& value) const;
    ModelMeta meta_for_type(const QString& type, const QString& value) const;
    QString default_model_for_type(const QString& type) const;
    QString default_ratio_for_model(const QString& type, const QString& value) const;
    QStringList aspect_ratio_options_for_model(const QString& type, const QString& value) const;
    int max_images_for_model(const QString& type, const QString& value) const;
    QList<int> duration_options_for_model(const QString& value) const;
    int default_duration_for_model(const QString& value, std::optional<qint64> preferred = std::nullopt) const;
    QStringList image_size_options_for_model(const QString& value) const;
    bool supports_image_size(const QString& value) const;
    QString default_image_size_for_model(const QString& value) const;
    QString find_model_value(const QString& type, const QString& text) const;
    // A model in the first-frame set or whose image_param is a first-frame kind.
    bool is_first_frame_model(const QString& value) const;

    std::optional<double> model_point_cost(const QString& type, const QString& value,
                                           std::optional<double> duration = std::nullopt,
                                           const QString& resolution = {}) const;
    QString model_option_label(const QString& label, const QString& type, const QString& value) const;
    QString duration_option_label(const QString& value, int duration) const;
    QString batch_template_model_label(const QString& label, const QString& type, const QString& value) const;
};

// The catalogue in force now; cheap to call, safe from any thread.
std::shared_ptr<const ModelCatalogue> current_model_catalogue();
// Replaces the catalogue in force (UI thread; readers keep their copy).
void install_model_catalogue(ModelCatalogue catalogue);
// Back to the built-in tables (start of a run, tests).
void reset_model_catalogue();

QList<ModelOption> model_options_for_type(const QString& type);
QList<ModelOption> model_display_options_for_type(const QString& type);
ModelMeta model_meta_for_type(const QString& type, const QString& value);
QString default_model_for_type(const QString& type);
QString default_ratio_for_model(const QString& type, const QString& value);
QStringList aspect_ratio_options_for_model(const QString& type, const QString& value);
int max_images_for_model(const QString& type, const QString& value);
QList<int> duration_options_for_model(const QString& value);
int default_duration_for_model(const QString& value, std::optional<qint64> preferred = std::nullopt);
QStringList image_size_options_for_model(const QString& value);
bool supports_image_size(const QString& value);
QString default_image_size_for_model(const QString& value);
QString find_model_value(const QString& type, const QString& text);
QSet<QString> video_first_frame_models();

// Pure text rules, independent of the tables.
QString normalize_video_resolution(const QString& text);
QString normalize_model_type(const QString& type_text, const QString& model_text = {});

} // namespace vd
