// The end of the process: a child copy of this program starts a thread that
// keeps writing to the runtime log and then ends through finish_process; the
// parent reads the exit code, the log and whether static destructors ran.
#include "app/logging.h"
#include "app/plain_thread.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

// Tells the parent whether the static destructors ran.
struct DestructorWitness {
    ~DestructorWitness() { std::fputs("static destructors ran\n", stderr); }
} g_witness;

int exit_child(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vd::open_runtime_log(QString::fromLocal8Bit(argv[2]));
    const bool straggler = std::strcmp(argv[3], "straggler") == 0;
    vd::start_plain_thread(QStringLiteral("Straggler"), [straggler] {
        do {
            vd::log_info(QStringLiteral("tick"));
            QThread::msleep(1);
        } while (straggler);
    });
    return vd::finish_process(7, 300);
}

} // namespace

class TestProcessExit : public QObject {
    Q_OBJECT
private slots:
    void ends_deterministically_data();
    void ends_deterministically();
};

void TestProcessExit::ends_deterministically_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("destructors_run");
    QTest::newRow("every thread ended: a normal return") << QStringLiteral("prompt") << true;
    QTest::newRow("a thread outlives its grace: no static destructors") << QStringLiteral("straggler") << false;
}

void TestProcessExit::ends_deterministically()
{
    QFETCH(QString, mode);
    QFETCH(bool, destructors_run);
    QTemporaryDir dir;
    const QString log_path = dir.filePath(QStringLiteral("desktop.log"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-child"), log_path, mode});
    QVERIFY(child.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 7);
    QCOMPARE(errors.contains(QLatin1String("static destructors ran")), destructors_run);
    QVERIFY2(!errors.contains(QLatin1String("ERROR: ")), qPrintable(errors)); // no sanitizer report

    QFile log(log_path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.last(), QByteArray()); // whole lines only
    if (!destructors_run) {
        QVERIFY2(lines.at(lines.size() - 2).endsWith("Ending the process with 1 thread(s) still running"),
                 lines.at(lines.size() - 2).constData());
    }
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--exit-child") == 0)
        return exit_child(argc, argv);
    QCoreApplication app(argc, argv);
    TestProcessExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_process_exit.moc"
