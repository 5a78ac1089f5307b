// The two model dictionaries come from the service. Any JSON must merge
// without crashing, and every lookup on the merged catalogue must still
// answer: a default model, its ratios, durations and sizes.
#include "catalogue/model_catalogue.h"
#include "catalogue/model_dicts.h"
#include "common/json.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // One document holds both lists: {"image": [...], "video": [...]}, or a
    // bare list used for both.
    const std::optional<vd::Json> parsed = vd::parse_json(text);
    if (!parsed)
        return 0;
    const vd::Json& image = parsed->is_object() && parsed->contains("image") ? (*parsed)["image"] : *parsed;
    const vd::Json& video = parsed->is_object() && parsed->contains("video") ? (*parsed)["video"] : *parsed;

    vd::ModelCatalogue catalogue = *vd::current_model_catalogue();
    const vd::RemoteModelCounts counts = vd::merge_remote_model_dicts(catalogue, image, video);
    if (counts.image < 0 || counts.video < 0)
        std::abort();
    vd::install_model_catalogue(std::move(catalogue));
    for (const char* type_name : {"nanoBanana", "video"}) {
        const QString type = QString::fromLatin1(type_name);
        const QString model = vd::default_model_for_type(type);
        vd::aspect_ratio_options_for_model(type, model);
        vd::max_images_for_model(type, model);
        vd::duration_options_for_model(model);
        vd::default_duration_for_model(model);
        vd::image_size_options_for_model(model);
        for (const vd::ModelOption& option : vd::model_options_for_type(type))
            vd::find_model_value(type, option.label);
    }
    vd::reset_model_catalogue();
    return 0;
}
