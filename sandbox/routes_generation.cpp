// Generation records: submission, status, pages, clearing, success rates,
// the download manifest and prompt polishing.
#include "sandbox/route_helpers.h"
#include "sandbox/routes.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/sandbox_state.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <set>

namespace vd::sandbox {
namespace {

// Cap on records in one manifest; past it the answer sets truncated.
constexpr int MANIFEST_RECORD_LIMIT = 2000;
// Upper bound for pageSize in both page routes.
constexpr int MAX_PAGE_SIZE = 100;

bool is_video(const std::string& model_type)
{
    return model_type == "video";
}

// Validates and charges each task on its own, so one bad task does not stop the rest. Every task
// yields exactly one result entry, whatever its outcome.
ApiReply batch_generate(SandboxState& state, const ApiRequest& request)
{
    // A body that is not an object, or tasks that is not an array, is refused as a whole before
    // anything is charged.
    const Json& tasks = request.body.is_object() ? request.body.value("tasks", Json()) : Json();
    if (!tasks.is_array())
        return ApiReply::error(400, "请求参数不正确");
    Account* account = state.account(request.user_id);
    Json results = Json::array();
    int success_count = 0;
    for (size_t index = 0; index < tasks.size(); ++index) {
        const Json& task = tasks[index];
        Json result = Json::object();
        result["index"] = index;
        // The client ids are echoed unchanged, as null when absent, because the results come back
        // reordered and may lose their index.
        for (const char* key : {"localTaskId", "clientTaskId", "requestTaskId"})
            result[key] = task.is_object() ? task.value(key, Json()) : Json();
        Generation generation;
        generation.user_id = request.user_id;
        generation.task = task;
        generation.model = text_member(task, "model");
        generation.model_type = text_member(task, "modelType");
        generation.prompt = text_member(task, "prompt");
        generation.aspect_ratio = text_member(task, "aspectRatio");
        // duration is read with 0 as integer_of's fallback before pricing.
        generation.duration = static_cast<int>(integer_of(task.value("duration", Json()), 0));
        generation.source_page = text_member(task, "sourcePage");
        // A prompt holding "[fail]" ends as failed: tests and the demo can
        // show the failure path.
        generation.fail = generation.prompt.find("[fail]") != std::string::npos;
        // "[multi]" gives three result files, as some image models do.
        generation.file_count = generation.prompt.find("[multi]") != std::string::npos ? 3 : 1;
        // "[lateurl]": finished, the URL only in the full status item;
        // "[nourl]": finished without any URL; "[retry]": a retry message
        // while running; "[refuse]" / "[refuse-bare]": refused, with and
        // without an error text.
        generation.url_in_full_only = generation.prompt.find("[lateurl]") != std::string::npos;
        generation.no_result_url = generation.prompt.find("[nourl]") != std::string::npos;
        generation.retrying = generation.prompt.find("[retry]") != std::string::npos;
        const bool refused = generation.prompt.find("[refuse]") != std::string::npos;
        const bool refused_bare = generation.prompt.find("[refuse-bare]") != std::string::npos;
        // "[refuse-last]": the last task of a group of several is refused.
        const bool refused_last = generation.prompt.find("[refuse-last]") != std::string::npos && tasks.size() > 1 &&
                                  index + 1 == tasks.size();
        // Batch tasks name their resolution "quality"; the creation page "imageSize".
        std::string resolution;
        // Only video tasks carry a resolution into pricing; for other model types the text stays
        // empty. "quality" wins when both keys are present.
        if (is_video(generation.model_type))
            resolution = task.contains("quality") ? text_member(task, "quality") : text_member(task, "imageSize");
        // Lowercased so that resolution texts differing only in case price the same.
        for (char& c : resolution)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        generation.points_cost = model_price(generation.model, generation.duration, resolution);
        std::string error;
        // A bare refusal returns success false with no error member and skips the points check, so
        // nothing is charged. It still counts in failCount.
        if (refused_bare) {
            result["success"] = false;
            results.push_back(result);
            continue;
        }
        // The checks run in this order, so a refused prompt reports the refusal even if the model
        // is also empty. A missing account is reported as not enough points.
        if (refused || refused_last)
            error = "内容安全检查未通过，已拒绝提交";
        else if (!task.is_object() || generation.model.empty())
            error = "模型不能为空";
        else if (generation.prompt.empty())
            error = "提示词不能为空";
        else if (!account || account->points + account->card_remaining < generation.points_cost)
            error = "积分不足，请先充值";
        if (!error.empty()) {
            result["success"] = false;
            result["error"] = error;
        } else {
            // The card balance is used only when it covers the whole cost; otherwise the entire
            // cost comes from points. For example, with cost 30, card 20 and points 50, points
            // drop to 20 and the card stays at 20.
            if (account->card_remaining >= generation.points_cost)
                account->card_remaining -= generation.points_cost;
            else
                account->points -= generation.points_cost;
            result["success"] = true;
            // Only successful tasks create a record. generation is moved into add_generation, so
            // it must not be read after this line.
            result["recordId"] = state.add_generation(std::move(generation)).id;
            ++success_count;
        }
        results.push_back(result);
    }
    // The service does not promise the order of its results: they come back
    // last first, and "[noindex]" in any prompt leaves out every "index", so
    // a client must map them by index and by the echoed ids.
    std::reverse(results.begin(), results.end());
    // Scans the tasks, not the results, so a single "[noindex]" prompt, even in a failed task,
    // strips the index from every result.
    const bool without_index = std::any_of(tasks.begin(), tasks.end(), [](const Json& task) {
        return text_member(task, "prompt").find("[noindex]") != std::string::npos;
    });
    if (without_index) {
        for (Json& result : results)
            result.erase("index");
    }
    Json data = Json::object();
    data["results"] = results;
    data["successCount"] = success_count;
    // Every task that did not succeed counts as a failure, bare refusals included; 3 tasks with 2
    // successes give failCount 1.
    data["failCount"] = static_cast<int>(tasks.size()) - success_count;
    return ApiReply::ok(data);
}

// Looks up each id in the array body and answers in the request's order. Unknown ids and other
// users' records are left out silently, so the list can be shorter than the request.
ApiReply status_list(SandboxState& state, const ApiRequest& request, bool full)
{
    if (!request.body.is_array())
        return ApiReply::error(400, "请求参数不正确");
    Json items = Json::array();
    for (const Json& id : request.body) {
        const Generation* generation = state.generation(integer_of(id, -1));
        if (generation && generation->user_id == request.user_id)
            items.push_back(state.status_item(*generation, request.origin, full));
    }
    return ApiReply::ok(items);
}

ApiReply status_lite(SandboxState& state, const ApiRequest& request)
{
    return status_list(state, request, false);
}
ApiReply status_full(SandboxState& state, const ApiRequest& request)
{
    return status_list(state, request, true);
}

// Single-record status, always the full item. A missing record and another user's record give the
// same not-found error.
ApiReply status_one(SandboxState& state, const ApiRequest& request)
{
    const Generation* generation = state.generation(integer_text(request.path_params.at("recordId"), -1));
    if (!generation || generation->user_id != request.user_id)
        return ApiReply::error(1008001000, "生成记录不存在");
    return ApiReply::ok(state.status_item(*generation, request.origin, true));
}

int page_size_of(const ApiRequest& request)
{
    // Defaults to 20 and is clamped to 1..100, so pageSize 500 gives 100 and 0 or a negative value
    // gives 1.
    return static_cast<int>(std::clamp<qint64>(integer_text(request.query_value("pageSize"), 20), 1, MAX_PAGE_SIZE));
}

// The caller's records minus deleted ones, narrowed to one sourcePage when the query names it; an
// empty sourcePage keeps all pages. The order is whatever generations_of returns.
std::vector<Generation*> visible_records(SandboxState& state, const ApiRequest& request)
{
    std::vector<Generation*> records = state.generations_of(request.user_id);
    const std::string source = request.query_value("sourcePage");
    std::erase_if(records, [&source](const Generation* g) {
        return g->deleted || (!source.empty() && g->source_page != source);
    });
    return records;
}

// The creation page's history ("sourcePage" "ImageGenerate") comes in the
// other shapes the service is known to use: ids as text, the rows under
// "records", no "hasMore" (only the total tells), times in epoch
// milliseconds. The client must read both shapes.
bool creation_shape(const ApiRequest& request)
{
    return request.query_value("sourcePage") == "ImageGenerate";
}

// Rewrites into text only the id keys the status item already has, and turns both times into epoch
// milliseconds.
Json creation_row(Json row, const Generation& generation, const SandboxState& state)
{
    for (const char* key : {"id", "recordId"}) {
        if (row.contains(key))
            row[key] = std::to_string(generation.id);
    }
    row["createTime"] = generation.created.toMSecsSinceEpoch();
    // updateTime is the sandbox clock's now, not a stored time, so it changes on every read.
    row["updateTime"] = state.now().toMSecsSinceEpoch();
    return row;
}

Json page_row(const SandboxState& state, const Generation& generation, const ApiRequest& request)
{
    Json row = state.status_item(generation, request.origin, true);
    return creation_shape(request) ? creation_row(std::move(row), generation, state) : row;
}

// The creation shape has records and total only; every other request gets list, total and hasMore.
Json page_answer(Json list, size_t total, bool more, const ApiRequest& request)
{
    Json page = Json::object();
    if (creation_shape(request)) {
        page["records"] = std::move(list);
        page["total"] = total;
        return page;
    }
    page["list"] = std::move(list);
    page["total"] = total;
    page["hasMore"] = more;
    return page;
}

// Offset paging. For example, pageNo 3 with pageSize 20 reads rows 40 to 59, and hasMore holds
// when 60 is below the record count. A page past the end is empty but still carries the true
// total.
ApiReply record_page(SandboxState& state, const ApiRequest& request)
{
    const std::vector<Generation*> records = visible_records(state, request);
    const qint64 page_no = std::max<qint64>(1, integer_text(request.query_value("pageNo"), 1));
    const int page_size = page_size_of(request);
    Json list = Json::array();
    // page_no is at least 1 here, so the offset never goes negative.
    const auto first = static_cast<size_t>((page_no - 1) * page_size);
    for (size_t i = first; i < records.size() && i < first + static_cast<size_t>(page_size); ++i)
        list.push_back(page_row(state, *records[i], request));
    const bool more = first + static_cast<size_t>(page_size) < records.size();
    return ApiReply::ok(page_answer(std::move(list), records.size(), more, request));
}

// Cursor paging over a snapshot. Rows above snapshotMaxId are dropped, and so are rows at or above
// cursorId when it is positive; then the first pageSize rows are listed.
ApiReply record_cursor_page(SandboxState& state, const ApiRequest& request)
{
    std::vector<Generation*> records = visible_records(state, request);
    const qint64 cursor = integer_text(request.query_value("cursorId"), 0);
    // Without snapshotMaxId the current highest id is used and echoed. A client that sends it back
    // therefore does not see records added while it pages.
    const qint64 snapshot = integer_text(request.query_value("snapshotMaxId"), state.max_generation_id());
    std::erase_if(records, [&](const Generation* g) { return g->id > snapshot || (cursor > 0 && g->id >= cursor); });
    const int page_size = page_size_of(request);
    Json list = Json::array();
    for (size_t i = 0; i < records.size() && i < static_cast<size_t>(page_size); ++i)
        list.push_back(page_row(state, *records[i], request));
    // total here counts the records left after the cursor filter, not the whole history. hasMore
    // holds when those records exceed one page.
    const bool more = records.size() > static_cast<size_t>(page_size);
    // The next cursor is the id of the last listed row. In the creation shape that id is already
    // text, since page_row rewrote it.
    const Json next = more ? Json(list.back()["id"]) : Json();
    Json page = page_answer(std::move(list), records.size(), more, request);
    // Both members are added in either shape, and nextCursorId is null on the last page.
    page["nextCursorId"] = next;
    page["snapshotMaxId"] = snapshot;
    return ApiReply::ok(page);
}

// Marks finished records as deleted and answers how many changed. A non-empty ids array limits the
// change to those ids. No ids, or an empty array, clears all of the caller's finished records.
ApiReply clear_completed(SandboxState& state, const ApiRequest& request)
{
    std::set<qint64> only;
    if (request.body.is_object() && request.body.contains("ids") && request.body["ids"].is_array()) {
        for (const Json& id : request.body["ids"])
            only.insert(integer_of(id, -1));
    }
    int cleared = 0;
    for (Generation* generation : state.generations_of(request.user_id)) {
        if (!only.empty() && !only.contains(generation->id))
            continue;
        // Status 0 records are kept, as success_rate also skips them, and records already deleted
        // are not counted again.
        if (state.status_of(*generation) != 0 && !generation->deleted) {
            generation->deleted = true;
            ++cleared;
        }
    }
    return ApiReply::ok(cleared);
}

// Counts per model over records whose status is not 0, with status 2 counted as a success.
ApiReply success_rate(SandboxState& state, const ApiRequest& request)
{
    std::map<std::string, std::pair<int, int>> counts; // model -> (total, success)
    for (const Generation* generation : state.generations_of(request.user_id)) {
        const int status = state.status_of(*generation);
        if (status == 0)
            continue;
        auto& [total, success] = counts[generation->model];
        ++total;
        success += status == 2 ? 1 : 0;
    }
    Json list = Json::array();
    // Only these six models are reported; others are counted above but dropped. Reading counts
    // with [] gives 0 and 0 for a listed model with no records.
    for (const char* model : {"nano-banana-fast", "nano-banana-pro", "auto-image", "sora-2", "veo3.1-fast", "ray"}) {
        const auto [total, success] = counts[model];
        Json item = Json::object();
        item["model"] = model;
        item["total"] = total;
        item["successCount"] = success;
        // A model with no counted records reports a fixed 98.5; otherwise, for example, 3
        // successes of 4 give 75.0.
        item["successRate"] = total == 0 ? 98.5 : 100.0 * success / total;
        list.push_back(item);
    }
    return ApiReply::ok(list);
}

// Only this exact pattern parses. Any other text gives an invalid time, which manifest refuses.
QDateTime parse_time(const std::string& text)
{
    return QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Lists the download files of the caller's successful records inside a time window, filtered by
// deletion scope and by record source.
ApiReply manifest(SandboxState& state, const ApiRequest& request)
{
    const Json& body = request.body;
    const std::string scope = text_member(body, "deletedScope");
    // deletedScope has no default, so a missing value is refused like any unknown one.
    if (scope != "ACTIVE_ONLY" && scope != "INCLUDE_DELETED" && scope != "DELETED_ONLY")
        return ApiReply::error(400, "deletedScope 无效");
    const QDateTime now = state.now();
    // The window never reaches back more than three days nor past now. A startTime five days ago
    // becomes now minus three days, and a later endTime becomes now. A start after the end yields
    // no records, not an error.
    const QDateTime earliest = now.addDays(-3);
    QDateTime start = body.contains("startTime") ? parse_time(text_member(body, "startTime")) : earliest;
    QDateTime end = body.contains("endTime") ? parse_time(text_member(body, "endTime")) : now;
    if (!start.isValid() || !end.isValid())
        return ApiReply::error(400, "时间格式应为 yyyy-MM-dd HH:mm:ss");
    start = std::max(start, earliest);
    end = std::min(end, now);
    // Both flags default to false and only a JSON true counts, so a body without them lists
    // nothing.
    const bool include_generation = body.value("includeGeneration", false) == true;
    const bool include_app = body.value("includeApp", false) == true;
    Json records = Json::array();
    bool truncated = false;
    for (const Generation* generation : state.generations_of(request.user_id)) {
        const bool app = generation->source_type == "app";
        if (!(app ? include_app : include_generation) || generation->created < start || generation->created > end)
            continue;
        if ((scope == "ACTIVE_ONLY" && generation->deleted) || (scope == "DELETED_ONLY" && !generation->deleted))
            continue;
        // Only records with status 2, the successful ones, have files to list.
        if (state.status_of(*generation) != 2)
            continue;
        // Checked before a record is added, so at most 2000 records are returned. truncated is set
        // only when a further matching record exists.
        if (records.size() >= MANIFEST_RECORD_LIMIT) {
            truncated = true;
            break;
        }
        Json files = Json::array();
        const bool video = is_video(generation->model_type);
        const std::vector<std::string> urls = state.result_urls(*generation, request.origin);
        for (size_t index = 0; index < urls.size(); ++index) {
            Json file = Json::object();
            file["url"] = urls[index];
            // The first file is named by the id alone and later ones get a suffix starting at 2,
            // so record 7 with three images gives 7.png, 7-2.png and 7-3.png.
            file["fileName"] = std::to_string(generation->id) + (index > 0 ? "-" + std::to_string(index + 1) : "") +
                               (video ? ".mp4" : ".png");
            file["mediaType"] = video ? "video" : "image";
            file["extension"] = video ? "mp4" : "png";
            file["sourceField"] = "result";
            files.push_back(file);
        }
        // App records come in the other shapes the client must read: the id
        // as text, the time in epoch milliseconds, and files beside the
        // results that are not results (the input picture, a metadata file).
        if (app) {
            const std::string stem = request.origin + FILES_ROOT + "inputs/" + std::to_string(generation->id);
            files.push_back(Json{{"url", stem + ".png"},
                                 {"fileName", "input-" + std::to_string(generation->id) + ".png"},
                                 {"mediaType", "image"},
                                 {"sourceField", "input"}});
            files.push_back(Json{{"url", stem + ".json"},
                                 {"fileName", "meta-" + std::to_string(generation->id) + ".json"},
                                 {"mediaType", "file"},
                                 {"sourceField", "result"}});
        }
        Json record = Json::object();
        if (app)
            record["recordId"] = std::to_string(generation->id);
        else
            record["recordId"] = generation->id;
        record["sourceType"] = app ? "app" : "generation";
        if (app)
            record["createTime"] = generation->created.toMSecsSinceEpoch();
        else
            record["createTime"] = format_time(generation->created);
        record["deleted"] = generation->deleted;
        record["files"] = files;
        records.push_back(record);
    }
    Json data = Json::object();
    data["records"] = records;
    // The echoed window is the clamped one, showing the client how far it was narrowed.
    data["startTime"] = format_time(start);
    data["endTime"] = format_time(end);
    data["truncated"] = truncated;
    return ApiReply::ok(data);
}

// Always answers inside the ok envelope, with failures shown only in status. Its two failure texts
// differ in case: lowercase for an empty prompt and uppercase for a refusal.
ApiReply polish(SandboxState&, const ApiRequest& request)
{
    const std::string prompt = text_member(request.body, "prompt");
    Json data = Json::object();
    if (prompt.empty()) {
        data["status"] = "failed";
        data["error"] = "提示词不能为空";
        return ApiReply::ok(data);
    }
    // "[unsafe]": refused inside a good envelope, as the service refuses
    // prompts its content check rejects.
    if (prompt.find("[unsafe]") != std::string::npos) {
        data["status"] = "FAILED";
        data["error"] = "提示词包含违规内容，无法改写";
        return ApiReply::ok(data);
    }
    const bool video = text_member(request.body, "type") == "video";
    // The rewrite only appends a fixed suffix chosen by type; any type other than "video" gets the
    // image suffix.
    data["polishedPrompt"] = prompt + (video ? "，镜头缓慢推进，光影柔和，画面稳定流畅，电影质感"
                                             : "，细节丰富，柔和自然光，高清画质，构图均衡");
    data["status"] = "success";
    return ApiReply::ok(data);
}

} // namespace

// Every generation route passes true, like the member routes of the other files.
void register_generation_routes(RouteTable& table)
{
    table.add("POST", "/member/generation-record/batch-generate", true, &batch_generate);
    table.add("POST", "/member/generation-record/batch-status-lite", true, &status_lite);
    table.add("POST", "/member/generation-record/batch-status", true, &status_full);
    table.add("GET", "/member/generation-record/status/{recordId}", true, &status_one);
    table.add("GET", "/member/generation-record/page", true, &record_page);
    table.add("GET", "/member/generation-record/cursor-page", true, &record_cursor_page);
    table.add("DELETE", "/member/generation-record/clear-completed", true, &clear_completed);
    table.add("GET", "/member/aigc/statistics/success-rate", true, &success_rate);
    table.add("POST", "/member/download/manifest", true, &manifest);
    table.add("POST", "/member/aigc/prompt/polish", true, &polish);
}

} // namespace vd::sandbox
