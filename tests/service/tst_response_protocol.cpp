/*
 * Exercises the helpers that turn server answers into JSON or user-facing errors.
 * normalize_base_url completes an API root, and http_error_message maps a status and path to a
 * Chinese message. clean_public_message and response_summary rewrite server text before it is
 * shown, hiding addresses and secret values. parse_response_body chooses between encrypted and
 * plain bodies and throws ApiError when neither reading works; the tests compare the error's
 * message. The local response helper builds the HttpResponse these functions read.
 */
#include "service/api_error.h"
#include "service/payload_cipher.h"
#include "service/response_protocol.h"
#include "tests/support/sandbox_fixture.h"

#include <QTest>

using namespace vd;
using vd::test::api_error_of;

namespace {

// Only status, body and headers are set; every other field keeps the HttpResponse defaults.
HttpResponse response(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpResponse result;
    result.status = status;
    result.body = std::move(body);
    result.headers = std::move(headers);
    return result;
}

} // namespace

class ResponseProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void normalizes_base_urls_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host with slash") << QStringLiteral(" api.example.com/ ")
                                         << QStringLiteral("https://api.example.com/app-api");
        QTest::newRow("already complete")
            << QStringLiteral("https://h.example/app-api//") << QStringLiteral("https://h.example/app-api");
        QTest::newRow("http kept") << QStringLiteral("http://127.0.0.1:8080")
                                   << QStringLiteral("http://127.0.0.1:8080/app-api");
        // A path other than /app-api is kept and extended, not replaced.
        QTest::newRow("other path extended")
            << QStringLiteral("https://h.example/v2") << QStringLiteral("https://h.example/v2/app-api");
    }
    void normalizes_base_urls()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(normalize_base_url(input), expected);
    }

    void empty_base_url_is_a_configuration_error()
    {
        // Input made only of blanks and slashes leaves nothing to build on, so the call throws
        // with the configuration message instead of returning an empty root.
        QCOMPARE(api_error_of([] { normalize_base_url(QStringLiteral(" // ")); }), QStringLiteral("服务配置异常"));
    }

    void status_messages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString other = QStringLiteral("/member/user/get");
        QTest::newRow("400") << 400 << other << QStringLiteral("请求参数无效，请确认输入后重试");
        QTest::newRow("401") << 401 << other << QStringLiteral("登录已过期，请重新登录");
        QTest::newRow("403") << 403 << other << QStringLiteral("当前账号没有权限执行此操作");
        // Only 404 depends on the path: the manifest path gets its own message and any other path
        // gets the version mismatch one.
        QTest::newRow("404 manifest") << 404 << QStringLiteral("/member/download/manifest")
                                      << QStringLiteral("服务器暂未开通桌面端下载清单功能，请先部署新版后端");
        QTest::newRow("404 other") << 404 << other << QStringLiteral("服务器版本不匹配，请联系管理员更新");
        QTest::newRow("429") << 429 << other << QStringLiteral("操作过于频繁，请稍后再试");
        QTest::newRow("500") << 500 << other << QStringLiteral("服务器繁忙，请稍后重试");
        QTest::newRow("503") << 503 << other << QStringLiteral("服务器繁忙，请稍后重试");
        // A status without its own entry is reported by number; status 0 puts the word for unknown
        // in place of the number.
        QTest::newRow("418") << 418 << other << QStringLiteral("请求失败，状态码 418");
        QTest::newRow("missing") << 0 << other << QStringLiteral("请求失败，状态码 未知");
    }
    void status_messages()
    {
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(http_error_message(status, path), expected);
    }

    void cleans_public_messages_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // An empty message is replaced by the generic failure text rather than left blank.
        QTest::newRow("empty") << QString() << QStringLiteral("请求失败");
        QTest::newRow("wrong password") << QStringLiteral("Login failed, incorrect username or password")
                                        << QStringLiteral("手机号或密码错误，请确认使用注册手机号登录");
        QTest::newRow("disabled") << QStringLiteral("Login failed, account disabled")
                                  << QStringLiteral("登录失败，账号已被禁用");
        // Each address is replaced up to the next blank, so the closing full stop stuck to the
        // second address is removed with it.
        QTest::newRow("addresses hidden") << QStringLiteral("见 https://x.example/a?b=1 与 http://y/z。")
                                          << QStringLiteral("见 [已隐藏地址] 与 [已隐藏地址]");
        // The English login failures are translated only on an exact match of the whole text; one
        // added character leaves the text unchanged.
        QTest::newRow("translation only for the whole text")
            << QStringLiteral("Login failed, account disabled!") << QStringLiteral("Login failed, account disabled!");
    }
    void cleans_public_messages()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(clean_public_message(input), expected);
    }

    void summaries_hide_secrets_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected_body");
        // A body of blanks alone reads as the empty-response word, and runs of blanks, tabs and
        // line breaks shrink to one space.
        QTest::newRow("empty") << QStringLiteral("  \n ") << QStringLiteral("空响应");
        QTest::newRow("blanks collapsed") << QStringLiteral(" a \n\t b ") << QStringLiteral("a b");
        // The bearer word matches in any case and is rewritten as "Bearer", and the token after it
        // is hidden up to the next blank.
        QTest::newRow("bearer") << QStringLiteral("auth BEARER abc.DEF_1-2 end")
                                << QStringLiteral("auth Bearer [已隐藏] end");
        QTest::newRow("login answer") << QStringLiteral(R"({"accessToken": "at-1", "refreshToken":"rt-2", "userId":7})")
                                      << QStringLiteral(
                                             R"({"accessToken": "[已隐藏]", "refreshToken":"[已隐藏]", "userId":7})");
        QTest::newRow("request echo") << QStringLiteral(R"({"mobile":"138","password":"p\"w","code":"123456"})")
                                      << QStringLiteral(
                                             R"({"mobile":"[已隐藏]","password":"[已隐藏]","code":"[已隐藏]"})");
        // A numeric code is the envelope's error number and stays visible, while a quoted code, as
        // in the request echo row, is hidden.
        QTest::newRow("envelope error number stays")
            << QStringLiteral(R"({"code": 1004001, "msg":"x"} {"code":-1} {"code":2.5})")
            << QStringLiteral(R"({"code": 1004001, "msg":"x"} {"code":-1} {"code":2.5})");
        // A numeric mobile is still hidden, and the replacement is written as a quoted string.
        QTest::newRow("numeric mobile still hidden") << QStringLiteral(R"({"mobile":13800000000,"code":0})")
                                                     << QStringLiteral(R"({"mobile":"[已隐藏]","code":0})");
        // As with public messages, the address is cut up to the next blank, so the closing bracket
        // goes with it.
        QTest::newRow("url") << QStringLiteral("<a href=https://x.example/p>")
                             << QStringLiteral("<a href=[已隐藏地址]");
    }
    void summaries_hide_secrets()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected_body);
        // Every row uses status 502 and a lowercase content-type header, so only the Body part
        // differs and the header name is matched regardless of case.
        const QString summary = response_summary(response(502, to_utf8(body), {{"content-type", "text/html"}}));
        QCOMPARE(summary, QStringLiteral("HTTP 502, Content-Type=text/html, Body=") + expected_body);
    }

    void summaries_cut_long_bodies_by_characters()
    {
        // The cut is counted in characters: 179 x plus the first emoji makes 180 characters (181
        // UTF-16 units), the emoji stays whole, and the second emoji is replaced by "...".
        const QString body = QString(179, QLatin1Char('x')) + QStringLiteral("😀😀");
        const QString summary = response_summary(response(200, to_utf8(body)));
        // Without a content-type header the summary writes the word for unknown.
        QCOMPARE(summary, QStringLiteral("HTTP 200, Content-Type=未知, Body=") + QString(179, QLatin1Char('x')) +
                              QStringLiteral("😀..."));
        const QString exact = QString(180, QLatin1Char('y'));
        // A body of exactly 180 characters is kept whole with no ellipsis.
        QVERIFY(response_summary(response(200, to_utf8(exact))).endsWith(exact));
    }

    void reads_bodies_in_order_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("expected"); // compact JSON, or the error's start
        // The encrypting key is the response key of the payload cipher tests, the key
        // parse_response_body is expected to decrypt with.
        const QByteArray cipher = QByteArray::fromStdString(
            encrypt_payload(Json::object({{"code", 0}}), QStringLiteral("71946028351740296813057294618302")));
        QTest::newRow("header and cipher") << cipher << true << QStringLiteral(R"({"code":0})");
        QTest::newRow("plain JSON") << QByteArray(R"({"code":0,"data":[1]})") << false
                                    << QStringLiteral(R"({"code":0,"data":[1]})");
        // Cipher text is decrypted even without the header, so a plain JSON parse is not the only
        // reading tried.
        QTest::newRow("headerless cipher") << cipher << false << QStringLiteral(R"({"code":0})");
        // With the header set a plain JSON body fails with the encrypted-response error, so the
        // header rules out the plain reading.
        QTest::newRow("header but plain JSON")
            << QByteArray(R"({"code":0})") << true << QStringLiteral("服务器加密响应解析失败：HTTP 200");
        // A body that is neither JSON nor cipher text fails with the format error followed by the
        // response summary.
        QTest::newRow("garbage") << QByteArray("<html>oops</html>") << false
                                 << QStringLiteral(
                                        "服务器响应格式异常：HTTP 200, Content-Type=未知, Body=<html>oops</html>");
        QTest::newRow("empty") << QByteArray() << false
                               << QStringLiteral("服务器响应格式异常：HTTP 200, Content-Type=未知, Body=空响应");
    }
    void reads_bodies_in_order()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, header);
        QFETCH(QString, expected);
        std::vector<std::pair<std::string, std::string>> headers;
        if (header)
            headers.emplace_back("x-api-ENCRYPT", "true");
        QString result;
        try {
            result = from_utf8(write_json(parse_response_body(response(200, body.toStdString(), headers))));
        } catch (const ApiError& error) {
            result = error.message();
        }
        // Only the start is compared because error messages may go on past it; a failure prints
        // the whole result.
        QVERIFY2(result.startsWith(expected), qPrintable(result));
    }
};

QTEST_GUILESS_MAIN(ResponseProtocolTest)
#include "tst_response_protocol.moc"
