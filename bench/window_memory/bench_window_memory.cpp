// Starts the stand-in service, then runs the two memory peers alternately N
// times each against it and prints their median resident memory and the
// workbench's ratio to the bare window.
#include "sandbox/sandbox_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Starts the sandbox service, waits for the configuration file it writes, and hands that file's
// path to both peers through their environment. Each run_peer call starts the peer program with a
// mode argument, waits up to a minute and reads back the "rss_kb=" figure it prints, giving -1 on
// any failure. Runs alternate between the logged-in workbench and the bare window, and the service
// is stopped before the medians are printed.
long run_peer(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess peer;
    peer.setProcessEnvironment(env);
    peer.start(QStringLiteral(VD_PEER_PATH), arguments);
    if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
        std::fprintf(stderr, "peer %s failed: %s\n", qPrintable(arguments.value(0)),
                     peer.readAllStandardError().constData());
        return -1;
    }
    const QByteArray out = peer.readAllStandardOutput();
    const int at = out.indexOf("rss_kb=");
    // Seven characters skip the prefix: "rss_kb=183204\n" gives 183204.
    return at < 0 ? -1 : out.mid(at + 7).trimmed().toLong();
}

double median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Even counts average the middle pair as a double: 100 and 103 give 101.5.
    return n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A nonnumeric or nonpositive count is raised to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir work;
    const QString config = work.filePath(QStringLiteral("config.json"));
    QProcess sandbox;
    sandbox.start(QStringLiteral(VD_SANDBOX_PATH), {QStringLiteral("--config-out"), config});
    // Polls every 50 ms, up to 200 times, until the file exists and is not empty.
    for (int i = 0; i < 200 && !(QFile::exists(config) && QFile(config).size() > 0); ++i)
        QThread::msleep(50);
    if (!QFile::exists(config)) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VERDALUNE_CONFIG_FILE"), config);

    std::vector<long> workbench;
    std::vector<long> bare;
    const QStringList login = {QStringLiteral("workbench"), vd::sandbox::SandboxServer::demo_username(),
                               vd::sandbox::SandboxServer::demo_password()};
    for (int i = 0; i < runs; ++i) {
        workbench.push_back(run_peer(login, env));
        bare.push_back(run_peer({QStringLiteral("bare")}, env));
    }
    sandbox.terminate();
    sandbox.waitForFinished(5000);
    // Any failed run ends with status 1 and prints no figures.
    if (std::count(workbench.begin(), workbench.end(), -1) || std::count(bare.begin(), bare.end(), -1))
        return 1;
    const double w = median(workbench);
    const double b = median(bare);
    std::printf("resident memory of the idle window, median of %d runs\n", runs);
    std::printf("  verdalune (logged in)  %8.1f MB\n", w / 1024);
    std::printf("  bare Qt window         %8.1f MB\n", b / 1024);
    std::printf("  ratio                  %8.2fx\n", w / b);
    return 0;
}
