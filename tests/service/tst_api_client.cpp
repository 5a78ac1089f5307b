// The request routine over real HTTP: envelopes, statuses, body reading,
// transport failures, HTTPS with verification, abort and redirects.
#include "tests/support/sandbox_fixture.h"

#include "service/payload_cipher.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

using namespace vd;
using vd::test::api_error_of;
using vd::test::SandboxFixture;

namespace {

// The full request path of the user-info call, the target of most faults injected here.
const std::string USER_PATH = SandboxFixture::api_path("/member/user/get");

// Builds a fault that replaces the answer body with the given bytes, sent under the given content
// type.
sandbox::Fault raw_body(std::string body, std::string content_type = "application/json")
{
    sandbox::Fault fault;
    fault.raw_body = std::move(body);
    fault.content_type = std::move(content_type);
    return fault;
}

// A loopback port that nobody listens on any more.
int closed_port()
{
    sandbox::SandboxServer probe;
    probe.start();
    const int port = probe.port();
    probe.stop();
    return port;
}

} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // A result beginning with "!" is an ApiError message; anything else is the compact JSON the
    // call returned. Codes 0, null and 0.0 succeed, an absent code passes the data through, code 0
    // without data returns the whole envelope, and text "0" is an error.
    void unwraps_envelopes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // compact JSON, or "!" and the error
        QTest::newRow("code 0 with data")
            << QByteArray(R"({"code":0,"data":{"a":1},"msg":""})") << QStringLiteral(R"({"a":1})");
        QTest::newRow("code 0 without data")
            << QByteArray(R"({"code":0,"msg":"ok"})") << QStringLiteral(R"({"code":0,"msg":"ok"})");
        QTest::newRow("data null") << QByteArray(R"({"code":0,"data":null})") << QStringLiteral("null");
        QTest::newRow("no code at all") << QByteArray(R"({"data":[1,2]})") << QStringLiteral("[1,2]");
        QTest::newRow("bare list") << QByteArray("[1,2]") << QStringLiteral("[1,2]");
        QTest::newRow("code null") << QByteArray(R"({"code":null,"data":5})") << QStringLiteral("5");
        QTest::newRow("code 0.0") << QByteArray(R"({"code":0.0,"data":5})") << QStringLiteral("5");
        QTest::newRow("code text 0 fails")
            << QByteArray(R"({"code":"0","msg":"失败了","data":5})") << QStringLiteral("!失败了");
        QTest::newRow("error without message") << QByteArray(R"({"code":500})") << QStringLiteral("!请求失败");
        // Known English server messages are replaced with Chinese text, and a link inside a
        // message is masked.
        QTest::newRow("message cleaned") << QByteArray(
                                                R"({"code":1,"msg":"Login failed, incorrect username or password"})")
                                         << QStringLiteral("!手机号或密码错误，请确认使用注册手机号登录");
        QTest::newRow("address hidden") << QByteArray("{\"code\":1,\"msg\":\"请访问 https://evil.example/x 处理\"}")
                                        << QStringLiteral("!请访问 [已隐藏地址] 处理");
        // Five thousand nested brackets are not unwrapped; the error quotes the body only up to
        // 180 characters, the 7 of {"msg": plus 173 brackets, and then an ellipsis.
        QTest::newRow("message nested thousands deep")
            << R"({"msg":)" + QByteArray(5000, '[') + QByteArray(5000, ']') + R"(,"code":1})"
            << QStringLiteral("!服务器响应格式异常：HTTP 200, Content-Type=application/json, Body={\"msg\":") +
                   QString(173, u'[') + QStringLiteral("...");
        QTest::newRow("garbage")
            << QByteArray("<html>bad gateway</html>")
            << QStringLiteral("!服务器响应格式异常：HTTP 200, Content-Type=text/html, Body=<html>bad gateway</html>");
    }
    void unwraps_envelopes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        sandbox.server().set_fault(
            USER_PATH, raw_body(body.toStdString(), body.startsWith('<') ? "text/html" : "application/json"));
        QString actual;
        try {
            // Success is written back as JSON text so that both outcomes compare as one string.
            actual = from_utf8(write_json(client->get_user_info()));
        } catch (const ApiError& error) {
            actual = QLatin1Char('!') + error.message();
        }
        QCOMPARE(actual, result);
    }

    void reads_encrypted_answers()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        // The stand-in answers an encrypted request encrypted, marked by the header.
        const Json lite = client->get_batch_task_status_lite({});
        QVERIFY(lite.is_array());
        // A body that is only ciphertext, served as text/plain, is decrypted and unwrapped to its
        // data field.
        const std::string cipher = encrypt_payload(Json::object({{"code", 0}, {"data", "隐藏"}}),
                                                   QStringLiteral("71946028351740296813057294618302"));
        sandbox.server().set_fault(USER_PATH, raw_body(cipher, "text/plain"));
        QVERIFY(client->get_user_info() == Json("隐藏"));

        // A plain JSON body marked with X-Api-Encrypt true is sent through decryption anyway and
        // fails, with an error naming the status and content type.
        sandbox::Fault marked = raw_body(R"({"code":0})");
        marked.extra_headers["X-Api-Encrypt"] = "true";
        sandbox.server().set_fault(USER_PATH, marked);
        QVERIFY(api_error_of([&] {
                    client->get_user_info();
                }).startsWith(QStringLiteral("服务器加密响应解析失败：HTTP 200, Content-Type=application/json")));
    }

    // Each key must be refused: none at all, one digit short of 32, and 32 characters that make 96
    // bytes in UTF-8, so 32 characters alone are not enough.
    void unusable_request_key_sends_nothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        QTest::newRow("31 digits") << QStringLiteral("3850271946031827564902183746501");
        QTest::newRow("32 characters, 96 bytes") << QString(32, QChar(0x4E03));
    }
    void unusable_request_key_sends_nothing()
    {
        QFETCH(QString, key);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        ClientOptions options = sandbox.client()->options();
        options.request_key = key;
        VerdaluneApiClient client(sandbox.server().api_base_url(), QString(), options);
        client.set_auth(sandbox.logged_in_client()->auth());
        // The journal is cleared after the login made for the auth above, so an empty journal
        // afterwards means the failing call sent nothing at all.
        sandbox.server().clear_journal();

        const QString error = api_error_of([&] {
            client.get_batch_task_status_lite({1, 2});
        });
        QCOMPARE(error, QStringLiteral("请求加密失败：加密密钥配置无效，请联系管理员"));
        QVERIFY(sandbox.server().journal().empty());
        // Plain requests of the same client are unaffected.
        QVERIFY(client.get_user_info().is_object());
    }

    // The 404 text depends on the path: the manifest path has its own, other paths get the
    // version-mismatch text, and an unlisted status such as 409 falls back to a text carrying the
    // code.
    void maps_statuses_to_messages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << "/member/user/get" << 401 << QStringLiteral("登录已过期，请重新登录");
        QTest::newRow("403") << "/member/user/get" << 403 << QStringLiteral("当前账号没有权限执行此操作");
        QTest::newRow("404 manifest") << "/member/download/manifest" << 404
                                      << QStringLiteral("服务器暂未开通桌面端下载清单功能，请先部署新版后端");
        QTest::newRow("404 other") << "/member/user/get" << 404 << QStringLiteral("服务器版本不匹配，请联系管理员更新");
        QTest::newRow("429") << "/member/user/get" << 429 << QStringLiteral("操作过于频繁，请稍后再试");
        QTest::newRow("502") << "/member/download/manifest" << 502 << QStringLiteral("服务器繁忙，请稍后重试");
        QTest::newRow("409") << "/member/user/get" << 409 << QStringLiteral("请求失败，状态码 409");
    }
    void maps_statuses_to_messages()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        sandbox::Fault fault;
        fault.status = status;
        // api_path takes a C string, so the QString path is converted to Latin-1 first.
        sandbox.server().set_fault(SandboxFixture::api_path(path.toLatin1().constData()), fault);
        QCOMPARE(api_error_of([&] {
                     // The manifest rows must call get_manifest, since only a request to that path
                     // meets the fault.
                     if (path.contains(QLatin1String("manifest")))
                         client->get_manifest(QStringLiteral("ACTIVE_ONLY"), true, true);
                     else
                         client->get_user_info();
                 }),
                 message);
    }

    void expired_tokens_answer_401()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        // The token works before expiry, so the later 401 comes from expire_tokens alone.
        QCOMPARE(client->get_user_info().value("id", 0), 10001);
        {
            std::lock_guard guard(sandbox.state().lock());
            sandbox.state().expire_tokens();
        }
        QCOMPARE(api_error_of([&] { client->get_user_info(); }), QStringLiteral("登录已过期，请重新登录"));
    }

    // Delay rows wait 2500 ms against a one-second timeout; refused and dns point the client at a
    // closed port or an unresolvable host; cut and drop break the answer partway through.
    void transport_failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("time-out after sending a body") << "delay" << QStringLiteral("请求超时，请稍后重试");
        QTest::newRow("time-out of a GET") << "delay-get" << QStringLiteral("请求超时，请稍后重试");
        QTest::newRow("connection refused") << "refused" << QStringLiteral("网络连接失败，请检查网络后重试");
        QTest::newRow("unknown host") << "dns" << QStringLiteral("网络连接失败，请检查网络后重试");
        QTest::newRow("cut body") << "cut" << QStringLiteral("网络请求失败，请稍后重试");
        QTest::newRow("dropped connection") << "drop" << QStringLiteral("网络请求失败，请稍后重试");
    }
    void transport_failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        ClientOptions options;
        options.credential_store = sandbox.store();
        // The .invalid domain is reserved and never resolves, giving a DNS failure that does not
        // depend on the network.
        QString base = sandbox.server().api_base_url();
        if (kind == QLatin1String("refused"))
            base = QStringLiteral("http://127.0.0.1:%1").arg(closed_port());
        else if (kind == QLatin1String("dns"))
            base = QStringLiteral("http://no-such-host.invalid");
        VerdaluneApiClient client(base, {}, options);
        sandbox::Fault fault;
        fault.delay_ms = kind.startsWith(QLatin1String("delay")) ? 2500 : 0;
        // The cut row stops after 5 bytes of a body long enough to be left unfinished.
        fault.cut_body_after = kind == QLatin1String("cut") ? 5 : -1;
        fault.drop_connection = kind == QLatin1String("drop");
        if (kind == QLatin1String("cut"))
            fault.raw_body = R"({"code":0,"data":{"long":"enough to cut"}})";
        const bool get = kind == QLatin1String("delay-get");
        const QString path = get ? QStringLiteral("/member/card/info") : QStringLiteral("/member/auth/send-sms-code");
        sandbox.server().set_fault(SandboxFixture::api_path(path.toLatin1().constData()), fault);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(api_error_of([&] {
                     if (get)
                         client.request("GET", path, std::nullopt, false, false, {}, /*timeout_seconds=*/1);
                     else
                         client.request("POST", path, Json::object(), true, false, {}, /*timeout_seconds=*/1);
                 }),
                 message);
        // Finishing in under 2400 ms, below the 2500 ms delay, shows the one-second timeout ended
        // the wait rather than the delayed answer.
        QVERIFY(timer.elapsed() < 2400);
    }

    void abort_flag_ends_a_waiting_transfer()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        sandbox::Fault slow;
        slow.delay_ms = 3000;
        sandbox.server().set_fault(USER_PATH, slow);
        std::thread raiser([flag = client->abort_flag()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            flag->store(true);
        });
        QElapsedTimer timer;
        timer.start();
        // A raised abort flag surfaces as the generic network failure.
        QCOMPARE(api_error_of([&] { client->get_user_info(); }), QStringLiteral("网络请求失败，请稍后重试"));
        // Joined before the timing check so the thread has finished; well under 1000 ms means the
        // flag, not the delay, ended the request.
        raiser.join();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    void speaks_https_with_verification()
    {
        sandbox::SandboxOptions options;
        options.https = true;
        SandboxFixture sandbox(options);
        QVERIFY(sandbox.started());
        QVERIFY(sandbox.server().api_base_url().startsWith(QLatin1String("https://127.0.0.1:")));
        auto client = sandbox.logged_in_client();
        QCOMPARE(client->get_user_info().value("nickname", std::string()), std::string("演示账号"));

        // Without the stand-in's authority the certificate is refused.
        ClientOptions untrusting;
        untrusting.tls_ca_file = QString();
        untrusting.credential_store = sandbox.store();
        VerdaluneApiClient stranger(sandbox.server().api_base_url(), {}, untrusting);
        QCOMPARE(api_error_of([&] { stranger.send_sms_code(QStringLiteral("13800138000")); }),
                 QStringLiteral("网络连接失败，请检查网络后重试"));
    }

    void follows_redirects_only_within_the_origin()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        sandbox::Fault same;
        // A single 307 (remaining = 1) sends the user-info request on to the card-info path of the
        // same origin, so what is read is card info, hence hasCard.
        same.status = 307;
        same.extra_headers["Location"] = SandboxFixture::api_path("/member/card/info");
        same.remaining = 1;
        sandbox.server().set_fault(USER_PATH, same);
        QCOMPARE(client->get_user_info().value("hasCard", false), true);
        const auto followed = sandbox.requests_to(SandboxFixture::api_path("/member/card/info"));
        QCOMPARE(followed.size(), size_t(1));
        // Exactly one followed request reached card info, and it still carried the bearer token.
        QVERIFY(followed.front().header("authorization").starts_with("Bearer at-"));

        SandboxFixture other;
        QVERIFY(other.started());
        // The second fixture is another origin, and a copy of the same fault now points there.
        sandbox::Fault away = same;
        away.extra_headers["Location"] = other.server().api_base_url().toStdString() + "/member/card/info";
        sandbox.server().set_fault(USER_PATH, away);
        // The 307 answer itself is read as the result (here its envelope's error).
        QCOMPARE(api_error_of([&] { client->get_user_info(); }), QStringLiteral("injected fault"));
        // The other server's journal stays empty, so no request crossed to it.
        QVERIFY(other.server().journal().empty());
    }

    void one_client_serves_many_threads()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        // Six threads each make fifteen rounds of a plain and an encrypted call on one shared
        // client. A round counts only when both succeed, so 6 × 15 = 90 means none failed; errors
        // are swallowed so that a failure lowers the count instead of ending the thread.
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&client, &good] {
                for (int i = 0; i < 15; ++i) {
                    try {
                        if (client->get_user_info().value("id", 0) == 10001 &&
                            client->get_batch_task_status_lite({1, 2}).is_array())
                            ++good;
                    } catch (const ApiError&) {
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(good.load(), 90);
    }
};

QTEST_GUILESS_MAIN(ApiClientTest)
#include "tst_api_client.moc"
