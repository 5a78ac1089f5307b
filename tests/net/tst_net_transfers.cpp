// The network layer over the stand-in's HTTP and HTTPS: one trust policy for
// every transfer (the service client's, the download engine's and a plain
// fetch), the abort flag and the wait-for-data clock, and libcurl's cause
// of a failure kept for the log.
#include "app/logging.h"
#include "download/download_manager.h"
#include "download/download_state.h"
#include "net/fetcher.h"
#include "net/trust_policy.h"
#include "tests/support/sandbox_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using vd::sandbox::Fault;
using vd::test::SandboxFixture;

namespace {

// Runs three transfer users (VerdaluneApiClient, DownloadManager and Fetcher) against a
// SandboxFixture server and checks how they handle trust, cancellation, a silent server and a size
// limit. Trust picks the CA file each case hands over: none, the sandbox's own, or a path in an
// empty temporary folder. The data table crosses it with the three users, so nine rows share one
// test body. Files are put into the server state under its lock before each request, and per-path
// faults add delays or status codes. Results are read from the error text, the returned counts,
// FetchResult's failure and head, and the sink's body.
enum class Trust { SystemOnly, ConfiguredCa, UnreadableCa };

vd::sandbox::SandboxOptions https_options()
{
    vd::sandbox::SandboxOptions options;
    options.https = true;
    return options;
}

QString ca_file_for(Trust trust, SandboxFixture& sandbox, const QTemporaryDir& dir)
{
    switch (trust) {
    case Trust::SystemOnly:
        return {};
    case Trust::ConfiguredCa:
        return sandbox.server().ca_file();
    case Trust::UnreadableCa:
        // The path lies in a fresh temporary folder and is never written, so the file does not
        // exist.
        return dir.filePath(QStringLiteral("missing-ca.pem"));
    }
    return {};
}

} // namespace

class TestNetTransfers : public QObject {
    Q_OBJECT
private slots:
    void trust_policy_data();
    void trust_policy();
    void abort_and_wait_for_data_data();
    void abort_and_wait_for_data();
    void memory_sink_refuses_past_its_limit();
};

void TestNetTransfers::trust_policy_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("trust");
    QTest::addColumn<bool>("passes");
    // Each user gets all three trust cases; only ConfiguredCa is expected to pass.
    for (const char* user : {"service client", "download engine", "fetcher"}) {
        QTest::addRow("%s, system only", user) << QString::fromLatin1(user) << int(Trust::SystemOnly) << false;
        QTest::addRow("%s, configured CA", user) << QString::fromLatin1(user) << int(Trust::ConfiguredCa) << true;
        QTest::addRow("%s, unreadable CA file", user) << QString::fromLatin1(user) << int(Trust::UnreadableCa) << false;
    }
}

void TestNetTransfers::trust_policy()
{
    // The stand-in's certificate is signed by an authority made at its start,
    // which no system trusts: only the configured CA file can make it pass.
    QFETCH(QString, user);
    QFETCH(int, trust);
    QFETCH(bool, passes);
    SandboxFixture sandbox(https_options());
    QVERIFY(sandbox.started());
    QTemporaryDir dir;
    const QString ca_file = ca_file_for(Trust(trust), sandbox, dir);

    if (user == QLatin1String("service client")) {
        vd::ClientOptions options;
        options.tls_ca_file = ca_file;
        options.credential_store = sandbox.store();
        vd::VerdaluneApiClient client(sandbox.server().api_base_url(), {}, options);
        const QString log_path = dir.filePath(QStringLiteral("desktop.log"));
        // The runtime log is opened around the call so the failure's cause can be read back. It is
        // closed before the file is read.
        QVERIFY(vd::open_runtime_log(log_path));
        const QString error = vd::test::api_error_of([&] { client.send_sms_code(QStringLiteral("13800138000")); });
        vd::close_runtime_log();
        // api_error_of yields "<no error>" when the call returns normally.
        QCOMPARE(error, passes ? QStringLiteral("<no error>") : QStringLiteral("网络连接失败，请检查网络后重试"));
        if (!passes) {
            // The member sees one sentence; the log keeps libcurl's cause.
            QFile log(log_path);
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(log.readAll());
            // The log holds the request path and a certificate cause, while the member only sees
            // the generic sentence.
            QVERIFY2(text.contains(QLatin1String("/member/auth/send-sms-code")), qPrintable(text));
            QVERIFY2(text.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(text));
        }
    } else if (user == QLatin1String("download engine")) {
        {
            std::lock_guard guard(sandbox.state().lock());
            sandbox.state().put_file("t.png", {"picture", "image/png"});
        }
        vd::DownloadState state(dir.filePath(QStringLiteral("s.db")));
        vd::DownloadManager manager(state);
        // For SystemOnly this receives an empty path.
        manager.set_trust_policy(vd::net::TrustPolicy::with_ca_file(ca_file));
        QStringList lines;
        // One file with concurrency 1. Log lines are collected so the failure line, with its 001_
        // name prefix, can be matched.
        const vd::DownloadCounts counts = manager.download_many(
            {vd::DownloadFile{std::nullopt, QStringLiteral("batch"), sandbox.server().files_base_url() + "t.png",
                              QStringLiteral("t.png"), QStringLiteral("image")}},
            dir.path(), 1, {}, [&lines](const QString& text) { lines << text; });
        QCOMPARE(counts.success, passes ? 1 : 0);
        if (!passes)
            QVERIFY2(lines.contains(QStringLiteral("失败：001_t.png - 资源连接失败")), qPrintable(lines.join('\n')));
    } else {
        {
            std::lock_guard guard(sandbox.state().lock());
            sandbox.state().put_file("preview.png", {"preview", "image/png"});
        }
        vd::net::Fetcher fetcher(vd::net::TrustPolicy::with_ca_file(ca_file));
        // A 1 MiB limit is far above the 7-byte body.
        vd::net::MemorySink sink(1024 * 1024);
        const vd::net::FetchResult result =
            fetcher.get(sandbox.server().files_base_url() + QStringLiteral("preview.png"), {}, {}, nullptr, sink);
        // A trust failure shows up as a Connect failure, not as an HTTP status.
        QCOMPARE(result.failure, passes ? vd::net::TransferFailure::None : vd::net::TransferFailure::Connect);
        if (passes) {
            QCOMPARE(result.head.status, 200);
            QCOMPARE(sink.body(), QByteArray("preview"));
        } else {
            // The cause, for the log: libcurl names the certificate.
            QVERIFY2(result.error_text.contains(QLatin1String("certificate"), Qt::CaseInsensitive),
                     qPrintable(result.error_text));
        }
    }
}

void TestNetTransfers::abort_and_wait_for_data_data()
{
    QTest::addColumn<bool>("raise_abort");
    QTest::addColumn<int>("failure");
    QTest::newRow("abort flag raised") << true << int(vd::net::TransferFailure::Aborted);
    QTest::newRow("silent server") << false << int(vd::net::TransferFailure::Timeout);
}

void TestNetTransfers::abort_and_wait_for_data()
{
    SandboxFixture sandbox;
    QVERIFY(sandbox.started());
    {
        std::lock_guard guard(sandbox.state().lock());
        sandbox.state().put_file("slow.bin", {"late", "application/octet-stream"});
    }
    Fault slow;
    slow.delay_ms = 8000;
    sandbox.server().set_fault(std::string(vd::sandbox::FILES_ROOT) + "slow.bin", slow);
    QFETCH(bool, raise_abort);
    QFETCH(int, failure);

    vd::net::TransferRules rules;
    // In the abort case, a long data clock leaves the flag as the only way to end the transfer. In
    // the silent case, 700 ms without data ends it as Timeout, well before the 8000 ms delay.
    rules.data_timeout_ms = raise_abort ? 60000 : 700;
    std::atomic<bool> abort{false};
    std::thread raiser;
    if (raise_abort) {
        // The flag is raised after 300 ms from another thread, so the fetch must check it while it
        // waits.
        raiser = std::thread([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            abort = true;
        });
    }
    vd::net::Fetcher fetcher;
    vd::net::MemorySink sink(1024);
    QElapsedTimer timer;
    timer.start();
    const vd::net::FetchResult result =
        fetcher.get(sandbox.server().files_base_url() + QStringLiteral("slow.bin"), {}, rules, &abort, sink);
    const qint64 elapsed = timer.elapsed();
    // The join comes before any assertion, so a failing check never destroys a joinable thread.
    if (raiser.joinable())
        raiser.join();
    QCOMPARE(int(result.failure), failure);
    QVERIFY2(elapsed < 4000, qPrintable(QString::number(elapsed))); // long before the server answers
    QVERIFY(sink.body().isEmpty());
}

void TestNetTransfers::memory_sink_refuses_past_its_limit()
{
    SandboxFixture sandbox;
    QVERIFY(sandbox.started());
    {
        std::lock_guard guard(sandbox.state().lock());
        sandbox.state().put_file("big.bin", {std::string(5000, 'x'), "application/octet-stream"});
    }
    vd::net::Fetcher fetcher;
    // 4999 is one byte short of the 5000-byte body, so the sink refuses and the fetch ends as
    // Stopped with too_large set. A limit of 5000 takes the whole body.
    vd::net::MemorySink small(4999);
    const QString url = sandbox.server().files_base_url() + QStringLiteral("big.bin");
    QCOMPARE(fetcher.get(url, {}, {}, nullptr, small).failure, vd::net::TransferFailure::Stopped);
    QVERIFY(small.too_large());
    vd::net::MemorySink enough(5000);
    const vd::net::FetchResult result = fetcher.get(url, {}, {}, nullptr, enough);
    QCOMPARE(result.failure, vd::net::TransferFailure::None);
    QCOMPARE(result.head.status, 200);
    // The header is looked up by its lower-case name.
    QCOMPARE(result.head.header("content-length"), QStringLiteral("5000"));
    QCOMPARE(enough.body().size(), 5000);
}

QTEST_GUILESS_MAIN(TestNetTransfers)
#include "tst_net_transfers.moc"
