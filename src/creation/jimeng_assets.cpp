/*
 * Reads library asset groups and assets from answers of several shapes, and turns a member's
 * choice of assets into reference items for a draft. _items finds the rows, the group_* and
 * asset_* readers take each field from the first set key among its alternative names, and the
 * status lists sort assets into ready and processing. A choice passes through selection_payload
 * first, and apply_selection then adds it to the draft's references and audio, marking each item
 * with ITEM_SOURCE, the group id and the project name.
 */
#include "creation/jimeng_assets.h"

#include "creation/creation_records.h"
#include "creation/creation_values.h"

#include <QUrl>

namespace vd::creation::jimeng {

const QStringList ACTIVE_STATUSES = {
    QStringLiteral("1"),       QStringLiteral("ready"),    QStringLiteral("active"),    QStringLiteral("normal"),
    QStringLiteral("success"), QStringLiteral("complete"), QStringLiteral("completed"), QStringLiteral("succeeded")};
const QStringList PROCESSING_STATUSES = {QStringLiteral("0"),          QStringLiteral("pending"),
                                         QStringLiteral("creating"),   QStringLiteral("uploading"),
                                         QStringLiteral("processing"), QStringLiteral("refreshing")};

namespace {

// Keeps only map elements, so stray texts or numbers in a list never reach the readers.
Json maps_of(const Json& list)
{
    Json maps = Json::array();
    for (const Json& element : list) {
        if (element.is_object())
            maps.push_back(element);
    }
    return maps;
}

QString lower_status(const Json& row, Keys keys)
{
    const QString status = text(first(row, keys)).toLower();
    // A missing status reads as "unknown", which is in neither status list.
    return status.isEmpty() ? QStringLiteral("unknown") : status;
}

QString id_text(const std::optional<qint64>& id)
{
    // An unreadable id gives the empty text, so fallback labels then end without a number.
    return id ? QString::number(*id) : QString();
}

} // namespace

Json _items(const Json& answer)
{
    // Record-page shapes are tried first. An empty page falls through to a bare list, then to the
    // first list among "groups", "assets", "records" and "items".
    const RecordPage page = normalise_page(answer);
    if (!page.records.empty())
        return maps_of(page.records);
    const Json& data = answer.is_object() && answer.contains("data") ? answer["data"] : answer;
    if (data.is_array())
        return maps_of(data);
    if (data.is_object()) {
        for (const char* key : {"groups", "assets", "records", "items"}) {
            const auto found = data.find(key);
            if (found != data.end() && found->is_array())
                return maps_of(*found);
        }
    }
    return Json::array();
}

std::optional<qint64> group_id(const Json& group)
{
    // integer() truncates, so "12.9" gives 12. Missing or unparsable ids give nullopt.
    return integer(first(group, {"recordId", "groupRecordId", "id"}));
}

QString group_status(const Json& group)
{
    return lower_status(group, {"status", "state", "validateStatus"});
}

QString group_name(const Json& group)
{
    const QString name = text(first(group, {"name", "groupName", "displayName"}));
    return name.isEmpty() ? QStringLiteral("分组 %1").arg(id_text(group_id(group))) : name;
}

QString group_kind(const Json& group)
{
    return text(first(group, {"groupKind", "kind", "type"}));
}

QString group_label(const Json& group)
{
    const QString kind = group_kind(group);
    // Joins the name and the kind with " · ", using GROUP_KIND_VIRTUAL when the group has no kind.
    return QStringLiteral("%1 · %2").arg(group_name(group),
                                         kind.isEmpty() ? QString::fromLatin1(GROUP_KIND_VIRTUAL) : kind);
}

QString verification_url(const Json& group)
{
    return text(first(group, {"h5Url", "h5_url", "validationUrl", "verifyUrl"}));
}

bool needs_verification(const Json& group)
{
    // A group needs verification when its lower-cased kind contains GROUP_KIND_REAL, or whenever
    // any verification URL is present.
    return group_kind(group).toLower().contains(QLatin1String(GROUP_KIND_REAL)) || !verification_url(group).isEmpty();
}

std::optional<qint64> asset_id(const Json& asset)
{
    return integer(first(asset, {"recordId", "assetRecordId", "id"}));
}

QString asset_status(const Json& asset)
{
    return lower_status(asset, {"status", "state", "processStatus"});
}

QString asset_name(const Json& asset)
{
    return text(first(asset, {"name", "fileName", "assetName"}));
}

QString asset_url(const Json& asset)
{
    return text(first(asset, {"url", "fileUrl", "ossUrl", "resourceUrl", "audioUrl", "imageUrl"}));
}

QString asset_label(const Json& asset)
{
    QString name = asset_name(asset);
    if (name.isEmpty())
        name = QStringLiteral("素材 %1").arg(id_text(asset_id(asset)));
    // Joins the name, or a fallback with the id, and the bracketed lower-case status.
    return QStringLiteral("%1    [%2]").arg(name, asset_status(asset));
}

bool is_ready(const Json& asset)
{
    return ACTIVE_STATUSES.contains(asset_status(asset));
}

bool is_processing(const Json& asset)
{
    return PROCESSING_STATUSES.contains(asset_status(asset));
}

bool is_web_address(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

Json selection_payload(const Json& group, const Json& assets, const QString& tab_type)
{
    Json payload = Json::object();
    const std::optional<qint64> id = group_id(group);
    // Stays null rather than being left out when the group id cannot be read.
    payload["groupRecordId"] = id ? Json(*id) : Json();
    payload["group"] = group.is_object() ? group : Json::object();
    Json chosen = Json::array();
    for (const Json& asset : assets) {
        if (!asset.is_object())
            continue;
        const std::optional<qint64> record_id = asset_id(asset);
        QString type = text(first(asset, {"assetType", "type"}));
        // Assets without their own type take the type of the tab they were chosen from.
        if (type.isEmpty())
            type = tab_type;
        Json entry = Json::object();
        entry["recordId"] = record_id ? Json(*record_id) : Json();
        entry["name"] = to_utf8(asset_name(asset));
        entry["url"] = to_utf8(asset_url(asset));
        entry["assetType"] = to_utf8(type);
        chosen.push_back(std::move(entry));
    }
    payload["assets"] = std::move(chosen);
    return payload;
}

AppliedSelection apply_selection(const Json& payload, const Json& references, int limit)
{
    AppliedSelection applied;
    // Starts from the existing references, or from an empty list when they are not a list, so new
    // items are added after earlier ones.
    if (references.is_array())
        applied.references = references;
    const Json& group = first(payload, {"group"});
    // The project name comes from the group map in the payload, and falls back to "default".
    QString project = text(first(group, {"name", "groupName", "displayName"}));
    if (project.isEmpty())
        project = QStringLiteral("default");
    const Json& group_record_id = first(payload, {"groupRecordId"});
    const Json& assets = first(payload, {"assets"});
    if (!assets.is_array())
        return applied;
    for (const Json& asset : assets) {
        if (!asset.is_object())
            continue;
        const QString url = text(first(asset, {"url"}));
        Json item = Json::object();
        item["url"] = to_utf8(url);
        item["name"] = to_utf8(text(first(asset, {"name"})));
        item["source"] = ITEM_SOURCE;
        item["assetGroupId"] = group_record_id;
        item["assetProjectName"] = to_utf8(project);
        item["assetRecordId"] = first(asset, {"recordId"});
        // Audio replaces the single audio slot, so the last audio asset wins. Other assets are
        // added only when they have a URL and there is still room.
        if (text(first(asset, {"assetType"})).toLower() == u"audio") {
            applied.audio = std::move(item);
        } else if (!url.isEmpty() && static_cast<qint64>(applied.references.size()) < limit) {
            applied.references.push_back(std::move(item));
        }
    }
    return applied;
}

} // namespace vd::creation::jimeng
