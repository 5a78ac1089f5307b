// The model dictionaries the stand-in serves ("ai_model_image",
// "ai_model_video"): the built-in models of the workbench with remark
// configurations, so both catalogues have something real to merge.
#include "sandbox/sandbox_state.h"

namespace vd::sandbox {
namespace {

struct ModelEntry {
    const char* dict_type;
    const char* label;
    const char* value;
    const char* remark; // JSON text, as the service stores it
};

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
};

} // namespace

double model_price(const std::string& model, int duration)
{
    for (const ModelEntry& entry : MODELS) {
        if (model != entry.value)
            continue;
        const Json config = parse_json(entry.remark).value_or(Json::object());
        if (config.contains("durationPoints")) {
            const std::string key = std::to_string(duration);
            if (config["durationPoints"].contains(key))
                return config["durationPoints"][key].get<double>();
            if (config.contains("pointsPerSecond"))
                return config["pointsPerSecond"].get<double>() * duration;
        }
        return config.value("points", 0.0);
    }
    return 10;
}

Json model_dictionary(const std::string& dict_type)
{
    Json items = Json::array();
    int sort = 0;
    for (const ModelEntry& entry : MODELS) {
        if (dict_type != entry.dict_type)
            continue;
        Json item = Json::object();
        item["id"] = 100 + sort;
        item["dictType"] = entry.dict_type;
        item["label"] = entry.label;
        item["value"] = entry.value;
        item["sort"] = ++sort;
        item["status"] = 0;
        item["colorType"] = "";
        item["cssClass"] = "";
        item["remark"] = entry.remark;
        items.push_back(item);
    }
    return items;
}

} // namespace vd::sandbox
