// verdalune-sandbox: runs the local stand-in service for the demo until
// SIGINT or SIGTERM. See --help.
#include "sandbox/sandbox_server.h"
#include "sandbox/update_files.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Writes in the local 8-bit encoding and flushes after each line, so a reader of stdout sees each
// line at once instead of after a buffer fills.
void print_line(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// "PATH@ITEM,ITEM..." with the items status=N, delay=MS, cut=BYTES, drop,
// ignore-range, no-length and times=N; false when the text is not of that form.
bool parse_fault(const QString& text, std::string& path, vd::sandbox::Fault& fault)
{
    // The last '@' splits path from items, so a path may itself contain '@': "/a@b@drop" gives
    // path "/a@b". A missing '@', or one at the start (an empty path), is rejected.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    path = text.left(at).toStdString();
    // Empty items are skipped, so "PATH@" or a trailing comma still parses, leaving the fault at
    // its defaults.
    for (const QString& item : text.mid(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = true;
        // An item without '=' takes 0, so a bare "status" sets status 0. A value that is not an
        // integer, such as "delay=abc", rejects the whole fault.
        const int value = item.contains(QLatin1Char('=')) ? item.section(QLatin1Char('='), 1).toInt(&ok) : 0;
        if (!ok)
            return false;
        if (key == QLatin1String("status"))
            fault.status = value;
        else if (key == QLatin1String("delay"))
            fault.delay_ms = value;
        else if (key == QLatin1String("cut"))
            fault.cut_body_after = value;
        else if (key == QLatin1String("drop"))
            fault.drop_connection = true;
        else if (key == QLatin1String("ignore-range"))
            fault.ignore_range = true;
        else if (key == QLatin1String("no-length"))
            fault.omit_content_length = true;
        else if (key == QLatin1String("times"))
            fault.remaining = value;
        else
            return false;
    }
    return true;
}

} // namespace

// Exits with 1 when the service cannot start or the config file cannot be written, and with 2 on
// an unreadable --fault. Otherwise it returns the event loop's result after a signal.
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
    // The mask is set before QGuiApplication and the waiter thread exist, so every thread created
    // later inherits it. A SIGINT then stays pending for sigwait instead of being delivered to
    // some other thread with its default action.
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
    const QCommandLineOption records_option(
        QStringLiteral("download-records"),
        QStringLiteral("Finished records of the demo account over the last three days, for the download page."),
        QStringLiteral("N"), QStringLiteral("240"));
    const QCommandLineOption creation_option(
        QStringLiteral("creation-records"),
        QStringLiteral("Finished records of the demo account's AI creation page over the last day."),
        QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption lite_option(QStringLiteral("lite-without-urls"),
                                         QStringLiteral("Lite status items of finished records carry no results."));
    const QCommandLineOption fault_option(
        QStringLiteral("fault"),
        QStringLiteral("A fault on one request path, as PATH@ITEMS with the items status=N, delay=MS, cut=BYTES, "
                       "drop, ignore-range, no-length and times=N joined by commas (repeatable)."),
        QStringLiteral("FAULT"));
    const QCommandLineOption update_option(
        QStringLiteral("update-version"),
        QStringLiteral("The release the update server offers (empty: no manifest at all)."), QStringLiteral("V"),
        QStringLiteral("1.1.0"));
    parser.addOptions({port_option, https_option, http_option, config_option, queued_option, running_option,
                       pay_option, harder_option, records_option, creation_option, lite_option, fault_option,
                       update_option});
    parser.process(app);

    vd::sandbox::SandboxOptions options;
    options.port = parser.value(port_option).toInt();
    options.https = !parser.isSet(http_option);
    options.queued_seconds = parser.value(queued_option).toDouble();
    options.running_seconds = parser.value(running_option).toDouble();
    options.auto_pay_seconds = parser.value(pay_option).toDouble();
    options.harder_answers = parser.isSet(harder_option);
    options.demo_download_records = parser.value(records_option).toInt();
    options.demo_creation_records = parser.value(creation_option).toInt();
    options.lite_without_urls = parser.isSet(lite_option);
    // SMS codes the service would send are printed to stdout, so the demo login can be completed
    // by hand.
    options.on_sms_code = [](const QString& mobile, const QString& code) {
        print_line(QStringLiteral("SMS code for %1: %2").arg(mobile, code));
    };

    vd::sandbox::SandboxServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "verdalune-sandbox: could not start the service\n");
        return 1;
    }
    // A blank or whitespace-only --update-version publishes nothing. The update is published only
    // after start() succeeds.
    if (const QString version = parser.value(update_option).trimmed(); !version.isEmpty()) {
        vd::sandbox::publish_demo_update(server, version.toStdString());
        print_line(QStringLiteral("Update server offers release %1 at %2").arg(version, server.update_base_url()));
    }
    // Faults are applied in command-line order. The first unreadable one ends the program with 2,
    // even though the service is already started and earlier faults are set.
    for (const QString& text : parser.values(fault_option)) {
        std::string path;
        vd::sandbox::Fault fault;
        if (!parse_fault(text, path, fault)) {
            std::fprintf(stderr, "verdalune-sandbox: unreadable fault: %s\n", text.toLocal8Bit().constData());
            return 2;
        }
        server.set_fault(path, fault);
        print_line(QStringLiteral("Fault on %1").arg(QString::fromStdString(path)));
    }
    print_line(QStringLiteral("Verdalune sandbox listening on %1").arg(server.api_base_url()));
    print_line(QStringLiteral("Demo account: user name %1, password %2, mobile %3")
                   .arg(vd::sandbox::SandboxServer::demo_username(), vd::sandbox::SandboxServer::demo_password(),
                        vd::sandbox::SandboxServer::demo_mobile()));
    // The config file is written only after the update and faults are in place, as the last step
    // before the event loop runs.
    if (parser.isSet(config_option)) {
        if (!server.write_config_file(parser.value(config_option))) {
            std::fprintf(stderr, "verdalune-sandbox: could not write the config file\n");
            return 1;
        }
        print_line(QStringLiteral("Config written to %1").arg(parser.value(config_option)));
    }

    // Waits for SIGINT or SIGTERM outside any signal handler. The quit is queued so it runs on the
    // main thread's event loop rather than on this thread.
    std::thread waiter([&stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    // Once exec returns, the service is stopped while the waiter is joined; the waiter has already
    // left sigwait when it queued the quit.
    const int result = app.exec();
    server.stop();
    waiter.join();
    print_line(QStringLiteral("Verdalune sandbox stopped"));
    return result;
}
