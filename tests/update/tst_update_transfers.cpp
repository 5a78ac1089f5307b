// Manifests and packages over the stand-in's HTTPS file host: the manifest
// addresses in order with the legacy fallback on "win-x64" only, the
// request's headers and cache-busting member, no way down to plain http;
// the package streamed and hashed with its progress (with and without
// "Content-Length"), and every broken download ending in its own message
// with nothing extracted.
#include "app/worker_messages.h"
#include "net/trust_policy.h"
#include "update/update_errors.h"
#include "update/update_fetch.h"
#include "update/update_package.h"
#include "tests/support/sandbox_fixture.h"
#include "tests/update/update_fixture.h"
#include "tests/update/update_sandbox.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using vd::sandbox::Fault;
using vd::test::SandboxFixture;

namespace {

// Drives fetch_update_manifest and download_update_package against an HTTPS sandbox server. Faults
// are set per path (status, malformed or truncated bodies, dropped connections, redirects), and
// each row checks both the result and the server's request journal. Manifest rows publish chosen
// file names, fetch for one platform, and compare the version or error text with the exact
// sequence of requested names. Package rows build a ZIP, serve it and run the download through
// run_download, which gathers every progress event from the report callback. They then check the
// percents, the texts, the single request, and what is left in the extract and prepared folders.
const QString CURRENT_PACKAGE = QStringLiteral("Verdalune-1.1.0.zip");

// Serialises one manifest object; the platform key is written only when platform is non-empty, so
// a manifest can also be published without it.
std::string manifest_text(const QString& version, const QString& url, const QString& digest,
                          const QString& platform = {})
{
    Json manifest = {{"version", to_utf8(version)}, {"url", to_utf8(url)}, {"sha256", to_utf8(digest)}};
    if (!platform.isEmpty())
        manifest["platform"] = to_utf8(platform);
    return manifest.dump();
}

std::string update_path(const char* name)
{
    // The three parts are joined with no separator added, so any slashes come from the two
    // constants; the result is the journal path that set_fault is keyed on.
    return std::string(sandbox::FILES_ROOT) + sandbox::UPDATES_FOLDER + name;
}

// A program folder with one incompressible member of `padding` bytes, so
// that the download takes several chunks.
QByteArray program_package(int padding)
{
    QList<vd::test::PackageEntry> entries = vd::test::program_entries(QStringLiteral("Verdalune/"));
    QByteArray noise(padding, Qt::Uninitialized);
    // The fixed seed 7 makes the noise, and so the package and its digest, identical on every run;
    // random bytes keep compression from shrinking the member, so `padding` governs the download
    // length.
    QRandomGenerator random(7);
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    entries.append({QStringLiteral("Verdalune/_internal/noise.bin"), noise});
    return vd::test::make_package(entries);
}

// Outcome of one download: error holds the UpdateError message (empty on success), percents and
// texts hold the progress events in arrival order at matching indexes, and installation is set
// only when download_update_package returned.
struct DownloadRun {
    QString error;
    QList<int> percents;
    QStringList texts;
    std::optional<UpdateInstallation> installation;
};

DownloadRun run_download(SandboxFixture& sandbox, const QString& work_dir, const QString& target_dir,
                         const UpdateManifest& manifest)
{
    UpdateJobInputs inputs;
    inputs.work_dir = work_dir;
    inputs.target_dir = target_dir;
    inputs.exe_name = QStringLiteral("Verdalune.exe");
    inputs.trust = net::TrustPolicy::with_ca_file(sandbox.server().ca_file());
    DownloadRun run;
    // Every worker message must route to the update-event channel and parse as an event; a failing
    // QCOMPARE or QVERIFY only returns from this lambda, so the failure is recorded while the
    // download carries on.
    const UpdateReport report = [&run](const QString& text) {
        const RoutedWorkerMessage routed = route_worker_message(text);
        QCOMPARE(routed.channel, WorkerChannel::UpdateEvent);
        const std::optional<UpdateProgressEvent> event = parse_update_event(routed.payload);
        QVERIFY(event);
        run.percents << event->percent;
        run.texts << event->text;
    };
    // Only UpdateError is caught; any other exception leaves the test function.
    try {
        run.installation = download_update_package(manifest, inputs, report);
    } catch (const UpdateError& error) {
        run.error = error.message();
    }
    return run;
}

} // namespace

class TestUpdateTransfers : public QObject {
    Q_OBJECT
private slots:
    void manifest_fetch_data();
    void manifest_fetch();
    void manifest_needs_https();
    void package_download_data();
    void package_download();
};

void TestUpdateTransfers::manifest_fetch_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QString>("fault"); // "", "500", "bad json", "redirect to http"
    QTest::addColumn<QString>("outcome"); // the version, or the error
    QTest::addColumn<QStringList>("requested");
    // own is the win-x64 specific name; legacy is requested only after own has answered 404, and
    // only for win-x64.
    const QString own = QStringLiteral("latest-win-x64.json");
    const QString legacy = QStringLiteral("latest.json");
    QTest::newRow("own manifest") << "win-x64" << QStringList{own, legacy} << "" << "1.1.0" << QStringList{own};
    QTest::newRow("404, legacy fallback") << "win-x64" << QStringList{legacy} << "" << "1.1.0"
                                          << QStringList{own, legacy};
    // Only latest.json is published, yet only the arm64 name is requested, so its 404 becomes the
    // error.
    QTest::newRow("no fallback on arm") << "win-arm64" << QStringList{legacy} << "" << "更新服务器返回错误（HTTP 404）。"
                                        << QStringList{"latest-win-arm64.json"};
    QTest::newRow("500 ends the fetch") << "win-x64" << QStringList{own, legacy} << "500"
                                        << "更新服务器返回错误（HTTP 500）。" << QStringList{own};
    QTest::newRow("bad JSON ends the fetch") << "win-x64" << QStringList{own, legacy} << "bad json"
                                             << "更新清单不是有效的 JSON。" << QStringList{own};
    QTest::newRow("redirect to plain http refused") << "win-x64" << QStringList{own, legacy} << "redirect to http"
                                                    << "获取更新清单失败，请稍后重试。" << QStringList{own};
    // linux-x64 finds its own manifest, but every published manifest names win-x64, so the check
    // fails after one request.
    QTest::newRow("failed check") << "linux-x64" << QStringList{"latest-linux-x64.json"} << "" << "更新包平台不匹配：当前是 Linux x64，服务端返回 Windows x64。"
                                  << QStringList{"latest-linux-x64.json"};
}

void TestUpdateTransfers::manifest_fetch()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, published);
    QFETCH(QString, fault);
    QFETCH(QString, outcome);
    QFETCH(QStringList, requested);
    SandboxFixture sandbox(vd::test::https_sandbox_options());
    QVERIFY(sandbox.started());
    // No package is fetched in these rows, so the digest is never compared with real bytes.
    const std::string digest = std::string(64, 'a');
    for (const QString& name : published)
        sandbox.server().put_update_file(name.toStdString(),
                                         manifest_text(QStringLiteral("1.1.0"), CURRENT_PACKAGE,
                                                       QString::fromStdString(digest), QStringLiteral("win-x64")));
    // The first requested name is the platform's own manifest in every row, so each fault lands on
    // the first request.
    const std::string first = update_path(qPrintable(requested.first()));
    if (fault == QLatin1String("500"))
        sandbox.server().set_fault(first, vd::test::fault_with([](Fault& f) { f.status = 500; }));
    if (fault == QLatin1String("bad json"))
        sandbox.server().set_fault(first, vd::test::fault_with([](Fault& f) {
                                       // A truncated object served with a JSON content type, so
                                       // the failure comes from parsing, not from the type.
                                       f.raw_body = "{\"version\":";
                                       f.content_type = "application/json";
                                   }));
    // A plain-http host that would serve the manifest, were it followed.
    SandboxFixture plain_host;
    QVERIFY(plain_host.started());
    plain_host.server().put_update_file("latest.json", manifest_text(QStringLiteral("1.1.0"), CURRENT_PACKAGE,
                                                                     QString::fromStdString(digest),
                                                                     QStringLiteral("win-x64")));
    // The 302 points at the plain host's latest.json; the empty plain-host journal at the end
    // proves the redirect was never followed.
    if (fault == QLatin1String("redirect to http"))
        sandbox.server().set_fault(
            first, vd::test::fault_with([&](Fault& f) {
                f.status = 302;
                f.extra_headers = {{"Location", (plain_host.server().update_base_url() + "latest.json").toStdString()}};
            }));

    ManifestFetchOptions options;
    options.update_base_url = sandbox.server().update_base_url();
    options.platform = platform;
    // Trust is given to the sandbox CA file so the HTTPS handshake with the loopback server
    // succeeds.
    options.trust = net::TrustPolicy::with_ca_file(sandbox.server().ca_file());
    const ManifestCheck check = fetch_update_manifest(options);
    // One column serves both outcomes: the version on success, the error text on failure.
    QCOMPARE(check.manifest ? check.manifest->version : check.error, outcome);
    // The manifest's relative url must come back resolved against update_base_url.
    if (check.manifest)
        QCOMPARE(check.manifest->url, sandbox.server().update_base_url() + CURRENT_PACKAGE);

    QStringList paths;
    for (const sandbox::JournalEntry& entry : sandbox.server().journal()) {
        // Only the last path segment is kept, so the list compares with the bare names in
        // requested.
        paths << QString::fromStdString(entry.path).section(QLatin1Char('/'), -1);
        QCOMPARE(entry.header("accept"), std::string("application/json"));
        QCOMPARE(entry.header("cache-control"), std::string("no-cache"));
        QCOMPARE(entry.header("user-agent"), std::string("VerdaluneDesktopUpdater/1.0.9"));
        // The query is passed as the failure message so a malformed cache-busting value shows in
        // the log.
        QVERIFY2(QRegularExpression(QStringLiteral("^t=\\d{13}-[0-9a-f]{8}$"))
                     .match(QString::fromStdString(entry.query))
                     .hasMatch(),
                 entry.query.c_str());
    }
    // Order matters: the legacy name may follow the platform name only after a 404.
    QCOMPARE(paths, requested);
    QVERIFY(plain_host.server().journal().empty());
}

void TestUpdateTransfers::manifest_needs_https()
{
    ManifestFetchOptions options;
    options.update_base_url = QStringLiteral("http://127.0.0.1:9/updates/");
    options.platform = QStringLiteral("win-x64");
    // The expected error is the https-scheme rejection rather than a connection failure, so the
    // scheme is refused before port 9 would ever matter.
    QCOMPARE(fetch_update_manifest(options).error, QStringLiteral("更新服务器地址必须是 https 地址。"));
}

void TestUpdateTransfers::package_download_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("with Content-Length") << "ok" << "";
    QTest::newRow("without Content-Length") << "no length" << "";
    QTest::newRow("wrong digest") << "wrong digest" << "更新包校验失败，请稍后重试。";
    // A cut body and a dropped connection share one message.
    QTest::newRow("cut body") << "cut" << "更新包下载中断，请稍后重试。";
    QTest::newRow("dropped connection") << "drop" << "更新包下载中断，请稍后重试。";
    QTest::newRow("not a ZIP") << "not zip" << "下载内容不是有效的 zip 更新包。";
    QTest::newRow("empty") << "empty" << "更新包下载失败，文件为空。";
    QTest::newRow("missing") << "missing" << "更新包下载失败（HTTP 404）。";
    // The link row compares with the production constant instead of a literal.
    QTest::newRow("link inside") << "link" << QString::fromUtf8(UPDATE_ILLEGAL_PATH_MESSAGE);
}

void TestUpdateTransfers::package_download()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    SandboxFixture sandbox(vd::test::https_sandbox_options());
    QVERIFY(sandbox.started());
    // 1,100,000 bytes of noise is 4 full 256 KiB chunks (1,048,576 bytes) plus 51,424 bytes, so
    // the download takes five chunks.
    QByteArray package = program_package(1100000);
    if (kind == QLatin1String("not zip"))
        package = QByteArray(5000, 'x');
    if (kind == QLatin1String("empty"))
        package.clear();
    if (kind == QLatin1String("link")) {
        QList<vd::test::PackageEntry> entries = vd::test::program_entries(QStringLiteral("Verdalune/"));
        // A symbolic-link entry whose target climbs out of the folder; the download must refuse it
        // with the illegal-path message.
        entries.append({QStringLiteral("Verdalune/_internal/cfg"), "../../../../.bashrc", true});
        package = vd::test::make_package(entries);
    }
    // The missing row publishes nothing, so the package request answers 404.
    if (kind != QLatin1String("missing"))
        sandbox.server().put_update_file(CURRENT_PACKAGE.toStdString(), package.toStdString());
    const std::string path = update_path(qPrintable(CURRENT_PACKAGE));
    if (kind == QLatin1String("no length"))
        sandbox.server().set_fault(path, vd::test::fault_with([](Fault& f) { f.omit_content_length = true; }));
    if (kind == QLatin1String("cut"))
        sandbox.server().set_fault(path, vd::test::fault_with([](Fault& f) { f.cut_body_after = 300000; }));
    if (kind == QLatin1String("drop"))
        sandbox.server().set_fault(path, vd::test::fault_with([](Fault& f) { f.drop_connection = true; }));

    QTemporaryDir dir;
    const QString work_dir = dir.filePath(QStringLiteral("updates"));
    const QString target_dir = dir.filePath(QStringLiteral("program"));
    // The installed program must stay exactly as written here after every failure.
    QVERIFY(vd::test::write_tree(target_dir, vd::test::program_entries(QString())));
    // Left over from an earlier installation: every run starts empty.
    QVERIFY(vd::test::write_tree(update_extract_dir(work_dir), {{QStringLiteral("old/file.txt"), "old"}}));

    UpdateManifest manifest;
    manifest.version = QStringLiteral("1.1.0");
    manifest.url = sandbox.server().update_base_url() + CURRENT_PACKAGE;
    // An upper-case digest: success rows pass only if hex case is ignored in the comparison.
    manifest.sha256 = vd::test::sha256_hex(package).toUpper();
    if (kind == QLatin1String("wrong digest"))
        manifest.sha256 = vd::test::sha256_hex("another package");
    const DownloadRun run = run_download(sandbox, work_dir, target_dir, manifest);
    QCOMPARE(run.error, error);
    // Every run, failing ones included, first reports 20 percent with the connecting text before
    // any byte arrives.
    QCOMPARE(run.percents.value(0), 20);
    QCOMPARE(run.texts.value(0), QStringLiteral("正在连接更新服务..."));

    const std::vector<sandbox::JournalEntry> requests = sandbox.server().journal();
    // Exactly one request per run: a failure is not retried.
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests.front().header("user-agent"), std::string("VerdaluneDesktopUpdater/1.0.9"));
    QVERIFY(requests.front().query.starts_with("t="));
    // On any failure the extract folder is empty, the old leftovers included, and the target keeps
    // only the three files written above.
    if (!error.isEmpty()) {
        QCOMPARE(vd::test::files_below(update_extract_dir(work_dir)), QStringList{});
        QCOMPARE(vd::test::files_below(target_dir), QStringList({"Verdalune.exe", "_internal/core.dll",
                                                                 "_internal/data/app.txt"}));
        return;
    }

    // Five chunks of 256 KiB: by size, or one step per chunk without one.
    const QList<int> download_percents = run.percents.mid(1, run.percents.size() - 3);
    if (kind == QLatin1String("no length")) {
        // Without a length each chunk adds one percent from 20, giving 21 to 25, and the text
        // shows the bytes so far: 262,144 bytes as 256.0 KB.
        QCOMPARE(download_percents, QList<int>({21, 22, 23, 24, 25}));
        QCOMPARE(run.texts.value(1), QStringLiteral("正在下载更新包：256.0 KB"));
    } else {
        // With a length the percents grow with bytes and reach 60 on the last chunk, and the text
        // shows the total, just over 1.0 MB.
        QCOMPARE(download_percents.size(), 5);
        QCOMPARE(download_percents.last(), 60);
        QVERIFY(std::is_sorted(download_percents.begin(), download_percents.end()));
        QVERIFY(run.texts.value(1).endsWith(QStringLiteral(" / 1.0 MB")));
    }
    // The last two events are fixed: 65 while verifying and preparing, then 90 once ready to start
    // the installer.
    QCOMPARE(run.percents.mid(run.percents.size() - 2), QList<int>({65, 90}));
    QCOMPARE(run.texts.mid(run.texts.size() - 2),
             QStringList({"下载完成，正在校验并准备更新...", "更新包已准备好，正在启动安装..."}));
    QVERIFY(run.installation);
    // The installation points at the prepared folder, not the extract folder, and carries the
    // target, the program name and the manifest version.
    QCOMPARE(run.installation->source_dir, update_prepared_dir(work_dir));
    QCOMPARE(run.installation->target_dir, target_dir);
    QCOMPARE(run.installation->exe_name, QStringLiteral("Verdalune.exe"));
    QCOMPARE(run.installation->version, QStringLiteral("1.1.0"));
    // The Verdalune/ prefix of the package entries is stripped in the prepared folder.
    QCOMPARE(vd::test::files_below(update_prepared_dir(work_dir)),
             QStringList({"Verdalune.exe", "_internal/core.dll", "_internal/data/app.txt", "_internal/noise.bin"}));
    // The leftover old/ folder is gone after a successful run as well.
    QVERIFY(!QFileInfo::exists(QDir(update_extract_dir(work_dir)).filePath(QStringLiteral("old"))));
}

// A GUI-less main: these tests create no widgets.
QTEST_GUILESS_MAIN(TestUpdateTransfers)
#include "tst_update_transfers.moc"
