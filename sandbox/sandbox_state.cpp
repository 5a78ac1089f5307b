#include "sandbox/sandbox_state.h"

#include "app/constants.h"
#include "sandbox/media_render.h"
#include "sandbox/sandbox_server.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace vd::sandbox {
namespace {

// The seeded demo account and the static accessors below read these same constants, so test logins
// always match the seed.
constexpr char DEMO_USERNAME[] = "demo";
constexpr char DEMO_PASSWORD[] = "Verdalune2026";
constexpr char DEMO_MOBILE[] = "13800138000";

// Each random byte becomes two lower-case hex digits, high nibble first, so 16 bytes give 32
// characters; a byte of 0xA7 gives "a7".
std::string random_hex(int bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const quint32 value = QRandomGenerator::system()->bounded(256u);
        out += DIGITS[value >> 4];
        out += DIGITS[value & 15];
    }
    return out;
}

// Only the exact text "video" counts as video; "nanoBanana" and any other type are treated as
// images (".png" results, no duration).
bool is_video_type(const std::string& model_type)
{
    return model_type == "video";
}

// The pointer stays valid until that record is erased, because std::map nodes do not move when
// other records are added.
template <typename Record> Record* find_by_id(std::map<qint64, Record>& records, qint64 id)
{
    const auto found = records.find(id);
    return found == records.end() ? nullptr : &found->second;
}

// The records whose `owner` member is `owner_id`, by id (newest first when asked).
template <typename Record>
std::vector<Record*> owned_by(std::map<qint64, Record>& records, qint64 Record::*owner, qint64 owner_id,
                              bool newest_first)
{
    std::vector<Record*> out;
    for (auto& [id, record] : records) {
        if (record.*owner == owner_id)
            out.push_back(&record);
    }
    // Ids come from increasing counters, so reversing the map's id order gives newest first by id,
    // not by the created time, which the seeders overwrite.
    if (newest_first)
        std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

QString SandboxServer::demo_username()
{
    return QString::fromLatin1(DEMO_USERNAME);
}
QString SandboxServer::demo_password()
{
    return QString::fromLatin1(DEMO_PASSWORD);
}
QString SandboxServer::demo_mobile()
{
    return QString::fromLatin1(DEMO_MOBILE);
}

std::string format_time(const QDateTime& time)
{
    return time.toString(QString::fromLatin1(DATETIME_FORMAT)).toStdString();
}

// Demo card history: card_expire is now + 20 days and the quarter starts 150 days before that, so
// its three 30-day releases run from now - 130 to now - 40 days. Releases 1 and 2 are fully used
// and expired (status 2); release 3 is settled with 9000 used. The current month card runs from
// now - 10 to now + 20 days.
SandboxState::SandboxState(const SandboxOptions& options) : m_options(options)
{
    Account demo;
    demo.id = 10001;
    demo.username = DEMO_USERNAME;
    demo.password = DEMO_PASSWORD;
    demo.mobile = DEMO_MOBILE;
    demo.nickname = "演示账号";
    demo.points = 5000;
    demo.card_type = 1;
    demo.card_total = 3000;
    demo.card_remaining = 1200;
    demo.card_expire = QDateTime::currentDateTime().addDays(20);
    // An earlier quarter card, all three of its releases over, before the
    // month card in use: the record list spans several periods.
    const QDateTime quarter_start = demo.card_expire.addDays(-150);
    for (int period = 1; period <= 3; ++period) {
        CardPeriod past;
        past.id = m_next_period_id++;
        past.card_type = 3;
        past.period_index = period;
        past.total_points = 13600;
        past.used_points = period == 3 ? 9000 : 13600;
        past.start = quarter_start.addDays(30 * (period - 1));
        past.expire = past.start.addDays(30);
        past.status = period == 3 ? 3 : 2;
        demo.card_periods.push_back(past);
    }
    CardPeriod current;
    current.id = m_next_period_id++;
    current.card_type = demo.card_type;
    current.period_index = 1;
    current.start = demo.card_expire.addDays(-30);
    current.expire = demo.card_expire;
    demo.card_periods.push_back(current);
    m_accounts.push_back(demo);

    seed_asset_library(demo.id);

    if (options.demo_download_records > 0)
        seed_download_records(demo.id, options.demo_download_records);
    if (options.demo_creation_records > 0) {
        CreationSeed seed;
        seed.count = options.demo_creation_records;
        // Spreads the records over 23 hours, so all fall within the last day; with 23 records they
        // sit one hour apart, the newest 60 s old (the seed's default) and the oldest 22 h 1 min
        // old.
        seed.spacing_seconds = 23.0 * 3600 / options.demo_creation_records;
        seed.file_count = 1;
        seed_creation_records(demo.id, seed);
    }
}

QDateTime SandboxState::now() const
{
    // The offset is in seconds and is turned into whole milliseconds; advancing 1.5 shifts the
    // clock by 1500 ms.
    return QDateTime::currentDateTime().addMSecs(static_cast<qint64>(m_clock_offset * 1000));
}

// Tokens, order expiry and record phases all read now(), so moving past token_lifetime_seconds
// also makes every issued token expire.
void SandboxState::advance_clock(double seconds)
{
    m_clock_offset += seconds;
}

// The first account whose username or mobile equals the text wins, so the demo signs in with
// either "demo" or its mobile.
Account* SandboxState::find_account_by_login(const std::string& login)
{
    for (Account& account : m_accounts) {
        if (account.username == login || account.mobile == login)
            return &account;
    }
    return nullptr;
}

Account* SandboxState::account(qint64 id)
{
    for (Account& account : m_accounts) {
        if (account.id == id)
            return &account;
    }
    return nullptr;
}

// Only the access token goes into m_tokens; the refresh token is returned but user_for_token never
// resolves it. Expiry is on the sandbox clock: the default 24 h lifetime gives 86,400,000 ms after
// now().
Json SandboxState::issue_tokens(qint64 user_id)
{
    const std::string access = "at-" + random_hex(16);
    const std::string refresh = "rt-" + random_hex(16);
    const QDateTime expires = now().addMSecs(static_cast<qint64>(m_options.token_lifetime_seconds * 1000));
    m_tokens[access] = {user_id, expires};
    Json result = Json::object();
    result["userId"] = user_id;
    result["accessToken"] = access;
    result["refreshToken"] = refresh;
    result["expiresTime"] = format_time(expires);
    return result;
}

qint64 SandboxState::user_for_token(const std::string& token) const
{
    const auto found = m_tokens.find(token);
    // An expiry equal to now() already counts as expired; 0 doubles as "no member", since seeded
    // ids start above zero.
    if (found == m_tokens.end() || found->second.expires <= now())
        return 0;
    return found->second.user_id;
}

// Tokens stay in the map but expire one second before the current sandbox time, so user_for_token
// answers 0 for each until new ones are issued.
void SandboxState::expire_tokens()
{
    for (auto& [token, info] : m_tokens)
        info.expires = now().addSecs(-1);
}

std::string SandboxState::issue_sms_code(const std::string& mobile)
{
    // 100000 plus a value in [0, 900000) always gives six digits, 100000 to 999999; a new code
    // replaces the mobile's earlier one.
    const std::string code = std::to_string(100000 + QRandomGenerator::system()->bounded(900000u));
    m_sms_codes[mobile] = code;
    return code;
}

// A wrong code leaves the stored one in place, so a later try with the right code still succeeds;
// a right code works only once.
bool SandboxState::take_sms_code(const std::string& mobile, const std::string& code)
{
    const auto found = m_sms_codes.find(mobile);
    if (found == m_sms_codes.end() || found->second != code)
        return false;
    m_sms_codes.erase(found);
    return true;
}

// Reads without consuming, so a test can look up the code and the login still accepts it.
std::optional<std::string> SandboxState::last_sms_code(const std::string& mobile) const
{
    const auto found = m_sms_codes.find(mobile);
    if (found == m_sms_codes.end())
        return std::nullopt;
    return found->second;
}

// Any id or creation time the caller set is overwritten; the returned reference lives until
// remove_generation erases that id.
Generation& SandboxState::add_generation(Generation generation)
{
    generation.id = m_next_generation_id++;
    generation.created = now();
    const qint64 id = generation.id;
    return m_generations[id] = std::move(generation);
}

Generation* SandboxState::generation(qint64 id)
{
    return find_by_id(m_generations, id);
}

std::vector<Generation*> SandboxState::generations_of(qint64 user_id)
{
    return owned_by(m_generations, &Generation::user_id, user_id, true);
}

// Every fourth record (index % 4 == 3) is a video, index % 6 == 1 has three files, index % 7 == 5
// is deleted, index % 5 == 4 is an app record. Ids grow with index while created times fall, so id
// order and time order run opposite here.
void SandboxState::seed_download_records(qint64 user_id, int count)
{
    static const char* const image_models[] = {"nano-banana-fast", "nano-banana-pro", "auto-image"};
    static const char* const video_models[] = {"sora-2", "veo3.1-fast"};
    const QDateTime start = now();
    for (int index = 0; index < count; ++index) {
        Generation generation;
        generation.user_id = user_id;
        const bool video = index % 4 == 3;
        generation.model_type = video ? "video" : "nanoBanana";
        generation.model = video ? video_models[index % 2] : image_models[index % 3];
        generation.prompt = "示例结果 " + std::to_string(index + 1) + (video ? "，城市夜景延时" : "，山间清晨");
        generation.aspect_ratio = video ? "16:9" : "1:1";
        generation.duration = video ? 10 : 0;
        generation.file_count = index % 6 == 1 ? 3 : 1;
        generation.deleted = index % 7 == 5;
        generation.source_type = index % 5 == 4 ? "app" : "generation";
        Generation& added = add_generation(generation);
        // Spread evenly from a minute ago back to almost three days ago,
        // newest first, so every quick range finds some.
        const qint64 span = 3LL * 24 * 3600 - 600;
        // Integer arithmetic: span is 258,600 s, and with count 10, index 9 lands 60 + 232,740 s
        // ago while index 0 lands 60 s ago.
        added.created = start.addSecs(-60 - span * index / std::max(1, count));
    }
}

// Loops from the highest index down, so the oldest record is added first and gets the smallest id,
// while ids[index] keeps the newest at position 0. With defaults and count 3, index 2 is 180 s old
// and added first; index 0 is 60 s old and has the highest id. A negative count gives an empty
// vector and no records.
std::vector<qint64> SandboxState::seed_creation_records(qint64 user_id, const CreationSeed& seed)
{
    static const char* const image_models[] = {"nano-banana-fast", "nano-banana-pro"};
    static const char* const video_models[] = {"sora-2", "veo3.1-fast"};
    static const char* const scenes[] = {"湖边的清晨薄雾", "霓虹街角的雨夜", "雪山下的木屋", "海边灯塔与晚霞",
                                         "竹林里的小径", "沙漠中的星空"};
    const QDateTime start = now();
    std::vector<qint64> ids(static_cast<size_t>(std::max(0, seed.count)));
    // Oldest first, so that ids grow with time as the service's do.
    for (int index = seed.count - 1; index >= 0; --index) {
        Generation generation;
        generation.user_id = user_id;
        const bool video = seed.kind == "video" || (seed.kind == "mixed" && index % 4 == 3);
        generation.model_type = video ? "video" : "nanoBanana";
        // A non-empty seed.model is used for every record, images and videos alike; otherwise
        // models alternate by index within the kind.
        generation.model = !seed.model.empty() ? seed.model : video ? video_models[index % 2] : image_models[index % 2];
        generation.prompt = std::string(scenes[index % 6]) + " #" + std::to_string(index + 1);
        generation.aspect_ratio = video ? "16:9" : (index % 3 == 0 ? "1:1" : index % 3 == 1 ? "16:9" : "9:16");
        generation.duration = video ? 10 : 0;
        generation.file_count = seed.file_count;
        generation.source_page = "ImageGenerate";
        generation.points_cost = model_price(generation.model, generation.duration);
        Json urls = Json::array();
        for (const std::string& url : seed.reference_urls)
            urls.push_back(url);
        generation.task = Json{{"model", generation.model}, {"prompt", generation.prompt}, {"urls", urls}};
        Generation& added = add_generation(generation);
        // The age is worked out in seconds, then turned into milliseconds, so fractional spacings
        // such as 23 h / 7 keep their sub-second part.
        added.created = start.addMSecs(-static_cast<qint64>((seed.newest_age_seconds + seed.spacing_seconds * index) * 1000));
        ids[static_cast<size_t>(index)] = added.id;
    }
    return ids;
}

void SandboxState::remove_generation(qint64 id)
{
    m_generations.erase(id);
}

// Three phases by age on the sandbox clock: before queued_seconds, status 0 with progress 0;
// during the running window, status 0 with progress 5 + floor(fraction * 90), clamped to 5..95;
// after that, 2 or 4 (fail) with progress 100. With queued 2, running 10 and age 7, progress is
// floor(0.5 * 90) + 5 = 50. With both at 0, a record is finished at once. When running is 0, the
// middle test is never true, so nothing divides by zero.
int SandboxState::status_of(const Generation& generation, int* progress) const
{
    const double age = static_cast<double>(generation.created.msecsTo(now())) / 1000.0;
    const double queued = m_options.queued_seconds;
    const double running = m_options.running_seconds;
    int percent = 100;
    int status = generation.fail ? 4 : 2;
    if (age < queued) {
        percent = 0;
        status = 0;
    } else if (age < queued + running) {
        percent = std::clamp(static_cast<int>(std::floor((age - queued) / running * 90.0)) + 5, 5, 95);
        status = 0;
    }
    if (progress)
        *progress = percent;
    return status;
}

// The first file has no suffix and later ones get "-2", "-3"...; record 880005 with three image
// files gives results/880005.png, results/880005-2.png and results/880005-3.png. A file_count
// below 2 still yields one URL.
std::vector<std::string> SandboxState::result_urls(const Generation& generation, const std::string& origin) const
{
    const std::string extension = is_video_type(generation.model_type) ? ".mp4" : ".png";
    const std::string stem = origin + FILES_ROOT + "results/" + std::to_string(generation.id);
    std::vector<std::string> urls{stem + extension};
    for (int index = 2; index <= generation.file_count; ++index)
        urls.push_back(stem + "-" + std::to_string(index) + extension);
    return urls;
}

Json SandboxState::status_item(const Generation& generation, const std::string& origin, bool full) const
{
    int progress = 0;
    const int status = status_of(generation, &progress);
    Json item = Json::object();
    item["id"] = generation.id;
    item["status"] = status;
    item["progress"] = progress;
    // A finished record flagged either way is reported as status 1 (still running) in both items;
    // only the full item of a url_in_full_only record names its first file, under "resultUrl".
    const bool finished_without_url = status == 2 && (generation.no_result_url || generation.url_in_full_only);
    if (finished_without_url) {
        item["status"] = 1;
        if (full && generation.url_in_full_only)
            item["resultUrl"] = result_urls(generation, origin).front();
    } else if (status == 2 && !full && m_options.lite_without_urls) {
        // Finished, its results named only by the full status.
    } else if (status == 2) {
        Json urls = Json::array();
        for (const std::string& url : result_urls(generation, origin))
            urls.push_back(url);
        item["s3Urls"] = urls;
    } else if (status == 4) {
        item["errorMessage"] = "内容审核未通过，请修改提示词后重试";
    } else if (generation.retrying && progress > 0) {
        item["retryMessage"] = "服务繁忙，正在第1次重试";
    } else if (progress == 0) {
        item["retryMessage"] = "";
    }
    // Lite items stop here with id, status, progress and the phase fields; the rest is only for
    // the full status call.
    if (!full)
        return item;
    const bool video = is_video_type(generation.model_type);
    item["recordId"] = generation.id;
    item["model"] = generation.model;
    item["modelType"] = generation.model_type;
    item["taskType"] = video ? "video" : "image";
    item["prompt"] = generation.prompt;
    item["aspectRatio"] = generation.aspect_ratio;
    if (video)
        item["duration"] = generation.duration;
    item["pointsCost"] = generation.points_cost;
    item["sourcePage"] = generation.source_page;
    item["createTime"] = format_time(generation.created);
    // updateTime is the sandbox time of each call, so it changes between otherwise equal answers.
    item["updateTime"] = format_time(now());
    item["urls"] = generation.task.value("urls", Json::array());
    // The lite_without_urls branch applies only when full is false, so a full item of a plain
    // finished record always has s3Urls for this copy. Video covers share the results stem with
    // ".png".
    if (status == 2 && !finished_without_url) {
        item["resultUrls"] = item["s3Urls"];
        if (video)
            item["coverUrl"] = origin + FILES_ROOT + "results/" + std::to_string(generation.id) + ".png";
    }
    return item;
}

// Each byte outside A-Z, a-z, 0-9, '.', '-', '_' becomes '_' (every byte of a non-ASCII letter
// too): "my photo.png" gives "my_photo.png". An empty hint or one starting with a dot gets "file"
// in front, so ".png" gives "file.png". The counter prefix keeps equal hints apart, e.g.
// "uploads/1-my_photo.png", then "uploads/2-my_photo.png".
std::string SandboxState::store_file(const std::string& name_hint, std::string content, std::string content_type)
{
    std::string safe;
    for (const char c : name_hint) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    if (safe.empty() || safe.front() == '.')
        safe = "file" + safe;
    const std::string name = "uploads/" + std::to_string(m_next_file_id++) + "-" + safe;
    m_files[name] = {std::move(content), std::move(content_type)};
    return name;
}

const StoredFile* SandboxState::file(const std::string& name) const
{
    const auto found = m_files.find(name);
    return found == m_files.end() ? nullptr : &found->second;
}

// Stores under the exact name given, with no cleaning or prefix, replacing any file already there.
void SandboxState::put_file(const std::string& name, StoredFile file)
{
    m_files[name] = std::move(file);
}

// Caller-given created and expires times are kept when valid. The default expiry is created +
// order_lifetime_seconds, 900,000 ms for 15 minutes. The trade number is "VD", the 14 digits of
// the creation time, then the id, e.g. "VD" + 14 digits + "5001"; the id makes each one unique.
Order& SandboxState::add_order(Order order)
{
    order.id = m_next_order_id++;
    if (!order.created.isValid())
        order.created = now();
    if (!order.expires.isValid())
        order.expires = order.created.addMSecs(static_cast<qint64>(m_options.order_lifetime_seconds * 1000));
    order.out_trade_no =
        "VD" + order.created.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + std::to_string(order.id);
    const qint64 id = order.id;
    return m_orders[id] = std::move(order);
}

std::vector<Order*> SandboxState::orders_of(qint64 user_id)
{
    return owned_by(m_orders, &Order::user_id, user_id, true);
}

Order* SandboxState::order_by_trade_no(const std::string& out_trade_no)
{
    for (auto& [id, order] : m_orders) {
        if (order.out_trade_no == out_trade_no)
            return &order;
    }
    return nullptr;
}

// Walks from the highest id down, so the pending order added last wins, whichever member owns it.
Order* SandboxState::latest_pending_order()
{
    for (auto it = m_orders.rbegin(); it != m_orders.rend(); ++it) {
        if (it->second.status == ORDER_PENDING)
            return &it->second;
    }
    return nullptr;
}

// Only a pending order is paid; an order whose member is gone is marked paid with nothing
// credited. Any kind other than "card" adds total_points to the balance.
void SandboxState::pay_order(Order& order)
{
    if (order.status != ORDER_PENDING)
        return;
    order.status = ORDER_PAID;
    order.paid = now();
    Account* member = account(order.user_id);
    if (!member)
        return;
    if (order.kind != "card") {
        member->points += order.total_points;
        return;
    }
    // A new card (or the upgrade's target) starts with its first release;
    // the release in use of an upgraded card is settled.
    for (CardPeriod& period : member->card_periods) {
        if (period.status == 1) {
            // The release in use is settled at what the old card spent: the demo's 3000 total
            // minus 1200 remaining gives 1800 used.
            period.used_points = member->card_total - member->card_remaining;
            period.status = 3;
        }
    }
    member->card_type = order.card_type;
    member->card_total = order.total_points;
    member->card_remaining = order.total_points;
    // Card type 2 lasts 365 days, type 3 90 days, any other 30 days, while its first release
    // always covers 30 days.
    member->card_expire = now().addDays(order.card_type == 2 ? 365 : order.card_type == 3 ? 90 : 30);
    CardPeriod first;
    first.id = m_next_period_id++;
    first.card_type = order.card_type;
    first.period_index = 1;
    first.total_points = order.total_points;
    first.start = now();
    first.expire = now().addDays(30);
    member->card_periods.push_back(first);
}

bool SandboxState::fail_order(Order& order)
{
    if (order.status != ORDER_PENDING)
        return false;
    order.status = ORDER_FAILED;
    return true;
}

bool SandboxState::close_order(Order& order)
{
    if (order.status != ORDER_PENDING)
        return false;
    order.status = ORDER_CLOSED;
    return true;
}

// An order is paid when auto-pay is due and its due time comes before expiry, even if settling
// runs later. With auto-pay 60 s and lifetime 900 s, a settle call at 1000 s still pays it. With
// auto-pay 1200 s, it is closed from 900 s on. With auto-pay 0, pending orders only close.
void SandboxState::settle_orders()
{
    const QDateTime current = now();
    for (auto& [id, order] : m_orders) {
        if (order.status != ORDER_PENDING)
            continue;
        const bool due = m_options.auto_pay_seconds > 0 &&
                         order.created.msecsTo(current) >= static_cast<qint64>(m_options.auto_pay_seconds * 1000);
        if (due && order.created.addMSecs(static_cast<qint64>(m_options.auto_pay_seconds * 1000)) < order.expires)
            pay_order(order);
        else if (current >= order.expires)
            close_order(order);
    }
}

// A list set by a test stays in force until reset_package_items drops it.
Json SandboxState::package_items() const
{
    return m_package_items ? *m_package_items : default_package_items();
}

void SandboxState::set_package_items(Json items)
{
    m_package_items = std::move(items);
}

void SandboxState::reset_package_items()
{
    m_package_items.reset();
}

AssetGroup& SandboxState::add_group(AssetGroup group)
{
    group.id = m_next_group_id++;
    const qint64 id = group.id;
    return m_groups[id] = std::move(group);
}

std::vector<AssetGroup*> SandboxState::groups_of(qint64 user_id)
{
    return owned_by(m_groups, &AssetGroup::user_id, user_id, false);
}

AssetGroup* SandboxState::group(qint64 id)
{
    return find_by_id(m_groups, id);
}

Asset& SandboxState::add_asset(Asset asset)
{
    asset.id = m_next_asset_id++;
    asset.created = now();
    const qint64 id = asset.id;
    return m_assets[id] = std::move(asset);
}

std::vector<Asset*> SandboxState::assets_of(qint64 group_id)
{
    // Assets of a group in id order, oldest first, unlike records and orders.
    return owned_by(m_assets, &Asset::group_id, group_id, false);
}

Asset* SandboxState::asset(qint64 id)
{
    return find_by_id(m_assets, id);
}

// The age in milliseconds is compared with running_seconds * 1000. With running_seconds 0, an
// asset is never processing; the seeded assets, an hour old, are processing only when
// running_seconds is above 3600.
std::string SandboxState::asset_status(const Asset& asset) const
{
    // Assets are "processing" for as long as a record would run.
    if (asset.created.msecsTo(now()) < m_options.running_seconds * 1000)
        return "processing";
    return asset.fails ? "failed" : "ready";
}

} // namespace vd::sandbox

namespace vd::sandbox {

// Adds two groups, the second without name and kind, then four assets in the first group, the
// third of them failing. Each asset's file goes through store_file first, so its name gets an
// "uploads/" path with a counter prefix.
void SandboxState::seed_asset_library(qint64 user_id)
{
    // A virtual group with prepared assets of both types, one of them
    // failed, and a group the service answers without name and kind.
    AssetGroup group;
    group.user_id = user_id;
    group.name = "示例虚拟形象";
    group.kind = "virtual";
    group.status = "active";
    const qint64 group_id = add_group(group).id;
    AssetGroup bare;
    bare.user_id = user_id;
    bare.status = "active";
    add_group(bare);

    struct Seed {
        const char* name;
        const char* type;
        bool fails;
    };
    const QDateTime prepared = now().addSecs(-3600);
    for (const Seed& seed : {Seed{"正脸", "Image", false}, Seed{"侧脸", "Image", false},
                             Seed{"模糊照片", "Image", true}, Seed{"旁白", "Audio", false}}) {
        Asset asset;
        asset.group_id = group_id;
        asset.name = seed.name;
        asset.asset_type = seed.type;
        asset.fails = seed.fails;
        const bool audio = asset.asset_type == "Audio";
        // Audio needs no real sound here: the workbench only passes its URL on.
        std::string content = audio ? std::string("ID3") : render_result_png(seed.name, seed.name, 256, 320);
        asset.file =
            store_file(audio ? "voice.mp3" : "face.png", std::move(content), audio ? "audio/mpeg" : "image/png");
        Asset& added = add_asset(asset);
        // Set after add_asset, which stamps now(), so the seeded assets are an hour old and past
        // their processing time.
        added.created = prepared;
    }
}

} // namespace vd::sandbox
