// The stand-in's file host and its override file: later pages download and
// preview through it, so Range answers and the fault hooks must hold.
#include "tests/support/sandbox_fixture.h"

#include "service/http_session.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using vd::test::SandboxFixture;

namespace {

// Each call opens a new HttpSession that trusts the sandbox's CA file and sends an optional Range
// header; the returned HttpResult carries both a transfer error and the response, so callers check
// whichever one they need.
HttpResult fetch(SandboxFixture& sandbox, const QString& url, const std::string& range = {})
{
    HttpSession session(sandbox.server().ca_file());
    HttpRequest request;
    request.url = url.toStdString();
    if (!range.empty())
        request.headers.emplace_back("Range", range);
    return session.perform(request);
}

// Logs in, submits a batch of one task of the given model type and returns the recordId of its
// first result; the callers fetch the result file right afterwards.
qint64 finished_record(SandboxFixture& sandbox, const char* model_type)
{
    auto client = sandbox.logged_in_client();
    const Json task =
        Json::object({{"model", "sora-2"}, {"modelType", model_type}, {"prompt", "灯塔"}, {"duration", 10}});
    return client->batch_generate(Json::array({task}))["results"][0]["recordId"].get<qint64>();
}

} // namespace

class SandboxFilesTest : public QObject {
    Q_OBJECT

private slots:
    void serves_results_with_ranges()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        const qint64 id = finished_record(sandbox, "nanoBanana");
        const QString url = sandbox.server().files_base_url() + QStringLiteral("results/%1.png").arg(id);

        const HttpResult whole = fetch(sandbox, url);
        QCOMPARE(whole.response.status, 200);
        // The full file is fetched first so the partial answers can be compared against its bytes.
        QVERIFY(whole.response.body.starts_with("\x89PNG"));

        // The range bounds are inclusive, so "bytes=10-19" asks for 10 bytes starting at offset
        // 10, and Content-Range must name the total size after the slash.
        const HttpResult part = fetch(sandbox, url, "bytes=10-19");
        QCOMPARE(part.response.status, 206);
        QCOMPARE(part.response.body, whole.response.body.substr(10, 10));
        QCOMPARE(QString::fromStdString(part.response.header("Content-Range")),
                 QStringLiteral("bytes 10-19/%1").arg(whole.response.body.size()));

        sandbox::Fault ignore;
        ignore.ignore_range = true;
        // Faults are set on the server-side path under FILES_ROOT, not on the URL the client
        // requests.
        const std::string path = std::string(sandbox::FILES_ROOT) + "results/" + std::to_string(id) + ".png";
        sandbox.server().set_fault(path, ignore);
        // With ignore_range set the same Range request must get the whole file with status 200, so
        // a downloader has to handle a server that does not honour ranges.
        const HttpResult ignored = fetch(sandbox, url, "bytes=10-19");
        QCOMPARE(ignored.response.status, 200);
        QCOMPARE(ignored.response.body.size(), whole.response.body.size());

        sandbox::Fault cut;
        // A body stopped after 100 bytes must surface as a transfer error, not as a short body
        // reported as a success.
        cut.cut_body_after = 100;
        sandbox.server().set_fault(path, cut);
        const HttpResult broken = fetch(sandbox, url);
        QVERIFY(broken.error != TransferError::None);

        // A record id with no generated result must answer 404.
        QCOMPARE(fetch(sandbox, sandbox.server().files_base_url() + QStringLiteral("results/1.png")).response.status,
                 404);
    }

    void renders_videos_with_ffmpeg()
    {
        // The video is rendered with ffmpeg, so the test is skipped when no ffmpeg executable can
        // be found.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed");
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        const qint64 id = finished_record(sandbox, "video");
        const HttpResult video =
            fetch(sandbox, sandbox.server().files_base_url() + QStringLiteral("results/%1.mp4").arg(id));
        QCOMPARE(video.response.status, 200);
        QCOMPARE(QString::fromStdString(video.response.header("Content-Type")), QStringLiteral("video/mp4"));
        QVERIFY(video.response.body.size() > 1000);
        // In an MP4 file, bytes 4 to 7 hold the type of the first box, which is "ftyp".
        QCOMPARE(video.response.body.substr(4, 4), std::string("ftyp"));
    }

    void writes_the_override_file()
    {
        sandbox::SandboxOptions options;
        // HTTPS is switched on so the file must also carry a CA file path and an https update URL.
        options.https = true;
        SandboxFixture sandbox(options);
        QVERIFY(sandbox.started());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sandbox.json"));
        QVERIFY(sandbox.server().write_config_file(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<Json> config = parse_json(file.readAll().toStdString());
        QVERIFY(config && config->is_object());
        QStringList keys;
        for (const auto& [key, value] : config->items())
            keys << QString::fromStdString(key);
        // The key list is compared in order, so the writer's key order is part of what is checked,
        // and parse_json must keep that order.
        QCOMPARE(keys,
                 QStringList({"apiBaseUrl", "requestKey", "responseKey", "websiteUrl", "updateBaseUrl", "tlsCaFile"}));
        QCOMPARE(QString::fromStdString((*config)["apiBaseUrl"]), sandbox.server().api_base_url());
        QVERIFY(QString::fromStdString((*config)["updateBaseUrl"]).startsWith(QLatin1String("https://")));
        // The CA path in the file must point to a file that exists, so a reader of the override
        // can trust the server.
        QVERIFY(QFile::exists(QString::fromStdString((*config)["tlsCaFile"])));
    }
};

QTEST_GUILESS_MAIN(SandboxFilesTest)
#include "tst_sandbox_files.moc"
