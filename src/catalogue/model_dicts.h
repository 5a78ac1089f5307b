// Reading the service's two model dictionaries ("ai_model_image",
// "ai_model_video") into catalogue options and meta. The service's entries
// are loosely typed (numbers as text, flags as words, the config as a JSON
// text inside "remark"), so every reader here is lenient and never throws;
// a malformed entry is skipped and a malformed field left out.
#pragma once

#include "catalogue/model_catalogue.h"
#include "common/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vd {

// "；", ";", "，", line breaks and "," separate items; items are trimmed and
// empty ones dropped.
QStringList split_reference_values(const QString& text);

bool truthy_flag(const Json& value);
// The first value that is neither null nor the empty text; null when none.
Json pick_first(std::initializer_list<const Json*> values);
// The entry's "remark" as an object (given as an object or as JSON text).
Json parse_dict_config(const Json& entry);
QStringList normalize_list_values(const Json& value);
QList<int> normalize_duration_values(const Json& value, const Json& fixed);

struct DictItem {
    QString label;
    QString value;
    Json config;
    double sort = 0;
    int position = 0;
};

// Nullopt when the entry is rejected (not an object, a disabled status, no
// label or value).
std::optional<DictItem> normalize_dict_item(const Json& entry, int position);
ModelMeta build_model_meta(const Json& config, const QString& type);

struct RemoteModelCounts {
    int image = 0;
    int video = 0;
};

// Merges the two dictionaries into `catalogue`: a non-empty list replaces the
// type's options wholesale and the meta of every model it lists; an empty or
// invalid one leaves that type as it was.
RemoteModelCounts merge_remote_model_dicts(ModelCatalogue& catalogue, const Json& image_items, const Json& video_items);

// The same on the process-wide catalogue (UI thread): readers that pinned the
// old catalogue keep it; later lookups see the merged one.
RemoteModelCounts apply_remote_model_dicts(const Json& image_items, const Json& video_items);

} // namespace vd
