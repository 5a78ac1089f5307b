// The packaged self-test: each check on its own, and the real program run
// with "--self-test" in any position, which must print and create nothing.
#include "app/self_test.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Three data-driven checks: each self-test check on its own, finding the flag in argv, and a run
// of the real program.
class TestSelfTest : public QObject {
    Q_OBJECT
private slots:
    void checks_data();
    void checks();
    void finds_flag_anywhere_data();
    void finds_flag_anywhere();
    void program_runs_only_the_self_test_data();
    void program_runs_only_the_self_test();
};

// The last column lists the names of the failing checks in the order they are reported; QCOMPARE
// on the list needs that order to match.
void TestSelfTest::checks_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("update_url");
    QTest::addColumn<QString>("remove_asset");
    QTest::addColumn<QString>("request_key");
    QTest::addColumn<QString>("response_key");
    QTest::addColumn<QStringList>("failed");

    // A 32-character ASCII key is also 32 bytes, so it passes both key checks.
    const QString https = QStringLiteral("https://update.example/desktop/");
    const QString key = QStringLiteral("12345678901234567890123456789012");
    // row lets a case set both keys; build passes the valid key for both, so only the check named
    // in the case fails.
    const auto row = [&](const char* name, const QString& version, const QString& update_url, const QString& remove,
                         const QStringList& failed, const QString& request_key, const QString& response_key) {
        QTest::newRow(name) << version << update_url << remove << request_key << response_key << failed;
    };
    const auto build = [&](const char* name, const QString& version, const QString& update_url,
                           const QString& remove, const QStringList& failed) {
        row(name, version, update_url, remove, failed, key, key);
    };
    build("all pass", QStringLiteral("1.0.9"), https, QString(), {});
    // A version passes only as three non-empty parts of ASCII digits: "1.0", "1.0.9-beta", "1..9"
    // and an Arabic-Indic nine all fail.
    build("two-part version", QStringLiteral("1.0"), https, QString(), {QStringLiteral("version")});
    build("suffix after last number", QStringLiteral("1.0.9-beta"), https, QString(), {QStringLiteral("version")});
    build("empty part", QStringLiteral("1..9"), https, QString(), {QStringLiteral("version")});
    build("non-ascii digit", QStringLiteral("1.0.٩"), https, QString(), {QStringLiteral("version")});
    // A plain http update root fails; only https passes.
    build("plain http update root", QStringLiteral("1.0.9"), QStringLiteral("http://update.example/"), QString(),
          {QStringLiteral("updateBaseUrl")});
    // remove_asset names the one asset that checks() makes as a folder instead of a file.
    build("brand icon missing", QStringLiteral("1.0.9"), https, QStringLiteral("assets/verdalune_icon.jfif"),
          {QStringLiteral("brandIcon")});
    build("login video missing", QStringLiteral("1.0.9"), https, QStringLiteral("assets/login_showcase.mp4"),
          {QStringLiteral("loginVideo")});
    build("support QR is a folder", QStringLiteral("1.0.9"), https, QStringLiteral("assets/weixin.png"),
          {QStringLiteral("rechargeContactQr")});

    // A key that is not 32 bytes cannot encrypt at all.
    row("request key one digit short", QStringLiteral("1.0.9"), https, QString(), {QStringLiteral("requestKey")},
        key.left(31), key);
    // 33 characters, one too many, fails as surely as one too few.
    row("response key one digit long", QStringLiteral("1.0.9"), https, QString(), {QStringLiteral("responseKey")},
        key, key + QLatin1Char('3'));
    // Each key has 32 characters but some are not ASCII, so neither is 32 bytes and both fail,
    // while length in characters alone would pass.
    row("32 characters but not 32 bytes", QStringLiteral("1.0.9"), https, QString(),
        {QStringLiteral("requestKey"), QStringLiteral("responseKey")}, QString(32, QChar(0x4E00)),
        key.left(31) + QChar(0x0669));
    // With three failures at once, the list shows the order: version, then requestKey, then
    // responseKey.
    row("empty keys", QStringLiteral("1.0"), https, QString(),
        {QStringLiteral("version"), QStringLiteral("requestKey"), QStringLiteral("responseKey")}, QString(), QString());
}

void TestSelfTest::checks()
{
    QFETCH(QString, version);
    QFETCH(QString, update_url);
    QFETCH(QString, remove_asset);
    QFETCH(QString, request_key);
    QFETCH(QString, response_key);
    QFETCH(QStringList, failed);

    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("assets")));
    // Every row starts with all three assets present, so a row fails only the checks its own
    // values break.
    for (const char* name : {"assets/verdalune_icon.jfif", "assets/login_showcase.mp4", "assets/weixin.png"}) {
        const QString path = root.filePath(QString::fromLatin1(name));
        if (remove_asset == QLatin1String(name)) {
            // A folder of that name is as good as missing: the check wants a file.
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The braced fields are version, update root, resource root, request key and response key, in
    // that order.
    QCOMPARE(vd::failed_self_test_checks({version, update_url, root.path(), request_key, response_key}), failed);
}

void TestSelfTest::finds_flag_anywhere_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("found");
    QTest::newRow("alone") << QStringList{QStringLiteral("--self-test")} << true;
    QTest::newRow("after others") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--self-test")} << true;
    // Only an exact match counts: "--self-test=1" and "self-test" do not.
    QTest::newRow("not exact") << QStringList{QStringLiteral("--self-test=1"), QStringLiteral("self-test")} << false;
    QTest::newRow("none") << QStringList() << false;
}

void TestSelfTest::finds_flag_anywhere()
{
    QFETCH(QStringList, args);
    QFETCH(bool, found);
    // argv[0] is a program name, as on a real command line; storage keeps the bytes alive while
    // argv holds pointers into them, so it is filled completely before argv is built.
    std::vector<QByteArray> storage{QByteArray("verdalune")};
    for (const QString& arg : args)
        storage.push_back(arg.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& arg : storage)
        argv.push_back(arg.constData());
    // The count includes argv[0], so "none" passes one argument.
    QCOMPARE(vd::has_self_test_flag(int(argv.size()), argv.data()), found);
}

void TestSelfTest::program_runs_only_the_self_test_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("first") << QStringList{QStringLiteral("--self-test")};
    // An unknown option and a stray value come before the flag, so the program must find it
    // without stopping at them.
    QTest::newRow("last") << QStringList{QStringLiteral("--unknown"), QStringLiteral("x"), QStringLiteral("--self-test")};
}

void TestSelfTest::program_runs_only_the_self_test()
{
    QFETCH(QStringList, args);
    // A fresh HOME and XDG folders in a temporary directory let the final listing catch any file
    // or folder the run creates.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display is needed at all
    // Removed so that the run does not take a value set in the test's own environment.
    env.remove(QStringLiteral("VERDALUNE_CONFIG_FILE"));

    QProcess program;
    program.setProcessEnvironment(env);
    // VD_PROGRAM_PATH is a macro defined outside this file.
    program.start(QStringLiteral(VD_PROGRAM_PATH), args);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0); // the source tree's assets and an https update root
    // Success shows only in the exit code: nothing may be printed on either stream.
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QCOMPARE(program.readAllStandardError(), QByteArray());
    // Hidden is included so that dot folders such as .local or .cache would also be caught.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_APPLESS_MAIN(TestSelfTest)
#include "tst_self_test.moc"
