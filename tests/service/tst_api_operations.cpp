// Every operation of the client against the stand-in over HTTP: what goes
// on the wire (method, path, query, encryption, body) and the refusal of
// authenticated calls without a token.
#include "tests/support/sandbox_fixture.h"

#include <QTest>

#include <functional>

using namespace vd;
using vd::test::SandboxFixture;

using Call = std::function<void(VerdaluneApiClient&)>;
Q_DECLARE_METATYPE(Call)

namespace {

QueryParams page_query()
{
    return {{QStringLiteral("pageNo"), QStringLiteral("1")},
            {QStringLiteral("pageSize"), QStringLiteral("24")},
            {QStringLiteral("sourcePage"), QStringLiteral("ImageGenerate")}};
}

} // namespace

class ApiOperationsTest : public QObject {
    Q_OBJECT

private slots:
    void sends_each_operation_as_listed_data()
    {
        // The columns are as follows. "query" is the raw query string without the leading '?', and
        // is empty when none is sent. "encrypted" is what the server journal records for the body.
        // "auth" both picks a logged-in client and says whether a Bearer header is expected.
        // "https" selects the sandbox transport.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("encrypted");
        // Compact JSON of the decoded body; empty: no body at all.
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<bool>("https");

        // Every operation once over HTTP and once over HTTPS.
        const auto row = [](const char* name, Call call, const char* method, const char* path, const char* query,
                            bool encrypted, const char* body, bool auth = true) {
            // Each call to row adds two rows, and the HTTPS one gets a " https" suffix so tags
            // stay unique, for example "get_user_info" and "get_user_info https". auth defaults to
            // true, so only rows that pass false run with a token-less client.
            for (const bool https : {false, true}) {
                const QByteArray tag = QByteArray(name) + (https ? " https" : "");
                QTest::newRow(tag.constData())
                    << call << QString::fromLatin1(method) << QString::fromLatin1(path) << QString::fromLatin1(query)
                    << encrypted << QString::fromUtf8(body) << auth << https;
            }
        };
        // The login and SMS rows pass auth=false. They run on a client without a token and must go
        // out without a "Bearer at-" Authorization header.
        row(
            "password_login",
            [](VerdaluneApiClient& c) { c.password_login(QStringLiteral("demo"), QStringLiteral("x")); }, "POST",
            "/member/auth/login", "", true, R"({"mobile":"demo","password":"x"})", false);
        row(
            "send_sms_code", [](VerdaluneApiClient& c) { c.send_sms_code(QStringLiteral("13800138000")); }, "POST",
            "/member/auth/send-sms-code", "", true, R"({"mobile":"13800138000","scene":1})", false);
        row(
            "sms_login", [](VerdaluneApiClient& c) { c.sms_login(QStringLiteral("13800138000"), QStringLiteral("1")); },
            "POST", "/member/auth/sms-login", "", true, R"({"mobile":"13800138000","code":"1","terminal":40})", false);
        // An empty start argument must leave startTime out of the body altogether. The next row
        // shows it present when given. Key order in the expected text follows the order the client
        // writes the members.
        row(
            "get_manifest without start",
            [](VerdaluneApiClient& c) {
                c.get_manifest(QStringLiteral("ACTIVE_ONLY"), true, false, {}, QStringLiteral("2026-12-15 10:00:00"));
            },
            "POST", "/member/download/manifest", "", true,
            R"({"deletedScope":"ACTIVE_ONLY","includeGeneration":true,"includeApp":false,"endTime":"2026-12-15 10:00:00"})");
        row(
            "get_manifest with both",
            [](VerdaluneApiClient& c) {
                c.get_manifest(QStringLiteral("INCLUDE_DELETED"), false, true, QStringLiteral("2026-12-14 10:00:00"),
                               QStringLiteral("2026-12-15 10:00:00"));
            },
            "POST", "/member/download/manifest", "", true,
            R"({"deletedScope":"INCLUDE_DELETED","includeGeneration":false,"includeApp":true,"startTime":"2026-12-14 10:00:00","endTime":"2026-12-15 10:00:00"})");
        row(
            "batch_generate",
            [](VerdaluneApiClient& c) {
                // The non-ASCII prompt checks that UTF-8 text survives encoding, encryption and
                // the server's decoding unchanged.
                c.batch_generate(Json::array({Json::object({{"model", "sora-2"}, {"prompt", "海边"}})}));
            },
            "POST", "/member/generation-record/batch-generate", "", true,
            R"({"tasks":[{"model":"sora-2","prompt":"海边"}]})");
        // Id lists go out as a bare JSON array, not wrapped in an object, and keep the order given
        // (3 before 1).
        row(
            "get_batch_task_status_lite",
            [](VerdaluneApiClient& c) {
                c.get_batch_task_status_lite({3, 1});
            },
            "POST", "/member/generation-record/batch-status-lite", "", true, "[3,1]");
        // 9007199254740993 is 2^53+1, which a double cannot hold exactly. Matching its text proves
        // the id travels as a 64-bit integer through serialisation.
        row(
            "get_batch_task_status", [](VerdaluneApiClient& c) { c.get_batch_task_status({9007199254740993LL}); },
            "POST", "/member/generation-record/batch-status", "", true, "[9007199254740993]");
        // The id is placed in the path, and the row has no body. The empty body column makes the
        // test also require an empty body and no content-type header.
        row(
            "get_task_status", [](VerdaluneApiClient& c) { c.get_task_status(42); }, "GET",
            "/member/generation-record/status/42", "", false, "");
        // The GET parameters must appear in the query string in the order page_query lists them.
        row(
            "get_generation_record_page", [](VerdaluneApiClient& c) { c.get_generation_record_page(page_query()); },
            "GET", "/member/generation-record/page", "pageNo=1&pageSize=24&sourcePage=ImageGenerate", false, "");
        row(
            "get_generation_record_cursor_page",
            [](VerdaluneApiClient& c) {
                QueryParams query = page_query();
                // Appended after the shared parameters, so cursorId must come last in the expected
                // query.
                query.emplace_back(QStringLiteral("cursorId"), QStringLiteral("880010"));
                c.get_generation_record_cursor_page(query);
            },
            "GET", "/member/generation-record/cursor-page",
            "pageNo=1&pageSize=24&sourcePage=ImageGenerate&cursorId=880010", false, "");
        // Even with no argument the client sends "{}" as a body, which is unlike the GET rows that
        // send none.
        row(
            "clear_completed_records without data", [](VerdaluneApiClient& c) { c.clear_completed_records(); },
            "DELETE", "/member/generation-record/clear-completed", "", true, "{}");
        row(
            "clear_completed_records with ids",
            [](VerdaluneApiClient& c) {
                c.clear_completed_records(Json::object({{"ids", Json::array({5})}}));
            },
            "DELETE", "/member/generation-record/clear-completed", "", true, R"({"ids":[5]})");
        row(
            "get_model_success_rate_summary", [](VerdaluneApiClient& c) { c.get_model_success_rate_summary(); }, "GET",
            "/member/aigc/statistics/success-rate", "", false, "");
        row(
            "get_jimeng_asset_groups without kind", [](VerdaluneApiClient& c) { c.get_jimeng_asset_groups(); }, "GET",
            "/member/aigc/jimeng/library/groups", "", false, "");
        // groupKind appears in the query only when a kind is passed; the row above sends no query
        // at all.
        row(
            "get_jimeng_asset_groups with kind",
            [](VerdaluneApiClient& c) { c.get_jimeng_asset_groups(QStringLiteral("real")); }, "GET",
            "/member/aigc/jimeng/library/groups", "groupKind=real", false, "");
        row(
            "create_jimeng_asset_group",
            [](VerdaluneApiClient& c) {
                // This POST is not encrypted, so its body is also checked byte for byte against
                // the plain JSON style.
                c.create_jimeng_asset_group(
                    Json::object({{"name", "角色"}, {"groupName", "角色"}, {"groupKind", "virtual"}}));
            },
            "POST", "/member/aigc/jimeng/library/groups", "", false,
            R"({"name":"角色","groupName":"角色","groupKind":"virtual"})");
        row(
            "complete_jimeng_real_person_validation",
            [](VerdaluneApiClient& c) {
                c.complete_jimeng_real_person_validation(Json::object({{"groupRecordId", 301}}));
            },
            "POST", "/member/aigc/jimeng/library/groups/real-person/complete", "", false, R"({"groupRecordId":301})");
        row(
            "get_jimeng_assets", [](VerdaluneApiClient& c) { c.get_jimeng_assets(301, QStringLiteral("Audio")); },
            "GET", "/member/aigc/jimeng/library/groups/301/assets", "assetType=Audio", false, "");
        // The asset id goes into the path, and the POST still carries an empty object as its plain
        // body.
        row(
            "refresh_jimeng_asset", [](VerdaluneApiClient& c) { c.refresh_jimeng_asset(7001); }, "POST",
            "/member/aigc/jimeng/library/assets/7001/refresh", "", false, "{}");
        row(
            "get_dict_data_by_type",
            [](VerdaluneApiClient& c) { c.get_dict_data_by_type(QStringLiteral("ai_model_image")); }, "GET",
            "/system/dict-data/type", "type=ai_model_image", false, "");
        row(
            "get_user_info", [](VerdaluneApiClient& c) { c.get_user_info(); }, "GET", "/member/user/get", "", false,
            "");
        row(
            "get_member_card_info", [](VerdaluneApiClient& c) { c.get_member_card_info(); }, "GET", "/member/card/info",
            "", false, "");
        row(
            "get_member_card_records", [](VerdaluneApiClient& c) { c.get_member_card_records(); }, "GET",
            "/member/card/record/list", "", false, "");
        // Buying and upgrading a card are encrypted POSTs, while the upgrade quote is a plain GET
        // that takes the target as a query parameter.
        row(
            "buy_member_card", [](VerdaluneApiClient& c) { c.buy_member_card(3); }, "POST", "/member/card/buy", "",
            true, R"({"cardType":3})");
        row(
            "get_member_card_upgrade_quote", [](VerdaluneApiClient& c) { c.get_member_card_upgrade_quote(2); }, "GET",
            "/member/card/upgrade/calc", "targetCardType=2", false, "");
        row(
            "upgrade_member_card", [](VerdaluneApiClient& c) { c.upgrade_member_card(2); }, "POST",
            "/member/card/upgrade", "", true, R"({"targetCardType":2})");
        row(
            "get_recharge_packages", [](VerdaluneApiClient& c) { c.get_recharge_packages(); }, "GET",
            "/member/recharge/package/list", "", false, "");
        // The recharge order is a plain, unencrypted POST even though it is authenticated.
        row(
            "create_recharge_order", [](VerdaluneApiClient& c) { c.create_recharge_order(12); }, "POST",
            "/member/recharge/order/create/wxpay", "", false, R"({"packageId":12})");
        row(
            "get_recharge_orders", [](VerdaluneApiClient& c) { c.get_recharge_orders(); }, "GET",
            "/member/recharge/order/list", "", false, "");
        row(
            "polish_prompt",
            [](VerdaluneApiClient& c) {
                // Mixed member types (strings and the integer channel) check that number and
                // string types survive the round trip.
                c.polish_prompt(Json::object({{"prompt", "猫"},
                                              {"type", "image"},
                                              {"language", "zh"},
                                              {"channel", 1},
                                              {"sourcePage", "BatchGenerate"}}));
            },
            "POST", "/member/aigc/prompt/polish", "", true,
            R"({"prompt":"猫","type":"image","language":"zh","channel":1,"sourcePage":"BatchGenerate"})");
    }
    void sends_each_operation_as_listed()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(bool, encrypted);
        QFETCH(QString, body);
        QFETCH(bool, auth);
        QFETCH(bool, https);

        // Every row starts its own sandbox, so journals and state never carry over between rows or
        // between HTTP and HTTPS.
        sandbox::SandboxOptions options;
        options.https = https;
        SandboxFixture sandbox(options);
        QVERIFY(sandbox.started());
        // Rows marked auth get a client that already holds a token; the others get one with none.
        auto client = auth ? sandbox.logged_in_client() : sandbox.client();
        // The journal is emptied after the client is built, so only requests made by call itself
        // are counted below.
        sandbox.server().clear_journal();
        // Only ApiError is swallowed. Any other exception still fails the row.
        try {
            call(*client);
        } catch (const ApiError&) {
            // Only the request matters here; answers are covered elsewhere.
        }
        const auto journal = sandbox.server().journal();
        // Exactly one request is allowed: the operation may not split, retry or add a second round
        // trip.
        QCOMPARE(journal.size(), size_t(1));
        const sandbox::JournalEntry& sent = journal.front();
        QCOMPARE(QString::fromStdString(sent.method), method);
        // Paths in the table are relative, and the server records them with sandbox::API_ROOT in
        // front.
        QCOMPARE(QString::fromStdString(sent.path), QLatin1String(sandbox::API_ROOT) + path);
        QCOMPARE(QString::fromStdString(sent.query), query);
        // The tenant and no-cache headers are required on every operation, with or without a
        // token.
        QCOMPARE(QString::fromStdString(sent.header("tenant-id")), QStringLiteral("1"));
        QCOMPARE(QString::fromStdString(sent.header("cache-control")), QStringLiteral("no-cache"));
        QCOMPARE(sent.encrypted, encrypted);
        // Rows without auth fail if any "Bearer at-" header is sent. Rows with auth fail if it is
        // missing.
        QCOMPARE(sent.header("authorization").starts_with("Bearer at-"), auth);
        // An empty body column means the request has neither body bytes nor a content-type header.
        if (body.isEmpty()) {
            QVERIFY(sent.body.empty());
            QVERIFY(sent.header("content-type").empty());
            return;
        }
        // sent.json is the body as the server decoded it, decrypted first when encrypted. It is
        // compared in compact form against the table text.
        QVERIFY(sent.json.has_value());
        QCOMPARE(from_utf8(write_json(*sent.json)), body);
        // Encrypted bodies are labelled text/plain and flagged with x-api-encrypt, so the server
        // knows to decrypt them.
        if (encrypted) {
            QCOMPARE(QString::fromStdString(sent.header("content-type")), QStringLiteral("text/plain"));
            QCOMPARE(QString::fromStdString(sent.header("x-api-encrypt")), QStringLiteral("true"));
        } else {
            // Plain bodies carry one blank after each separator, non-ASCII raw.
            QCOMPARE(QString::fromStdString(sent.header("content-type")), QStringLiteral("application/json"));
            // For plain bodies the raw bytes must equal the PlainBody serialisation exactly, not
            // merely parse to the same value.
            QCOMPARE(from_utf8(sent.body), from_utf8(write_json(*sent.json, JsonStyle::PlainBody)));
        }
    }

    void authenticated_calls_without_token_send_nothing_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("json") << Call([](VerdaluneApiClient& c) { c.get_user_info(); });
        QTest::newRow("encrypted") << Call([](VerdaluneApiClient& c) { c.get_batch_task_status_lite({1}); });
        QTest::newRow("path id") << Call([](VerdaluneApiClient& c) { c.get_task_status(1); });
        // A real file from the source tree is used, so the upload does not fail on a missing file.
        // The failure must then come from the missing token.
        QTest::newRow("multipart") << Call([](VerdaluneApiClient& c) {
            c.upload_jimeng_asset(301, QString::fromLocal8Bit(qgetenv("VERDALUNE_TEST_SOURCE_DIR")) +
                                           QStringLiteral("/CMakeLists.txt"));
        });
    }
    // The client has no token. Every call must throw the login-required ApiError before anything
    // reaches the network, which the empty journal confirms.
    void authenticated_calls_without_token_send_nothing()
    {
        QFETCH(Call, call);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.client();
        try {
            call(*client);
            // Reaching this line means the call returned normally, which is a failure.
            QFAIL("no error");
        } catch (const ApiError& error) {
            QCOMPARE(error.message(), QStringLiteral("请先登录"));
        }
        QVERIFY(sandbox.server().journal().empty());
    }
};

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(ApiOperationsTest)
#include "tst_api_operations.moc"
