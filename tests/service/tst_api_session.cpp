// Logins, the token store, uploads and one generation from submission to
// result file, against the stand-in over HTTP.
#include "tests/support/sandbox_fixture.h"

#include "service/credential_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace vd;
using vd::test::api_error_of;
using vd::test::SandboxFixture;

// Lets std::optional<qint64> be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The full upload path, with the API root prefixed, is used to find upload requests in the journal
// and to install faults on them.
const std::string UPLOAD_PATH = SandboxFixture::api_path("/infra/upload");

// Returns an empty QString when the file cannot be opened or not every byte is written. A caller
// then gets no path rather than a partial file.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

} // namespace

class ApiSessionTest : public QObject {
    Q_OBJECT

private slots:
    void password_login_takes_and_stores_tokens()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.client();
        // The server's answer is passed back as Json; userId 10001 is read from it with 0 as the
        // fallback.
        const Json result = client->password_login(QStringLiteral("demo"), QStringLiteral("Verdalune2026"));
        QCOMPARE(result.value("userId", 0), 10001);
        const AuthState auth = client->auth();
        QVERIFY(auth.access_token.startsWith(QLatin1String("at-")));
        QVERIFY(auth.refresh_token.startsWith(QLatin1String("rt-")));
        QCOMPARE(auth.user_id, std::optional<qint64>(10001));
        // Written in the background, after the answer.
        QTRY_COMPARE(sandbox.store()->entries().value(QStringLiteral("access_token")), auth.access_token);
        QCOMPARE(sandbox.store()->entries().value(QStringLiteral("refresh_token")), auth.refresh_token);
        // A wrong password throws an ApiError carrying the server's message unchanged.
        QCOMPARE(api_error_of([&] { client->password_login(QStringLiteral("demo"), QStringLiteral("wrong")); }),
                 QStringLiteral("手机号或密码错误，请确认使用注册手机号登录"));
    }

    void sms_login_with_the_issued_code()
    {
        QString issued;
        sandbox::SandboxOptions options;
        // The sandbox reports each code it issues through this callback, which is how the test
        // learns the valid code.
        options.on_sms_code = [&issued](const QString&, const QString& code) { issued = code; };
        SandboxFixture sandbox(options);
        QVERIFY(sandbox.started());
        auto client = sandbox.client();
        client->send_sms_code(QStringLiteral("13800138000"));
        QCOMPARE(issued.size(), 6);
        // "000000x" cannot match the issued six-character code, so the server's rejection message
        // comes back. The same client then logs in with the real code.
        QCOMPARE(api_error_of([&] { client->sms_login(QStringLiteral("13800138000"), QStringLiteral("000000x")); }),
                 QStringLiteral("验证码不正确或已过期"));
        client->sms_login(QStringLiteral("13800138000"), issued);
        // The user info call succeeds only if sms_login stored a working token, and it returns the
        // mobile that logged in.
        QCOMPARE(client->get_user_info().value("mobile", std::string()), std::string("13800138000"));
    }

    void login_answer_without_token_is_refused()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.client();
        sandbox::Fault fault;
        // The fault replaces the login answer with one that has a refreshToken but no accessToken.
        // The client must refuse the whole answer, keep no token and write nothing to the store.
        fault.raw_body = R"({"code":0,"data":{"userId":5,"refreshToken":"r"}})";
        fault.content_type = "application/json";
        sandbox.server().set_fault(SandboxFixture::api_path("/member/auth/login"), fault);
        QCOMPARE(api_error_of([&] { client->password_login(QStringLiteral("demo"), QStringLiteral("x")); }),
                 QStringLiteral("登录响应缺少 accessToken"));
        QVERIFY(client->auth().access_token.isEmpty());
        QVERIFY(sandbox.store()->entries().isEmpty());
    }

    void login_reads_the_user_id_data()
    {
        QTest::addColumn<QByteArray>("user_id");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("number") << QByteArray("10001") << std::optional<qint64>(10001);
        // The quoted " 42 " is text with spaces around it; the client trims it and reads 42. The
        // rows that follow need the value to fit in qint64, with no wrap-around.
        QTest::newRow("text") << QByteArray(R"(" 42 ")") << std::optional<qint64>(42);
        QTest::newRow("largest 64-bit id") << QByteArray("9223372036854775807")
                                           << std::optional<qint64>(9223372036854775807LL);
        QTest::newRow("2^63 is absent, not negative") << QByteArray("9223372036854775808") << std::optional<qint64>();
        QTest::newRow("2^64-1 is absent, not -1") << QByteArray("18446744073709551615") << std::optional<qint64>();
        QTest::newRow("2^63 as text is absent") << QByteArray(R"("9223372036854775808")") << std::optional<qint64>();
        QTest::newRow("null") << QByteArray("null") << std::optional<qint64>();
    }
    void login_reads_the_user_id()
    {
        QFETCH(QByteArray, user_id);
        QFETCH(std::optional<qint64>, expected);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.client();
        sandbox::Fault fault;
        // The raw user_id text is spliced straight into the JSON, giving for example
        // {"code":0,"data":{"accessToken":"at-x","userId":" 42 "}}.
        fault.raw_body = R"({"code":0,"data":{"accessToken":"at-x","userId":)" + user_id.toStdString() + "}}";
        fault.content_type = "application/json";
        sandbox.server().set_fault(SandboxFixture::api_path("/member/auth/login"), fault);
        client->password_login(QStringLiteral("demo"), QStringLiteral("Verdalune2026"));
        QCOMPARE(client->auth().user_id, expected);
    }

    void token_store_behaviours()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        const auto store = sandbox.store();
        auto client = sandbox.client();

        // Empty tokens never overwrite stored ones.
        store->put(QStringLiteral("refresh_token"), QStringLiteral("old-refresh"));
        // The AuthState members are given in the order access token, refresh token, user id. The
        // empty refresh token is what must not clobber "old-refresh".
        client->set_auth({QStringLiteral("new-access"), QString(), 7});
        client->save_token();
        // save_token writes asynchronously, so QTRY_COMPARE keeps processing events until the
        // value shows up or the wait runs out.
        QTRY_COMPARE(store->entries().value(QStringLiteral("access_token")), QStringLiteral("new-access"));
        QCOMPARE(store->entries().value(QStringLiteral("refresh_token")), QStringLiteral("old-refresh"));

        // Loading replaces both tokens and leaves the user id alone.
        auto other = sandbox.client();
        // The user id 9 set here must survive load_saved_token, which replaces only the two
        // tokens.
        other->set_auth({QStringLiteral("x"), QStringLiteral("y"), 9});
        other->load_saved_token();
        QCOMPARE(other->auth().access_token, QStringLiteral("new-access"));
        QCOMPARE(other->auth().refresh_token, QStringLiteral("old-refresh"));
        QCOMPARE(other->auth().user_id, std::optional<qint64>(9));

        // A failing store reads as empty and its write errors are ignored.
        store->set_failing(true);
        // While the store fails, loading yields empty tokens instead of keeping "x"/"y" or
        // throwing.
        other->load_saved_token();
        QVERIFY(other->auth().access_token.isEmpty() && other->auth().refresh_token.isEmpty());
        client->save_token();
        // clear_token empties the in-memory tokens and the user id even though removing them from
        // the store fails.
        client->clear_token();
        QVERIFY(client->auth().access_token.isEmpty());
        QVERIFY(!client->auth().user_id.has_value());

        store->set_failing(false);
        // With the store working again, clearing removes both stored entries. A second clear with
        // nothing stored must not throw.
        client->clear_token();
        QVERIFY(store->entries().isEmpty());
        client->clear_token(); // missing entries are no error
    }

    void keychain_store_gives_up_without_a_keyring()
    {
        // The test runs without a session bus or keyring: reading through
        // the real store must answer "nothing" within the time-out, never hang.
        const auto store = std::make_shared<KeychainCredentialStore>();
        QElapsedTimer timer;
        timer.start();
        // Each wait is limited to 500 ms, so the read has to come back empty instead of blocking.
        const SavedTokens saved = read_saved_tokens_waiting(store, 500);
        QVERIFY(saved.access_token.isEmpty() && saved.refresh_token.isEmpty());
        write_tokens(store, QStringLiteral("secret"), QString());
        remove_saved_tokens_waiting(store, 500);
        // The 3000 ms bound leaves room for the two 500 ms waits and the unwaited write, but not
        // for a hang.
        QVERIFY(timer.elapsed() < 3000);
    }

    void keychain_store_is_usable_from_any_thread()
    {
        // Logins save their tokens on the job's worker thread while the
        // window reads and clears them on its own: the keyring library must
        // only ever see one thread, whatever thread calls.
        const auto store = std::make_shared<KeychainCredentialStore>();
        // Each round writes, reads and removes, so the last thing every thread does to the store
        // is a remove.
        const auto rounds = [&store] {
            for (int i = 0; i < 30; ++i) {
                write_tokens(store, QStringLiteral("secret"), QStringLiteral("other"));
                read_saved_tokens_waiting(store, 2000);
                remove_saved_tokens_waiting(store, 2000);
            }
        };
        // Four worker threads plus the main thread give five callers hitting the same store at
        // once.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(rounds);
        rounds();
        for (std::thread& thread : threads)
            thread.join();
        // Pending events on the main thread are processed before the final read.
        QCoreApplication::processEvents();
        // Since every thread ended with a remove, no access token should be left.
        QVERIFY(read_saved_tokens_waiting(store, 2000).access_token.isEmpty());
    }

    void upload_checks_the_file_before_the_login()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.client();
        // The missing path is checked before the login, so a token-less client reports the missing
        // file, not the missing login.
        const QString missing = QStringLiteral("/nonexistent/dir/a.png");
        QCOMPARE(api_error_of([&] { client->upload_file(missing); }), QStringLiteral("文件不存在：") + missing);
        QTemporaryDir dir;
        // A directory counts as a missing file, and the message names the directory path.
        QCOMPARE(api_error_of([&] { client->upload_file(dir.path()); }), QStringLiteral("文件不存在：") + dir.path());
        const QString present = write_file(dir, QStringLiteral("a.png"), "png");
        // Only an existing regular file gets as far as the login check. Nothing is sent in any of
        // the three cases.
        QCOMPARE(api_error_of([&] { client->upload_file(present); }), QStringLiteral("请先登录"));
        QVERIFY(sandbox.server().journal().empty());
    }

    void upload_stores_the_file_and_serves_it_back()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        QTemporaryDir dir;
        // The content is 300 KiB where each byte is i*7 truncated to char. For example, i=37 gives
        // 259, stored as 3. This produces a repeating pattern with zero bytes in it, so truncation
        // or text handling would show.
        QByteArray content(300 * 1024, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7);
        const QString path = write_file(dir, QStringLiteral("参考 \"图\".png"), content);
        const QString url = client->upload_file(path);
        QVERIFY2(url.startsWith(sandbox.server().files_base_url()), qPrintable(url));

        const auto sent = sandbox.requests_to(UPLOAD_PATH);
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent.front().header("content-type").starts_with("multipart/form-data"));
        QVERIFY(sent.front().header("authorization").starts_with("Bearer at-"));
        QCOMPARE(QString::fromStdString(sent.front().upload_file_name), QStringLiteral("参考 %22图%22.png"));
        QCOMPARE(sent.front().upload_content.size(), size_t(content.size()));
        // The received part must match the file byte for byte, not just in size.
        QVERIFY(sent.front().upload_content == content.toStdString());

        // Removing the files base URL from the returned URL leaves the name under which the server
        // stored the file.
        const std::string name = url.mid(sandbox.server().files_base_url().size()).toStdString();
        // The sandbox state is shared with the server thread, so its lock is held while the stored
        // file is read.
        std::lock_guard guard(sandbox.state().lock());
        const sandbox::StoredFile* stored = sandbox.state().file(name);
        QVERIFY(stored && stored->content == content.toStdString());
    }

    void file_part_carries_no_content_type_data()
    {
        QTest::addColumn<bool>("jimeng");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("path");
        // curl would name these types from the extension.
        const QByteArray upload = QByteArray::fromStdString(UPLOAD_PATH);
        QTest::newRow("upload_file, png") << false << QStringLiteral("参考.png") << upload;
        QTest::newRow("upload_file, pdf") << false << QStringLiteral("说明.PDF") << upload;
        QTest::newRow("upload_jimeng_asset, jpg")
            << true << QStringLiteral("face.jpg")
            << QByteArray::fromStdString(SandboxFixture::api_path("/member/aigc/jimeng/library/assets/upload"));
    }
    void file_part_carries_no_content_type()
    {
        QFETCH(bool, jimeng);
        QFETCH(QString, file_name);
        QFETCH(QByteArray, path);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        QTemporaryDir dir;
        const QString file = write_file(dir, file_name, "\x89PNG\r\n");
        if (jimeng)
            client->upload_jimeng_asset(301, file, QStringLiteral("Image"), QStringLiteral("正脸"));
        else
            client->upload_file(file);

        const auto sent = sandbox.requests_to(path.toStdString());
        QCOMPARE(sent.size(), size_t(1));
        using Headers = std::vector<std::pair<std::string, std::string>>;
        // The file part must carry exactly one header, Content-Disposition with the name and
        // filename, and no Content-Type.
        const Headers file_part = sent.front().part_headers.at("file");
        const Headers expected = {
            {"Content-Disposition", "form-data; name=\"file\"; filename=\"" + file_name.toStdString() + "\""}};
        // On a mismatch, the failure message shows the name of the last header received.
        QVERIFY2(file_part == expected, file_part.empty() ? "no headers" : file_part.back().first.c_str());
        // Every part, file or form field, has exactly one header.
        for (const auto& [name, headers] : sent.front().part_headers) // form fields carry none either
            QCOMPARE(headers.size(), size_t(1));
        if (jimeng)
            QCOMPARE(sent.front().form_fields.at("name"), std::string("正脸"));
    }

    void upload_reads_the_url_from_the_answer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        // The rows trace where the URL is taken from: data as text, data.fileUrl, data.path when
        // data.url is empty, nested data text, or a bare string body. A leading "!" marks a row
        // where the expected result is the ApiError message.
        QTest::newRow("text data") << QByteArray(R"({"code":0,"data":"u1"})") << QStringLiteral("u1");
        QTest::newRow("fileUrl only") << QByteArray(R"({"code":0,"data":{"fileUrl":"u2"}})") << QStringLiteral("u2");
        QTest::newRow("empty url then path")
            << QByteArray(R"({"code":0,"data":{"url":"","path":"u3"}})") << QStringLiteral("u3");
        QTest::newRow("nested data text") << QByteArray(R"({"code":0,"data":{"data":"u4"}})") << QStringLiteral("u4");
        QTest::newRow("bare text body") << QByteArray(R"("u5")") << QStringLiteral("u5");
        QTest::newRow("no data member") << QByteArray(R"({"code":0})") << QStringLiteral("!文件上传成功但未返回 URL");
        QTest::newRow("number") << QByteArray(R"({"code":0,"data":5})") << QStringLiteral("!文件上传成功但未返回 URL");
        // A refusal with an empty msg falls back to a generic upload failure message; a non-empty
        // msg is passed through unchanged.
        QTest::newRow("refused without message")
            << QByteArray(R"({"code":7,"msg":""})") << QStringLiteral("!文件上传失败");
        QTest::newRow("refused with message")
            << QByteArray(R"({"code":7,"msg":"文件过大"})") << QStringLiteral("!文件过大");
    }
    void upload_reads_the_url_from_the_answer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        sandbox::Fault fault;
        fault.raw_body = body.toStdString();
        fault.content_type = "application/json";
        sandbox.server().set_fault(UPLOAD_PATH, fault);
        QTemporaryDir dir;
        const QString path = write_file(dir, QStringLiteral("a.txt"), "x");
        QString actual;
        try {
            actual = client->upload_file(path);
        } catch (const ApiError& error) {
            actual = QLatin1Char('!') + error.message();
        }
        QCOMPARE(actual, result);
    }

    void upload_transport_failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // A 503 status gives the busy message. A dropped connection gives the upload failure
        // prefix followed by transport detail, so only the prefix is compared.
        QTest::newRow("status") << "status" << QStringLiteral("服务器繁忙，请稍后重试");
        QTest::newRow("dropped") << "drop" << QStringLiteral("文件上传失败：");
    }
    void upload_transport_failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        sandbox::Fault fault;
        fault.status = kind == QLatin1String("status") ? 503 : 0;
        fault.drop_connection = kind == QLatin1String("drop");
        sandbox.server().set_fault(UPLOAD_PATH, fault);
        QTemporaryDir dir;
        const QString path = write_file(dir, QStringLiteral("a.txt"), "x");
        const QString error = api_error_of([&] { client->upload_file(path); });
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }

    void jimeng_upload_sends_its_form_fields()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        QTemporaryDir dir;
        const QString path = write_file(dir, QStringLiteral("voice.mp3"), "ID3");
        const Json asset = client->upload_jimeng_asset(301, path, QStringLiteral("Audio"), QString());
        QCOMPARE(asset.value("assetType", std::string()), std::string("Audio"));
        const auto sent = sandbox.requests_to(SandboxFixture::api_path("/member/aigc/jimeng/library/assets/upload"));
        QCOMPARE(sent.size(), size_t(1));
        const std::map<std::string, std::string> expected = {{"groupRecordId", "301"}, {"assetType", "Audio"}};
        QVERIFY(sent.front().form_fields == expected); // no "name" when empty
        // The newly uploaded asset must come last in the group's asset list, with the same
        // recordId the upload returned.
        const Json assets = client->get_jimeng_assets(301, QStringLiteral("Audio")).at("list");
        QCOMPARE(assets.back().value("recordId", std::string()), asset.value("recordId", std::string()));
        QCOMPARE(assets.back().value("assetType", std::string()), std::string("Audio"));
    }

    void a_generation_runs_to_a_downloadable_result()
    {
        sandbox::SandboxOptions options;
        // Tasks stay queued for 10 s and then run for 10 s of sandbox clock, so they finish once
        // 20 s have passed.
        options.queued_seconds = 10;
        options.running_seconds = 10;
        SandboxFixture sandbox(options);
        QVERIFY(sandbox.started());
        auto client = sandbox.logged_in_client();
        Json task = Json::object({{"localTaskId", "1"},
                                  {"model", "nano-banana-fast"},
                                  {"modelType", "nanoBanana"},
                                  {"prompt", "雪山日出"},
                                  {"aspectRatio", "1:1"},
                                  {"sourcePage", "BatchGenerate"}});
        Json bad = task;
        // A copy with an empty prompt must be refused while the first task is accepted, which
        // gives a successCount of 1.
        bad["prompt"] = "";
        const Json answer = client->batch_generate(Json::array({task, bad}));
        QCOMPARE(answer.value("successCount", 0), 1);
        // The service answers in its own order; "index" names the sent task.
        const auto result_of = [&](int index) {
            for (const Json& entry : answer["results"])
                if (entry.value("index", -1) == index)
                    return entry;
            return Json();
        };
        QCOMPARE(result_of(1).value("success", true), false);
        const qint64 id = result_of(0)["recordId"].get<qint64>();

        const auto status_of = [&] { return client->get_batch_task_status_lite({id}).at(0); };
        QCOMPARE(status_of().value("status", -1), 0);
        QCOMPARE(status_of().value("progress", -1), 0);
        {
            std::lock_guard guard(sandbox.state().lock());
            // Moving the clock 15 s ahead puts the task 5 s into its 10 s run, so progress must be
            // above 0.
            sandbox.state().advance_clock(15);
        }
        QVERIFY(status_of().value("progress", 0) > 0);
        {
            std::lock_guard guard(sandbox.state().lock());
            // Another 10 s brings the total to 25 s, past the 20 s needed, so the full status call
            // must report status 2 with the result URL.
            sandbox.state().advance_clock(10);
        }
        const Json done = client->get_batch_task_status({id}).at(0);
        QCOMPARE(done.value("status", -1), 2);
        QCOMPARE(done.value("prompt", std::string()), std::string("雪山日出"));
        const std::string url = done["s3Urls"][0].get<std::string>();
        QVERIFY(QString::fromStdString(url).endsWith(QLatin1String(".png")));
        // get_task_status may return the same record as the batch call, or at least one with the
        // same id.
        QVERIFY(client->get_task_status(id) == done || client->get_task_status(id).value("id", 0) == id);

        const Json page = client->get_generation_record_page(
            {{QStringLiteral("pageNo"), QStringLiteral("1")}, {QStringLiteral("pageSize"), QStringLiteral("10")}});
        QCOMPARE(page.value("total", 0), 1);
        const Json manifest = client->get_manifest(QStringLiteral("ACTIVE_ONLY"), true, true);
        QCOMPARE(manifest["records"].size(), size_t(1));
        // The manifest must point at the same file URL that the status call reported.
        QCOMPARE(manifest["records"][0]["files"][0].value("url", std::string()), url);
        client->clear_completed_records();
        // Clearing completed records moves the finished one into the deleted set, where a
        // DELETED_ONLY manifest still lists it.
        QCOMPARE(client->get_manifest(QStringLiteral("DELETED_ONLY"), true, true)["records"].size(), size_t(1));
    }
};

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, which supplies the event loop that
// QTRY_COMPARE and the store need.
QTEST_GUILESS_MAIN(ApiSessionTest)
#include "tst_api_session.moc"
