/*
 * Builds the creation model catalog from the service's image and video dictionary lists, and
 * prices a draft against a chosen model. build_kind falls back to the built-in entries when a list
 * is empty or not an array, keeps enabled entries that have both a label and a value, orders them
 * with sorts_before and reads each into a CreationModel. An entry's `remark` is JSON text holding
 * the model's settings, which take precedence over the entry's own members for priority and order.
 * unit_points then combines the base points, the duration pricing and the resolution multiplier,
 * and total_points scales that by the clamped count.
 */
#include "creation/creation_catalog.h"

#include "creation/creation_values.h"

#include <algorithm>

namespace vd::creation {

const QStringList IMAGE_EXTENSIONS = {
    QStringLiteral(".bmp"), QStringLiteral(".gif"),  QStringLiteral(".jpg"),  QStringLiteral(".png"),
    QStringLiteral(".tif"), QStringLiteral(".jpeg"), QStringLiteral(".tiff"), QStringLiteral(".webp"),
};

const QStringList VIDEO_EXTENSIONS = {
    QStringLiteral(".avi"), QStringLiteral(".m4v"), QStringLiteral(".mkv"),
    QStringLiteral(".mov"), QStringLiteral(".mp4"), QStringLiteral(".webm"),
};

namespace {

Json fallback_entry(const char* label, const char* value, const char* remark)
{
    // The remark is stored as JSON text, in the form the service's entries carry it, and
    // accept_entry parses it later.
    return Json{{"label", label}, {"value", value}, {"remark", remark}};
}

bool is_enabled_status(const QString& status)
{
    static const QStringList ENABLED = {QStringLiteral("0"), QStringLiteral("true"), QStringLiteral("enable"),
                                        QStringLiteral("normal"), QStringLiteral("enabled")};
    // An absent status counts as enabled; the caller passes it lower-cased, and "0" is one of the
    // enabled spellings.
    return status.isEmpty() || ENABLED.contains(status);
}

// A parameter type names how the service takes an input; some words mean
// "this model takes none".
bool param_type_enabled(const QString& type)
{
    static const QStringList OFF = {QStringLiteral("0"),     QStringLiteral("no"),    QStringLiteral("off"),
                                    QStringLiteral("none"),  QStringLiteral("false"), QStringLiteral("disabled")};
    const QString lower = type.toLower();
    // An empty type means no input, just as the listed words do.
    return !lower.isEmpty() && !OFF.contains(lower);
}

// One accepted dictionary element with the values that sorts_before orders by. Its position is its
// index in the source list, counting rejected elements too, so positions are unique and break
// every remaining tie.
struct Entry {
    Json config;
    QString label;
    QString value;
    bool is_default = false;
    std::optional<double> priority;
    // Falls back to position when neither the settings nor the element give a sort number.
    double order = 0;
    qsizetype position = 0;
};

std::optional<double> config_or_entry(const Json& config, const Json& entry, Keys keys)
{
    // The settings win over the element: a remark "sort" of 2 overrides an element "dictSort" of
    // 9.
    if (const std::optional<double> found = number(first(config, keys)))
        return found;
    return number(first(entry, keys));
}

std::optional<Entry> accept_entry(const Json& element, qsizetype position)
{
    if (!element.is_object())
        return std::nullopt;
    if (!is_enabled_status(text(first(element, {"status"})).toLower()))
        return std::nullopt;
    Entry entry;
    entry.label = text(first(element, {"label", "dictLabel", "name", "modelName"}));
    entry.value = text(first(element, {"value", "dictValue", "model", "modelValue"}));
    if (entry.label.isEmpty() || entry.value.isEmpty())
        return std::nullopt;
    entry.config = parse_json_object(first(element, {"remark"}));
    const Json& config = entry.config;
    // Any one of six flags, in the settings or on the element, marks the entry as a default.
    entry.is_default = truthy(first(config, {"default"})) || truthy(first(config, {"isDefault"})) ||
                       truthy(first(config, {"forceDefault"})) || truthy(first(config, {"force_default"})) ||
                       truthy(first(element, {"default"})) || truthy(first(element, {"isDefault"}));
    entry.priority = config_or_entry(config, element, {"priority", "modelPriority"});
    entry.order = config_or_entry(config, element, {"dictSort", "sort", "sortNo", "orderNum", "order"})
                      .value_or(static_cast<double>(position));
    entry.position = position;
    return entry;
}

bool sorts_before(const Entry& a, const Entry& b)
{
    // Defaults lead; then entries with a priority come before those without, higher priority
    // first; then lower order; then source position. Example: A with priority 5 and order 3 comes
    // before B with no priority and order 0.
    if (a.is_default != b.is_default)
        return a.is_default;
    if (a.priority.has_value() != b.priority.has_value())
        return a.priority.has_value();
    if (a.priority && *a.priority != *b.priority)
        return *a.priority > *b.priority;
    if (a.order != b.order)
        return a.order < b.order;
    return a.position < b.position;
}

QString model_identity(const Entry& entry)
{
    // Value, label and any provider fields, lower-cased into one text that the seedance and
    // happyhorse substring tests read.
    QStringList parts = {entry.value, entry.label};
    for (const char* key : {"provider", "providerModel", "provider_model", "fixedChannel", "fixed_channel"}) {
        const Json& part = first(entry.config, {key});
        // Null members are skipped; removeAll then also drops any part whose text is empty.
        if (!part.is_null())
            parts.append(text(part));
    }
    parts.removeAll(QString());
    return parts.join(u' ').toLower();
}

int non_negative(const Json& value, int fallback)
{
    const std::optional<qint64> read = integer(value);
    if (!read)
        return fallback;
    // Values are clamped to 0..1,000,000, so a negative count reads as 0 and a huge one cannot
    // overflow int.
    return static_cast<int>(std::clamp<qint64>(*read, 0, 1'000'000));
}

void read_image_fields(CreationModel& model, const Json& config)
{
    for (const QString& size : normalise_text_choices(first(config, {"imageSizes", "image_sizes", "sizes"}))) {
        const QString normalised = normalise_size(size);
        // Sizes that normalise to empty text are dropped.
        if (!normalised.isEmpty())
            model.image_sizes.append(normalised);
    }
    model.default_image_size =
        normalise_size(text(first(config, {"defaultImageSize", "default_image_size", "defaultSize"})));
    // Without a stated default the first listed size is used; with no sizes the default stays
    // empty.
    if (model.default_image_size.isEmpty() && !model.image_sizes.isEmpty())
        model.default_image_size = model.image_sizes.first();
}

void read_video_fields(CreationModel& model, const Json& config, const QString& identity)
{
    model.durations = normalise_number_choices(first(config, {"durations"}));
    model.fixed_duration = number(first(config, {"duration", "fixedDuration"}));
    // A fixed duration of 0 counts as none.
    const bool fixed = model.fixed_duration && *model.fixed_duration != 0;
    if (model.durations.isEmpty() && fixed)
        model.durations.append(*model.fixed_duration);
    model.default_duration = number(first(config, {"defaultDuration", "default_duration"}));
    // The default duration comes from the settings, then from a non-zero fixed duration, then from
    // the first listed duration.
    if (!model.default_duration) {
        if (fixed)
            model.default_duration = model.fixed_duration;
        else if (!model.durations.isEmpty())
            model.default_duration = model.durations.first();
    }
    // Only an explicit supportsDuration changes the flag; otherwise the model keeps the value it
    // already had.
    if (config.contains("supportsDuration"))
        model.supports_duration = truthy(config.at("supportsDuration"));

    const Json& duration_points = first(config, {"durationPoints", "duration_points"});
    if (duration_points.is_object()) {
        // Pairs keep the object's key order, and entries whose value is not a number are skipped.
        for (const auto& [key, value] : duration_points.items()) {
            if (const std::optional<double> points = number(value))
                model.duration_points.emplace_back(from_utf8(key), *points);
        }
    }
    model.points_per_second =
        number(first(config, {"pointsPerSecond", "points_per_second", "pointPerSecond", "point_per_second"}));

    for (const QString& resolution : normalise_text_choices(first(config, {"resolutions", "qualities", "sizes"}))) {
        const QString normalised = normalise_resolution(resolution);
        if (!normalised.isEmpty())
            model.resolutions.append(normalised);
    }
    model.default_resolution =
        normalise_resolution(text(first(config, {"defaultResolution", "defaultQuality", "defaultSize"})));
    if (model.default_resolution.isEmpty() && !model.resolutions.isEmpty())
        model.default_resolution = model.resolutions.first();
    const Json& multipliers =
        first(config, {"resolutionMultipliers", "resolution_points_multipliers", "resolutionMultiplier"});
    if (multipliers.is_object()) {
        for (const auto& [key, value] : multipliers.items())
            model.resolution_multipliers.emplace_back(normalise_resolution(from_utf8(key).trimmed()), value);
    }

    // Audio generation needs supportsAudio and neither of the disabling flags.
    model.supports_audio = truthy(first(config, {"supportsAudio"})) &&
                           !truthy(first(config, {"disableGenerateAudio", "disable_generate_audio"}));
    model.default_generate_audio = truthy(first(config, {"defaultGenerateAudio", "generateAudio"}));

    const QString video_type = text(first(config, {"videoParamType", "video_param_type"}));
    const QString edit_type = text(first(config, {"editVideoParamType", "edit_video_param_type"}));
    const QString audio_type = text(first(config, {"audioParamType", "audio_param_type"}));
    // The image type defaults to "url", which is not among FRAME_TYPES, so first-frame support
    // then rests on the flags alone.
    const QString image_type = text(first(config, {"imageParamType", "image_param_type"}), QStringLiteral("url"));
    const bool first_last = truthy(first(config, {"supportsFirstLastFrame", "supports_first_last_frame"}));
    static const QStringList FRAME_TYPES = {QStringLiteral("frame"), QStringLiteral("firstframe"),
                                            QStringLiteral("firstframeurl"), QStringLiteral("first_frame_url")};

    // read_model sets is_seedance before this call, so a model marked that way always takes audio
    // input.
    model.supports_audio_input =
        truthy(first(config, {"supportsAudioInput"})) || param_type_enabled(audio_type) || model.is_seedance;
    model.supports_video_reference = truthy(first(config, {"supportsVideoReference"})) || param_type_enabled(video_type);
    model.supports_video_edit = truthy(first(config, {"supportsVideoEditInput"})) || param_type_enabled(edit_type) ||
                                identity.contains(u"happyhorse");
    model.supports_first_frame = truthy(first(config, {"supportsFirstFrame", "supports_first_frame"})) || first_last ||
                                 FRAME_TYPES.contains(image_type.toLower());
    model.supports_last_frame = truthy(first(config, {"supportsLastFrame", "supports_last_frame"})) || first_last;

    model.max_videos = non_negative(first(config, {"maxVideos", "referenceVideoMaxCount"}), 0);
    // A count of 0, stated or unreadable, becomes 1 when the matching input is supported:
    // maxVideos of 0 with a video param type gives 1.
    if (model.max_videos == 0)
        model.max_videos = model.supports_video_reference ? 1 : 0;
    model.max_edit_videos =
        non_negative(first(config, {"maxEditVideos", "editVideoMaxCount", "edit_video_max_count"}), 0);
    if (model.max_edit_videos == 0)
        model.max_edit_videos = model.supports_video_edit ? 1 : 0;
}

CreationModel read_model(const Entry& entry, const QString& kind)
{
    const Json& config = entry.config;
    const bool video = kind == u"video";
    CreationModel model;
    model.kind = kind;
    model.label = entry.label;
    model.value = entry.value;

    const QString identity = model_identity(entry);
    // Set before the kind-specific readers below, which test it.
    model.is_seedance = identity.contains(u"doubao-seedance") || identity.contains(u"seedance") ||
                        identity.contains(u"jimeng_newapi");

    model.aspect_ratios =
        normalise_text_choices(first(config, {"aspectRatios", "aspect_ratios", "ratios", "aspectRatioOptions"}));
    if (model.aspect_ratios.isEmpty()) {
        // Defaults when no ratios are listed; the default ratio below then falls back to the first
        // of them, "16:9" for video and "auto" for images.
        model.aspect_ratios = video ? QStringList{QStringLiteral("16:9"), QStringLiteral("9:16")}
                                    : QStringList{QStringLiteral("auto"), QStringLiteral("1:1"), QStringLiteral("16:9"),
                                                  QStringLiteral("9:16")};
    }
    model.default_aspect_ratio = text(first(config, {"defaultAspectRatio", "default_aspect_ratio", "defaultRatio"}));
    if (model.default_aspect_ratio.isEmpty())
        model.default_aspect_ratio = model.aspect_ratios.first();

    model.points = number(first(config, {"points", "point", "pointCost", "costPoints", "cost", "credits"})).value_or(0);
    // Images allow 4 reference images by default, videos 1.
    model.max_images = non_negative(first(config, {"maxImages", "max_images", "referenceImageMaxCount"}), video ? 1 : 4);

    if (video)
        read_video_fields(model, config, identity);
    else
        read_image_fields(model, config);
    return model;
}

std::vector<CreationModel> build_kind(const Json& entries, const QString& kind)
{
    // Only an absent, non-array or empty list uses the built-in entries; a list whose every
    // element is rejected yields no models at all.
    const Json source =
        entries.is_array() && !entries.empty() ? entries : (kind == u"video" ? default_video_models() : default_image_models());
    std::vector<Entry> accepted;
    qsizetype position = 0;
    for (const Json& element : source) {
        if (std::optional<Entry> entry = accept_entry(element, position))
            accepted.push_back(std::move(*entry));
        // Position counts every element, rejected or not, so it matches the element's index in the
        // source list.
        ++position;
    }
    // Because positions are unique, the order is total and does not depend on the sort's
    // stability.
    std::stable_sort(accepted.begin(), accepted.end(), sorts_before);
    std::vector<CreationModel> models;
    models.reserve(accepted.size());
    for (const Entry& entry : accepted)
        models.push_back(read_model(entry, kind));
    return models;
}

// The price table of a duration: the first entry whose key reads as the
// same number.
std::optional<double> duration_price(const CreationModel& model, double duration)
{
    for (const auto& [key, points] : model.duration_points) {
        // Keys are read back as numbers, so "8" and "8.0" both price a duration of 8; the first
        // matching key wins.
        if (number(Json(to_utf8(key))) == duration)
            return points;
    }
    return std::nullopt;
}

double resolution_multiplier(const CreationModel& model, const Json& draft)
{
    // The draft's resolution wins; without one the model's default resolution is priced.
    QString target = normalise_resolution(text(first(draft, {"resolution"})));
    if (target.isEmpty())
        target = model.default_resolution;
    for (const auto& [key, value] : model.resolution_multipliers) {
        if (key != target)
            continue;
        const std::optional<double> multiplier = number(value);
        // A missing, unreadable, zero or negative multiplier counts as 1.0, as does a resolution
        // with no entry at all.
        return multiplier && *multiplier > 0 ? *multiplier : 1.0;
    }
    return 1.0;
}

} // namespace

Json default_image_models()
{
    // Used when the service gives no image models; each remark is JSON text in the same form the
    // service sends.
    return Json::array({
        fallback_entry("Nano Banana", "nano_banana",
                       R"({"points":8,"maxImages":4,"aspectRatios":["auto","1:1","16:9","9:16"],"defaultAspectRatio":"auto"})"),
        fallback_entry("Nano Banana Pro", "nano-banana-pro",
                       R"({"points":30,"maxImages":10,"aspectRatios":["auto","1:1","16:9","9:16"],"imageSizes":["1K","2K","4K"],"defaultImageSize":"1K","defaultAspectRatio":"auto"})"),
        fallback_entry("GPT Image", "auto-image",
                       R"({"points":8,"maxImages":4,"aspectRatios":["auto","1:1","16:9","9:16"],"imageSizes":["1K"],"defaultImageSize":"1K","defaultAspectRatio":"auto"})"),
    });
}

Json default_video_models()
{
    // Used when the service gives no video models; each fixes one duration and turns the duration
    // choice off.
    return Json::array({
        fallback_entry("Sora 2 Pro", "sora-2-pro",
                       R"({"points":240,"durations":[12],"duration":12,"supportsDuration":false,"aspectRatios":["16:9","9:16"],"defaultAspectRatio":"16:9","maxImages":1})"),
        fallback_entry("Veo 3.1 Fast", "veo3.1-fast",
                       R"({"points":65,"durations":[8],"duration":8,"supportsDuration":false,"aspectRatios":["16:9","9:16"],"defaultAspectRatio":"16:9","maxImages":1,"supportsFirstFrame":true,"supportsLastFrame":true,"supportsAudio":true})"),
    });
}

const CreationModel* CreationCatalog::find(const QString& kind, const QString& value) const
{
    // Returns the first model of `kind` with this value, or null when there is none.
    for (const CreationModel& model : of_kind(kind)) {
        if (model.value == value)
            return &model;
    }
    return nullptr;
}

CreationCatalog normalise_model_catalog(const Json& image_entries, const Json& video_entries)
{
    // Aggregate order matters: the image models come first, the video models second.
    return {build_kind(image_entries, QStringLiteral("image")), build_kind(video_entries, QStringLiteral("video"))};
}

int clamp_count(const Json& value)
{
    // An unreadable count and an explicit 0 both mean one generation; other values, negative ones
    // included, are clamped into the allowed range.
    qint64 count = integer(value).value_or(0);
    if (count == 0)
        count = 1;
    return static_cast<int>(std::clamp<qint64>(count, MIN_GENERATION_COUNT, MAX_GENERATION_COUNT));
}

double unit_points(const CreationModel& model, const Json& draft)
{
    if (!model.is_video())
        return std::max(0.0, model.points);

    std::optional<double> duration;
    // The first non-zero duration wins, so an edit's billing duration overrides the chosen
    // duration, and the model's fixed and default durations fill in when the draft has none.
    for (const std::optional<double>& candidate :
         {number(first(draft, {"edit_video_billing_duration"})), number(first(draft, {"duration"})),
          model.fixed_duration, model.default_duration}) {
        if (candidate && *candidate != 0) {
            duration = candidate;
            break;
        }
    }
    double base = model.points;
    // A duration table price beats the per-second rate, which beats the flat points. Example: 5
    // points per second over 8 seconds with a 1.5 multiplier gives 40 × 1.5 = 60.
    if (duration) {
        if (const std::optional<double> priced = duration_price(model, *duration))
            base = *priced;
        else if (model.points_per_second)
            base = *model.points_per_second * *duration;
    }
    // Rounding applies after the multiplier, and the result is floored at zero.
    return std::max(0.0, round_half_even(base * resolution_multiplier(model, draft)));
}

double total_points(const CreationModel& model, const Json& draft)
{
    // The per-item price times the count that clamp_count allows.
    return unit_points(model, draft) * clamp_count(first(draft, {"count"}));
}

} // namespace vd::creation
