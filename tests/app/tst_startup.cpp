// The application object and the first window: an error escaping an event
// handler is logged and the program goes on; the window's title and sizes;
// the program starts even when its log folder cannot be written.
#include "app/logging.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

class FailingHandler : public QObject {
public:
    int handled = 0;
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (++handled == 1)
            throw std::runtime_error("handler broke");
        return true;
    }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void event_handler_error_is_logged_and_program_goes_on();
    void window_has_title_sizes_and_icon();
    void program_starts_without_writable_log_folder();
};

void TestStartup::event_handler_error_is_logged_and_program_goes_on()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(path));
    FailingHandler receiver;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(receiver.handled, 2); // the second event was still delivered
    vd::close_runtime_log();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(
        text.contains(QLatin1String(" CRITICAL MainThread Unhandled exception\nstd::runtime_error: handler broke\n")),
        qPrintable(text));
}

void TestStartup::window_has_title_sizes_and_icon()
{
    vd::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Verdalune桌面工作台 v1.0.9"));
    QCOMPARE(window.size(), QSize(1480, 900));
    QCOMPARE(window.minimumSize(), QSize(1280, 760));
    QTRY_VERIFY(!window.windowIcon().isNull()); // set once the window is on screen
}

void TestStartup::program_starts_without_writable_log_folder()
{
    QTemporaryDir home;
    QFile blocker(home.filePath(QStringLiteral("data")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // the data folder's place is taken by a file
    blocker.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VD_PROGRAM_PATH));
    QVERIFY(program.waitForStarted(10000));
    QVERIFY2(!program.waitForFinished(3000), "the program ended instead of running its window");
    program.kill();
    program.waitForFinished(5000);
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

int main(int argc, char** argv)
{
    vd::VerdaluneApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
