// SandboxState: everything the stand-in service remembers, in memory: the
// demo account, tokens, SMS codes, generation records, stored files,
// payment orders, member cards and the asset library. Its clock can be
// moved forward by tests. All access happens under lock(): the server holds
// it around every handler, tests take it around their own reads.
#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vd::sandbox {

struct SandboxOptions;

// One release of a member card, as the card record list shows it.
struct CardPeriod {
    qint64 id = 0;
    int card_type = 0;
    int period_index = 0;
    double total_points = 0;
    double used_points = 0;
    QDateTime start;
    QDateTime expire;
    int status = 1; // 1 in use, 2 expired, 3 settled
};

struct Account {
    qint64 id = 0;
    std::string username;
    std::string password;
    std::string mobile;
    std::string nickname;
    double points = 0;
    int card_type = 0; // 0: no card
    double card_remaining = 0;
    double card_total = 0;
    QDateTime card_expire;
    std::vector<CardPeriod> card_periods; // oldest first; the current card's last
};

struct Generation {
    qint64 id = 0;
    qint64 user_id = 0;
    Json task; // as submitted
    std::string model;
    std::string model_type; // "nanoBanana" or "video"
    std::string prompt;
    std::string aspect_ratio;
    int duration = 0;
    double points_cost = 0;
    QDateTime created; // on the sandbox clock
    bool fail = false; // ends as failed
    int file_count = 1; // result files once it succeeds
    // Finished, but the lite status item carries no URL (status 1); only the
    // full item names the result, under "resultUrl".
    bool url_in_full_only = false;
    // Finished without any result URL, in either status call.
    bool no_result_url = false;
    // Reports a retry message while it runs.
    bool retrying = false;
    bool deleted = false;
    std::string source_page;
    // "generation" for the member's own generations, "app" for results of
    // the service's apps; the manifest lists each kind on request.
    std::string source_type = "generation";
};

// Records of the creation page ("sourcePage" "ImageGenerate") made by a
// test or the demo: `count` of them, the newest `newest_age_seconds` old and
// each next one `spacing_seconds` older (ages on the sandbox clock; moving
// the clock instead would expire the tokens).
struct CreationSeed {
    int count = 0;
    double newest_age_seconds = 60;
    double spacing_seconds = 60;
    std::string kind = "mixed"; // "image", "video", or "mixed" (every fourth a video)
    int file_count = 1;
    std::string model; // empty: one of the catalogue's for the kind
    std::vector<std::string> reference_urls; // the task's "urls"
};

struct StoredFile {
    std::string content;
    std::string content_type;
};

struct Order {
    qint64 id = 0;
    qint64 user_id = 0;
    std::string out_trade_no;
    std::string kind; // "recharge" or "card"
    qint64 package_id = 0;
    int card_type = 0;
    bool upgrade = false;
    qint64 amount = 0; // fen
    double total_points = 0;
    int status = 0; // ORDER_PENDING ... ORDER_CLOSED
    QDateTime created; // set by add_order when not given
    QDateTime expires; // created + the options' order lifetime when not given
    QDateTime paid;
};

inline constexpr int ORDER_PENDING = 0;
inline constexpr int ORDER_PAID = 1;
inline constexpr int ORDER_FAILED = 2;
inline constexpr int ORDER_CLOSED = 3;

struct AssetGroup {
    qint64 id = 0;
    qint64 user_id = 0;
    std::string name; // empty: answered without a name
    std::string kind; // "virtual" or "real"; empty: answered without a kind
    std::string status;
    std::string h5_url;
};

struct Asset {
    qint64 id = 0;
    qint64 group_id = 0;
    std::string name;
    std::string asset_type; // "Image" or "Audio"
    std::string file;       // the stored file, below FILES_ROOT
    QDateTime created;
    // Ends "failed" instead of "ready" once prepared. Uploads whose file name
    // contains "fail" do, so tests and the demo can make one.
    bool fails = false;
};

class SandboxState {
public:
    explicit SandboxState(const SandboxOptions& options);

    std::mutex& lock() { return m_lock; }

    // The sandbox clock: wall time plus what tests added.
    QDateTime now() const;
    void advance_clock(double seconds);

    // Accounts and tokens.
    Account* find_account_by_login(const std::string& login);
    Account* account(qint64 id);
    Json issue_tokens(qint64 user_id);
    // The member of a bearer token; 0 when unknown or expired.
    qint64 user_for_token(const std::string& token) const;
    void expire_tokens();
    std::string issue_sms_code(const std::string& mobile);
    bool take_sms_code(const std::string& mobile, const std::string& code);
    std::optional<std::string> last_sms_code(const std::string& mobile) const;

    // Generation records.
    Generation& add_generation(Generation generation);
    Generation* generation(qint64 id);
    std::vector<Generation*> generations_of(qint64 user_id); // newest first
    // 0 queued, 0 running (with progress), 2 success, 4 failed.
    int status_of(const Generation& generation, int* progress = nullptr) const;
    std::vector<std::string> result_urls(const Generation& generation, const std::string& origin) const;
    Json status_item(const Generation& generation, const std::string& origin, bool full) const;
    void remove_generation(qint64 id);
    // Finished records of `user_id` spread over the last three days, for the
    // download manifest: images and videos, three-file records, deleted
    // ones, and every fifth one an app record.
    void seed_download_records(qint64 user_id, int count);
    void seed_asset_library(qint64 user_id);
    // Adds the seeded records, newest first; returns their ids in that order.
    std::vector<qint64> seed_creation_records(qint64 user_id, const CreationSeed& seed);
    qint64 max_generation_id() const { return m_next_generation_id - 1; }

    // Files.
    std::string store_file(const std::string& name_hint, std::string content, std::string content_type);
    const StoredFile* file(const std::string& name) const;
    void put_file(const std::string& name, StoredFile file);

    // Orders. settle_orders applies auto-pay and closes pending orders past
    // their expiry on the sandbox clock; the answers that show orders and
    // cards call it first.
    Order& add_order(Order order);
    std::vector<Order*> orders_of(qint64 user_id);
    Order* order_by_trade_no(const std::string& out_trade_no);
    // The newest pending order of any member (the demo's hooks).
    Order* latest_pending_order();
    void settle_orders();
    void pay_order(Order& order);
    // Test hooks: a pending order fails or closes (false when not pending).
    bool fail_order(Order& order);
    bool close_order(Order& order);

    // Points packages: the service's list items, replaceable by tests.
    Json package_items() const;
    void set_package_items(Json items);
    void reset_package_items();

    // Asset library.
    AssetGroup& add_group(AssetGroup group);
    std::vector<AssetGroup*> groups_of(qint64 user_id);
    AssetGroup* group(qint64 id);
    Asset& add_asset(Asset asset);
    std::vector<Asset*> assets_of(qint64 group_id);
    Asset* asset(qint64 id);
    std::string asset_status(const Asset& asset) const;

    const SandboxOptions& options() const { return m_options; }

private:
    const SandboxOptions& m_options;
    std::mutex m_lock;
    double m_clock_offset = 0;
    std::vector<Account> m_accounts;
    struct TokenInfo {
        qint64 user_id;
        QDateTime expires;
    };
    std::map<std::string, TokenInfo> m_tokens;
    std::map<std::string, std::string> m_sms_codes;
    std::map<qint64, Generation> m_generations;
    qint64 m_next_generation_id = 880001;
    std::map<std::string, StoredFile> m_files;
    std::map<qint64, Order> m_orders;
    qint64 m_next_order_id = 5001;
    std::optional<Json> m_package_items;
    qint64 m_next_period_id = 901;
    std::map<qint64, AssetGroup> m_groups;
    qint64 m_next_group_id = 301;
    std::map<qint64, Asset> m_assets;
    qint64 m_next_asset_id = 7001;
    qint64 m_next_file_id = 1;
};

// Catalogue data shared by several routes.
// Points of one generation; `resolution` (lower case) picks a multiplier.
double model_price(const std::string& model, int duration, const std::string& resolution = {});
Json model_dictionary(const std::string& dict_type);
// The standard package list, and a harder one: seven packages, one of them
// disabled, several with equal `sort`, none with `totalPoints`.
Json default_package_items();
Json harder_package_items();
std::string format_time(const QDateTime& time);

} // namespace vd::sandbox
