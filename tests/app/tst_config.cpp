// The override file: applied whole or not at all, and its errors never quote
// a value (the payload keys are secrets).
#include "app/config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Each slot writes an override file or picks a path to a special file, loads the configuration
// from it, and checks both the resulting values and override_error.
class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void built_in_values();
    void override_file_data();
    void override_file();
    void override_that_is_no_regular_file_data();
    void override_that_is_no_regular_file();
    void override_larger_than_the_limit();
    void plain_http_api_root_data();
    void plain_http_api_root();
};

void TestConfig::built_in_values()
{
    // An empty path yields the built-in values alone, with no override read and no error.
    const vd::AppConfig config = vd::load_app_config(QString());
    QVERIFY(config.override_error.isEmpty());
    QVERIFY(config.api_base_url.endsWith(QLatin1String("/app-api")));
    QVERIFY(config.update_base_url.startsWith(QLatin1String("https://")));
    QVERIFY(config.update_base_url.endsWith(QLatin1Char('/')));
    QCOMPARE(config.request_key.size(), 32);
    QCOMPARE(config.response_key.size(), 32);
    QVERIFY(config.request_key != config.response_key);
}

void TestConfig::override_file_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("api_base_url");
    QTest::addColumn<QString>("error_part");

    // Every failing row expects this built-in value to remain, since a rejected file applies none
    // of its members.
    const QString built_in = vd::AppConfig::built_in().api_base_url;
    // This is the only row expected to succeed; override_file then also checks its request key and
    // TLS CA file.
    QTest::newRow("applied") << QByteArray(R"({"apiBaseUrl": "http://127.0.0.1:9/app-api", "tlsCaFile": "ca.pem",
        "requestKey": "11111111111111111111111111111111", "responseKey": "22222222222222222222222222222222"})")
                             << QStringLiteral("http://127.0.0.1:9/app-api") << QString();
    QTest::newRow("not an object") << QByteArray("[1]") << built_in << QStringLiteral("not a JSON object");
    // Truncated JSON and a top-level array both expect the "not a JSON object" message.
    QTest::newRow("broken json") << QByteArray("{\"apiBaseUrl\": ") << built_in << QStringLiteral("not a JSON object");
    // Member names are matched case-sensitively: "apiBaseURL" is rejected as unknown rather than
    // taken as apiBaseUrl.
    QTest::newRow("unknown member is a typo")
        << QByteArray(R"({"apiBaseURL": "http://x"})") << built_in << QStringLiteral("unknown member \"apiBaseURL\"");
    QTest::newRow("number value") << QByteArray(R"({"apiBaseUrl": 5})") << built_in << QStringLiteral("not a text");
    // The valid apiBaseUrl in this row must not be applied either, and the secret must not appear
    // in the error.
    QTest::newRow("short key, applied nothing")
        << QByteArray(R"({"apiBaseUrl": "http://x", "requestKey": "12345secret"})") << built_in
        << QStringLiteral("not 32 decimal digits");
}

void TestConfig::override_file()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, api_base_url);
    QFETCH(QString, error_part);
    // The temporary folder and the file in it are removed when dir goes out of scope at the end of
    // the slot.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("override.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const vd::AppConfig config = vd::load_app_config(path);
    QCOMPARE(config.api_base_url, api_base_url);
    // An empty error_part marks the success row; in every other row the error must contain it and
    // the request key must stay at its built-in value.
    if (error_part.isEmpty()) {
        QVERIFY2(config.override_error.isEmpty(), qPrintable(config.override_error));
        QCOMPARE(config.request_key, QStringLiteral("11111111111111111111111111111111"));
        QCOMPARE(config.tls_ca_file, QStringLiteral("ca.pem"));
    } else {
        QVERIFY2(config.override_error.contains(error_part), qPrintable(config.override_error));
        // Guards the rule that errors never quote a value: the short key from the data row must
        // not leak into the message.
        QVERIFY(!config.override_error.contains(QLatin1String("12345secret")));
        QCOMPARE(config.request_key, vd::AppConfig::built_in().request_key);
    }
}

void TestConfig::override_that_is_no_regular_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe without a writer") << QStringLiteral("fifo");
    // This row's path is used as it stands; the other two rows are replaced below with a FIFO or
    // the temporary folder.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestConfig::override_that_is_no_regular_file()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX special files");
#else
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = kind;
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("override.fifo"));
        // Mode 0600 keeps the pipe to the owner. No process ever opens its write end, so a
        // blocking open would wait forever.
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("folder")) {
        path = dir.path();
    }
    // Loaded on a thread of its own, left behind when it blocks: a load
    // that waits on the pipe or reads without end must fail this test, not
    // hang it.
    auto loaded = std::make_shared<std::promise<vd::AppConfig>>();
    std::future<vd::AppConfig> loading = loaded->get_future();
    // The lambda holds its own shared_ptr copy, so the promise stays alive if the detached thread
    // is still blocked after this slot returns.
    std::thread([loaded, path] { loaded->set_value(vd::load_app_config(path)); }).detach();
    // After 10 seconds the test fails instead of hanging; the stuck thread is left running.
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        QFAIL("the load waited on the file or read without end");
    const vd::AppConfig config = loading.get();
    QVERIFY2(config.override_error.endsWith(QLatin1String(" is not a regular file")),
             qPrintable(config.override_error));
    // A rejected special file leaves api_base_url at its built-in value.
    QCOMPARE(config.api_base_url, vd::AppConfig::built_in().api_base_url);
#endif
}

void TestConfig::override_larger_than_the_limit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("override.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The JSON itself is valid; 64 KiB of trailing blanks push the file past the limit, so only
    // its size can reject it.
    file.write(QByteArray(R"({"apiBaseUrl": "http://127.0.0.1:9/app-api"})") + QByteArray(64 * 1024, ' '));
    file.close();
    const vd::AppConfig config = vd::load_app_config(path);
    QVERIFY2(config.override_error.endsWith(QLatin1String("is larger than 64 KiB")), qPrintable(config.override_error));
    QCOMPARE(config.api_base_url, vd::AppConfig::built_in().api_base_url);
}

void TestConfig::plain_http_api_root_data()
{
    QTest::addColumn<QString>("api_base_url");
    QTest::addColumn<QString>("warned_host"); // empty: no warning
    QTest::newRow("https") << QStringLiteral("https://api.example.com/app-api") << QString();
    QTest::newRow("no scheme is https") << QStringLiteral("api.example.com") << QString();
    QTest::newRow("loopback v4") << QStringLiteral("http://127.0.0.1:8080/app-api") << QString();
    // Leading blanks and a mixed-case host name still count as loopback.
    QTest::newRow("loopback name") << QStringLiteral(" http://LocalHost:9/app-api") << QString();
    QTest::newRow("loopback v6") << QStringLiteral("http://[::1]:9/app-api") << QString();
    QTest::newRow("remote host") << QStringLiteral("http://api.example.com/app-api")
                                 << QStringLiteral("api.example.com");
    QTest::newRow("remote in capitals") << QStringLiteral("HTTP://10.0.0.7/app-api") << QStringLiteral("10.0.0.7");
    // A host that merely begins with a loopback address is remote and must be named in the
    // warning.
    QTest::newRow("looks like loopback") << QStringLiteral("http://127.0.0.1.example.com/app-api")
                                         << QStringLiteral("127.0.0.1.example.com");
}

void TestConfig::plain_http_api_root()
{
    QFETCH(QString, api_base_url);
    QFETCH(QString, warned_host);
    vd::AppConfig config = vd::load_app_config(QString());
    // Only api_base_url varies between rows; the rest of the built-in configuration stays as
    // loaded.
    config.api_base_url = api_base_url;
    const QString warning = vd::insecure_api_root_warning(config);
    if (warned_host.isEmpty()) {
        QCOMPARE(warning, QString());
    } else {
        QVERIFY2(warning.contains(QLatin1String("apiBaseUrl")), qPrintable(warning));
        QVERIFY2(warning.contains(warned_host), qPrintable(warning));
    }
}

QTEST_APPLESS_MAIN(TestConfig)
#include "tst_config.moc"
