// Column letters, header aliases, and the text rules cells go through.
#include "sheets/excel_columns.h"
#include "sheets/sheet_text.h"
#include "sheets/spreadsheet.h"

#include <QTest>

#include <limits>

class TestSheetColumns : public QObject {
    Q_OBJECT

private slots:
    void column_letters_data();
    void column_letters();
    void column_index_edges_data();
    void column_index_edges();
    void find_column_data();
    void find_column();
    void values_by_column();
    void header_key();
    void html_references_data();
    void html_references();
    void numbers_data();
    void numbers();
    void trimming();
};

// Indexes are zero-based. XFD is 16383 because X, F and D are 24, 6 and 4, and 24 × 676 + 6 × 26 +
// 4 = 16384, counted from one.
void TestSheetColumns::column_letters_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("letters");
    QTest::newRow("A") << 0 << "A";
    QTest::newRow("Z") << 25 << "Z";
    QTest::newRow("AA") << 26 << "AA";
    QTest::newRow("AZ") << 51 << "AZ";
    QTest::newRow("BA") << 52 << "BA";
    // 701 is ZZ: there are 26 one-letter names and 676 two-letter ones, and 26 + 676 − 1 = 701.
    QTest::newRow("ZZ") << 701 << "ZZ";
    QTest::newRow("AAA") << 702 << "AAA";
    QTest::newRow("XFD") << 16383 << "XFD";
}

void TestSheetColumns::column_letters()
{
    QFETCH(int, index);
    QFETCH(QString, letters);
    QCOMPARE(vd::column_name(index), letters);
    // The row digits after the letters are ignored, so the letters map back to the same index.
    QCOMPARE(vd::column_index_from_ref(letters + QStringLiteral("12")), index);
}

void TestSheetColumns::column_index_edges_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<int>("index");
    QTest::newRow("A1") << "A1" << 0;
    QTest::newRow("Z9") << "Z9" << 25;
    QTest::newRow("AA10") << "AA10" << 26;
    // Lower case counts: a = 1 and b = 2, so 1 × 26 + 2 = 28 counted from one, which is index 27.
    QTest::newRow("lower case") << "ab3" << 27;
    // No letters and empty text both read as column A, so a 0 alone can't show a bad reference.
    QTest::newRow("no letters") << "123" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters after digits count") << "1B" << 1;
    QTest::newRow("non-ASCII letters ignored") << "中A1" << 0;
    // Forty letters would overflow; the result stops at EXCEL_MAX_COLUMNS, one past XFD's index.
    QTest::newRow("saturates past XFD") << QString(40, u'Z') << vd::EXCEL_MAX_COLUMNS;
}

void TestSheetColumns::column_index_edges()
{
    QFETCH(QString, ref);
    QFETCH(int, index);
    QCOMPARE(vd::column_index_from_ref(ref), index);
}

void TestSheetColumns::find_column_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<int>("index");
    const QStringList template_headers{"模型（必选）", "图片生成结果(图片类型可选)"};
    QTest::newRow("containment pass finds the type in a later header")
        << template_headers << QStringList{"生成类型", "类型", "type"} << 1;
    QTest::newRow("model by containment") << template_headers << QStringList{"模型", "model"} << 0;
    // 图生视频模型 contains 模型 and comes first, but the exact match at index 1 wins, and the next row
    // shows that alias order makes no difference.
    QTest::newRow("exact pass beats an earlier containment")
        << QStringList{"图生视频模型", "模型"} << QStringList{"模型"} << 1;
    QTest::newRow("alias order does not matter")
        << QStringList{"图生视频模型", "模型"} << QStringList{"model", "模型"} << 1;
    // Case, white space, underscores and both kinds of colon drop out, leaving imagesize.
    QTest::newRow("case, spaces, brackets and colons ignored")
        << QStringList{"x", " Image_Size：\n"} << QStringList{"imagesize"} << 1;
    // Containment works both ways: 时长 lies inside the alias once the alias's brackets are removed.
    QTest::newRow("header contained in an alias") << QStringList{"时长"} << QStringList{"时长(秒)"} << 0;
    // Headers that normalize to nothing are skipped; otherwise an empty key would lie inside every
    // alias.
    QTest::newRow("empty headers never match") << QStringList{"", "（）", "提示词"} << QStringList{"提示词"} << 2;
    QTest::newRow("commas stay") << QStringList{"a,b"} << QStringList{"ab"} << -1;
    QTest::newRow("nothing found") << QStringList{"模型"} << QStringList{"提示词"} << -1;
    QTest::newRow("empty header row") << QStringList{} << QStringList{"模型"} << -1;
}

void TestSheetColumns::find_column()
{
    QFETCH(QStringList, headers);
    QFETCH(QStringList, aliases);
    QFETCH(int, index);
    QCOMPARE(vd::find_excel_column(headers, aliases), index);
}

void TestSheetColumns::values_by_column()
{
    const QStringList header{"提示词", "模型"};
    const QStringList row{" 一只猫 ", "m1"};
    // A matched header wins over the given index 5. With no match, excel_value falls back to the
    // index and trims the cell, while indexes outside the row, 7 or −1, give empty.
    QCOMPARE(vd::excel_value(row, header, 5, {"模型"}), QStringLiteral("m1"));
    QCOMPARE(vd::excel_value(row, header, 0, {"比例"}), QStringLiteral("一只猫"));
    QCOMPARE(vd::excel_value(row, header, 7, {"比例"}), QString());
    QCOMPARE(vd::excel_value(row, header, -1, {"比例"}), QString());
    // excel_optional_value doesn't fall back while a header row exists; with an empty header row
    // it reads index 1.
    QCOMPARE(vd::excel_optional_value(row, header, 0, {"比例"}), QString());
    QCOMPARE(vd::excel_optional_value(row, header, 0, {"prompt", "提示词"}), QStringLiteral("一只猫"));
    QCOMPARE(vd::excel_optional_value(row, {}, 1, {"比例"}), QStringLiteral("m1"));
    // A header matched at index 1 in a one-cell row gives empty.
    QCOMPARE(vd::excel_value({"a"}, header, 1, {"模型"}), QString());
}

void TestSheetColumns::header_key()
{
    // Brackets, hyphens, underscores, ASCII and full-width colons and white space are dropped, and
    // letters are lower-cased; the full-width comma in the second case stays.
    QCOMPARE(vd::normalize_excel_header_key(QStringLiteral(" 【图片】(A-B_C:D：E)\t")), QStringLiteral("图片abcde"));
    QCOMPARE(vd::normalize_excel_header_key(QStringLiteral("\u3000时长，秒\u00a0")), QStringLiteral("时长，秒"));
}

void TestSheetColumns::html_references_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "no references"
                           << "no references";
    QTest::newRow("named") << "&lt;a&gt; &amp; &quot;&apos; &nbsp;&copy;"
                           << "<a> & \"' \u00a0\u00a9";
    QTest::newRow("decimal and hex") << "&#20013;&#x6587;&#X41;"
                                     << "中文A";
    // A decimal reference ends at its first non-digit, so &#65 gives A and the B is kept as it is.
    QTest::newRow("numeric without semicolon") << "&#65B"
                                               << "AB";
    QTest::newRow("astral") << "&#x1F600;"
                            << "😀";
    // Only one pass is made: &amp;lt; becomes &lt;, never <.
    QTest::newRow("only once") << "&amp;lt;"
                               << "&lt;";
    QTest::newRow("unknown and bare ampersands") << "AT&T &nosuch; & &# &#x;"
                                                 << "AT&T &nosuch; & &# &#x;";
    QTest::newRow("named needs the semicolon") << "&lt b"
                                               << "&lt b";
    // Numbers 128 to 159 take the Windows-1252 meanings that HTML gives them: 128 is €, and 0x99
    // is ™.
    QTest::newRow("windows-1252 range") << "&#128;&#x99;"
                                        << "€™";
    // Zero, a surrogate, and an eleven-digit value too large for Unicode each become U+FFFD.
    QTest::newRow("zero, surrogate, too large") << "&#0;&#xD800;&#99999999999;"
                                                << "\uFFFD\uFFFD\uFFFD";
    // References to the controls 1 and 0x7F are dropped outright.
    QTest::newRow("forbidden controls vanish") << "a&#1;b&#x7F;c"
                                               << "abc";
}

void TestSheetColumns::html_references()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(vd::decode_html_references(text), decoded);
}

void TestSheetColumns::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("negative whole") << -3.0 << "-3";
    QTest::newRow("fraction") << 2.5 << "2.5";
    QTest::newRow("shortest") << 0.1 << "0.1";
    QTest::newRow("many digits") << 123456.789 << "123456.789";
    QTest::newRow("small") << 1.5e-05 << "1.5e-05";
    QTest::newRow("large whole") << 1e20 << "100000000000000000000";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
}

void TestSheetColumns::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(vd::format_sheet_number(value), text);
}

void TestSheetColumns::trimming()
{
    // Ideographic, no-break, em and ASCII spaces, the control \x1f and CR LF go from both ends;
    // the inner space stays.
    QCOMPARE(vd::trim_sheet_text(QStringLiteral("\u3000\u00a0\x1f a b\u2003\r\n")), QStringLiteral("a b"));
    const QString untouched = QString::fromUtf8("kept");
    // When there is nothing to trim, the same shared data comes back and no copy is made.
    QVERIFY(vd::trim_sheet_text(untouched).isSharedWith(untouched));
    // Text made only of white space trims to empty.
    QCOMPARE(vd::trim_sheet_text(QStringLiteral(" \u3000 ")), QString());
}

QTEST_GUILESS_MAIN(TestSheetColumns)
#include "tst_sheet_columns.moc"
