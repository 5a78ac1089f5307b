// One peer of the memory benchmark, chosen by its first argument:
//   bare                   a QWidget of the workbench's size
//   workbench USER PASS    the workbench window, logged in with USER / PASS
// Each shows its window, idles for a few seconds once ready, prints
// "rss_kb=N" (VmRSS) and ends. VD_BENCH_NO_VIDEO leaves out the login video,
// VD_BENCH_MAPPINGS lists the largest resident mappings.
#include "app/ui/application.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "app/ui/top_bar.h"
#include "service/credential_store.h"
#include "tests/support/memory_credential_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

long resident_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// With VD_BENCH_MAPPINGS set: the largest resident mappings on stderr.
void print_mappings()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QMap<QByteArray, long> by_name;
    QByteArray name;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts.at(0).contains('-') && !line.endsWith(" kB"))
            name = parts.size() >= 6 ? parts.at(5) : QByteArray("[anonymous]");
        else if (line.startsWith("Rss:"))
            by_name[name] += parts.value(1).toLong();
    }
    QList<QPair<long, QByteArray>> sorted;
    for (auto it = by_name.cbegin(); it != by_name.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < std::min<qsizetype>(15, sorted.size()); ++i)
        std::fprintf(stderr, "%8ld kB %s\n", sorted.at(i).first, sorted.at(i).second.constData());
}

int finish(int idle_ms)
{
    QTest::qWait(idle_ms);
    if (qEnvironmentVariableIsSet("VD_BENCH_MAPPINGS"))
        print_mappings();
    std::printf("rss_kb=%ld\n", resident_kb());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "bare") {
        QApplication app(argc, argv);
        QWidget window;
        window.resize(1480, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 2;
        return finish(3000);
    }
    if (mode != "workbench" || argc < 4)
        return 2;
    // The keyring of the machine stays out of the measurement.
    vd::set_default_credential_store(std::make_shared<vd::test::MemoryCredentialStore>());
    vd::VerdaluneApplication app(argc, argv);
    vd::apply_application_look(app);
    vd::MainWindowOptions options;
    if (qEnvironmentVariableIsSet("VD_BENCH_NO_VIDEO")) // to tell the video's share apart
        options.login_video_path = QString();
    vd::MainWindow window(std::move(options));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    vd::LoginPage* login = window.login_page();
    login->account_input()->setText(QString::fromLocal8Bit(argv[2]));
    login->password_input()->setText(QString::fromLocal8Bit(argv[3]));
    login->password_login();
    const bool ready = QTest::qWaitFor(
        [&] {
            return window.is_workspace_shown() &&
                   window.top_bar()->points_total()->text() != QLatin1String("总积分 --");
        },
        20000);
    if (!ready) {
        std::fprintf(stderr, "login did not complete\n");
        return 3;
    }
    return finish(3000);
}
