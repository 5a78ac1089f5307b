// Dictionaries, file uploads and the Jimeng asset library.
#include "sandbox/route_helpers.h"
#include "sandbox/routes.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"

#include <algorithm>

namespace vd::sandbox {
namespace {

// The suffix match is case-sensitive, so "a.PNG" falls through to application/octet-stream, as
// does any name without a listed suffix.
std::string content_type_for(const std::string& name)
{
    const auto ends = [&name](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".png"))
        return "image/png";
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    if (ends(".webp"))
        return "image/webp";
    if (ends(".mp4"))
        return "video/mp4";
    if (ends(".mp3"))
        return "audio/mpeg";
    return "application/octet-stream";
}

// Dictionary types listed in the empty_dictionaries option answer an empty array; every other type
// goes to model_dictionary.
ApiReply dict_data(SandboxState& state, const ApiRequest& request)
{
    const std::string type = request.query_value("type");
    const std::vector<std::string>& empty = state.options().empty_dictionaries;
    if (std::find(empty.begin(), empty.end(), type) != empty.end())
        return ApiReply::ok(Json::array());
    return ApiReply::ok(model_dictionary(type));
}

// Refused only when both the file name and the content are empty. The answer is the stored file's
// full URL under the request's origin.
ApiReply upload(SandboxState& state, const ApiRequest& request)
{
    if (request.upload_file_name.empty() && request.upload_content.empty())
        return ApiReply::error(400, "缺少上传文件");
    const std::string name =
        state.store_file(request.upload_file_name, request.upload_content, content_type_for(request.upload_file_name));
    return ApiReply::ok(request.origin + FILES_ROOT + name);
}

// The library answers in the shapes the service is known to use: groups as
// a plain list and assets inside a page object {"list", "total"}, asset ids
// as text; with the harder answers, groups inside {"groups"} with their ids
// as text and assets inside {"assets"}. Groups without a name or kind leave
// those members out.
Json id_json(const SandboxState& state, qint64 id, bool as_text)
{
    // Either the caller's flag or harder_answers makes the id text, so group ids are numbers
    // unless harder answers are on, while asset ids are always text.
    return as_text || state.options().harder_answers ? Json(std::to_string(id)) : Json(id);
}

// name and groupKind are left out when empty. h5Url is always present, and is empty for groups
// that have no verification link.
Json group_json(const SandboxState& state, const AssetGroup& group)
{
    Json json = Json::object();
    json["recordId"] = id_json(state, group.id, false);
    if (!group.name.empty())
        json["name"] = group.name;
    if (!group.kind.empty())
        json["groupKind"] = group.kind;
    json["status"] = group.status;
    json["h5Url"] = group.h5_url;
    return json;
}

Json asset_json(const SandboxState& state, const Asset& asset, const std::string& origin)
{
    Json json = Json::object();
    json["recordId"] = id_json(state, asset.id, true);
    json["groupRecordId"] = id_json(state, asset.group_id, true);
    json["name"] = asset.name;
    json["assetType"] = asset.asset_type;
    json["status"] = state.asset_status(asset);
    json["url"] = origin + FILES_ROOT + asset.file;
    json["createTime"] = format_time(asset.created);
    return json;
}

// An empty groupKind lists every group; harder answers wrap the list in an object.
ApiReply list_groups(SandboxState& state, const ApiRequest& request)
{
    const std::string kind = request.query_value("groupKind");
    Json list = Json::array();
    for (const AssetGroup* group : state.groups_of(request.user_id)) {
        if (kind.empty() || group->kind == kind)
            list.push_back(group_json(state, *group));
    }
    if (state.options().harder_answers)
        return ApiReply::ok(Json::object({{"groups", std::move(list)}}));
    return ApiReply::ok(list);
}

// "name" wins over "groupName". The kind is "real" only for that exact text; anything else becomes
// virtual.
ApiReply create_group(SandboxState& state, const ApiRequest& request)
{
    AssetGroup group;
    group.user_id = request.user_id;
    group.name = text_member(request.body, "name");
    if (group.name.empty())
        group.name = text_member(request.body, "groupName");
    group.kind = text_member(request.body, "groupKind") == "real" ? "real" : "virtual";
    if (group.name.empty())
        return ApiReply::error(400, "分组名称不能为空");
    // Real-person groups stay pending until complete_validation; virtual ones are active at once.
    group.status = group.kind == "real" ? "pending" : "active";
    AssetGroup& created = state.add_group(group);
    // The verification URL needs the id that add_group assigns, so it is written into the stored
    // group through the returned reference.
    if (created.kind == "real")
        created.h5_url = request.origin + "/verify/real-person/" + std::to_string(created.id);
    return ApiReply::ok(group_json(state, created));
}

// Activates any group of the caller without checking its kind or current status. An unknown group
// or another user's group gives not found.
ApiReply complete_validation(SandboxState& state, const ApiRequest& request)
{
    AssetGroup* group = state.group(integer_of(request.body.value("groupRecordId", Json()), -1));
    if (!group || group->user_id != request.user_id)
        return ApiReply::error(1009001000, "分组不存在");
    group->status = "active";
    return ApiReply::ok(group_json(state, *group));
}

// total counts the assets left after the assetType filter. Harder answers drop total and wrap the
// list under assets.
ApiReply list_assets(SandboxState& state, const ApiRequest& request)
{
    const AssetGroup* group = state.group(integer_text(request.path_params.at("groupRecordId"), -1));
    if (!group || group->user_id != request.user_id)
        return ApiReply::error(1009001000, "分组不存在");
    const std::string type = request.query_value("assetType");
    Json list = Json::array();
    for (const Asset* asset : state.assets_of(group->id)) {
        if (type.empty() || asset->asset_type == type)
            list.push_back(asset_json(state, *asset, request.origin));
    }
    if (state.options().harder_answers)
        return ApiReply::ok(Json::object({{"assets", std::move(list)}}));
    const auto total = static_cast<qint64>(list.size());
    return ApiReply::ok(Json::object({{"list", std::move(list)}, {"total", total}}));
}

// Reads the multipart form fields. Unlike upload, empty content is refused even when a file name
// is given.
ApiReply upload_asset(SandboxState& state, const ApiRequest& request)
{
    const auto field = [&request](const char* name) {
        const auto found = request.form_fields.find(name);
        return found == request.form_fields.end() ? std::string() : found->second;
    };
    const AssetGroup* group = state.group(integer_text(field("groupRecordId"), -1));
    if (!group || group->user_id != request.user_id)
        return ApiReply::error(1009001000, "分组不存在");
    if (request.upload_content.empty())
        return ApiReply::error(400, "缺少上传文件");
    Asset asset;
    asset.group_id = group->id;
    // A missing assetType defaults to "Image", and a missing name falls back to the uploaded file
    // name.
    asset.asset_type = field("assetType").empty() ? "Image" : field("assetType");
    asset.name = field("name").empty() ? request.upload_file_name : field("name");
    // A file name containing "fail" sets asset.fails, and state.asset_status later receives the
    // asset with that flag.
    asset.fails = request.upload_file_name.find("fail") != std::string::npos;
    asset.file =
        state.store_file(request.upload_file_name, request.upload_content, content_type_for(request.upload_file_name));
    return ApiReply::ok(asset_json(state, state.add_asset(asset), request.origin));
}

// Ownership is checked through the asset's group, so a missing asset, a missing group or another
// user's group all give the same not-found error. The answer carries the status asset_status
// computes now.
ApiReply refresh_asset(SandboxState& state, const ApiRequest& request)
{
    const Asset* asset = state.asset(integer_text(request.path_params.at("assetRecordId"), -1));
    const AssetGroup* group = asset ? state.group(asset->group_id) : nullptr;
    if (!group || group->user_id != request.user_id)
        return ApiReply::error(1009002000, "素材不存在");
    return ApiReply::ok(asset_json(state, *asset, request.origin));
}

} // namespace

// Every library route passes true.
void register_library_routes(RouteTable& table)
{
    table.add("GET", "/system/dict-data/type", true, &dict_data);
    table.add("POST", "/infra/upload", true, &upload);
    table.add("GET", "/member/aigc/jimeng/library/groups", true, &list_groups);
    table.add("POST", "/member/aigc/jimeng/library/groups", true, &create_group);
    table.add("POST", "/member/aigc/jimeng/library/groups/real-person/complete", true, &complete_validation);
    table.add("GET", "/member/aigc/jimeng/library/groups/{groupRecordId}/assets", true, &list_assets);
    table.add("POST", "/member/aigc/jimeng/library/assets/upload", true, &upload_asset);
    table.add("POST", "/member/aigc/jimeng/library/assets/{assetRecordId}/refresh", true, &refresh_asset);
}

} // namespace vd::sandbox
