// What an update package may do to the disk: the entry walk refuses every
// name that could leave the extraction folder or is not a plain file or
// folder (by Windows rules too, on any host), the program folder is found
// inside the extraction, staged with its time stamps and given the running
// program's name, and the update script is the same ASCII text for every
// installation.
#include "common/zip_archive.h"
#include "update/update_errors.h"
#include "update/update_extract.h"
#include "update/update_package.h"
#include "update/update_script.h"
#include "update/update_staging.h"
#include "tests/update/update_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using vd::test::PackageEntry;

// Registers the entry list as a metatype so QTest data columns can carry it.
Q_DECLARE_METATYPE(QList<PackageEntry>)

namespace {

// The one message the walk gives for any refused entry; every hostile row expects exactly this
// text.
const QString ILLEGAL = QString::fromUtf8(UPDATE_ILLEGAL_PATH_MESSAGE);

// Walks and extracts `bytes` into "extract" below `dir`; the walk's or the
// extraction's message.
QString extract_package(const QByteArray& bytes, const QString& extract_dir)
{
    QString error;
    const ZipReadHandle archive = open_zip_buffer(bytes.constData(), bytes.size(), &error);
    // A buffer that is not a zip gets a prefix of its own, so it can never equal ILLEGAL or the
    // empty success string.
    if (!archive)
        return QStringLiteral("not an archive: ") + error;
    // Every entry name is checked before anything is written; extraction runs only when the walk
    // reports no error, and it receives the walk itself.
    const UpdateEntryWalk walk = walk_update_entries(archive.get());
    if (!walk.error.isEmpty())
        return walk.error;
    // An empty string here means the extraction succeeded.
    return extract_update_entries(archive.get(), walk, extract_dir);
}

} // namespace

class TestUpdatePackageFiles : public QObject {
    Q_OBJECT
private slots:
    void entry_names_data();
    void entry_names();
    void hostile_packages_data();
    void hostile_packages();
    void extraction_keeps_files_and_times();
    void package_root_data();
    void package_root();
    void staging_data();
    void staging();
    void script_is_fixed_ascii();
};

void TestUpdatePackageFiles::entry_names_data()
{
    // Each row gives a raw member name, the parts it should split into and whether it is accepted;
    // parts are compared only for accepted names.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<bool>("legal");
    QTest::newRow("plain") << "Verdalune/_internal/a.dll" << QStringList{"Verdalune", "_internal", "a.dll"} << true;
    QTest::newRow("backslashes") << "Verdalune\\_internal\\a.dll" << QStringList{"Verdalune", "_internal", "a.dll"}
                                 << true;
    // Empty parts are dropped, so a doubled or trailing slash is legal, and an empty name yields
    // no parts at all.
    QTest::newRow("empty parts dropped") << "a//b/" << QStringList{"a", "b"} << true;
    QTest::newRow("no parts") << "" << QStringList{} << true;
    QTest::newRow("dots inside a name") << "a..b/.config" << QStringList{"a..b", ".config"} << true;
    // Device names are matched on the whole base name: CONSOLE.txt and COM10 pass, while CON,
    // aux.txt, lpt1 and Com9.log below are refused whatever their case or extension.
    QTest::newRow("console-like name") << "CONSOLE.txt" << QStringList{"CONSOLE.txt"} << true;
    QTest::newRow("COM10 is no device") << "COM10" << QStringList{"COM10"} << true;
    // Refused on every host: absolute paths, any parent part, drive letters, network shares,
    // stream colons, device names (also with a blank before the extension), parts ending in a dot
    // or a blank, a bare dot and control characters.
    for (const char* name : {"/abs", "..\\x", "a/../../x", "C:x", "C:/Windows/x", "\\\\srv\\share\\x", "a/b:stream",
                             "CON", "aux.txt", "lpt1", "Com9.log", "nul .txt", "a./b", "b /c", ".", "a/\x01b"}) {
        QTest::addRow("illegal %s", name) << QString::fromUtf8(name) << QStringList{} << false;
    }
    // A superscript digit after COM is expected to count as a device name too.
    QTest::newRow("illegal superscript device") << QString::fromUtf8("COM\u00B9") << QStringList{} << false;
}

void TestUpdatePackageFiles::entry_names()
{
    QFETCH(QString, name);
    QFETCH(QStringList, parts);
    QFETCH(bool, legal);
    const std::optional<QStringList> checked = update_entry_parts(name);
    QCOMPARE(checked.has_value(), legal);
    if (checked)
        QCOMPARE(*checked, parts);
}

void TestUpdatePackageFiles::hostile_packages_data()
{
    QTest::addColumn<QList<PackageEntry>>("hostile");
    // Each row is a complete legal program tree with one hostile entry appended.
    const auto row = [](const char* name, PackageEntry entry) {
        QList<PackageEntry> entries = vd::test::program_entries(QStringLiteral("Verdalune/"));
        entries.append(entry); // after the legal ones: nothing may have been written for them
        QTest::newRow(name) << entries;
    };
    row("absolute", {QStringLiteral("/abs"), "x"});
    row("parent, backslash", {QStringLiteral("..\\x"), "x"});
    row("parent inside", {QStringLiteral("a/../../x"), "x"});
    row("drive", {QStringLiteral("C:x"), "x"});
    row("network share", {QStringLiteral("\\\\srv\\share\\x"), "x"});
    // NUL as the last part is refused even deep inside the program folder.
    row("device", {QStringLiteral("Verdalune/_internal/NUL"), "x"});
    // This member has a legal name but is marked by its third field as a link to /etc; it must be
    // refused with the same message as a bad name.
    row("link", {QStringLiteral("Verdalune/_internal/lib"), "/etc", true});
}

void TestUpdatePackageFiles::hostile_packages()
{
    QFETCH(QList<PackageEntry>, hostile);
    QTemporaryDir dir;
    // Extraction goes two levels below the temporary folder, so files_below on the whole folder
    // also reveals anything written beside or above the extraction target.
    const QString extract_dir = dir.filePath(QStringLiteral("work/extract"));
    QVERIFY(QDir().mkpath(extract_dir));
    QCOMPARE(extract_package(vd::test::make_package(hostile), extract_dir), ILLEGAL);
    // Not one file may exist afterwards, not even for the legal entries before the hostile one:
    // the walk must refuse the package before extraction starts.
    QCOMPARE(vd::test::files_below(dir.path()), QStringList{});
}

void TestUpdatePackageFiles::extraction_keeps_files_and_times()
{
    QTemporaryDir dir;
    // A backslash prefix checks that Windows separators in member names become real folders.
    QList<PackageEntry> entries = vd::test::program_entries(QStringLiteral("Verdalune\\"));
    // A folder member with no files must still be created; files_below lists only files, so it is
    // checked separately below.
    entries.prepend({QStringLiteral("Verdalune/empty/"), {}});
    QCOMPARE(extract_package(vd::test::make_package(entries), dir.path()), QString());
    QCOMPARE(vd::test::files_below(dir.path()),
             QStringList({"Verdalune/Verdalune.exe", "Verdalune/_internal/core.dll", "Verdalune/_internal/data/app.txt"}));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Verdalune/empty"))).isDir());
    const QFileInfo data(dir.filePath(QStringLiteral("Verdalune/_internal/data/app.txt")));
    // The member's stored time stamp must reach the extracted file, to the second.
    QCOMPARE(data.lastModified().toSecsSinceEpoch(), qint64(1500000000));

    // A member is written as a file only where a folder is not in the way.
    QCOMPARE(extract_package(vd::test::make_package({{QStringLiteral("x/"), {}}, {QStringLiteral("x"), "data"}}),
                             dir.path())
                 .left(7),
             QStringLiteral("更新包解压失败"));
}

void TestUpdatePackageFiles::package_root_data()
{
    QTest::addColumn<QList<PackageEntry>>("entries");
    // An empty root means the program lies at the extraction's top.
    QTest::addColumn<QString>("root"); // relative to the extraction; "-" none
    const auto program = [](const char* prefix) { return vd::test::program_entries(QString::fromLatin1(prefix)); };
    // With an empty prefix the program sits at the top, which relativeFilePath reports as a dot.
    QTest::newRow("at the top") << program("") << "";
    QTest::newRow("in one folder") << program("Verdalune/") << "Verdalune";
    // The copy inside __MACOSX is ignored, so only app/ qualifies as the root.
    QTest::newRow("macOS resources skipped") << program("__MACOSX/") + program("app/") << "app";
    // The root is the folder holding both an exe and _internal, however deep it lies.
    QTest::newRow("deep, found by _internal") << program("pkg/v1.1/Verdalune/") << "pkg/v1.1/Verdalune";
    // The exe is recognised by its extension in any letter case.
    QTest::newRow("exe in any case") << vd::test::program_entries(QStringLiteral("A/"), QStringLiteral("Run.EXE"))
                                     << "A";
    // A folder needs both an exe and _internal; either one alone gives no root.
    QTest::newRow("no _internal") << QList<PackageEntry>{{"Verdalune/Verdalune.exe", "MZ"}} << "-";
    QTest::newRow("no exe") << QList<PackageEntry>{{"Verdalune/_internal/a.dll", "x"}, {"Verdalune/readme.txt", "x"}}
                            << "-";
    QTest::newRow("only inside __MACOSX") << program("__MACOSX/") << "-";
}

void TestUpdatePackageFiles::package_root()
{
    QFETCH(QList<PackageEntry>, entries);
    QFETCH(QString, root);
    QTemporaryDir dir;
    QVERIFY(vd::test::write_tree(dir.path(), entries));
    const std::optional<QString> found = find_update_package_root(dir.path());
    QCOMPARE(found.has_value(), root != QLatin1String("-"));
    if (found)
        QCOMPARE(QDir(dir.path()).relativeFilePath(*found), root.isEmpty() ? QStringLiteral(".") : root);
}

void TestUpdatePackageFiles::staging_data()
{
    QTest::addColumn<QList<PackageEntry>>("root");
    QTest::addColumn<bool>("target_exists");
    QTest::addColumn<QString>("error");
    // The files expected in the staging folder afterwards; compared only when no error is
    // expected.
    QTest::addColumn<QStringList>("prepared");
    const QList<PackageEntry> program = vd::test::program_entries(QString());
    const QStringList internal = {"_internal/core.dll", "_internal/data/app.txt"};
    // The exe always ends up under the name passed to prepare_update_package as the running
    // program's name.
    QTest::newRow("same name") << program << true << "" << QStringList{"Verdalune.exe"} + internal;
    // A single exe with another name is renamed to that name.
    QTest::newRow("other name renamed") << vd::test::program_entries(QString(), QStringLiteral("New.exe")) << true
                                        << "" << QStringList{"Verdalune.exe"} + internal;
    // When an exe already has that name, any other exe keeps its own name beside it.
    QTest::newRow("both names kept") << program + QList<PackageEntry>{{"Helper.exe", "MZ"}} << true << ""
                                     << QStringList{"Helper.exe", "Verdalune.exe"} + internal;
    // Two exes, neither with the running program's name, leave no way to pick one, and staging
    // stops with an error.
    QTest::newRow("two other names") << vd::test::program_entries(QString(), QStringLiteral("A.exe")) +
                                            QList<PackageEntry>{{"B.exe", "MZ"}}
                                     << true << "更新包中有多个 exe，无法确定要启动的程序，已停止安装。"
                                     << QStringList{};
    // __MACOSX members are not copied into the staging folder.
    QTest::newRow("macOS resources left out") << program + QList<PackageEntry>{{"__MACOSX/._x", "junk"}} << true << ""
                                              << QStringList{"Verdalune.exe"} + internal;
    QTest::newRow("no _internal") << QList<PackageEntry>{{"Verdalune.exe", "MZ"}} << true
                                  << "更新包缺少 _internal 目录。" << QStringList{};
    // Only an exe at the root's top level counts; one in a subfolder does not.
    QTest::newRow("no exe") << QList<PackageEntry>{{"_internal/a.dll", "x"}, {"sub/Verdalune.exe", "MZ"}} << true
                            << "更新包缺少桌面端 exe。" << QStringList{};
    // Staging fails when the program folder being updated does not exist.
    QTest::newRow("program folder gone") << program << false << "当前程序目录不存在，无法安装更新。" << QStringList{};
}

void TestUpdatePackageFiles::staging()
{
    QFETCH(QList<PackageEntry>, root);
    QFETCH(bool, target_exists);
    QFETCH(QString, error);
    QFETCH(QStringList, prepared);
    QTemporaryDir dir;
    const QString root_dir = dir.filePath(QStringLiteral("root"));
    const QString prepared_dir = dir.filePath(QStringLiteral("prepared"));
    const QString target_dir = dir.filePath(QStringLiteral("program"));
    QVERIFY(vd::test::write_tree(root_dir, root));
    // A stale file is put in the staging folder first; the exact list compared later shows that
    // staging clears it.
    QVERIFY(vd::test::write_tree(prepared_dir, {{QStringLiteral("stale.txt"), "old"}}));
    if (target_exists)
        QVERIFY(QDir().mkpath(target_dir));
    QCOMPARE(prepare_update_package(root_dir, prepared_dir, target_dir, QStringLiteral("Verdalune.exe")), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(vd::test::files_below(prepared_dir), prepared);
    const QFileInfo data(QDir(prepared_dir).filePath(QStringLiteral("_internal/data/app.txt")));
    // Time stamps survive staging just as they survived extraction.
    QCOMPARE(data.lastModified().toSecsSinceEpoch(), qint64(1500000000));
}

void TestUpdatePackageFiles::script_is_fixed_ascii()
{
    QTemporaryDir first;
    QTemporaryDir second;
    // Two scripts written into different folders must have equal bytes, showing the text depends
    // neither on its folder nor on any installation.
    QFile a(write_update_script(first.path()));
    QFile b(write_update_script(second.path()));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QVERIFY(b.open(QIODevice::ReadOnly));
    const QByteArray text = a.readAll();
    // The file name is fixed, whatever folder it is written to.
    QCOMPARE(QFileInfo(a).fileName(), QStringLiteral("apply_update.ps1"));
    QCOMPARE(text, b.readAll());
    QVERIFY(!text.isEmpty());
    // Every byte must be printable ASCII or a line feed, so carriage returns and tabs fail; where
    // char is signed, bytes above 0x7F are negative and fail c > 0.
    QVERIFY(std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && (c >= 0x20 || c == '\n'); }));
    for (const char* parameter : {"$SourceDir", "$TargetDir", "$ExeName", "$ParentPid"})
        QVERIFY2(text.contains(parameter), parameter);
    // The messages the script stops with.
    for (const char* stop : {"SourceDir missing", "Package missing _internal", "TargetDir missing", "Unsafe destination",
                             "Updated exe missing"})
        QVERIFY2(text.contains(stop), stop);

    const UpdateInstallation installation{QStringLiteral("C:/Users/m/AppData/Local/Verdalune/updates/prepared"),
                                          QStringLiteral("D:/Apps/Verdalune"), QStringLiteral("Verdalune.exe"),
                                          QStringLiteral("1.1.0")};
    // The result has a single backslash after system32 even though the given folder already ends
    // in one.
    QCOMPARE(powershell_program(QStringLiteral("C:\\Windows\\system32\\")),
             QStringLiteral("C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    const QStringList arguments =
        update_script_arguments(QStringLiteral("C:/Users/m/AppData/Local/Verdalune/updates/apply_update.ps1"),
                                installation, 4242);
    // Four fixed switches come first, then the script path at index 4, which is not compared.
    QCOMPARE(arguments.mid(0, 4), QStringList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"}));
    // Name and value pairs follow; only the first name is checked here, and the values at indexes
    // 6 to 8 are not compared.
    QCOMPARE(arguments.mid(5, 2).first(), QStringLiteral("-SourceDir"));
    // The parent process id is passed as decimal text.
    QCOMPARE(arguments.mid(9), QStringList({"-ExeName", "Verdalune.exe", "-ParentPid", "4242"}));
}

QTEST_GUILESS_MAIN(TestUpdatePackageFiles)
#include "tst_update_package_files.moc"
