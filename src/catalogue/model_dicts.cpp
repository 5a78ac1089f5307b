/*
 * Turns the service's two loosely typed model dictionaries into catalogue option lists and
 * per-model meta. Each array entry passes through normalize_dict_item, which filters on status,
 * picks a label and a value, takes its config from "remark" and finds a sort key. read_dictionary
 * then orders the accepted items by sort and original position, and build_model_meta pulls prices,
 * limits and choices out of each config, trying several alternative key names.
 * merge_remote_model_dicts writes a type's results into a catalogue only when that type yields at
 * least one option. apply_remote_model_dicts does the same on a copy of the current catalogue and
 * installs the copy only when either type changed.
 */
#include "catalogue/model_dicts.h"

#include "common/json_coerce.h"

#include <algorithm>
#include <climits>

namespace vd {
namespace {

// Shared null that member returns by reference for a missing key or a non-object, so a failed
// lookup needs no temporary.
const Json NULL_JSON;

// Looks up with find rather than operator[], so the key is never inserted and a non-object input
// is handled without a type error.
const Json& member(const Json& object, const char* key)
{
    if (!object.is_object())
        return NULL_JSON;
    const auto found = object.find(key);
    return found == object.end() ? NULL_JSON : *found;
}

// Tries the keys in order and returns a copy of the first value json_is_blank does not reject;
// null when every key is absent or blank. For example, {"label": "", "name": "A"} with keys label
// then name gives "A".
Json pick_keys(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const Json& value = member(object, key);
        if (!json_is_blank(value))
            return value;
    }
    return nullptr;
}

// Python-like truthiness: what the service's "false-like" values are.
bool is_truthy_value(const Json& value)
{
    // A null value is false, a bool is its own value and a number is true when non-zero.
    switch (value.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.get<double>() != 0;
    default:
        // Json::empty() is false for every string, so the empty string needs its own check; arrays
        // and objects are true only when they have elements.
        return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
    }
}

// Converts through json_to_real and truncate_to_whole, and either failure gives nullopt.
std::optional<int> to_count(const Json& value)
{
    const auto real = json_to_real(value);
    if (!real)
        return std::nullopt;
    const auto whole = truncate_to_whole(*real);
    if (!whole)
        return std::nullopt;
    // Clamps the 64-bit whole number into int range, so an oversized count becomes INT_MAX instead
    // of wrapping around.
    return static_cast<int>(std::clamp<qint64>(*whole, INT_MIN, INT_MAX));
}

// Only null counts as absent; any other value becomes trimmed text, so whitespace yields an empty
// QString rather than nullopt.
std::optional<QString> optional_trimmed_text(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    return json_to_text(value).trimmed();
}

// Reads an object whose keys are seconds written as text and whose values are prices; a non-object
// gives an empty table.
std::map<int, double> parse_duration_points(const Json& value)
{
    std::map<int, double> table;
    if (!value.is_object())
        return table;
    for (const auto& [key, price] : value.items()) {
        // An entry is skipped when its key is not a number, its truncated second falls outside
        // int, or its price is not numeric.
        const auto seconds = parse_real(from_utf8(key));
        if (!seconds)
            continue;
        const auto whole = truncate_to_whole(*seconds);
        const auto points = json_to_real(price);
        if (!whole || !points || *whole < INT_MIN || *whole > INT_MAX)
            continue;
        // Keys such as "5" and "5.0" both map to 5, and whichever is iterated later overwrites the
        // other.
        table[static_cast<int>(*whole)] = *points;
    }
    return table;
}

// Option list and meta of one dictionary; empty when the list is empty or invalid.
std::pair<QList<ModelOption>, QHash<QString, ModelMeta>> read_dictionary(const Json& items, const QString& type)
{
    // Input that is not an array leaves accepted empty, so the caller gets empty options and meta.
    std::vector<DictItem> accepted;
    if (items.is_array()) {
        // position counts every entry, rejected ones included, so it is the entry's index in the
        // service's array. It is the default sort value and the tiebreak.
        int position = 0;
        for (const Json& entry : items) {
            if (auto item = normalize_dict_item(entry, position))
                accepted.push_back(std::move(*item));
            ++position;
        }
    }
    // Orders ascending by sort, then by original position. Sorts {3, 1, 1} at positions 0, 1 and 2
    // give the order 1, 2, 0.
    std::stable_sort(accepted.begin(), accepted.end(), [](const DictItem& a, const DictItem& b) {
        return a.sort < b.sort || (a.sort == b.sort && a.position < b.position);
    });
    QList<ModelOption> options;
    QHash<QString, ModelMeta> meta;
    // A value listed twice gets two options, but QHash::insert replaces, so the later item in
    // sorted order supplies that value's meta.
    for (const DictItem& item : accepted) {
        options.append({item.label, item.value});
        meta.insert(item.value, build_model_meta(item.config, type));
    }
    return {options, meta};
}

} // namespace

QStringList split_reference_values(const QString& text)
{
    QString joined = text.trimmed();
    // Full-width separators are rewritten to ',' first, so a single split handles every separator.
    for (const char16_t separator : {u'；', u';', u'，', u'\n', u'\r'})
        joined.replace(separator, u',');
    QStringList items;
    for (const QString& part : joined.split(u',')) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

// A bool keeps its value and a number is true when non-zero. Any other value is true only when its
// trimmed, lower-cased text is one of the listed yes-words.
bool truthy_flag(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    static const QStringList YES = {QStringLiteral("启用"), QStringLiteral("1"),   QStringLiteral("y"),
                                    QStringLiteral("on"),   QStringLiteral("yes"), QStringLiteral("true"),
                                    QStringLiteral("是"),   QStringLiteral("支持")};
    return YES.contains(json_to_text(value).trimmed().toLower());
}

Json pick_first(std::initializer_list<const Json*> values)
{
    for (const Json* value : values) {
        // Null pointers are skipped, and the chosen value is returned as a copy.
        if (value && !json_is_blank(*value))
            return *value;
    }
    return nullptr;
}

// Always returns an object, so callers can look keys up without type checks.
Json parse_dict_config(const Json& entry)
{
    const Json& remark = member(entry, "remark");
    if (remark.is_object())
        return remark;
    if (remark.is_string()) {
        // Text in "remark" is parsed as JSON and used only when it is an object. Unparsable text
        // or a JSON array falls through to the empty object.
        if (auto parsed = parse_json(remark.get_ref<const std::string&>()); parsed && parsed->is_object())
            return std::move(*parsed);
    }
    return Json::object();
}

// Accepts separated text, an array, a single object or a scalar. Objects contribute their first
// non-blank "value", "label" or "name".
QStringList normalize_list_values(const Json& value)
{
    QStringList texts;
    if (json_is_blank(value))
        return texts;
    if (value.is_string()) {
        texts = split_reference_values(json_string(value));
    } else if (value.is_array()) {
        for (const Json& element : value) {
            if (element.is_object()) {
                const Json first = pick_keys(element, {"value", "label", "name"});
                if (!first.is_null())
                    texts.append(json_to_text(first));
            } else if (!element.is_null()) {
                texts.append(json_to_text(element));
            }
        }
    } else if (value.is_object()) {
        const Json first = pick_keys(value, {"value", "label", "name"});
        if (!first.is_null())
            texts.append(json_to_text(first));
    } else {
        texts.append(json_to_text(value));
    }
    // Items are trimmed, blanks dropped and duplicates removed, keeping the first. "16:9；9:16,
    // 16:9" gives ["16:9", "9:16"].
    QStringList result;
    for (const QString& text : std::as_const(texts)) {
        const QString item = text.trimmed();
        if (!item.isEmpty() && !result.contains(item))
            result.append(item);
    }
    return result;
}

QList<int> normalize_duration_values(const Json& value, const Json& fixed)
{
    QStringList items = normalize_list_values(value);
    // fixed is used only when the list gives nothing usable as text.
    if (items.isEmpty() && !json_is_blank(fixed))
        items.append(json_to_text(fixed));
    QList<int> durations;
    for (QString item : std::as_const(items)) {
        // Strips the seconds suffix, so "5秒" parses like "5".
        item.remove(u'秒');
        const auto real = parse_real(item);
        const auto whole = real ? truncate_to_whole(*real) : std::nullopt;
        // Keeps only whole seconds that are positive and fit an int. ["5", "5秒", "0", "10"] gives
        // [5, 10], because the two 5s become equal only after the suffix is removed.
        if (!whole || *whole <= 0 || *whole > INT_MAX)
            continue;
        const int seconds = static_cast<int>(*whole);
        if (!durations.contains(seconds))
            durations.append(seconds);
    }
    return durations;
}

std::optional<DictItem> normalize_dict_item(const Json& entry, int position)
{
    if (!entry.is_object())
        return std::nullopt;
    // An entry with no "status" key skips this filter and is accepted.
    if (const auto status = entry.find("status"); status != entry.end()) {
        // Booleans, null and reals never match the accepted words: the
        // service's own text of them ("True", "None", "0.0") does not either.
        QString text;
        if (status->is_string())
            text = json_string(*status).trimmed();
        else if (status->is_number_integer())
            text = json_to_text(*status);
        else
            return std::nullopt;
        static const QStringList ENABLED = {QStringLiteral("0"),      QStringLiteral("true"),
                                            QStringLiteral("NORMAL"), QStringLiteral("enable"),
                                            QStringLiteral("normal"), QStringLiteral("enabled")};
        // The match is case-sensitive, and empty text counts as enabled. The string "0" and the
        // integer 0 pass, while the integer 1 rejects the entry.
        if (!text.isEmpty() && !ENABLED.contains(text))
            return std::nullopt;
    }
    const Json label = pick_keys(entry, {"label", "dictLabel", "name", "modelName"});
    const Json value = pick_keys(entry, {"value", "dictValue", "model", "modelValue"});
    // The truthiness test also rejects 0, false and empty containers, so a value of 0 drops the
    // entry.
    if (!is_truthy_value(label) || !is_truthy_value(value))
        return std::nullopt;
    DictItem item;
    item.label = json_to_text(label).trimmed();
    item.value = json_to_text(value).trimmed();
    // A label or value made only of whitespace is rejected once trimmed.
    if (item.label.isEmpty() || item.value.isEmpty())
        return std::nullopt;
    item.config = parse_dict_config(entry);
    item.position = position;
    static constexpr std::initializer_list<const char*> SORT_KEYS = {"dictSort", "sort", "sortNo", "orderNum", "order"};
    // Sort keys inside the config win over the same keys on the entry itself.
    Json sort = pick_keys(item.config, SORT_KEYS);
    if (sort.is_null())
        sort = pick_keys(entry, SORT_KEYS);
    // With no sort key, or a sort value that is not numeric, the entry sorts by position. An entry
    // at position 4 with "orderNum": "abc" sorts as 4.
    item.sort = sort.is_null() ? position : json_to_real(sort).value_or(position);
    return item;
}

// Fields whose keys are missing from the config stay at their defaults. Image types return after
// the ratio and size fields, so their duration, audio and resolution fields are never set.
ModelMeta build_model_meta(const Json& config, const QString& type)
{
    ModelMeta meta;
    meta.points = json_to_real(pick_keys(config, {"points", "point", "pointCost", "costPoints", "cost", "credits"}));
    meta.points_per_second =
        json_to_real(pick_keys(config, {"pointsPerSecond", "points_per_second", "pointPerSecond", "point_per_second"}));
    meta.duration_points = parse_duration_points(pick_keys(config, {"durationPoints", "duration_points"}));
    if (const auto count =
            to_count(pick_keys(config, {"maxImages", "max_images", "referenceImageMaxCount", "imageMaxCount"})))
        meta.max_images = std::max(1, *count);
    meta.aspect_ratios = normalize_list_values(pick_keys(config, {"aspectRatios", "ratios", "aspectRatioOptions"}));
    meta.default_ratio =
        optional_trimmed_text(pick_keys(config, {"defaultAspectRatio", "defaultRatio", "aspectRatio"}));
    if (is_image_model_type(type)) {
        meta.image_sizes = normalize_list_values(pick_keys(config, {"imageSizes", "imageSizeOptions"}));
        meta.default_image_size = optional_trimmed_text(pick_keys(config, {"defaultImageSize", "imageSize"}));
        return meta;
    }
    // The fixed duration is the fallback both for the duration list and for the default duration.
    const Json fixed = pick_keys(config, {"duration", "fixedDuration"});
    meta.durations = normalize_duration_values(member(config, "durations"), fixed);
    Json default_duration = pick_keys(config, {"defaultDuration"});
    if (default_duration.is_null())
        default_duration = fixed;
    meta.default_duration = to_count(default_duration);
    // supports_duration changes only when the key is present; otherwise it keeps its default.
    if (const Json& flag = member(config, "supportsDuration"); !flag.is_null())
        meta.supports_duration = truthy_flag(flag);
    const Json& supports_audio = member(config, "supportsAudio");
    const Json& generate_audio = member(config, "generateAudio");
    // supportsAudio is preferred, and generateAudio is used when supportsAudio is blank.
    if (!supports_audio.is_null() || !generate_audio.is_null())
        meta.supports_audio = truthy_flag(pick_first({&supports_audio, &generate_audio}));
    if (const Json& flag = member(config, "defaultGenerateAudio"); !flag.is_null())
        meta.default_generate_audio = truthy_flag(flag);
    meta.resolutions =
        normalize_list_values(pick_keys(config, {"resolutions", "videoResolutions", "resolutionOptions"}));
    meta.image_param = optional_trimmed_text(pick_keys(config, {"imageParamType", "image_param", "imageParam"}));
    // Assigned whether or not the key exists, unlike the optional flags above.
    meta.reference_media_exclusive = truthy_flag(member(config, "referenceMediaExclusive"));
    return meta;
}

RemoteModelCounts merge_remote_model_dicts(ModelCatalogue& catalogue, const Json& image_items, const Json& video_items)
{
    RemoteModelCounts counts;
    // A type whose list yields no options keeps its old options and meta, and its count stays 0.
    auto [image_options, image_meta] = read_dictionary(image_items, QStringLiteral("nanoBanana"));
    if (!image_options.isEmpty()) {
        counts.image = static_cast<int>(image_options.size());
        catalogue.image_options = std::move(image_options);
        // The meta of listed models is replaced, while models missing from the new list keep their
        // old meta.
        catalogue.image_meta.insert(image_meta);
    }
    auto [video_options, video_meta] = read_dictionary(video_items, QStringLiteral("video"));
    if (!video_options.isEmpty()) {
        counts.video = static_cast<int>(video_options.size());
        catalogue.video_options = std::move(video_options);
        catalogue.video_meta.insert(video_meta);
        // The set only grows: a model once known to take a first frame keeps
        // its first/last-frame columns even if a later sync drops the hint.
        for (auto it = catalogue.video_meta.cbegin(); it != catalogue.video_meta.cend(); ++it) {
            if (it.value().image_param && is_first_frame_image_param(*it.value().image_param))
                catalogue.video_first_frame_models.insert(it.key());
        }
    }
    return counts;
}

RemoteModelCounts apply_remote_model_dicts(const Json& image_items, const Json& video_items)
{
    // Works on a copy, so the installed catalogue is never changed in place.
    ModelCatalogue catalogue = *current_model_catalogue();
    const RemoteModelCounts counts = merge_remote_model_dicts(catalogue, image_items, video_items);
    // Installs the copy only when at least one type produced options.
    if (counts.image > 0 || counts.video > 0)
        install_model_catalogue(std::move(catalogue));
    return counts;
}

} // namespace vd
