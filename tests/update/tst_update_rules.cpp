// The update check's pure rules: platform identifiers, version order,
// release notes, manifest checks with their messages in order, cache
// busting, and the progress events and percentages of the installation.
#include "update/update_manifest.h"
#include "update/update_package.h"
#include "update/update_platform.h"
#include "update/update_versions.h"

#include <QCryptographicHash>
#include <QTest>

using namespace vd;

namespace {

// Relative manifest urls are resolved against this base, and manifest file names are appended to
// it.
const QString BASE = QStringLiteral("https://updates.example.test/desktop/");
// A well-formed digest: 64 lower-case hex characters.
const QString DIGEST = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Starts from a manifest that passes every check and applies each override in order; a member
// given as REMOVED is erased instead of set, so one row can both change and drop members.
Json manifest_with(std::initializer_list<std::pair<const char*, Json>> members)
{
    Json data = {{"version", "1.1.0"}, {"url", "https://cdn.example.test/Verdalune-1.1.0.zip"}, {"sha256", to_utf8(DIGEST)}};
    for (const auto& [key, value] : members) {
        if (value.is_discarded())
            data.erase(key);
        else
            data[key] = value;
    }
    return data;
}

// The erase marker for manifest_with, which spots it with is_discarded().
const Json REMOVED = Json::value_t::discarded;

} // namespace

class TestUpdateRules : public QObject {
    Q_OBJECT
private slots:
    void platforms_data();
    void platforms();
    void versions_data();
    void versions();
    void notes_for_display_data();
    void notes_for_display();
    void manifest_checks_data();
    void manifest_checks();
    void manifest_normalises_its_members();
    void manifest_addresses_and_cache_busting();
    void progress_events_data();
    void progress_events();
    void download_percentages_data();
    void download_percentages();
};

void TestUpdateRules::platforms_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("self_update");
    QTest::newRow("windows x64") << "winnt" << "x86_64" << "win-x64" << "Windows x64" << "zip" << true;
    // Machine names are matched in any case, so ARM64 gives arm64, as does aarch64 on Linux below.
    QTest::newRow("windows arm") << "winnt" << "ARM64" << "win-arm64" << "Windows ARM64" << "zip" << true;
    // macOS packages are dmg, and only the Windows platforms support online self-update.
    QTest::newRow("mac intel") << "darwin" << "x86_64" << "macos-x64" << "macOS Intel" << "dmg" << false;
    QTest::newRow("mac arm") << "darwin" << "arm64" << "macos-arm64" << "macOS Apple Silicon" << "dmg" << false;
    QTest::newRow("linux x64") << "linux" << "x86_64" << "linux-x64" << "Linux x64" << "zip" << false;
    QTest::newRow("linux aarch64") << "linux" << "aarch64" << "linux-arm64" << "Linux ARM64" << "zip" << false;
    // An unrecognised system passes through as system-machine, amd64 kept as given, and its
    // display name is the identifier itself.
    QTest::newRow("other system") << "freebsd" << "amd64" << "freebsd-amd64" << "freebsd-amd64" << "zip" << false;
    // An empty machine becomes unknown.
    QTest::newRow("unknown machine") << "haiku" << "" << "haiku-unknown" << "haiku-unknown" << "zip" << false;
}

void TestUpdateRules::platforms()
{
    QFETCH(QString, system);
    QFETCH(QString, machine);
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, type);
    QFETCH(bool, self_update);
    QCOMPARE(update_platform_for(system, machine), platform);
    QCOMPARE(platform_display_name(platform), display);
    QCOMPARE(update_package_type_for_platform(platform), type);
    QCOMPARE(supports_online_self_update(platform), self_update);
}

void TestUpdateRules::versions_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("trailing zero") << "1.0.9.0" << "1.0.9" << QStringList{"1", "0", "9"} << false << false;
    // The leading v is stripped, and the second parts decide: 1 against 0 makes v1.1 newer than
    // 1.0.9.
    QTest::newRow("v prefix, shorter") << "v1.1" << "1.0.9" << QStringList{"1", "1"} << true << true;
    // Parts compare as numbers: 10 is above 9 though it sorts before it as text.
    QTest::newRow("numeric, not text order") << "1.0.10" << "1.0.9" << QStringList{"1", "0", "10"} << true << true;
    // An older remote is a mismatch but not newer.
    QTest::newRow("older release") << "1.0.8" << "1.0.9" << QStringList{"1", "0", "8"} << false << true;
    QTest::newRow("v1.2.0") << "v1.2.0" << "1.2" << QStringList{"1", "2"} << false << false;
    // Text after a part's digits is ignored, so 1.2.3-beta equals 1.2.3.
    QTest::newRow("suffix after digits") << "1.2.3-beta" << "1.2.3" << QStringList{"1", "2", "3"} << false << false;
    // Within a part only its leading digits count, so 2beta gives 2.
    QTest::newRow("letters inside a part") << "1.2beta.4" << "1.2.3" << QStringList{"1", "2", "4"} << true << true;
    // A part without leading digits counts as 0.
    QTest::newRow("part without digits") << "1.x.5" << "1.0.4" << QStringList{"1", "0", "5"} << true << true;
    // Surrounding blanks and any run of v or V are stripped.
    QTest::newRow("many v, blanks") << "  vV2  " << "1.9" << QStringList{"2"} << true << true;
    // An empty remote parses to a single 0 part yet is reported as neither newer nor a mismatch.
    QTest::newRow("empty") << "" << "1.0.9" << QStringList{"0"} << false << false;
    // Leading zeros are dropped from each part, so 00010 becomes 10.
    QTest::newRow("leading zeros") << "1.00010" << "1.9" << QStringList{"1", "10"} << true << true;
    // Parts longer than any machine integer stay exact in the parsed list, and a difference of one
    // in the last digit still decides the order.
    QTest::newRow("huge parts, one higher")
        << "1.99999999999999999999999999" << "1.99999999999999999999999998"
        << QStringList{"1", "99999999999999999999999999"} << true << true;
    // The remote's single huge part beats the current's huge first part even though the current
    // has a further part.
    QTest::newRow("huge part against a small one")
        << "18446744073709551617" << "18446744073709551616.1" << QStringList{"18446744073709551617"} << true << true;
}

void TestUpdateRules::versions()
{
    QFETCH(QString, remote);
    QFETCH(QString, current);
    QFETCH(QStringList, parts);
    QFETCH(bool, newer);
    QFETCH(bool, mismatch);
    QCOMPARE(parse_version_parts(remote), parts);
    QCOMPARE(is_newer_version(remote, current), newer);
    QCOMPARE(is_version_mismatch(remote, current), mismatch);
    // Newer must be strict: when the remote is newer, the current must not also be newer than it.
    if (newer)
        QVERIFY(!is_newer_version(current, remote));
}

void TestUpdateRules::notes_for_display_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("shown");
    // Every run of white space, line breaks included, becomes one space, and the ends are trimmed.
    QTest::newRow("white space runs") << " 修复问题；\r\n\n  提升\t速度 " << "修复问题； 提升 速度";
    QTest::newRow("exactly 260") << QString(260, QChar(u'新')) << QString(260, QChar(u'新'));
    // At most 260 characters are kept; longer notes are cut to 260 and given three dots.
    QTest::newRow("261 cut") << QString(261, QChar(u'新')) << QString(260, QChar(u'新')) + "...";
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    QString pairs;
    for (int i = 0; i < 261; ++i)
        pairs += pair;
    // The limit counts characters, so 261 two-unit characters are cut to 260, that is 520 UTF-16
    // units, without splitting a pair.
    QTest::newRow("characters, not UTF-16 units") << pairs << pairs.left(520) + "...";
}

void TestUpdateRules::notes_for_display()
{
    QFETCH(QString, notes);
    QFETCH(QString, shown);
    QCOMPARE(update_notes_for_display(notes), shown);
}

void TestUpdateRules::manifest_checks_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("error");
    // Each row is serialised to text so that the check parses it the way a downloaded manifest
    // arrives.
    const auto row = [](const char* name, const char* platform, const Json& data, const char* error) {
        QTest::newRow(name) << QString::fromLatin1(platform) << QByteArray::fromStdString(data.dump())
                            << QString::fromUtf8(error);
    };
    row("not an object", "win-x64", Json::array({1, 2}), "更新清单格式错误，根节点必须是 JSON 对象。");
    // Checks stop at the first failure, in a fixed order: version, url, digest, platform, package
    // type; here the blank version is reported although url is gone too.
    row("no version, no url", "win-x64", manifest_with({{"version", "  "}, {"url", REMOVED}}), "更新清单缺少 version。");
    // A version that is not a string counts as missing.
    row("version as object", "win-x64", manifest_with({{"version", Json::object()}}), "更新清单缺少 version。");
    // The empty url is reported before the bad digest.
    row("no url, bad digest", "win-x64", manifest_with({{"url", ""}, {"sha256", "abc"}}), "更新清单缺少 url。");
    // Only http and https urls with a host are accepted; file urls, other schemes and an empty
    // host all get one message.
    row("file url", "win-x64", manifest_with({{"url", "file:///C:/Windows/evil.zip"}}),
        "更新清单的 url 无效，只支持 http 或 https 地址。");
    row("custom scheme", "win-x64", manifest_with({{"url", "ms-settings:windowsupdate"}}),
        "更新清单的 url 无效，只支持 http 或 https 地址。");
    row("http without host", "win-x64", manifest_with({{"url", "http:///x.zip"}}),
        "更新清单的 url 无效，只支持 http 或 https 地址。");
    // The digest must be exactly 64 hex characters.
    row("digest too short", "win-x64", manifest_with({{"sha256", to_utf8(DIGEST.left(63))}}),
        "更新清单缺少有效的 sha256。");
    row("digest not hex", "win-x64", manifest_with({{"sha256", to_utf8(DIGEST.left(63) + "g")}}),
        "更新清单缺少有效的 sha256。");
    // The message names both platforms by display name; an unknown platform (next row) appears as
    // its raw identifier.
    row("platform mismatch", "win-x64", manifest_with({{"platform", "macos-arm64"}}),
        "更新包平台不匹配：当前是 Windows x64，服务端返回 macOS Apple Silicon。");
    row("unknown platform", "win-x64", manifest_with({{"platform", "beos-x"}}),
        "更新包平台不匹配：当前是 Windows x64，服务端返回 beos-x。");
    // Without a declared type, the type is read from the url's path, so the query after .dmg does
    // not hide it.
    row("dmg url on windows", "win-x64", manifest_with({{"url", "https://cdn.example.test/Verdalune.dmg?sig=1"}}),
        "更新包类型不匹配：当前平台需要 zip，服务端返回 dmg。");
    // A url with no recognised extension is reported with the unknown-type word.
    row("unknown type", "win-x64", manifest_with({{"url", "https://cdn.example.test/download?id=3"}}),
        "更新包类型不匹配：当前平台需要 zip，服务端返回 未知。");
    // A declared packageType is trimmed and lower-cased before it is compared with what the
    // platform needs.
    row("declared type wins", "macos-arm64", manifest_with({{"packageType", " ZIP "}}),
        "更新包类型不匹配：当前平台需要 dmg，服务端返回 zip。");
    // The unchanged base manifest must pass, so every other row fails only for its own change.
    row("valid", "win-x64", manifest_with({}), "");
}

void TestUpdateRules::manifest_checks()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, document);
    QFETCH(QString, error);
    const ManifestCheck check = normalize_update_manifest(Json::parse(document.toStdString()), platform, BASE);
    QCOMPARE(check.error, error);
    // A manifest comes back exactly when there is no error.
    QCOMPARE(check.manifest.has_value(), error.isEmpty());
}

void TestUpdateRules::manifest_normalises_its_members()
{
    // The digest is the only value lower-cased: the package's path and a
    // signed query are case-sensitive.
    const Json data = {{"version", " 1.2.0 "},
                       {"url", " Packages/Verdalune-1.2.0.zip?Sig=AbC "},
                       {"sha256", " SHA256:" + to_utf8(DIGEST.toUpper().left(32)) + " " + to_utf8(DIGEST.toUpper().mid(32))},
                       {"notes", "  新版本 \n"},
                       {"force", " Yes "}};
    const ManifestCheck check = normalize_update_manifest(data, QStringLiteral("win-x64"), BASE);
    QVERIFY2(check.manifest, qPrintable(check.error));
    QCOMPARE(check.manifest->version, QStringLiteral("1.2.0"));
    // A relative url is resolved against BASE with its case kept.
    QCOMPARE(check.manifest->url, BASE + "Packages/Verdalune-1.2.0.zip?Sig=AbC");
    QCOMPARE(check.manifest->sha256, DIGEST);
    // With no platform in the manifest, the platform being checked is taken.
    QCOMPARE(check.manifest->platform, QStringLiteral("win-x64"));
    QCOMPARE(check.manifest->package_type, QStringLiteral("zip"));
    QCOMPARE(check.manifest->notes, QStringLiteral("新版本"));
    // force accepts text such as Yes, and below also a number and a boolean.
    QVERIFY(check.manifest->force);

    const Json absolute = manifest_with({{"url", "HTTPS://Cdn.example.test/A.zip"}, {"force", 1}});
    const ManifestCheck kept = normalize_update_manifest(absolute, QStringLiteral("win-x64"), BASE);
    QVERIFY(kept.manifest);
    // An absolute url is kept as given, scheme case included.
    QCOMPARE(kept.manifest->url, QStringLiteral("HTTPS://Cdn.example.test/A.zip"));
    QVERIFY(kept.manifest->force);
    const Json network_path = manifest_with({{"url", "//mirror.example.test/v/A.zip"}, {"force", false}});
    const ManifestCheck mirrored = normalize_update_manifest(network_path, QStringLiteral("win-x64"), BASE);
    QVERIFY(mirrored.manifest);
    // A url starting with // gets https as its scheme.
    QCOMPARE(mirrored.manifest->url, QStringLiteral("https://mirror.example.test/v/A.zip"));
    QVERIFY(!mirrored.manifest->force);
}

void TestUpdateRules::manifest_addresses_and_cache_busting()
{
    // win-x64 tries its own manifest first and then the shared latest.json, while win-arm64 gets
    // only its own file.
    QCOMPARE(update_manifest_urls(BASE, QStringLiteral("win-x64")),
             QStringList({BASE + "latest-win-x64.json", BASE + "latest.json"}));
    QCOMPARE(update_manifest_urls(BASE, QStringLiteral("win-arm64")), QStringList{BASE + "latest-win-arm64.json"});

    // SHA-1("1700000000000-4242") starts with these eight characters.
    const QString token = QString::fromLatin1(
        QCryptographicHash::hash("1700000000000-4242", QCryptographicHash::Sha1).toHex().left(8));
    // The t parameter is the first number, a dash, the second number's text, a dash and the first
    // eight hex digits of the SHA-1 of "first-second".
    QCOMPARE(cachebust_url(QStringLiteral("https://h/a.json"), 1700000000000, 4242),
             QStringLiteral("https://h/a.json?t=1700000000000-") + token);
    // An existing query is extended with an ampersand.
    QCOMPARE(cachebust_url(QStringLiteral("https://h/a.zip?sig=x"), 1700000000000, 4242),
             QStringLiteral("https://h/a.zip?sig=x&t=1700000000000-") + token);
    // The parameter goes before the fragment, which stays at the end.
    QCOMPARE(cachebust_url(QStringLiteral("https://h/a.zip#part"), 1700000000000, 4242),
             QStringLiteral("https://h/a.zip?t=1700000000000-%1#part").arg(token));
    // Called without the two numbers, the url differs from the one built with 1 and 1.
    QVERIFY(cachebust_url(QStringLiteral("https://h/a")) != cachebust_url(QStringLiteral("https://h/a"), 1, 1));
}

void TestUpdateRules::progress_events_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    // The prefix update_event_text writes is 17 characters, so mid(17) leaves only the JSON
    // payload; 250 comes back clamped to 100.
    QTest::newRow("written by the job") << update_event_text(250, QStringLiteral("正在下载")).mid(17) << true << 100
                                        << "正在下载";
    // Negative percents clamp to 0, and a missing percent reads as 0.
    QTest::newRow("negative") << R"({"percent": -5, "text": "x"})" << true << 0 << "x";
    QTest::newRow("missing percent") << R"({"text": "准备"})" << true << 0 << "准备";
    // Fractions are cut toward zero, 42.9 giving 42, and missing text reads as empty.
    QTest::newRow("fraction") << R"({"percent": 42.9})" << true << 42 << "";
    // A payload that is not a JSON object gives no event at all.
    QTest::newRow("invalid JSON") << "{percent" << false << 0 << "";
    QTest::newRow("not an object") << "[20]" << false << 0 << "";
}

void TestUpdateRules::progress_events()
{
    QFETCH(QString, payload);
    QFETCH(bool, valid);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QVERIFY(update_event_text(1, QString()).startsWith(QLatin1String("__update_event__:{")));
    const std::optional<UpdateProgressEvent> event = parse_update_event(payload);
    QCOMPARE(event.has_value(), valid);
    if (event) {
        QCOMPARE(event->percent, percent);
        QCOMPARE(event->text, text);
    }
}

void TestUpdateRules::download_percentages_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("downloaded");
    QTest::addColumn<QList<int>>("reported"); // -1: nothing reported
    // A known size maps onto 20 to 60 percent, and a chunk reports only a percent above the last
    // one: 30 of 1000 gives 20 + 40 × 0.03 = 21.2, so 21, while 10 gives 20, which is not
    // reported.
    QTest::newRow("known size") << qint64(1000) << QList<qint64>{10, 30, 500, 999, 1000}
                                << QList<int>{-1, 21, 40, 59, 60};
    // 100 of 100 reaches 60; the extra bytes cannot go above it, so nothing more is reported.
    QTest::newRow("more than announced") << qint64(100) << QList<qint64>{100, 200} << QList<int>{60, -1};
    QList<qint64> chunks;
    QList<int> creeping;
    for (int i = 1; i <= 45; ++i) {
        // With unknown size each 262144-byte step adds one percent, from 21 up to 60 at the 40th,
        // after which nothing more is reported.
        chunks << qint64(i) * 262144;
        creeping << (i <= 40 ? 20 + i : -1);
    }
    QTest::newRow("unknown size creeps to 60") << qint64(0) << chunks << creeping;
}

void TestUpdateRules::download_percentages()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, downloaded);
    QFETCH(QList<int>, reported);
    UpdateDownloadProgress progress(size);
    for (qsizetype i = 0; i < downloaded.size(); ++i)
        QCOMPARE(progress.after_chunk(downloaded[i]).value_or(-1), reported[i]);
    // 1536 bytes is 1.5 KB with one decimal, and the total is added after a slash only when the
    // size is known.
    QCOMPARE(UpdateDownloadProgress(0).size_text(1536), QStringLiteral("1.5 KB"));
    QCOMPARE(UpdateDownloadProgress(2048).size_text(1536), QStringLiteral("1.5 KB / 2.0 KB"));
}

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_update_rules.moc"
