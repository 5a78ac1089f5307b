// The runtime folders of all three platforms, computed from a given
// environment, so the Windows and macOS rules are checked on any machine.
#include "app/runtime_paths.h"

#include <QTest>

using vd::Platform;
using vd::PlatformEnvironment;
using vd::RuntimePaths;

// Needed so that Platform can be a QTest data column through addColumn and QFETCH.
Q_DECLARE_METATYPE(Platform)

class TestRuntimePaths : public QObject {
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
    void files_live_in_their_folders();
};

// Each row gives a platform, three environment values and the three folders expected; folders()
// sets the home folder from the platform.
void TestRuntimePaths::folders_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("local_app_data");
    QTest::addColumn<QString>("xdg_data");
    QTest::addColumn<QString>("xdg_cache");
    QTest::addColumn<QString>("app_data");
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QString>("logs");

    // The Windows home folder that folders() sets, used here to spell the fallback folders.
    const QString w = QStringLiteral("C:/Users/mei");
    // With LOCALAPPDATA set, data and cache are the same VerdaluneDesktop folder under it, and
    // logs is a subfolder of it.
    QTest::newRow("windows with LOCALAPPDATA")
        << Platform::Windows << QStringLiteral("C:/Users/mei/AppData/Local") << QString() << QString()
        << QStringLiteral("C:/Users/mei/AppData/Local/VerdaluneDesktop")
        << QStringLiteral("C:/Users/mei/AppData/Local/VerdaluneDesktop")
        << QStringLiteral("C:/Users/mei/AppData/Local/VerdaluneDesktop/logs");
    // An empty LOCALAPPDATA falls back to the home folder; the XDG data value is set only to show
    // that Windows ignores it.
    QTest::newRow("windows with LOCALAPPDATA empty: the home folder")
        << Platform::Windows << QString() << QStringLiteral("/ignored") << QString()
        << w + QStringLiteral("/VerdaluneDesktop") << w + QStringLiteral("/VerdaluneDesktop")
        << w + QStringLiteral("/VerdaluneDesktop/logs");
    // macOS takes each folder from its own place under Library (Application Support, Caches,
    // Logs), so logs do not sit inside the data folder, and both XDG values are ignored.
    QTest::newRow("macos ignores XDG")
        << Platform::MacOS << QString() << QStringLiteral("/x") << QStringLiteral("/y")
        << QStringLiteral("/Users/mei/Library/Application Support/VerdaluneDesktop")
        << QStringLiteral("/Users/mei/Library/Caches/VerdaluneDesktop")
        << QStringLiteral("/Users/mei/Library/Logs/VerdaluneDesktop");
    // LOCALAPPDATA is ignored off Windows, and the trailing slash of "/cache/" must not give a
    // double slash: the cache folder is "/cache/VerdaluneDesktop".
    QTest::newRow("linux with XDG set")
        << Platform::Other << QStringLiteral("/ignored") << QStringLiteral("/data") << QStringLiteral("/cache/")
        << QStringLiteral("/data/VerdaluneDesktop") << QStringLiteral("/cache/VerdaluneDesktop")
        << QStringLiteral("/data/VerdaluneDesktop/logs");
    // With XDG unset, data falls back to home/.local/share and cache to home/.cache, with logs
    // still under data.
    QTest::newRow("linux with XDG unset")
        << Platform::Other << QString() << QString() << QString()
        << QStringLiteral("/home/mei/.local/share/VerdaluneDesktop")
        << QStringLiteral("/home/mei/.cache/VerdaluneDesktop")
        << QStringLiteral("/home/mei/.local/share/VerdaluneDesktop/logs");
}

void TestRuntimePaths::folders()
{
    QFETCH(Platform, platform);
    QFETCH(QString, local_app_data);
    QFETCH(QString, xdg_data);
    QFETCH(QString, xdg_cache);
    PlatformEnvironment env;
    env.platform = platform;
    // The home folder matches the platform so the expected strings in the data rows line up with
    // it.
    env.home = platform == Platform::Windows ? QStringLiteral("C:/Users/mei")
               : platform == Platform::MacOS ? QStringLiteral("/Users/mei")
                                             : QStringLiteral("/home/mei");
    env.local_app_data = local_app_data;
    env.xdg_data_home = xdg_data;
    env.xdg_cache_home = xdg_cache;

    const RuntimePaths paths = RuntimePaths::for_environment(env);
    // QTEST compares each field with the data column of the given name.
    QTEST(paths.app_data_dir, "app_data");
    QTEST(paths.cache_dir, "cache");
    QTEST(paths.log_dir, "logs");
}

// Only the platform and home are set; each file is checked relative to its folder, so this holds
// whichever folders are computed.
void TestRuntimePaths::files_live_in_their_folders()
{
    PlatformEnvironment env;
    env.platform = Platform::Windows;
    env.home = QStringLiteral("C:/Users/mei");
    const RuntimePaths paths = RuntimePaths::for_environment(env);
    // The three log files go in the log folder, while the task file and the update folder go in
    // the data folder.
    QCOMPARE(paths.log_file, paths.log_dir + QStringLiteral("/desktop.log"));
    QCOMPARE(paths.fatal_log_file, paths.log_dir + QStringLiteral("/fatal.log"));
    QCOMPARE(paths.batch_generate_log_file, paths.log_dir + QStringLiteral("/batch-generate.log"));
    QCOMPARE(paths.batch_tasks_file, paths.app_data_dir + QStringLiteral("/batch-tasks.json"));
    QCOMPARE(paths.update_work_dir, paths.app_data_dir + QStringLiteral("/updates"));
    // Cache and data share one folder on Windows, so the preview cache sits
    // beside the task file.
    QCOMPARE(paths.preview_cache_dir, paths.app_data_dir + QStringLiteral("/preview-cache"));
}

QTEST_APPLESS_MAIN(TestRuntimePaths)
#include "tst_runtime_paths.moc"
