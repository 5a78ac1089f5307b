// The Jimeng asset library as the service answers it: groups of image and
// audio assets, read leniently (ids as numbers or text, names and kinds
// missing, rows under several wrappers), the payload the library dialog
// hands to the creation page, and how the page turns that payload into its
// reference images and audio item.
//
// Nothing here throws; every reader takes any JSON.
#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vd::creation::jimeng {

// Ready assets, and assets the service is still preparing (lower case).
extern const QStringList ACTIVE_STATUSES;
extern const QStringList PROCESSING_STATUSES;

inline constexpr char ASSET_TYPE_IMAGE[] = "Image";
inline constexpr char ASSET_TYPE_AUDIO[] = "Audio";
inline constexpr char GROUP_KIND_VIRTUAL[] = "virtual";
inline constexpr char GROUP_KIND_REAL[] = "real";
inline constexpr char ITEM_SOURCE[] = "jimeng_asset";
// The asset list is reloaded this often while an asset is being prepared.
inline constexpr int ASSET_POLL_INTERVAL_MS = 5000;

// The rows of an answer: a record page's map rows when it has rows; else
// the answer's "data" (or the answer): a list's maps, or the maps of the
// first list among "groups", "assets", "records", "items". Always a list.
Json _items(const Json& answer);

// Groups. The id is the first set "recordId", "groupRecordId", "id" that
// reads as a whole number (the service addresses groups by decimal id).
std::optional<qint64> group_id(const Json& group);
// Lower-cased "status", "state", "validateStatus"; "unknown" without one.
QString group_status(const Json& group);
// "name", "groupName", "displayName"; "分组 {id}" without one.
QString group_name(const Json& group);
// "groupKind", "kind", "type" as given; empty without one.
QString group_kind(const Json& group);
// The group's combo entry: "{name} · {kind}", "virtual" standing in for a
// missing kind.
QString group_label(const Json& group);
// "h5Url", "h5_url", "validationUrl", "verifyUrl", trimmed; empty without one.
QString verification_url(const Json& group);
// Whether the verification panel belongs to the group: a real-person kind
// or a verification address.
bool needs_verification(const Json& group);

// Assets.
std::optional<qint64> asset_id(const Json& asset);
// Lower-cased "status", "state", "processStatus"; "unknown" without one.
QString asset_status(const Json& asset);
// "name", "fileName", "assetName"; empty without one.
QString asset_name(const Json& asset);
// "url", "fileUrl", "ossUrl", "resourceUrl", "audioUrl", "imageUrl".
QString asset_url(const Json& asset);
// The list entry: "{name}    [{status}]", "素材 {id}" standing in for a
// missing name.
QString asset_label(const Json& asset);
bool is_ready(const Json& asset);
bool is_processing(const Json& asset);

// An http or https address with a host: the only kind the verification
// button hands to the desktop (the address comes from a service answer).
bool is_web_address(const QString& address);

// The selection the dialog emits: "groupRecordId", "group" (a copy of the
// group's map) and "assets", one map per asset with "recordId", "name",
// "url" and "assetType" (the asset's "assetType" or "type", else
// `tab_type`).
Json selection_payload(const Json& group, const Json& assets, const QString& tab_type);

// A selection applied to the creation page's references and audio item.
struct AppliedSelection {
    Json references = Json::array(); // the page's references, appended to
    std::optional<Json> audio;       // the new audio item, when an audio asset came
};

// Each asset of `payload` becomes a library item ("url", "name", "source",
// "assetGroupId", "assetProjectName" = the group's name or "default",
// "assetRecordId"). Audio assets ("assetType" "audio" in any case) become
// the audio item, a later one replacing an earlier one; the others, when
// they have a URL, are appended to `references` while fewer than `limit`.
AppliedSelection apply_selection(const Json& payload, const Json& references, int limit);

} // namespace vd::creation::jimeng
