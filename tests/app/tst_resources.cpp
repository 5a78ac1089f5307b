// Resource lookup: the root search order and the brand picture's fallback.
#include "app/resources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestResources : public QObject {
    Q_OBJECT
private slots:
    void brand_icon_order_data();
    void brand_icon_order();
    void root_is_first_folder_with_assets();
    void source_tree_root_has_the_shipped_assets();
};

// Makes the parent folders first, then opens the file for writing, which leaves an empty file once
// QFile goes out of scope; an existing file is all the lookups here need.
static void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestResources::brand_icon_order_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    // Both files exist, so this row shows that the icon under assets/ is preferred to logo.jpg at
    // the root.
    QTest::newRow("icon before logo") << QStringList{QStringLiteral("assets/verdalune_icon.jfif"), QStringLiteral("logo.jpg")}
                                      << QStringLiteral("assets/verdalune_icon.jfif");
    QTest::newRow("logo when no icon") << QStringList{QStringLiteral("logo.jpg")} << QStringLiteral("logo.jpg");
    // logo.jpg is looked for only directly in the root, so a copy under assets/ still gives no
    // result.
    QTest::newRow("logo inside assets does not count") << QStringList{QStringLiteral("assets/logo.jpg")} << QString();
    QTest::newRow("none") << QStringList() << QString();
}

// An empty expected value means find_brand_icon must return a null QString; otherwise it must
// return the full path inside the temporary root.
void TestResources::brand_icon_order()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const QString& name : present)
        touch(root.filePath(name));
    QCOMPARE(vd::find_brand_icon(root.path()), expected.isEmpty() ? QString() : root.filePath(expected));
}

void TestResources::root_is_first_folder_with_assets()
{
    QTemporaryDir top;
    const QString bin = top.filePath(QStringLiteral("prefix/bin"));
    const QString share = top.filePath(QStringLiteral("prefix/share/verdalune"));
    const QString source = top.filePath(QStringLiteral("source"));
    QDir().mkpath(bin);
    QDir().mkpath(share + QStringLiteral("/assets"));
    QDir().mkpath(source + QStringLiteral("/assets"));

    // With bin = top/prefix/bin, the candidates are bin, then top/prefix/share/verdalune (found
    // from bin's parent), then the source folder, in that order.
    const QStringList candidates = vd::resource_root_candidates(bin, source);
    QCOMPARE(candidates, (QStringList{bin, share, source}));
    // bin has no assets folder yet, so share is the first candidate that has one and is chosen.
    QCOMPARE(vd::choose_resource_root(candidates), share); // installed layout wins over the source tree

    QDir().mkpath(bin + QStringLiteral("/assets")); // packaged: assets beside the executable
    // Once bin has an assets folder it comes first in the order, so it wins over share.
    QCOMPARE(vd::choose_resource_root(candidates), bin);
}

// canonicalPath resolves links and relative parts, so the two spellings of the same folder compare
// equal.
void TestResources::source_tree_root_has_the_shipped_assets()
{
    // Tests run from the build tree, so the root is the source tree.
    QCOMPARE(QDir(vd::resource_root()).canonicalPath(),
             QDir(qEnvironmentVariable("VERDALUNE_TEST_SOURCE_DIR")).canonicalPath());
    // Both paths are resolved under that root; isFile needs real files there, not folders.
    QVERIFY(QFileInfo(vd::brand_icon_path()).isFile());
    QVERIFY(QFileInfo(vd::login_video_path()).isFile());
}

QTEST_APPLESS_MAIN(TestResources)
#include "tst_resources.moc"
