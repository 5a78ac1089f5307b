// VerdaluneApiClient: the member API as one class. Each operation is a thin
// method over `request` (JSON, plain or encrypted) or `multipart_request`
// (uploads) and returns the unwrapped `data` of the service's envelope, or
// throws ApiError with one Chinese message.
//
// Threads: one client is used from several threads at once. The transport
// (HttpSession) is thread-safe and the token record is guarded by a lock;
// it is written only by the logins, load_saved_token and clear_token. No
// call retries: one call is one HTTP request.
#pragma once

#include "common/json.h"
#include "service/api_error.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vd {

class CredentialStore;
class HttpSession;
struct SavedTokens;

struct AuthState {
    QString access_token;
    QString refresh_token; // kept and copied along, never sent
    std::optional<qint64> user_id;
};

using QueryParams = std::vector<std::pair<QString, QString>>;

inline constexpr int DEFAULT_TIMEOUT_SECONDS = 60;
inline constexpr int UPLOAD_TIMEOUT_SECONDS = 180;
inline constexpr int POLISH_TIMEOUT_SECONDS = 150;
inline constexpr char SHARED_RECHARGE_API_ROOT[] = "/member/recharge";

struct ClientOptions {
    // Extra certificate authorities (PEM); nullopt: the configured ones.
    std::optional<QString> tls_ca_file;
    // nullopt: the configured keys.
    std::optional<QString> request_key;
    std::optional<QString> response_key;
    // nullptr: default_credential_store().
    std::shared_ptr<CredentialStore> credential_store;
};

class VerdaluneApiClient {
public:
    // `base_url` nullopt: the configured API root; empty tenant: "1".
    // Throws ApiError "服务配置异常" for an empty base URL.
    explicit VerdaluneApiClient(const std::optional<QString>& base_url = std::nullopt, const QString& tenant_id = {},
                                ClientOptions options = {});
    ~VerdaluneApiClient();
    VerdaluneApiClient(const VerdaluneApiClient&) = delete;
    VerdaluneApiClient& operator=(const VerdaluneApiClient&) = delete;

    const QString& base_url() const { return m_base_url; }
    const QString& tenant_id() const { return m_tenant_id; }
    const ClientOptions& options() const { return m_options; }
    AuthState auth() const;
    void set_auth(AuthState auth);

    // Raising the flag ends every transfer of this client within ~100 ms
    // (with "网络请求失败，请稍后重试"). Copies may share one flag.
    std::shared_ptr<std::atomic<bool>> abort_flag() const { return m_abort; }
    void set_abort_flag(std::shared_ptr<std::atomic<bool>> flag);

    // Token store. load_saved_token and clear_token wait for the keyring (at
    // most KEYRING_TIMEOUT_MS): never call them on the window's thread, which
    // uses read_saved_tokens/remove_saved_tokens and apply_saved_tokens.
    // save_token returns at once; the keyring writes in the background.
    void load_saved_token();
    void apply_saved_tokens(const SavedTokens& saved);
    void save_token();
    void clear_token();

    // The request routine of all JSON operations.
    Json request(const char* method, const QString& path, const std::optional<Json>& payload = std::nullopt,
                 bool encrypted = false, bool auth = false, const QueryParams& query = {},
                 int timeout_seconds = DEFAULT_TIMEOUT_SECONDS);
    // A multipart POST of form fields and the file part "file".
    Json multipart_request(const QString& path, const QString& file_path, const QueryParams& form_fields,
                           int timeout_seconds = UPLOAD_TIMEOUT_SECONDS);

    // --- Operations -----------------------------------------------------
    Json password_login(const QString& mobile, const QString& password);
    Json send_sms_code(const QString& mobile);
    Json sms_login(const QString& mobile, const QString& code);

    Json get_manifest(const QString& deleted_scope, bool include_generation, bool include_app,
                      const QString& start_time = {}, const QString& end_time = {});

    Json batch_generate(const Json& tasks);
    Json get_batch_task_status_lite(const std::vector<qint64>& record_ids);
    Json get_batch_task_status(const std::vector<qint64>& record_ids);
    Json get_task_status(qint64 record_id);
    Json get_generation_record_page(const QueryParams& query);
    Json get_generation_record_cursor_page(const QueryParams& query);
    Json clear_completed_records(const std::optional<Json>& data = std::nullopt);
    Json get_model_success_rate_summary();

    Json get_jimeng_asset_groups(const QString& group_kind = {});
    Json create_jimeng_asset_group(const Json& data);
    Json complete_jimeng_real_person_validation(const Json& data);
    Json get_jimeng_assets(qint64 group_record_id, const QString& asset_type = {});
    Json upload_jimeng_asset(qint64 group_record_id, const QString& file_path,
                             const QString& asset_type = QStringLiteral("Image"), const QString& name = {});
    Json refresh_jimeng_asset(qint64 asset_record_id);

    Json get_dict_data_by_type(const QString& dict_type);
    Json get_user_info();
    Json get_member_card_info();
    Json get_member_card_records();
    Json buy_member_card(int card_type);
    Json get_member_card_upgrade_quote(int target_card_type);
    Json upgrade_member_card(int target_card_type);

    Json get_recharge_packages();
    Json create_recharge_order(const Json& package_id);
    Json get_recharge_orders();

    Json polish_prompt(const Json& data);

    // Uploads a local file and returns its URL on the service.
    QString upload_file(const QString& file_path);

private:
    // Takes the tokens of a login answer; throws when it holds no access token.
    void set_auth_from_response(const Json& result);
    Json login_request(const QString& path, const Json& payload);
    QString require_token() const;
    Json send_multipart(const QString& path, const QString& file_path, const QueryParams& form_fields,
                        int timeout_seconds);

    QString m_base_url;
    QString m_tenant_id;
    ClientOptions m_options;
    QString m_request_key;
    QString m_response_key;
    std::unique_ptr<HttpSession> m_session;
    std::shared_ptr<std::atomic<bool>> m_abort;
    mutable std::mutex m_auth_lock;
    AuthState m_auth;
};

} // namespace vd
