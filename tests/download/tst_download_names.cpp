// Names of downloaded files: safe on every file system, numbered, and never
// overwriting a file that is there.
#include "download/download_manager.h"
#include "download/download_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDownloadNames : public QObject {
    Q_OBJECT
private slots:
    void sanitizes_data();
    void sanitizes();
    void fits_the_file_system_with_suffixes();
    void numbers_data();
    void numbers();
    void plans_unique_targets();
    void skips_existing_files();
    void next_local_file_path_data();
    void next_local_file_path();
};

void TestDownloadNames::sanitizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("windows device name") << QStringLiteral("CON.png") << QStringLiteral("download_CON.png");
    QTest::newRow("device name without extension") << QStringLiteral("lpt9") << QStringLiteral("download_lpt9");
    QTest::newRow("device-like but longer") << QStringLiteral("COM10.png") << QStringLiteral("COM10.png");
    QTest::newRow("forbidden characters") << QStringLiteral("a:b?.jpg") << QStringLiteral("ab.jpg");
    QTest::newRow("blank before the dot") << QStringLiteral("my file .png") << QStringLiteral("my_file_.png");
    QTest::newRow("only dots and blanks") << QStringLiteral(" . .. ") << QStringLiteral("download");
    QTest::newRow("empty") << QString() << QStringLiteral("download");
    // Backslashes, slashes, dots and the control character are all removed, so the path-like input
    // collapses into the single name "etcpasswd" with no folder parts.
    QTest::newRow("controls and path separators")
        << QStringLiteral("..\\..\x01/etc/passwd") << QStringLiteral("etcpasswd");
    // The right-to-left override U+202E is removed, so the stored name reads in plain order and
    // visibly ends in ".exe".
    QTest::newRow("right-to-left override removed")
        << QStringLiteral("invoice\u202Egnp.exe") << QStringLiteral("invoicegnp.exe");
    QTest::newRow("chinese kept") << QStringLiteral("一只 猫.png") << QStringLiteral("一只_猫.png");
    // A 200-character ASCII name is cut to its first 180 characters.
    QTest::newRow("180 characters") << QString(200, QLatin1Char('a')) << QString(180, QLatin1Char('a'));
}

// QTEST compares the sanitized name against the row's "expected" column.
void TestDownloadNames::sanitizes()
{
    QFETCH(QString, name);
    QTEST(vd::sanitize_file_name(name), "expected");
}

void TestDownloadNames::fits_the_file_system_with_suffixes()
{
    // 180 Chinese characters are 540 bytes in UTF-8, over the 255-byte limit.
    const QString long_name = QString(180, QChar(0x732B)) + QStringLiteral(".png");
    // With 1500 files the index is padded to four digits, so file 12 gets the prefix "0012_" and
    // the 540-byte name after it must be shortened.
    const QString numbered = vd::numbered_file_name(12, 1500, long_name);
    QVERIFY(numbered.startsWith(QLatin1String("0012_")));
    // The 5 and 6 bytes are room for the ".part" and "_99999" endings added below, so the full
    // temporary name stays within the 255-byte name limit.
    QVERIFY(numbered.toUtf8().size() + 5 + 6 <= 255);
    QTemporaryDir dir;
    // Creating the file shows the file system accepts the longest name that can be built from this
    // numbered name.
    QFile file(dir.filePath(numbered + QStringLiteral("_99999.part")));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    // A cut never splits a character made of two UTF-16 units.
    const QString emoji = vd::fit_file_name(QString::fromUtf8("😀😀😀"), 2);
    QCOMPARE(emoji, QString::fromUtf8("😀😀"));
}

// Index padding follows the digit count of the total with a minimum of three: 12 files give "007",
// 1500 give "0007", and a total of 0 still gives "001".
void TestDownloadNames::numbers_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("expected");
    QTest::newRow("12 files") << 7 << 12 << QStringLiteral("007_a.png");
    QTest::newRow("1500 files") << 7 << 1500 << QStringLiteral("0007_a.png");
    QTest::newRow("no total") << 1 << 0 << QStringLiteral("001_a.png");
}

void TestDownloadNames::numbers()
{
    QFETCH(int, index);
    QFETCH(int, total);
    QTEST(vd::numbered_file_name(index, total, QStringLiteral("a.png")), "expected");
}

void TestDownloadNames::plans_unique_targets()
{
    QTemporaryDir dir;
    const auto file = [](const char* url, const char* name) {
        vd::DownloadFile f;
        f.url = QString::fromLatin1(url);
        f.file_name = QString::fromLatin1(name);
        return f;
    };
    {
        // A file already on disk with the name the first planned file would get, so planning must
        // step around it.
        QFile existing(dir.filePath(QStringLiteral("001_a.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    const auto targets =
        vd::unique_targets({file("u1", "a.png"), file("u2", "a.png"), file("u3", "A.PNG")}, dir.path());
    // File 1 would be "001_a.png", which exists, so the "_2" counter goes before its extension;
    // files 2 and 3 differ by number alone and keep the letter case of their names.
    QCOMPARE(QFileInfo(targets.value(QStringLiteral("u1"))).fileName(), QStringLiteral("001_a_2.png"));
    QCOMPARE(QFileInfo(targets.value(QStringLiteral("u2"))).fileName(), QStringLiteral("002_a.png"));
    QCOMPARE(QFileInfo(targets.value(QStringLiteral("u3"))).fileName(), QStringLiteral("003_A.PNG"));
}

void TestDownloadNames::skips_existing_files()
{
    QTemporaryDir dir;
    for (const char* name : {"clip.mp4", "clip_2.mp4", ".hidden"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(QFileInfo(vd::next_available_target(dir.filePath(QStringLiteral("clip.mp4")))).fileName(),
             QStringLiteral("clip_3.mp4"));
    // A leading dot does not count as an extension, so the counter goes at the end: ".hidden_2".
    QCOMPARE(QFileInfo(vd::next_available_target(dir.filePath(QStringLiteral(".hidden")))).fileName(),
             QStringLiteral(".hidden_2"));
    // The set holds names in lower case; "NEW.png" clashes with "new.png", gets "NEW_2.png", and
    // its lower-cased name is added to the set.
    QSet<QString> used{QStringLiteral("new.png")};
    QCOMPARE(QFileInfo(vd::next_available_target(dir.filePath(QStringLiteral("NEW.png")), &used)).fileName(),
             QStringLiteral("NEW_2.png"));
    QVERIFY(used.contains(QStringLiteral("new_2.png")));
}

void TestDownloadNames::next_local_file_path_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("expected");
    const QString name = QStringLiteral("AI批量生成_联动下拉模板.xlsx");
    QTest::newRow("free") << QStringList{} << name << name;
    QTest::newRow("taken") << QStringList{name} << name << QStringLiteral("AI批量生成_联动下拉模板_2.xlsx");
    // The counter starts at 2 and takes the first free number, so a free "_2" is used even though
    // "_3" exists.
    QTest::newRow("gap is filled")
        << QStringList{name, QStringLiteral("AI批量生成_联动下拉模板_3.xlsx")} << name
        << QStringLiteral("AI批量生成_联动下拉模板_2.xlsx");
    // A folder, or a link whose target is missing, also counts as taken, not only a regular file.
    QTest::newRow("folder of that name") << QStringList{QStringLiteral("t.xlsx/")} << QStringLiteral("t.xlsx")
                                         << QStringLiteral("t_2.xlsx");
    QTest::newRow("dangling link") << QStringList{QStringLiteral("t.xlsx@")} << QStringLiteral("t.xlsx")
                                   << QStringLiteral("t_2.xlsx");
    // Only the last suffix is kept apart, so the counter lands before ".gz" and not before ".tar".
    QTest::newRow("last suffix only") << QStringList{QStringLiteral("a.tar.gz")} << QStringLiteral("a.tar.gz")
                                      << QStringLiteral("a.tar_2.gz");
}

// "name/" is a folder, "name@" a link to nothing, anything else a file.
void TestDownloadNames::next_local_file_path()
{
    QFETCH(QStringList, present);
    QFETCH(QString, wanted);
    QTemporaryDir dir;
    for (const QString& entry : present) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
        } else if (entry.endsWith(QLatin1Char('@'))) {
            // Creates a link named after the entry that points at "missing", a path that is never
            // created.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), dir.filePath(entry.chopped(1))));
        } else {
            QFile f(dir.filePath(entry));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    const QString chosen = vd::next_local_file_path(dir.filePath(wanted));
    // The chosen path stays in the folder of the wanted path; only the file name may change.
    QCOMPARE(QFileInfo(chosen).path(), dir.path());
    QTEST(QFileInfo(chosen).fileName(), "expected");
}

QTEST_APPLESS_MAIN(TestDownloadNames)
#include "tst_download_names.moc"
