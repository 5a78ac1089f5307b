// verdalune-sandbox: runs the local stand-in service for the demo until
// SIGINT or SIGTERM. See --help.
#include "sandbox/sandbox_server.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

void print_line(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Result pictures are drawn with fonts, which need a GUI application;
    // no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Signals are taken by a waiting thread rather than a handler, so the
    // shutdown runs as ordinary code.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verdalune-sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the Verdalune member API for the demo."));
    parser.addHelpOption();
    const QCommandLineOption port_option(QStringLiteral("port"), QStringLiteral("Loopback port (0: any free one)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption https_option(QStringLiteral("https"), QStringLiteral("Serve HTTPS (the default)."));
    const QCommandLineOption http_option(QStringLiteral("http"), QStringLiteral("Serve plain HTTP instead."));
    const QCommandLineOption config_option(QStringLiteral("config-out"),
                                           QStringLiteral("Write the workbench's override file here once listening."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption queued_option(QStringLiteral("queued-seconds"),
                                           QStringLiteral("Seconds a new record stays queued."), QStringLiteral("S"),
                                           QStringLiteral("3"));
    const QCommandLineOption running_option(QStringLiteral("running-seconds"),
                                            QStringLiteral("Seconds a record then runs."), QStringLiteral("S"),
                                            QStringLiteral("12"));
    const QCommandLineOption pay_option(
        QStringLiteral("auto-pay-seconds"),
        QStringLiteral("Seconds after which a payment order counts as paid (0: never)."), QStringLiteral("S"),
        QStringLiteral("20"));
    const QCommandLineOption harder_option(
        QStringLiteral("harder-answers"),
        QStringLiteral("Recharge answers with text ids, epoch-millisecond times and fewer members."));
    parser.addOptions({port_option, https_option, http_option, config_option, queued_option, running_option,
                       pay_option, harder_option});
    parser.process(app);

    vd::sandbox::SandboxOptions options;
    options.port = parser.value(port_option).toInt();
    options.https = !parser.isSet(http_option);
    options.queued_seconds = parser.value(queued_option).toDouble();
    options.running_seconds = parser.value(running_option).toDouble();
    options.auto_pay_seconds = parser.value(pay_option).toDouble();
    options.harder_answers = parser.isSet(harder_option);
    options.on_sms_code = [](const QString& mobile, const QString& code) {
        print_line(QStringLiteral("SMS code for %1: %2").arg(mobile, code));
    };

    vd::sandbox::SandboxServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "verdalune-sandbox: could not start the service\n");
        return 1;
    }
    print_line(QStringLiteral("Verdalune sandbox listening on %1").arg(server.api_base_url()));
    print_line(QStringLiteral("Demo account: user name %1, password %2, mobile %3")
                   .arg(vd::sandbox::SandboxServer::demo_username(), vd::sandbox::SandboxServer::demo_password(),
                        vd::sandbox::SandboxServer::demo_mobile()));
    if (parser.isSet(config_option)) {
        if (!server.write_config_file(parser.value(config_option))) {
            std::fprintf(stderr, "verdalune-sandbox: could not write the config file\n");
            return 1;
        }
        print_line(QStringLiteral("Config written to %1").arg(parser.value(config_option)));
    }

    std::thread waiter([&stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int result = app.exec();
    server.stop();
    waiter.join();
    print_line(QStringLiteral("Verdalune sandbox stopped"));
    return result;
}
