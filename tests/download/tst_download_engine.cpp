// The download engine against the stand-in's file host over real HTTP, with
// its fault hooks: resume, restart, retries, failures, and a run killed in
// the middle. No file may end corrupted or wrongly reported as complete.
#include "app/worker_messages.h"
#include "download/download_manager.h"
#include "download/download_state.h"
#include "tests/support/sandbox_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <mutex>

#include <sqlite3.h>

using vd::sandbox::Fault;

namespace {

// Builds `size` bytes from a generator seeded with `seed`, so the same pair gives the same content
// again and a saved file can be compared byte for byte with what the host served; each test uses
// its own seeds to keep files apart.
QByteArray random_bytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& b : bytes)
        b = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing target compares
// unequal to any non-empty expected content.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects the report texts of a run (called from pool threads).
struct Report {
    // Guards both lists, because the engine calls the callback from several pool threads at once.
    std::mutex lock;
    QStringList lines;
    QList<vd::Json> events;

    // The returned closure captures `this`, so the Report must outlive the download_many call that
    // uses it. Messages routed to the download-event channel are parsed as JSON into `events`, and
    // an unparsable payload is kept as an empty Json. Every other text goes verbatim into `lines`,
    // in arrival order.
    vd::DownloadReport callback()
    {
        return [this](const QString& text) {
            std::lock_guard guard(lock);
            // Routed as the window routes the job's messages.
            const vd::RoutedWorkerMessage routed = vd::route_worker_message(text);
            if (routed.channel == vd::WorkerChannel::DownloadEvent) {
                events << vd::parse_json(vd::to_utf8(routed.payload)).value_or(vd::Json());
            } else {
                lines << text;
            }
        };
    }
    // Events without an "event" member compare against "" and so never match a non-empty name.
    // Reads without the lock, so call it only after download_many has returned.
    QList<vd::Json> events_named(const char* name) const
    {
        QList<vd::Json> out;
        for (const vd::Json& e : events) {
            if (e.value("event", "") == name)
                out << e;
        }
        return out;
    }
};

// Holds a sandbox fixture whose file host serves whatever content is put into its shared state;
// fault hooks and the request journal are reached through `fixture`.
class Host {
public:
    Host() : fixture() {}
    vd::test::SandboxFixture fixture;

    // Stores the content under the state's lock, since the server reads that state from its own
    // threads. Returns the URL the engine should fetch: the files base URL followed by the name.
    QString put(const std::string& name, const QByteArray& content)
    {
        std::lock_guard guard(fixture.state().lock());
        fixture.state().put_file(name, {content.toStdString(), "application/octet-stream"});
        return fixture.server().files_base_url() + QString::fromStdString(name);
    }
    // Server-side path of a stored file; the same string keys both set_fault and the request
    // journal.
    static std::string path_of(const std::string& name) { return std::string(vd::sandbox::FILES_ROOT) + name; }
    // The tests read index 0 of the result as the first request for the file and index 1 as the
    // second.
    std::vector<vd::sandbox::JournalEntry> requests(const std::string& name)
    {
        return fixture.requests_to(path_of(name));
    }
};

// Entries carry only a proposed name. The checks below expect the engine to prefix the list
// position, e.g. "001_", and to add "_2" when that name is already taken.
vd::DownloadFile entry(const QString& url, const QString& name)
{
    vd::DownloadFile file;
    file.url = url;
    file.file_name = name;
    file.media_type = QStringLiteral("image");
    return file;
}

// A partial file left by an earlier run, with the state row that run wrote
// for `owner_url` (the file's own URL, or another one).
void plant_partial(vd::DownloadState& state, const QString& owner_url, const QString& target, const QByteArray& bytes)
{
    // The row names `owner_url` as downloading into `target` with the partial's size. The engine
    // must compare that row with the URL it fetches before it trusts the ".part" file written next
    // to the target.
    state.mark(owner_url, target, QStringLiteral("downloading"), bytes.size());
    QFile partial(target + QStringLiteral(".part"));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write(bytes);
}

// Short timeouts and a 50 ms pause between attempts keep the cases that use up every retry fast,
// such as six 503 answers with five pauses.
vd::DownloadTimeouts quick_timeouts()
{
    vd::DownloadTimeouts timeouts;
    timeouts.connect_ms = 2000;
    timeouts.data_ms = 5000;
    timeouts.session_retry_pause_ms = 50;
    return timeouts;
}

} // namespace

// Each private slot is one test case; a slot ending in "_data" supplies the rows for the slot of
// the same name without the suffix.
class TestDownloadEngine : public QObject {
    Q_OBJECT
private slots:
    void downloads_a_list_in_parallel();
    void resumes_own_partial_with_range();
    void restarts_when_range_is_ignored();
    void does_not_resume_a_foreign_partial();
    void restarts_when_another_range_is_sent();
    void failures_and_retries_data();
    void failures_and_retries();
    void resumes_after_a_dropped_connection();
    void cut_body_is_never_success();
    void pool_size_data();
    void pool_size();
    void empty_list_creates_folder();
    void existing_files_get_new_names();
    void drops_empty_and_duplicate_urls();
    void killed_run_completes_on_next_run();
    void taken_over_partial_is_never_resumed();
    void range_past_the_end_data();
    void range_past_the_end();
    void unrecorded_success_is_finished_next_run();
};

void TestDownloadEngine::downloads_a_list_in_parallel()
{
    Host host;
    QVERIFY(host.fixture.started());
    QList<vd::DownloadFile> files;
    QList<QByteArray> contents;
    // Sizes run 1000 + i * 70000, from 1000 up to 771000 bytes for i = 11. Proposed names repeat
    // every three entries and hold non-ASCII text and a space, so only the position prefix keeps
    // them apart.
    for (int i = 0; i < 12; ++i) {
        contents << random_bytes(1000 + i * 70000, quint32(i));
        files << entry(host.put("f" + std::to_string(i), contents.last()), QStringLiteral("图 %1.png").arg(i % 3));
    }
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QString::fromLatin1(vd::DOWNLOAD_STATE_FILE_NAME)));
    vd::DownloadManager manager(state);
    Report report;
    // Four workers, default options, into an "out" folder that does not exist yet.
    const vd::DownloadCounts counts =
        manager.download_many(files, dir.filePath(QStringLiteral("out")), 4, {}, report.callback());
    QCOMPARE(counts.success, 12);
    QCOMPARE(counts.failed, 0);
    QCOMPARE(counts.skipped, 0);

    const QList<vd::Json> done = report.events_named("file_done");
    QCOMPARE(done.size(), 12);
    for (const vd::Json& event : done) {
        // Members in their documented order, "event" last.
        QStringList keys;
        // Reads the members in their stored order, so the check holds only if the emitted JSON
        // keeps insertion order.
        for (const auto& item : event.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{"url", "file_name", "outcome", "downloaded", "total", "event"}));
        const QString path = dir.filePath(QStringLiteral("out/") + vd::json_string(event["file_name"]));
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(QFileInfo(path).size(), event["downloaded"].get<qint64>());
        QCOMPARE(event["total"].get<qint64>(), event["downloaded"].get<qint64>());
    }
    for (int i = 0; i < 12; ++i) {
        // Expected name: position i + 1 padded to three digits, with the space turned into an
        // underscore. For i = 11 this gives "012_图_2.png".
        const QString name = QStringLiteral("%1_图_%2.png").arg(i + 1, 3, 10, QLatin1Char('0')).arg(i % 3);
        QCOMPARE(read_file(dir.filePath(QStringLiteral("out/") + name)), contents[i]);
        // Besides the event, each success yields a plain text line made of "完成：" and the saved
        // name.
        QVERIFY(report.lines.contains(QStringLiteral("完成：") + name));
    }
    // A complete run leaves no ".part" file behind.
    QVERIFY(!QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.part")}).size());
    // The first and the last URL must both be known to the state store as successful with an
    // existing file.
    QCOMPARE(state.successful_existing_paths({files[0].url, files[11].url}).size(), 2);
}

void TestDownloadEngine::resumes_own_partial_with_range()
{
    Host host;
    const QByteArray content = random_bytes(200, 7);
    const QString url = host.put("r.bin", content);
    QTemporaryDir dir;
    // The path the engine plans for the first entry. cleanPath gives it the same form the engine
    // records, so it also matches the state row planted below.
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_r.bin");
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    // The first 100 of 200 bytes, owned by this same URL, so the engine may resume from them.
    plant_partial(state, url, target, content.left(100));
    vd::DownloadManager manager(state);
    Report report;
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("r.bin"))}, dir.path(), 1, {}, report.callback()).success,
             1);
    QCOMPARE(read_file(target), content);
    const auto requests = host.requests("r.bin");
    QCOMPARE(requests.size(), size_t(1));
    // A single request asking from byte 100. The first progress event then reports 100 of 200, so
    // resumed bytes count toward `downloaded` from the start.
    QCOMPARE(requests[0].header("range"), std::string("bytes=100-"));
    const vd::Json first = report.events_named("file_progress").first();
    QCOMPARE(first["downloaded"].get<int>(), 100);
    QCOMPARE(first["total"].get<int>(), 200);
}

void TestDownloadEngine::restarts_when_range_is_ignored()
{
    Host host;
    const QByteArray content = random_bytes(5000, 8);
    const QString url = host.put("i.bin", content);
    Fault fault;
    // With this fault the host disregards the Range header. The final content check shows the
    // engine started over: appending would leave "abc" plus 5000 bytes, 5003 in all.
    fault.ignore_range = true;
    host.fixture.server().set_fault(Host::path_of("i.bin"), fault);
    QTemporaryDir dir;
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_i.bin");
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    plant_partial(state, url, target, "abc");
    vd::DownloadManager manager(state);
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("i.bin"))}, dir.path(), 1).success, 1);
    QCOMPARE(host.requests("i.bin")[0].header("range"), std::string("bytes=3-"));
    QCOMPARE(read_file(target), content); // rewritten from 0, not appended
}

void TestDownloadEngine::does_not_resume_a_foreign_partial()
{
    Host host;
    const QByteArray content = random_bytes(3000, 9);
    const QString url = host.put("n.bin", content);
    QTemporaryDir dir;
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_n.bin");
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    // Left by another URL that once had this name.
    plant_partial(state, QStringLiteral("https://elsewhere/x"), target, "0123456789");
    vd::DownloadManager manager(state);
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("n.bin"))}, dir.path(), 1).success, 1);
    // An empty string means the request carried no Range header at all.
    QCOMPARE(host.requests("n.bin")[0].header("range"), std::string());
    QCOMPARE(read_file(target), content);
}

void TestDownloadEngine::restarts_when_another_range_is_sent()
{
    Host host;
    const QByteArray content = random_bytes(4000, 13);
    const QString url = host.put("s.bin", content);
    Fault fault;
    // The shift applies to one request only (`remaining` = 1), so the second request is answered
    // normally.
    fault.shift_range_start = 50; // asked from 1000, answers from 950
    fault.remaining = 1;
    host.fixture.server().set_fault(Host::path_of("s.bin"), fault);
    QTemporaryDir dir;
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_s.bin");
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    plant_partial(state, url, target, content.left(1000));
    vd::DownloadManager manager(state);
    Report report;
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("s.bin"))}, dir.path(), 1, {}, report.callback()).success,
             1);
    const auto requests = host.requests("s.bin");
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(requests[0].header("range"), std::string("bytes=1000-"));
    // The engine notices the answer starts at another offset, drops the partial and asks for the
    // whole file again.
    QCOMPARE(requests[1].header("range"), std::string()); // started again from nothing
    QCOMPARE(read_file(target), content);
    // A restart adds no retry line to the report.
    QVERIFY2(!report.lines.join(QLatin1Char('|')).contains(QLatin1String("重试")), "a restart is not a failed attempt");
}

void TestDownloadEngine::failures_and_retries_data()
{
    // Each row gives the injected status, how many requests the engine should send and the error
    // text it should report.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("error");
    QTest::newRow("404 fails at once") << 404 << 1 << QStringLiteral("资源服务器返回状态码 404");
    QTest::newRow("416 is final") << 416 << 1 << QStringLiteral("资源服务器返回状态码 416");
    // Six requests means the first attempt plus five retries, matching the "/5" in the retry
    // lines.
    QTest::newRow("503 is tried six times") << 503 << 6 << QStringLiteral("资源服务器返回状态码 503");
    // Answers that are no file, whatever their body: never saved as one.
    for (const int status : {204, 304, 302, 201, 206}) {
        QTest::addRow("%d is no file", status) << status << 1 << QStringLiteral("资源服务器返回状态码 %1").arg(status);
    }
}

void TestDownloadEngine::failures_and_retries()
{
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QString, error);
    Host host;
    const QString url = host.put("e.bin", "data");
    Fault fault;
    fault.status = status;
    host.fixture.server().set_fault(Host::path_of("e.bin"), fault);
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    vd::DownloadManager manager(state);
    // Keeps the five pauses of the 503 row short.
    manager.set_timeouts(quick_timeouts());
    Report report;
    const vd::DownloadCounts counts =
        manager.download_many({entry(url, QStringLiteral("e.bin"))}, dir.path(), 1, {}, report.callback());
    QCOMPARE(counts.failed, 1);
    QCOMPARE(int(host.requests("e.bin").size()), requests);

    QStringList expected;
    // For 503 this builds the lines "重试 1/5" through "重试 5/5". Rows with one request get none of
    // them, only the last three lines: the failure, the URL and the target in native separators.
    for (int n = 1; n < requests; ++n)
        expected << QStringLiteral("重试 %1/5：001_e.bin - %2").arg(n).arg(error);
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_e.bin");
    expected << QStringLiteral("失败：001_e.bin - ") + error << QStringLiteral("下载地址：") + url
             << QStringLiteral("保存路径：") + QDir::toNativeSeparators(target);
    QCOMPARE(report.lines, expected);
    // A failed file leaves no target behind, and its row holds status "failed" with the same text
    // as the report.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(state.row(url)->status, QStringLiteral("failed"));
    QCOMPARE(state.row(url)->error, error);
    // The reported error is the fixed Chinese message and never the English status text.
    QVERIFY2(!report.lines.join(QLatin1Char('\n')).contains(QLatin1String("status code")),
             "the error text is the safe one");
}

void TestDownloadEngine::resumes_after_a_dropped_connection()
{
    Host host;
    const QByteArray content = random_bytes(300000, 10);
    const QString url = host.put("d.bin", content);
    Fault fault;
    // The first response stops after 100000 of 300000 bytes; only that one response is cut.
    fault.cut_body_after = 100000;
    fault.remaining = 1;
    host.fixture.server().set_fault(Host::path_of("d.bin"), fault);
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    vd::DownloadManager manager(state);
    Report report;
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("d.bin"))}, dir.path(), 1, {}, report.callback()).success,
             1);
    const auto requests = host.requests("d.bin");
    QCOMPARE(requests.size(), size_t(2));
    // The second request resumes at exactly the byte where the cut left off.
    QCOMPARE(requests[1].header("range"), std::string("bytes=100000-"));
    QCOMPARE(read_file(dir.filePath(QStringLiteral("001_d.bin"))), content);
    // A dropped connection does count as retry 1, reported with the request-failure text instead
    // of a status code.
    QCOMPARE(report.lines.first(), QStringLiteral("重试 1/5：001_d.bin - 资源下载请求失败"));
}

void TestDownloadEngine::cut_body_is_never_success()
{
    Host host;
    const QString url = host.put("c.bin", random_bytes(50000, 11));
    Fault fault;
    // No `remaining` is set, so every attempt is cut and the file can never complete.
    fault.cut_body_after = 20000; // every time
    host.fixture.server().set_fault(Host::path_of("c.bin"), fault);
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    vd::DownloadManager manager(state);
    Report report;
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("c.bin"))}, dir.path(), 1, {}, report.callback()).failed,
             1);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("001_c.bin"))));
    // After the final failed attempt the partial holds 20000 bytes. The file_done event reports
    // outcome "failed" with that same count.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("001_c.bin.part"))).size(), qint64(20000)); // kept for a resume
    const vd::Json done = report.events_named("file_done").first();
    QCOMPARE(done["outcome"].get<std::string>(), std::string("failed"));
    QCOMPARE(done["downloaded"].get<int>(), 20000);
}

void TestDownloadEngine::pool_size_data()
{
    QTest::addColumn<int>("concurrency");
    QTest::addColumn<int>("threads");
    // Values below 1 give one thread, 8 stays 8, and 50 is capped at 20.
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("eight") << 8 << 8;
    QTest::newRow("fifty") << 50 << 20;
}

void TestDownloadEngine::pool_size()
{
    QFETCH(int, concurrency);
    QTEST(vd::DownloadManager::pool_size(concurrency), "threads");
}

void TestDownloadEngine::empty_list_creates_folder()
{
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    vd::DownloadManager manager(state);
    // With no files at all the nested output folder is still created, and all three counts stay
    // zero.
    const vd::DownloadCounts counts = manager.download_many({}, dir.filePath(QStringLiteral("new/folder")), 3);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("new/folder"))).isDir());
    QCOMPARE(counts.success + counts.failed + counts.skipped, 0);
}

void TestDownloadEngine::existing_files_get_new_names()
{
    Host host;
    const QString url = host.put("x.png", "first");
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    vd::DownloadManager manager(state);
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("x.png"))}, dir.path(), 1).success, 1);
    // The second run gets the same URL again. download_many itself skips nothing, so the first
    // file is kept and the copy is saved as "001_x_2.png".
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("x.png"))}, dir.path(), 1).success, 1);
    QCOMPARE(read_file(dir.filePath(QStringLiteral("001_x.png"))), QByteArray("first"));
    QCOMPARE(read_file(dir.filePath(QStringLiteral("001_x_2.png"))), QByteArray("first"));
}

void TestDownloadEngine::drops_empty_and_duplicate_urls()
{
    Host host;
    const QString url = host.put("dup.png", random_bytes(100000, 12));
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    vd::DownloadManager manager(state);
    // The empty URL and the repeat of the first URL are dropped before any work. The host sees one
    // request, and the dropped entries are counted neither as success nor as failure.
    const vd::DownloadCounts counts = manager.download_many(
        {entry(url, QStringLiteral("a.png")), entry({}, QStringLiteral("b.png")), entry(url, QStringLiteral("c.png"))},
        dir.path(), 3);
    QCOMPARE(counts.success, 1);
    QCOMPARE(counts.failed, 0);
    QCOMPARE(host.requests("dup.png").size(), size_t(1));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("001_a.png"))));
}

void TestDownloadEngine::killed_run_completes_on_next_run()
{
    Host host;
    QList<vd::DownloadFile> files;
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        // Sizes 40000 to 40005 bytes, seeds 100 to 105.
        contents << random_bytes(40000 + i, quint32(100 + i));
        files << entry(host.put("k" + std::to_string(i), contents.last()), QStringLiteral("k%1.bin").arg(i));
    }
    // The last three hang, so the kill finds them in flight.
    for (int i = 3; i < 6; ++i) {
        Fault fault;
        // Only the first request for k3 to k5 is held for 4 s, so a later run fetches them without
        // delay.
        fault.delay_ms = 4000;
        fault.remaining = 1;
        host.fixture.server().set_fault(Host::path_of("k" + std::to_string(i)), fault);
    }
    QTemporaryDir dir;
    // Runs this same binary in child mode (see main) with the folder first and then the URLs.
    QStringList args{QStringLiteral("--download-child"), dir.path()};
    for (const vd::DownloadFile& f : files)
        args << f.url;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    QVERIFY(child.waitForStarted());
    int completed = 0;
    // Reads the child's output line by line until three "完成：" lines have come, or until 20 s pass
    // with no output.
    while (completed < 3 && child.waitForReadyRead(20000)) {
        while (child.canReadLine())
            completed += child.readLine().startsWith("完成：") ? 1 : 0;
    }
    QCOMPARE(completed, 3);
    // The kill lands while the three delayed files are still in flight; whatever rows and partials
    // they have stay on disk.
    child.kill();
    child.waitForFinished();

    // The next run skips what the state store holds, as both callers do.
    vd::DownloadState state(dir.filePath(QString::fromLatin1(vd::DOWNLOAD_STATE_FILE_NAME)));
    QStringList urls;
    for (const vd::DownloadFile& f : files)
        urls << f.url;
    // Returns a map keyed by URL, holding only URLs whose success is recorded and whose file still
    // exists.
    const auto done = state.successful_existing_paths(urls);
    QCOMPARE(done.size(), 3);
    QList<vd::DownloadFile> rest;
    for (const vd::DownloadFile& f : files) {
        if (!done.contains(f.url))
            rest << f;
    }
    vd::DownloadManager manager(state);
    // The second run gets only the three unfinished files, with two workers.
    QCOMPARE(manager.download_many(rest, dir.path(), 2).success, 3);

    for (int i = 0; i < 6; ++i) {
        const auto row = state.row(files[i].url);
        QVERIFY(row && row->status == QLatin1String("success"));
        QCOMPARE(read_file(row->target_path), contents[i]);
        if (done.contains(files[i].url))
            QCOMPARE(host.requests("k" + std::to_string(i)).size(), size_t(1)); // never fetched again
    }
}

void TestDownloadEngine::taken_over_partial_is_never_resumed()
{
    // Three runs into one folder, every file proposed as "image.bin": the
    // second entry of each list is planned to 002_image.bin.
    Host host;
    const QByteArray cc = random_bytes(90000, 21);
    const QByteArray bb = random_bytes(90000, 22);
    const QString cc_url = host.put("cc", cc);
    const QString bb_url = host.put("bb", bb);
    const QString xx_url = host.put("xx", random_bytes(500, 23));
    const QString yy_url = host.put("yy", random_bytes(600, 24));
    const QString zz_url = host.put("zz", random_bytes(700, 25));
    QTemporaryDir dir;
    vd::DownloadState state(dir.filePath(QString::fromLatin1(vd::DOWNLOAD_STATE_FILE_NAME)));
    vd::DownloadManager manager(state);
    manager.set_timeouts(quick_timeouts());
    const auto run = [&](const QString& first, const QString& second) {
        return manager.download_many(
            {entry(first, QStringLiteral("image.bin")), entry(second, QStringLiteral("image.bin"))}, dir.path(), 1);
    };
    // The partial that the second entry of every run writes to.
    const QString partial = dir.filePath(QStringLiteral("002_image.bin.part"));

    Fault cut;
    cut.cut_body_after = 30000;
    host.fixture.server().set_fault(Host::path_of("cc"), cut);
    // Run 1: xx is saved and cc is cut, leaving cc's first 30000 bytes in the shared partial.
    QCOMPARE(run(xx_url, cc_url).failed, 1);
    QCOMPARE(read_file(partial), cc.left(30000));

    cut.cut_body_after = 40000;
    host.fixture.server().set_fault(Host::path_of("bb"), cut);
    // Run 2: bb plans the same name. It discards cc's bytes and leaves its own 40000 in their
    // place.
    QCOMPARE(run(yy_url, bb_url).failed, 1);
    QCOMPARE(read_file(partial), bb.left(40000)); // bb emptied cc's partial and wrote its own

    host.fixture.server().clear_faults();
    // Clears the journal so that index 0 below is the third run's first request for cc.
    host.fixture.server().clear_journal();
    const vd::DownloadCounts counts = run(zz_url, cc_url);
    QCOMPARE(counts.success, 2);
    const auto requests = host.requests("cc");
    QCOMPARE(requests.size(), size_t(1));
    // cc's row still names this target, but the bytes there are bb's. The engine must fetch cc
    // from zero instead of resuming at 30000.
    QCOMPARE(requests[0].header("range"), std::string()); // bb's bytes are not cc's
    QCOMPARE(read_file(dir.filePath(QStringLiteral("002_image.bin"))), cc);
}

void TestDownloadEngine::range_past_the_end_data()
{
    QTest::addColumn<QString>("content_range"); // of an injected 416; empty: the file host's own answer
    QTest::addColumn<bool>("restarts");
    // With no injected answer, the host itself answers a range starting at the end of the
    // 5000-byte file; the partial is already whole and is kept.
    QTest::newRow("partial is the whole file") << QString() << false;
    // An injected 416 reports 6000 bytes, which disagrees with the 5000 held, so the engine
    // restarts.
    QTest::newRow("server has another size") << QStringLiteral("bytes */6000") << true;
    // An injected 416 with no size at all also forces a restart.
    QTest::newRow("416 without a size") << QStringLiteral("-") << true;
}

void TestDownloadEngine::range_past_the_end()
{
    // The last run ended after the final write but before the rename.
    QFETCH(QString, content_range);
    QFETCH(bool, restarts);
    Host host;
    const QByteArray content = random_bytes(5000, 31);
    const QString url = host.put("p.bin", content);
    if (!content_range.isEmpty()) {
        Fault fault;
        fault.status = 416;
        if (content_range != QLatin1String("-"))
            fault.extra_headers["Content-Range"] = content_range.toStdString();
        fault.remaining = 1;
        host.fixture.server().set_fault(Host::path_of("p.bin"), fault);
    }
    QTemporaryDir dir;
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_p.bin");
    vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
    // Planted complete, or (for a restart) wrong bytes that must not survive.
    plant_partial(state, url, target, restarts ? random_bytes(5000, 32) : content);
    vd::DownloadManager manager(state);
    Report report;
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("p.bin"))}, dir.path(), 1, {}, report.callback()).success,
             1);
    const auto requests = host.requests("p.bin");
    // One request when the partial is complete, two when the engine has to restart.
    QCOMPARE(requests.size(), size_t(restarts ? 2 : 1));
    QCOMPARE(requests[0].header("range"), std::string("bytes=5000-"));
    if (restarts)
        QCOMPARE(requests[1].header("range"), std::string());
    QCOMPARE(read_file(target), content);
    // The partial is renamed to the target and no ".part" remains. file_done reports 5000 of 5000
    // even when no body byte arrived.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
    QCOMPARE(state.row(url)->status, QStringLiteral("success"));
    const vd::Json done = report.events_named("file_done").first();
    QCOMPARE(done["downloaded"].get<int>(), 5000);
    QCOMPARE(done["total"].get<int>(), 5000);
}

void TestDownloadEngine::unrecorded_success_is_finished_next_run()
{
    Host host;
    const QByteArray content = random_bytes(70000, 41);
    const QString url = host.put("u.png", content);
    QTemporaryDir dir;
    const QString db_path = dir.filePath(QString::fromLatin1(vd::DOWNLOAD_STATE_FILE_NAME));
    const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/001_u.png");
    {
        vd::DownloadState state(db_path);
        // Opening and marking once creates the database and its downloads table before the trigger
        // is added to it.
        QVERIFY(state.mark(QStringLiteral("init"), QStringLiteral("-"), QStringLiteral("failed")));
    }
    // A database that refuses every success row (a full disk, a broken file).
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(db_path.toUtf8().constData(), &db), SQLITE_OK);
    // The trigger fires only on UPDATE statements that set status to 'success', and aborts them
    // with a disk-full message.
    const char* refuse = "CREATE TRIGGER refuse_success BEFORE UPDATE ON downloads WHEN NEW.status = 'success'"
                         " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
    QCOMPARE(sqlite3_exec(db, refuse, nullptr, nullptr, nullptr), SQLITE_OK);
    {
        vd::DownloadState state(db_path);
        vd::DownloadManager manager(state);
        Report report;
        QCOMPARE(
            manager.download_many({entry(url, QStringLiteral("u.png"))}, dir.path(), 1, {}, report.callback()).failed,
            1);
        // Every byte arrived, but the success row could not be written. The file counts as failed,
        // no "完成" line appears, and all 70000 bytes stay in the ".part" file.
        QVERIFY2(!report.lines.join(QLatin1Char('|')).contains(QStringLiteral("完成")),
                 "an unrecorded file is no success");
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(read_file(target + QStringLiteral(".part")), content);
    }
    // The trigger is dropped through the raw handle that is still open, and the handle is closed
    // before the next run opens the store.
    QCOMPARE(sqlite3_exec(db, "DROP TRIGGER refuse_success", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The next run, as both callers start it: the file is not known as done.
    vd::DownloadState state(db_path);
    // Nothing is recorded as done, so a caller passes the URL again.
    QVERIFY(state.successful_existing_paths({url}).isEmpty());
    vd::DownloadManager manager(state);
    QCOMPARE(manager.download_many({entry(url, QStringLiteral("u.png"))}, dir.path(), 1).success, 1);
    QCOMPARE(read_file(target), content);
    // The next run reuses "001_u.png" instead of choosing a "_2" name.
    QVERIFY(!QFileInfo::exists(QDir::cleanPath(dir.path()) + QStringLiteral("/001_u_2.png")));
    const auto requests = host.requests("u.png");
    QCOMPARE(requests.size(), size_t(2));
    // The second request starts past the end of the complete partial, so the body is not fetched
    // again.
    QCOMPARE(requests[1].header("range"), std::string("bytes=70000-")); // nothing fetched twice
    // After the rename the success is recorded, with the target path.
    QCOMPARE(state.successful_existing_paths({url}).value(url), target);
}

// Child mode for the killed-run test. It uses the same state file name inside the folder and the
// same proposed names "k0.bin", "k1.bin", …, with six workers so that all six files start at once.
// Each report line is printed and flushed under a mutex, so the parent reads whole lines while the
// child is still running. It returns 0 whatever the counts.
static int download_child(const QString& folder, const QStringList& urls)
{
    vd::DownloadState state(folder + QLatin1Char('/') + QString::fromLatin1(vd::DOWNLOAD_STATE_FILE_NAME));
    vd::DownloadManager manager(state);
    QList<vd::DownloadFile> files;
    for (int i = 0; i < urls.size(); ++i)
        files << entry(urls[i], QStringLiteral("k%1.bin").arg(i));
    std::mutex out;
    manager.download_many(files, folder, 6, {}, [&out](const QString& text) {
        std::lock_guard guard(out);
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The flag needs a folder after it; with fewer arguments the process runs the tests instead.
    // Every argument after the folder is a URL.
    if (argc >= 3 && std::strcmp(argv[1], "--download-child") == 0) {
        QStringList urls;
        for (int i = 3; i < argc; ++i)
            urls << QString::fromLocal8Bit(argv[i]);
        return download_child(QString::fromLocal8Bit(argv[2]), urls);
    }
    TestDownloadEngine test;
    // Runs every slot of the test class with QTest's command-line handling.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_download_engine.moc"
