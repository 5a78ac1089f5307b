/*
 * Checks vd::extract_file_extension, which takes a list of values and returns the lower-cased
 * extension, dot included, taken from the first value that holds more than blanks. Single values
 * come from the data table, and lists are fed directly.
 */
#include "common/media_types.h"

#include <QTest>

class TestMediaTypes : public QObject {
    Q_OBJECT
private slots:
    void extracts_extension_data();
    void extracts_extension();
    void takes_first_value_with_text();
};

void TestMediaTypes::extracts_extension_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The query is cut off before the search for a dot, so the .jpg in x=1.jpg is ignored and .PNG
    // becomes .png.
    QTest::newRow("url with query") << QStringLiteral("https://h/x/a.PNG?x=1.jpg") << QStringLiteral(".png");
    QTest::newRow("fragment after query cut") << QStringLiteral("https://h/a.mp4#t=1.webm") << QStringLiteral(".mp4");
    // A dot that appears only in a folder name gives no extension.
    QTest::newRow("dot only in a folder") << QStringLiteral("https://h.com/v1.2/file") << QString();
    QTest::newRow("windows path") << QStringLiteral("C:\\out\\clip.MOV") << QStringLiteral(".mov");
    // The leading dot of a hidden file name is not an extension.
    QTest::newRow("hidden file") << QStringLiteral("/tmp/.profile") << QString();
    QTest::newRow("blank around") << QStringLiteral("  a.webp  ") << QStringLiteral(".webp");
}

void TestMediaTypes::extracts_extension()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(vd::extract_file_extension({value}), expected);
}

void TestMediaTypes::takes_first_value_with_text()
{
    QCOMPARE(vd::extract_file_extension({QStringLiteral("  "), QStringLiteral("b.gif"), QStringLiteral("c.png")}),
             QStringLiteral(".gif"));
    // The first non-blank value decides even when it has no extension, so the later c.png is not
    // tried.
    QCOMPARE(vd::extract_file_extension({QStringLiteral("noext"), QStringLiteral("c.png")}), QString());
    QCOMPARE(vd::extract_file_extension({QString(), QString()}), QString());
}

QTEST_APPLESS_MAIN(TestMediaTypes)
#include "tst_media_types.moc"
