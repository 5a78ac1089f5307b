// desktop.log: the line format, thread names from every kind of thread,
// errors with their stack, Qt's own messages, and a start-up that survives a
// log folder it cannot write.
#include "app/logging.h"
#include "app/startup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <stdexcept>
#include <thread>

// Most slots open desktop.log in a temporary folder, write through the logging functions and read
// the lines back; the start-up slots go through configure_runtime_logging instead.
class TestLogging : public QObject {
    Q_OBJECT
private slots:
    void formats_a_line_data();
    void formats_a_line();
    void names_the_writing_thread();
    void writes_error_with_stack();
    void escapes_control_characters_data();
    void escapes_control_characters();
    void error_text_cannot_forge_a_line();
    void routes_qt_messages_from_info_up();
    void start_up_without_a_writable_log_data();
    void start_up_without_a_writable_log();
    void start_up_writes_started_line_and_crash_log();
    // Runs after every slot, failed ones included, so each slot opens its own log afresh.
    void cleanup() { vd::close_runtime_log(); }

private:
    static QStringList read_lines(const QString& path);
};

// Returns an empty list when the file cannot be opened. SkipEmptyParts drops the empty piece after
// the final newline, so N written lines give N entries.
QStringList TestLogging::read_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestLogging::formats_a_line_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");
    // Expected layout: date, time with milliseconds after a comma, upper-case level name, thread
    // name, then the message. Text outside Latin-1 must survive as UTF-8.
    QTest::newRow("info") << int(vd::LogLevel::Info) << QStringLiteral("2026-01-05 09:05:07,042 INFO MainThread 你好 world");
    QTest::newRow("warning") << int(vd::LogLevel::Warning) << QStringLiteral("2026-01-05 09:05:07,042 WARNING MainThread 你好 world");
    QTest::newRow("error") << int(vd::LogLevel::Error) << QStringLiteral("2026-01-05 09:05:07,042 ERROR MainThread 你好 world");
    QTest::newRow("critical") << int(vd::LogLevel::Critical) << QStringLiteral("2026-01-05 09:05:07,042 CRITICAL MainThread 你好 world");
}

void TestLogging::formats_a_line()
{
    QFETCH(int, level);
    // 42 milliseconds must print as ",042", zero-padded to three digits.
    const QDateTime when(QDate(2026, 1, 5), QTime(9, 5, 7, 42));
    QTEST(vd::format_log_line(when, static_cast<vd::LogLevel>(level), QStringLiteral("MainThread"),
                              QStringLiteral("你好 world")),
          "expected");
}

void TestLogging::names_the_writing_thread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(path));

    vd::log_info(QStringLiteral("from main"));
    // A QThread's object name is expected as the thread name in its lines.
    QThread* named = QThread::create([] { vd::log_info(QStringLiteral("from qthread")); });
    named->setObjectName(QStringLiteral("BatchWorker"));
    named->start();
    // Waits at most 5 seconds, and the thread must have finished before it is deleted.
    QVERIFY(named->wait(5000));
    delete named;
    // An unnamed std::thread is expected to log as "Thread-" plus a number; the check below uses a
    // pattern because the number is not fixed.
    std::thread([] { vd::log_info(QStringLiteral("from plain thread")); }).join();
    std::thread([] {
        // Gives this plain thread a name that its later lines must carry.
        vd::set_current_thread_name(QStringLiteral("download-1"));
        vd::log_warning(QStringLiteral("from named plain thread"));
    }).join();

    // Captures the level, the thread name and the message. The thread name must be one run without
    // blanks, so a name containing a space would fail this match.
    const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (INFO|WARNING) (\S+) (.+)$)"));
    QStringList threads;
    for (const QString& text : read_lines(path)) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        threads << match.captured(2) + QLatin1Char('|') + match.captured(3);
    }
    // The lines must come in the order written, since each thread is joined or waited for before
    // the next one starts.
    QCOMPARE(threads.size(), 4);
    QCOMPARE(threads[0], QStringLiteral("MainThread|from main"));
    QCOMPARE(threads[1], QStringLiteral("BatchWorker|from qthread"));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^Thread-\d+\|from plain thread$)")).match(threads[2]).hasMatch(),
             qPrintable(threads[2]));
    QCOMPARE(threads[3], QStringLiteral("download-1|from named plain thread"));
}

void TestLogging::writes_error_with_stack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(path));
    try {
        throw std::runtime_error("disk is full");
    } catch (...) {
        // log_exception is expected to write a header line, then the exception's type and text,
        // then a stack header followed by indented frames.
        vd::log_exception(vd::LogLevel::Error, QStringLiteral("Worker failed"), std::current_exception());
    }
    // An exception with no handler is expected at CRITICAL with the fixed text "Unhandled
    // exception".
    vd::log_unhandled_exception(std::make_exception_ptr(std::logic_error("bad state")));

    const QStringList lines = read_lines(path);
    // More than four lines means the header, the exception text, the stack header and at least one
    // frame, followed by the unhandled record.
    QVERIFY(lines.size() > 4);
    QVERIFY(lines[0].endsWith(QLatin1String(" ERROR MainThread Worker failed")));
    QCOMPARE(lines[1], QStringLiteral("std::runtime_error: disk is full"));
    QCOMPARE(lines[2], QStringLiteral("Stack (most recent call first):"));
    QVERIFY(lines[3].startsWith(QLatin1String("  ")));
    const qsizetype critical = lines.indexOf(QRegularExpression(QStringLiteral(".* CRITICAL MainThread Unhandled exception$")));
    // The CRITICAL record must come after the first record's stack frames.
    QVERIFY(critical > 3);
    QCOMPARE(lines[critical + 1], QStringLiteral("std::logic_error: bad state"));
}

void TestLogging::escapes_control_characters_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    // A newline inside a message is written as a backslash and an n, so the fake record stays on
    // the same line.
    QTest::newRow("forged record") << QStringLiteral("file a.png\n2026-01-01 00:00:00,000 INFO MainThread forged")
                                   << QStringLiteral("file a.png\\n2026-01-01 00:00:00,000 INFO MainThread forged");
    QTest::newRow("carriage return and tab") << QStringLiteral("a\rb\tc") << QStringLiteral("a\\rb\\tc");
    QTest::newRow("terminal escape") << QStringLiteral("\x1b[31mred") << QStringLiteral("\\x1b[31mred");
    // Delete and C1 controls become \x escapes with two hex digits.
    QTest::newRow("delete and C1 next-line") << QStringLiteral("a\x7f\u0085b") << QStringLiteral("a\\x7f\\x85b");
    QTest::newRow("unicode line separator") << QStringLiteral("a\u2028b\u2029c")
                                            << QStringLiteral("a\\u2028b\\u2029c");
    // Backslashes already in the text are left alone, so an escape-like sequence in a path is not
    // doubled.
    QTest::newRow("ordinary text stays") << QStringLiteral("名称 C:\\dir\\x.png 100%")
                                         << QStringLiteral("名称 C:\\dir\\x.png 100%");
}

void TestLogging::escapes_control_characters()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(path));
    vd::log_warning(message);
    const QStringList lines = read_lines(path);
    // Exactly one line proves that no control character in the message started a new line.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith(QStringLiteral(" WARNING MainThread ") + written), qPrintable(lines[0]));
}

void TestLogging::error_text_cannot_forge_a_line()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(path));
    vd::log_exception(vd::LogLevel::Error, QStringLiteral("Worker failed"),
                      std::make_exception_ptr(std::runtime_error("bad\n2026-01-01 00:00:00,000 INFO MainThread forged")));
    const QStringList lines = read_lines(path);
    QVERIFY(lines.size() > 2);
    // The exception text is escaped like any message, so the forged timestamp stays inside the
    // exception line.
    QCOMPARE(lines[1], QStringLiteral("std::runtime_error: bad\\n2026-01-01 00:00:00,000 INFO MainThread forged"));
    QCOMPARE(lines[2], QStringLiteral("Stack (most recent call first):"));
    // Only the escaped line may contain the forged text; a second match would mean a separate
    // record.
    QCOMPARE(lines.filter(QStringLiteral("INFO MainThread forged")).size(), 1);
}

void TestLogging::routes_qt_messages_from_info_up()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    QVERIFY(vd::open_runtime_log(path));
    vd::install_qt_message_handler();
    // Debug is below the minimum level and must produce no line, which leaves three.
    qDebug("debug is below the minimum level");
    qInfo("qt info");
    qWarning("qt warning");
    qCritical("qt critical");
    // Removes the handler so that Qt messages from later slots no longer reach the log.
    qInstallMessageHandler(nullptr);

    const QStringList lines = read_lines(path);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(QLatin1String(" INFO MainThread qt info")));
    QVERIFY(lines[1].endsWith(QLatin1String(" WARNING MainThread qt warning")));
    // qCritical is written at the ERROR level, not at CRITICAL.
    QVERIFY(lines[2].endsWith(QLatin1String(" ERROR MainThread qt critical")));
}

void TestLogging::start_up_without_a_writable_log_data()
{
    // The tests may run as root, for whom permission bits do not stop a
    // write; a file standing where a folder must be does.
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("log_dir");
    // A plain file named "data" stands where a folder must be created, so creating the log folder
    // fails.
    QTest::newRow("log folder cannot be created") << QStringLiteral("data") << QStringLiteral("data/VerdaluneDesktop/logs");
    // A folder named desktop.log stands where the log file must be opened.
    QTest::newRow("desktop.log is a folder") << QStringLiteral("logs/desktop.log/") << QStringLiteral("logs");
}

void TestLogging::start_up_without_a_writable_log()
{
    QFETCH(QString, blocker);
    QFETCH(QString, log_dir);
    QTemporaryDir dir;
    // A trailing slash marks a blocker to create as a folder; without one it is created as an
    // empty file.
    if (blocker.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir().mkpath(dir.filePath(blocker)));
    } else {
        QFile file(dir.filePath(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    vd::RuntimePaths paths;
    paths.log_dir = dir.filePath(log_dir);
    paths.log_file = paths.log_dir + QStringLiteral("/desktop.log");
    paths.fatal_log_file = paths.log_dir + QStringLiteral("/fatal.log");

    // configure_runtime_logging reports the failure instead of stopping the start-up.
    QVERIFY(!vd::configure_runtime_logging(paths));
    vd::log_info(QStringLiteral("still running")); // goes nowhere, and must not fail
    // The crash log must not be created when the runtime log could not be set up.
    QVERIFY(!QFileInfo(paths.fatal_log_file).exists());
}

void TestLogging::start_up_writes_started_line_and_crash_log()
{
    QTemporaryDir dir;
    vd::RuntimePaths paths;
    paths.app_data_dir = dir.filePath(QStringLiteral("a/VerdaluneDesktop"));
    paths.log_dir = paths.app_data_dir + QStringLiteral("/logs");
    paths.log_file = paths.log_dir + QStringLiteral("/desktop.log");
    paths.fatal_log_file = paths.log_dir + QStringLiteral("/fatal.log");
    // An earlier version left folders and files readable to everyone.
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther;
    // Creates the folders and an existing fatal.log with group and other read bits, which
    // configure_runtime_logging must then remove.
    QVERIFY(QDir().mkpath(paths.log_dir));
    for (const QString& folder : {paths.app_data_dir, paths.log_dir})
        QVERIFY(QFile::setPermissions(folder, everyone | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                  QFileDevice::ExeOther));
    {
        QFile earlier(paths.fatal_log_file);
        // The second argument gives the new file these permissions when it is created.
        QVERIFY(earlier.open(QIODevice::WriteOnly, everyone));
    }

    // The started line is expected to be the only line in a fresh log.
    QVERIFY(vd::configure_runtime_logging(paths));
    const QStringList lines = read_lines(paths.log_file);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(QLatin1String(" INFO MainThread Verdalune desktop started")));
    // fatal.log must still be a file after start-up.
    QVERIFY(QFileInfo(paths.fatal_log_file).isFile());
    // Removes any Qt message handler the start-up installed, just as
    // routes_qt_messages_from_info_up does after installing one.
    qInstallMessageHandler(nullptr);
#ifndef Q_OS_WIN
    // Our folders and files are the owner's only.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // None of the four paths may keep a group or other bit, including the bits set above.
    for (const QString& path : {paths.app_data_dir, paths.log_dir, paths.log_file, paths.fatal_log_file})
        QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
#endif
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
