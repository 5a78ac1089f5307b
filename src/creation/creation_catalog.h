// The creation page's model catalogue, built from the service dictionaries
// "ai_model_image" and "ai_model_video" (or a built-in fallback before they
// arrive), and the point estimate of a draft.
//
// Each dictionary entry carries its settings as JSON in "remark"; the many
// spellings of each setting are read leniently (creation_values.h), so the
// service can add models without a release of the program.
#pragma once

#include "common/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vd::creation {

inline constexpr int MIN_GENERATION_COUNT = 1;
inline constexpr int MAX_GENERATION_COUNT = 99;

// Lower case, with the dot. The image set is shared with the reference
// image drop frame.
extern const QStringList IMAGE_EXTENSIONS;
extern const QStringList VIDEO_EXTENSIONS;

// The fallback dictionary entries, as the service would send them.
Json default_image_models();
Json default_video_models();

struct CreationModel {
    QString kind; // "image" or "video"
    QString label;
    QString value; // the model code sent to the service
    double points = 0;
    int max_images = 0;
    QStringList aspect_ratios;
    QString default_aspect_ratio;
    bool is_seedance = false;

    // Image models.
    QStringList image_sizes;
    QString default_image_size;

    // Video models.
    QList<double> durations;
    std::optional<double> fixed_duration;
    std::optional<double> default_duration;
    bool supports_duration = true;
    std::vector<std::pair<QString, double>> duration_points; // in stored order
    std::optional<double> points_per_second;
    QStringList resolutions;
    QString default_resolution;
    std::vector<std::pair<QString, Json>> resolution_multipliers; // keys normalised, values as given
    bool supports_audio = false;
    bool default_generate_audio = false;
    bool supports_audio_input = false;
    bool supports_video_reference = false;
    bool supports_video_edit = false;
    bool supports_first_frame = false;
    bool supports_last_frame = false;
    int max_videos = 0;
    int max_edit_videos = 0;

    bool is_video() const { return kind == u"video"; }
};

struct CreationCatalog {
    std::vector<CreationModel> image;
    std::vector<CreationModel> video;

    const std::vector<CreationModel>& of_kind(const QString& kind) const { return kind == u"video" ? video : image; }
    // The model of `kind` whose value is `value`; nullptr when none.
    const CreationModel* find(const QString& kind, const QString& value) const;
};

// One kind is built from its list when that is a non-empty list, else from
// the fallback; entries are filtered (status, label, value), sorted (default
// flag, priority, order, position; stable) and read into models.
CreationCatalog normalise_model_catalog(const Json& image_entries, const Json& video_entries);

// integer(value); missing or 0 becomes 1; then clamped to 1..99.
int clamp_count(const Json& value);

// Points of one generation of `draft` (reads "count", "duration",
// "resolution", "edit_video_billing_duration"); never below 0. Video
// estimates are rounded half to even.
double unit_points(const CreationModel& model, const Json& draft);
double total_points(const CreationModel& model, const Json& draft);

} // namespace vd::creation
