/*
 * Copies the task and corrects its fields in order against the catalogue: the model, then the
 * aspect ratio, then either the image size or the duration and resolution, then the number of
 * reference images. Each later check uses the model as possibly changed by the first step. The
 * result is nullopt when the corrected copy compares equal to the original, so callers only
 * receive tasks that actually changed.
 */
#include "batch/task_sync.h"

#include "catalogue/model_catalogue.h"

namespace vd {

std::optional<BatchTask> normalized_after_model_sync(const BatchTask& task, const ModelCatalogue& catalogue)
{
    BatchTask result = task;
    const auto& options = catalogue.options_for_type(result.model_type);
    // Tasks past "pending" keep a model that is no longer listed, and an empty option list for the
    // type leaves the model as it is.
    if (result.status == u"pending" && !options.isEmpty()) {
        const bool listed = std::any_of(options.cbegin(), options.cend(),
                                        [&](const ModelOption& option) { return option.value == result.model; });
        if (!listed)
            result.model = catalogue.default_model_for_type(result.model_type);
    }
    const QStringList ratios = catalogue.aspect_ratio_options_for_model(result.model_type, result.model);
    // An empty ratio list places no constraint on the ratio.
    if (!ratios.isEmpty() && !ratios.contains(result.aspect_ratio))
        result.aspect_ratio = catalogue.default_ratio_for_model(result.model_type, result.model);
    if (result.is_image()) {
        if (catalogue.supports_image_size(result.model)) {
            if (!catalogue.image_size_options_for_model(result.model).contains(result.image_size))
                result.image_size = catalogue.default_image_size_for_model(result.model);
        } else {
            // Models without image-size support end up with an empty size, whatever was stored.
            result.image_size.clear();
        }
    } else {
        result.duration = catalogue.default_duration_for_model(result.model, result.duration);
        const QString resolution = normalize_video_resolution(result.video_resolution);
        // A resolution that is still not in VIDEO_RESOLUTIONS after normalizing is cleared to
        // empty.
        result.video_resolution = VIDEO_RESOLUTIONS.contains(resolution) ? resolution : QString();
    }
    const int limit = catalogue.max_images_for_model(result.model_type, result.model);
    // Keeps the first `limit` URLs. Example: a limit of 3 with 5 URLs keeps the first three.
    if (result.urls.size() > limit)
        result.urls = result.urls.mid(0, limit);
    if (result == task)
        return std::nullopt;
    return result;
}

} // namespace vd
