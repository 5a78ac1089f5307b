// read_xlsx_rows over small workbooks built here, one feature per row of the
// table, and the hostile workbooks that must fail cleanly.
#include "sheets/spreadsheet.h"
#include "zip_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using vd::RowTable;

namespace {

// The archive member names of the first worksheet and of the shared-string table.
const QByteArray SHEET1 = "xl/worksheets/sheet1.xml";
const QByteArray STRINGS = "xl/sharedStrings.xml";

// An archive holding sheet1.xml alone, its body wrapped by worksheet().
ZipEntries sheet_only(const QByteArray& body)
{
    return {{QString::fromLatin1(SHEET1), worksheet(body)}};
}

ZipEntries with_strings(const QByteArray& items, const QByteArray& body)
{
    return {{QString::fromLatin1(STRINGS), shared_strings(items)}, {QString::fromLatin1(SHEET1), worksheet(body)}};
}

QByteArray inline_cell(const char* ref, const QByteArray& text)
{
    // The text goes in raw, so callers write their own XML escapes, as the reference rows do with
    // &amp;.
    return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

} // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT

private slots:
    void reads_cells_data();
    void reads_cells();
    void fails_cleanly_data();
    void fails_cleanly();
    void reads_from_a_path_with_chinese_folders();
    void reports_a_missing_file();
    void refuses_a_workbook_over_the_size_limit();
    void survives_the_file_shrinking_while_read();
};

void TestXlsxReader::reads_cells_data()
{
    QTest::addColumn<ZipEntries>("entries");
    QTest::addColumn<RowTable>("expected");

    // Gaps inside a row become empty cells, so A1 and C1 give three cells.
    QTest::newRow("cells only in A1 and C1")
        << sheet_only("<row r=\"1\">" + inline_cell("A1", "left") + inline_cell("C1", "right") + "</row>")
        << RowTable{{"left", "", "right"}};
    // Gaps between rows are not filled, but gaps between columns are: B5 lands at index 1 of the
    // second row.
    QTest::newRow("rows 1 and 5 without the gap")
        << sheet_only("<row r=\"1\">" + inline_cell("A1", "one") + "</row><row r=\"5\">" + inline_cell("B5", "five") +
                      "</row>")
        << RowTable{{"one"}, {"", "five"}};
    // Rich runs join up, phonetic text is appended after the base text, and an empty item reads as
    // empty.
    QTest::newRow("shared strings with rich and phonetic runs")
        << with_strings("<si><t>plain</t></si>"
                        "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></si>"
                        "<si><t>漢</t><rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh></si>"
                        "<si/>",
                        "<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                        "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>")
        << RowTable{{"plain", "rich", "漢かん", ""}};
    // Index 7 (beyond three items), −1 and x all read as empty, while " 2 " is taken as 2 despite
    // its spaces.
    QTest::newRow("bad shared-string indexes read as empty")
        << with_strings("<si><t>a</t></si><si><t>b</t></si><si><t>c</t></si>",
                        "<row><c r=\"A1\" t=\"s\"><v>7</v></c><c r=\"B1\" t=\"s\"><v>-1</v></c>"
                        "<c r=\"C1\" t=\"s\"><v>x</v></c><c r=\"D1\" t=\"s\"><v> 2 </v></c></row>")
        << RowTable{{"", "", "", "c"}};
    // Text is trimmed. A string made only of runs reads as empty; of two t elements only the first
    // counts, and v is ignored.
    QTest::newRow("inline strings, runs only read as empty")
        << sheet_only("<row>" + inline_cell("A1", "  spaced\t") +
                      "<c r=\"B1\" t=\"inlineStr\"><is><r><t>run</t></r></is></c>"
                      "<c r=\"C1\" t=\"inlineStr\"><is><t>first</t><t>second</t></is><v>ignored</v></c></row>")
        << RowTable{{"spaced", "", "first"}};
    // Elements are matched by namespace, not by prefix, so x: works like the default namespace.
    QTest::newRow("prefixed namespaces")
        << ZipEntries{{QString::fromLatin1(STRINGS),
                       "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<x:si><x:t>shared</x:t></x:si></x:sst>"},
                      {QString::fromLatin1(SHEET1),
                       "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<x:sheetData><x:row><x:c r=\"B1\" t=\"s\"><x:v>0</x:v></x:c>"
                       "<x:c r=\"C1\" t=\"inlineStr\"><x:is><x:t>inline</x:t></x:is></x:c></x:row>"
                       "</x:sheetData></x:worksheet>"}}
        << RowTable{{"", "shared", "inline"}};
    // Without the main namespace there are no cells, and the read still succeeds with an empty
    // table.
    QTest::newRow("elements outside the main namespace are not cells")
        << ZipEntries{{QString::fromLatin1(SHEET1),
                       "<worksheet><sheetData><row><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"}}
        << RowTable{};
    // With no sheet1.xml, sheet3 is read rather than sheet4, and the _rels part is not taken for a
    // sheet.
    QTest::newRow("first worksheet is not sheet1")
        << ZipEntries{{"xl/worksheets/_rels/sheet3.xml.rels", "<Relationships/>"},
                      {"xl/worksheets/sheet3.xml", worksheet("<row>" + inline_cell("A1", "third") + "</row>")},
                      {"xl/worksheets/sheet4.xml", worksheet("<row>" + inline_cell("A1", "fourth") + "</row>")}}
        << RowTable{{"third"}};
    // sheet1.xml is read even though sheet2.xml comes first in the archive.
    QTest::newRow("sheet1 wins over an earlier sheet")
        << ZipEntries{{"xl/worksheets/sheet2.xml", worksheet("<row>" + inline_cell("A1", "two") + "</row>")},
                      {QString::fromLatin1(SHEET1), worksheet("<row>" + inline_cell("A1", "one") + "</row>")}}
        << RowTable{{"one"}};
    QTest::newRow("no worksheet part") << ZipEntries{{"xl/workbook.xml", "<workbook/>"}} << RowTable{};
    // Values are read as stored: a boolean as 1, an error as its text, a styled number
    // unformatted, and a formula with no cached value as empty.
    QTest::newRow("numbers, booleans, errors and formula results")
        << sheet_only("<row><c r=\"A1\"><v>3.5</v></c><c r=\"B1\" t=\"b\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"e\"><v>#N/A</v></c><c r=\"D1\"><f>1+1</f><v>2</v></c>"
                      "<c r=\"E1\" s=\"3\"><v>45000</v></c><c r=\"F1\"><f>A1</f></c></row>")
        << RowTable{{"3.5", "1", "#N/A", "2", "45000", ""}};
    // References are decoded twice in all: XML turns &amp;amp;lt; into &amp;lt;, and the sheet's
    // own pass turns that into &lt;.
    QTest::newRow("character references decoded once more")
        << sheet_only("<row>" + inline_cell("A1", "&amp;lt;b&amp;gt;") + inline_cell("B1", "&amp;#x4e2d;&amp;#25991;") +
                      inline_cell("C1", "AT&amp;T &amp;nosuch;") + inline_cell("D1", "&amp;amp;lt;") + "</row>")
        << RowTable{{"<b>", "中文", "AT&T &nosuch;", "&lt;"}};
    // Unicode spaces at both ends are trimmed, and B1, holding only a referenced ideographic
    // space, becomes empty.
    QTest::newRow("unicode white space trimmed")
        << sheet_only("<row>" + inline_cell("A1", "\xe3\x80\x80 text\xc2\xa0") + inline_cell("B1", "&#x3000;") +
                      "</row>")
        << RowTable{{"text", ""}};
    // A cell whose reference isn't past the last placed column goes one column past it: A1 after
    // B1 lands at index 2 and the unnumbered cell at 3, while a new row starts again at A.
    QTest::newRow("missing and taken columns go to the next free place")
        << sheet_only("<row><c r=\"B1\"><v>b</v></c><c r=\"A1\"><v>a</v></c><c><v>n</v></c></row>"
                      "<row><c><v>first</v></c></row>")
        << RowTable{{"", "b", "a", "n"}, {"first"}};
    // A trailing empty cell stays in a row that has text, but a row left empty by trimming, such
    // as A2 holding only spaces, is dropped.
    QTest::newRow("trailing empty cells kept, empty rows dropped")
        << sheet_only("<row><c r=\"A1\"><v>0</v></c><c r=\"B1\"/></row>"
                      "<row><c r=\"A2\" t=\"inlineStr\"><is><t>  </t></is></c><c r=\"B2\"/></row>"
                      "<row/>")
        << RowTable{{"0", ""}};
    // Rows are ordered by where they start, and B1, coming after the nested row, still belongs to
    // the outer row.
    QTest::newRow("rows nested anywhere are read in document order")
        << sheet_only("<row><c r=\"A1\"><v>outer</v></c><extLst><row><c r=\"A1\"><v>inner</v></c></row></extLst>"
                      "<c r=\"B1\"><v>later</v></c></row>")
        << RowTable{{"outer", "later"}, {"inner"}};
    QTest::newRow("texts longer than a read chunk are whole") << [] {
        // Far beyond one chunk of the archive stream, with three-byte
        // characters that the chunk boundaries are bound to split.
        const QByteArray long_text = QByteArray("模型提示词").repeated(20000);
        // 模型提示词 is five characters and fifteen UTF-8 bytes, so each text is 300,000 bytes.
        return with_strings("<si><t>" + long_text + "</t></si>",
                            "<row><c r=\"A1\" t=\"s\"><v>0</v></c>" + inline_cell("B1", long_text) + "</row>");
    }() << RowTable{{QStringLiteral("模型提示词").repeated(20000), QStringLiteral("模型提示词").repeated(20000)}};
    // The namespace must match the main one exactly; a longer URI that begins with it yields no
    // cells.
    QTest::newRow("a namespace that only begins like the main one")
        << ZipEntries{{QString::fromLatin1(SHEET1),
                       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main/x\">"
                       "<sheetData><row><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"}}
        << RowTable{};
    QTest::newRow("worksheet in UTF-16")
        << ZipEntries{{QString::fromLatin1(SHEET1),
                       [] {
                           // The declaration is rewritten to UTF-16, and the text is stored as
                           // UTF-16 code units after a little-endian byte order mark.
                           const QString xml = QString::fromUtf8(
                               worksheet("<row>" + inline_cell("A1", "中文") + "</row>").replace("UTF-8", "UTF-16"));
                           QByteArray bytes("\xff\xfe");
                           bytes.append(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
                           return bytes;
                       }()}}
        << RowTable{{QStringLiteral("中文")}};
    // XFD1048576 is a sheet's last cell, so the row holds 16383 empty cells and then edge.
    QTest::newRow("last column XFD") << sheet_only("<row><c r=\"XFD1048576\"><v>edge</v></c></row>") << RowTable{[] {
        QStringList row(vd::EXCEL_MAX_COLUMNS - 1);
        row.append(QStringLiteral("edge"));
        return row;
    }()};
    // With text in B1, the empty XFD cell keeps the row at its full EXCEL_MAX_COLUMNS cells.
    QTest::newRow("text row ending in an empty XFD cell")
        << sheet_only("<row>" + inline_cell("B1", "x") + "<c r=\"XFD1\"/></row>") << RowTable{[] {
               QStringList row(vd::EXCEL_MAX_COLUMNS);
               row[1] = QStringLiteral("x");
               return row;
           }()};
    // Each empty row reaching the last column once cost 16,384 cells; this
    // sheet took minutes to read.
    QTest::newRow("thousands of empty rows reaching XFD")
        << sheet_only(QByteArray("<row><c r=\"XFD1\"/></row><row><c r=\"XFD2\"><v> </v></c></row>").repeated(40000) +
                      "<row>" + inline_cell("A2", "last") + "</row>")
        << RowTable{{"last"}};
}

void TestXlsxReader::reads_cells()
{
    QFETCH(ZipEntries, entries);
    QFETCH(RowTable, expected);
    // read_xlsx_bytes reads the archive from memory, so these rows never touch the disk.
    const vd::RowTableResult result = vd::read_xlsx_bytes(make_zip(entries));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows, expected);
}

void TestXlsxReader::fails_cleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message_part");

    // XFE is one column past XFD, and the message quotes the reference.
    QTest::newRow("column beyond XFD") << make_zip(sheet_only("<row><c r=\"XFE1\"><v>1</v></c></row>"))
                                       << QStringLiteral("“XFE1”超出 Excel 的范围");
    // Twenty-four letters must be refused as out of range rather than wrap round to a valid
    // column.
    QTest::newRow("very long column letters")
        << make_zip(sheet_only("<row><c r=\"ZZZZZZZZZZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>"))
        << QStringLiteral("超出 Excel 的范围");
    // One row past 1,048,576.
    QTest::newRow("row beyond 1048576") << make_zip(sheet_only("<row><c r=\"A1048577\"><v>1</v></c></row>"))
                                        << QStringLiteral("超出 Excel 的范围");
    QTest::newRow("row grown past XFD by unnumbered cells") << [] {
        QByteArray body = "<row>";
        // The loop runs EXCEL_MAX_COLUMNS + 1 times, making 16,385 unnumbered cells, one more than
        // a row may have.
        for (int i = 0; i <= vd::EXCEL_MAX_COLUMNS; ++i) {
            body += "<c/>";
        }
        return make_zip(sheet_only(body + "</row>"));
    }() << QStringLiteral("超过 16384 个单元格");
    // Each row reaches XFD, so 400 rows count 400 × 16,384 = 6,553,600 cells, past 5,000,000,
    // although only 400 of them hold text.
    QTest::newRow("too many cells in all") << [] {
        QByteArray body;
        for (int i = 0; i < 400; ++i) {
            body += "<row><c r=\"XFD1\"><v>x</v></c></row>";
        }
        return make_zip(sheet_only(body));
    }() << QStringLiteral("单元格超过 5000000 个");
    const QByteArray doctype = "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>";
    // Inserts after the first newline, or at the very start when there is none, since indexOf then
    // returns −1 and −1 + 1 = 0.
    const auto with_doctype = [&](QByteArray xml) { return xml.insert(xml.indexOf('\n') + 1, doctype); };
    // The message names whichever member holds the declaration.
    QTest::newRow("document type in the worksheet")
        << make_zip({{QString::fromLatin1(SHEET1), with_doctype(worksheet("<row><c><v>&lol2;</v></c></row>"))}})
        << QStringLiteral("“xl/worksheets/sheet1.xml”含有文档类型声明");
    QTest::newRow("document type in the shared strings")
        << make_zip({{QString::fromLatin1(STRINGS), with_doctype(shared_strings(""))},
                     {QString::fromLatin1(SHEET1), worksheet("")}})
        << QStringLiteral("“xl/sharedStrings.xml”含有文档类型声明");
    // A bare reference to an outside DTD, with no entities at all, is refused the same way.
    QTest::newRow("external document type")
        << make_zip(
               {{QString::fromLatin1(SHEET1),
                 worksheet("").replace("<worksheet ", "<!DOCTYPE worksheet SYSTEM \"worksheet.dtd\">\n<worksheet ")}})
        << QStringLiteral("“xl/worksheets/sheet1.xml”含有文档类型声明");
    // The tags don't match; the message goes on after this part to give the position.
    QTest::newRow("malformed worksheet") << make_zip(sheet_only("<row><c><v>1</c></row>"))
                                         << QStringLiteral("“xl/worksheets/sheet1.xml”不是有效的 XML（第 ");
    QTest::newRow("cut worksheet") << make_zip({{QString::fromLatin1(SHEET1), worksheet("").left(80)}})
                                   << QStringLiteral("不是有效的 XML");
    // An empty shared-string member is not taken as absent; it is refused as invalid XML.
    QTest::newRow("empty shared strings")
        << make_zip({{QString::fromLatin1(STRINGS), ""}, {QString::fromLatin1(SHEET1), worksheet("")}})
        << QStringLiteral("“xl/sharedStrings.xml”不是有效的 XML");
    // nbsp is not among XML's five predefined entities, so the undeclared reference is an error.
    QTest::newRow("undeclared entity") << make_zip(sheet_only("<row><c><v>&nbsp;</v></c></row>"))
                                       << QStringLiteral("不是有效的 XML");
    // 300 nested levels against a limit of 256.
    QTest::newRow("nesting too deep") << make_zip(sheet_only(QByteArray("<a>").repeated(300) +
                                                             QByteArray("</a>").repeated(300)))
                                      << QStringLiteral("元素嵌套超过 256 层");
    QTest::newRow("not a zip archive") << QByteArray("PK\x03\x04 but nothing else")
                                       << QStringLiteral("文件不是有效的 Excel 工作簿（");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("文件不是有效的 Excel 工作簿");
    QTest::newRow("member beyond 100 MiB") << [] {
        // 100 MiB of spaces, plus the worksheet around them, passes the 100 MiB limit on the
        // unpacked member.
        QByteArray padding(100 * 1024 * 1024, ' ');
        return make_zip(sheet_only(padding));
    }() << QStringLiteral("“xl/worksheets/sheet1.xml”过大（解压后超过 100 MiB）");
    QTest::newRow("too many members") << [] {
        ZipEntries entries;
        // 10,001 members, one over the limit.
        for (int i = 0; i <= 10000; ++i) {
            entries.append({QStringLiteral("xl/media/%1.bin").arg(i), QByteArray()});
        }
        return make_zip(entries);
    }() << QStringLiteral("条目过多（超过 10000 个）");
}

void TestXlsxReader::fails_cleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message_part);
    const vd::RowTableResult result = vd::read_xlsx_bytes(bytes);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(message_part), qPrintable(result.error));
    // A failed read returns no partial rows.
    QVERIFY(result.rows.isEmpty());
}

void TestXlsxReader::reads_from_a_path_with_chinese_folders()
{
    QTemporaryDir dir;
    // A space and Chinese characters in nested folders, plus an upper-case suffix, go through the
    // path-based entry point.
    const QString folder = dir.filePath(QStringLiteral("批量 任务/表格"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/任务.XLSX");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(make_zip(sheet_only("<row>" + inline_cell("A1", "模型") + "</row>")));
    file.close();
    const vd::RowTableResult result = vd::read_xlsx_rows(path);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows, RowTable{{QStringLiteral("模型")}});
}

void TestXlsxReader::reports_a_missing_file()
{
    QTemporaryDir dir;
    const vd::RowTableResult result = vd::read_xlsx_rows(dir.filePath(QStringLiteral("缺失.xlsx")));
    QVERIFY(!result.ok());
    // The message begins with the open failure and the quoted file name, and a detail follows the
    // colon.
    QVERIFY2(result.error.startsWith(QStringLiteral("无法打开文件“缺失.xlsx”：")), qPrintable(result.error));
}

void TestXlsxReader::refuses_a_workbook_over_the_size_limit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("巨大.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 200 MiB is 209,715,200 bytes, so the file is one byte over the limit; it is refused by its
    // size alone.
    QVERIFY(file.resize(vd::WORKBOOK_MAX_MIB * 1024 * 1024 + 1)); // sparse: no disk space used
    file.close();
    const vd::RowTableResult result = vd::read_xlsx_rows(path);
    QCOMPARE(result.error, QStringLiteral("文件“巨大.xlsx”过大（超过 200 MiB），无法作为 Excel 工作簿读取"));
}

// A spreadsheet program or a sync client rewriting the workbook while we
// read it: the read may fail or see either version, but the process must
// live on (a mapped file killed it with SIGBUS).
void TestXlsxReader::survives_the_file_shrinking_while_read()
{
    QByteArray body;
    // Each row's reference is A1, but every row stands on its own, so a complete read has 20,000
    // rows.
    for (int r = 1; r <= 20000; ++r) {
        body += "<row>" + inline_cell("A1", QByteArray::number(r)) + "</row>";
    }
    const QByteArray full = make_zip(sheet_only(body));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tasks.xlsx"));
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write(full), full.size());
    // Flushed so the whole workbook is on disk before the first read.
    writer.flush();

    // Set by this thread and read by the rewriter, which is why it is atomic.
    std::atomic<bool> done = false;
    std::thread rewriter([&] {
        while (!done) {
            // Each pass shrinks the file to a third, then to nothing, then writes it whole again,
            // so reads keep meeting a file shorter than it was when they began.
            writer.resize(full.size() / 3);
            writer.resize(0);
            writer.seek(0);
            writer.write(full);
            writer.flush();
        }
    });
    // The count is only logged: the test passes whatever it is, as long as all 40 reads return.
    int complete_reads = 0;
    for (int i = 0; i < 40; ++i) {
        const vd::RowTableResult result = vd::read_xlsx_rows(path);
        if (result.ok() && result.rows.size() == 20000) {
            ++complete_reads;
        }
    }
    // Stopped and joined before writer and dir go out of scope, since the thread is still using
    // writer until then.
    done = true;
    rewriter.join();
    qInfo("%d of 40 reads saw the whole workbook", complete_reads);
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
