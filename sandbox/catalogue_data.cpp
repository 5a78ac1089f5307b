// The model dictionaries the stand-in serves ("ai_model_image",
// "ai_model_video"): the built-in models of the workbench with remark
// configurations, so both catalogues have something real to merge. The
// video list also holds models that open every section of the creation
// page's panel (a Seedance model priced by duration and resolution, a video
// edit model, a video reference model) and one disabled entry that no
// catalogue may offer.
#include "sandbox/sandbox_state.h"

#include <cctype>

namespace vd::sandbox {
namespace {

// One row of a model dictionary. The remark stays as raw JSON text: model_price parses it for each
// lookup, and model_dictionary sends it on unchanged. Status defaults to 0, so only the disabled
// row needs a fifth initializer.
struct ModelEntry {
    const char* dict_type;
    const char* label;
    const char* value;
    const char* remark; // JSON text, as the service stores it
    int status = 0;     // 0 enabled, 1 disabled
};

// A row's position among the rows of its dict_type decides the id and sort that model_dictionary
// gives it. The "sort" inside each remark is never read here, so moving a row changes the listed
// order even if its remark is left alone.
const ModelEntry MODELS[] = {
    {"ai_model_image", "Nano Banana Fast", "nano-banana-fast",
     R"({"points":12,"maxImages":4,"aspectRatios":["portrait","landscape","auto","16:9","9:16","1:1"],"defaultAspectRatio":"portrait","sort":1})"},
    {"ai_model_image", "Nano Banana Pro", "nano-banana-pro",
     R"({"points":30,"maxImages":10,"aspectRatios":["auto","1:1","16:9","9:16"],"defaultAspectRatio":"auto","imageSizes":["1K","2K","4K"],"defaultImageSize":"1K","sort":2,"default":true})"},
    {"ai_model_image", "ChatGPT 图片2", "auto-image",
     R"({"points":8,"maxImages":4,"aspectRatios":["auto","1:1","16:9","9:16"],"defaultAspectRatio":"auto","imageSizes":["auto","1024x1024","1536x1024","1024x1536"],"defaultImageSize":"auto","sort":3})"},
    {"ai_model_video", "SORA2", "sora-2",
     R"({"points":20,"maxImages":1,"durations":[10,15],"defaultDuration":10,"aspectRatios":["9:16","16:9"],"defaultAspectRatio":"9:16","supportsAudio":true,"imageParamType":"url","sort":1,"default":true})"},
    {"ai_model_video", "SORA2 Pro 15秒 高清", "sora-2-pro-15",
     R"({"points":370,"maxImages":1,"durations":[15],"duration":15,"supportsDuration":false,"supportsAudio":true,"imageParamType":"url","sort":2})"},
    {"ai_model_video", "Veo3.1-Fast", "veo3.1-fast",
     R"({"points":150,"maxImages":3,"durations":[10],"duration":10,"supportsDuration":false,"aspectRatios":["16:9","9:16"],"defaultAspectRatio":"16:9","imageParamType":"urls","supportsFirstFrame":true,"supportsLastFrame":true,"sort":3})"},
    {"ai_model_video", "Veo3.1-Pro", "veo3.1-pro",
     R"({"points":500,"maxImages":1,"durations":[10],"duration":10,"supportsDuration":false,"imageParamType":"firstFrameUrl","resolutions":["720p","1080p"],"sort":4})"},
    {"ai_model_video", "Ray 3.14", "ray",
     R"({"pointsPerSecond":12,"durationPoints":{"5":60,"10":120,"15":180},"maxImages":2,"durations":[5,10,15],"defaultDuration":5,"supportsAudio":true,"imageParamType":"url","resolutions":["720p","1080p","2K"],"sort":5})"},
    {"ai_model_video", "Ray3.14 HDR", "rayhdr",
     R"({"durationPoints":{"5":90,"15":270},"maxImages":2,"durations":[5,15],"defaultDuration":5,"supportsAudio":true,"imageParamType":"url","sort":6})"},
    {"ai_model_video", "Seedance 1.0 Pro", "doubao-seedance-1-0-pro",
     R"({"durationPoints":{"5":40,"10":80},"resolutionMultipliers":{"720p":1,"1080P":1.5},"resolutions":["720p","1080p"],"defaultResolution":"720p","durations":[5,10],"defaultDuration":5,"aspectRatios":["16:9","9:16","1:1"],"defaultAspectRatio":"16:9","maxImages":2,"supportsFirstFrame":true,"supportsLastFrame":true,"supportsAudio":true,"defaultGenerateAudio":true,"sort":7})"},
    {"ai_model_video", "HappyHorse 视频编辑", "happyhorse-edit",
     R"({"points":60,"pointsPerSecond":4,"maxImages":0,"durations":[5,10,15],"defaultDuration":5,"aspectRatios":["16:9","9:16"],"editVideoParamType":"video_url","sort":8})"},
    {"ai_model_video", "Kling 参考视频", "kling-video-ref",
     R"({"points":50,"maxImages":1,"maxVideos":1,"durations":[5,10],"defaultDuration":5,"videoParamType":"video_urls","supportsVideoReference":true,"sort":9})"},
    {"ai_model_video", "旧版视频（已停用）", "legacy-video", R"({"points":5,"sort":10})", 1},
};

} // namespace

// Prices one request by the model's value; the first row with that value wins. Example: Seedance
// with duration 10 and "1080p" finds multiplier 1.5 under "1080P" and durationPoints "10" = 80,
// giving 120. The resolution argument is not lowered, so callers must pass it in lower case to
// match.
double model_price(const std::string& model, int duration, const std::string& resolution)
{
    for (const ModelEntry& entry : MODELS) {
        if (model != entry.value)
            continue;
        // A remark that does not parse becomes an empty object, so the price falls through to a
        // "points" of 0.
        const Json config = parse_json(entry.remark).value_or(Json::object());
        double multiplier = 1;
        if (config.contains("resolutionMultipliers")) {
            for (const auto& [key, value] : config["resolutionMultipliers"].items()) {
                std::string lower = key;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Only positive numbers replace the multiplier of 1. A later key that lowers to
                // the same text overwrites an earlier one.
                if (lower == resolution && value.is_number() && value.get<double>() > 0)
                    multiplier = value.get<double>();
            }
        }
        // durationPoints is keyed by the decimal text of the duration, so a duration of 5 looks up
        // "5".
        const std::string key = std::to_string(duration);
        // A duration table takes priority over a per-second rate. Ray at 15 seconds costs 180 from
        // its table, while Ray at 20 seconds costs 12 × 20 = 240 from pointsPerSecond.
        if (config.contains("durationPoints") && config["durationPoints"].contains(key))
            return config["durationPoints"][key].get<double>() * multiplier;
        // The duration > 0 guard sends zero or negative durations to the flat price. HappyHorse at
        // 5 seconds costs 4 × 5 = 20; its "points" of 60 applies only when no positive duration is
        // given.
        if (config.contains("pointsPerSecond") && duration > 0)
            return config["pointsPerSecond"].get<double>() * duration * multiplier;
        return config.value("points", 0.0) * multiplier;
    }
    // A value not found in any row, of either dict_type, costs 10.
    return 10;
}

// Lists the rows of one dict_type in table order, with ids and sorts counted from that order. The
// image list gets ids 100 to 102 and the video list ids 100 to 109, so ids repeat across the two
// types. The disabled row is still listed, carrying status 1.
Json model_dictionary(const std::string& dict_type)
{
    Json items = Json::array();
    int sort = 0;
    for (const ModelEntry& entry : MODELS) {
        if (dict_type != entry.dict_type)
            continue;
        Json item = Json::object();
        // The id is read before the increment below, so the first row gets id 100 and sort 1.
        item["id"] = 100 + sort;
        item["dictType"] = entry.dict_type;
        item["label"] = entry.label;
        item["value"] = entry.value;
        item["sort"] = ++sort;
        item["status"] = entry.status;
        item["colorType"] = "";
        item["cssClass"] = "";
        // The remark goes out as a JSON string, not as a nested object.
        item["remark"] = entry.remark;
        items.push_back(item);
    }
    return items;
}

} // namespace vd::sandbox
