// write_xlsx_rows: the package's exact shape, texts that need escaping or
// cannot live in XML, and the written file read back.
#include "sheets/spreadsheet.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <zip.h>

using vd::RowTable;

namespace {

// Returns the bytes of the first member whose name matches exactly, or an empty array when there
// is none, so a missing member makes the later `contains` checks fail instead of crashing.
QByteArray member(const QList<UnzippedEntry>& entries, const QString& name)
{
    for (const UnzippedEntry& entry : entries) {
        if (entry.name == name) {
            return entry.data;
        }
    }
    return {};
}

// Reads every token of `xml` and discards it, only to learn whether the text is well-formed.
// Returns the reader's error string, or an empty string when the whole document parsed.
QString xml_error(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.hasError() ? reader.errorString() : QString();
}

} // namespace

// Each slot ending in `_data` fills the table that QTest feeds, one row at a time, to the slot of
// the same name without the suffix.
class TestXlsxWriter : public QObject {
    Q_OBJECT

private slots:
    void writes_the_five_members();
    void cell_text_data();
    void cell_text();
    void round_trip_data();
    void round_trip();
    void writes_into_new_chinese_folders();
    void replaces_an_existing_file();
    void reports_a_target_it_cannot_write();
};

// The package is built from two rows: the first holds text that needs escaping and an integer
// zero, the second holds nothing. The sheet name is Chinese, so it must pass into the workbook
// unescaped.
void TestXlsxWriter::writes_the_five_members()
{
    const QByteArray package = vd::build_xlsx_package({{QStringLiteral("a<b"), 0}, {}}, QStringLiteral("批量导入模板"));
    const QList<UnzippedEntry> entries = unzip_all(package);
    QStringList names;
    for (const UnzippedEntry& entry : entries) {
        names.append(entry.name);
        // Every member is checked to be deflated, to open with the same XML declaration and to be
        // well-formed. The member name goes into the failure message so that a failure points at
        // the part.
        QCOMPARE(entry.compression, ZIP_CM_DEFLATE);
        QVERIFY2(entry.data.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
                 qPrintable(entry.name));
        QVERIFY2(xml_error(entry.data).isEmpty(), qPrintable(entry.name));
    }
    // Comparing lists checks both which members exist and their order in the archive.
    QCOMPARE(names, (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                 "xl/worksheets/sheet1.xml"}));

    const QByteArray sheet = member(entries, "xl/worksheets/sheet1.xml");
    // The zero cell is written as an empty inline string, matching the "int zero" row of
    // `cell_text`. The empty second row still gets its own `row` element, with no cells inside it.
    QVERIFY(sheet.contains("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a&lt;b</t></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"><is><t></t></is></c></row><row r=\"2\"></row></sheetData>"));
    QVERIFY(!sheet.contains("xml:space"));
    // The sheet's `r:id` of rId1 has to agree with the relationship targets checked on the
    // following lines.
    QVERIFY(member(entries, "xl/workbook.xml")
                .contains("<sheets><sheet name=\"批量导入模板\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"));
    QVERIFY(member(entries, "_rels/.rels").contains("Id=\"rId1\""));
    QVERIFY(member(entries, "_rels/.rels").contains("Target=\"xl/workbook.xml\""));
    QVERIFY(member(entries, "xl/_rels/workbook.xml.rels").contains("Target=\"worksheets/sheet1.xml\""));
    QVERIFY(member(entries, "[Content_Types].xml").contains("PartName=\"/xl/worksheets/sheet1.xml\""));

    // A workbook with no rows at all is still valid. Its sheet name holds `&` and both quote
    // marks, which must all be escaped inside the attribute, the apostrophe as the hex reference
    // `&#x27;`.
    const QByteArray named =
        member(unzip_all(vd::build_xlsx_package({}, QStringLiteral("R&D \"x\" 'y'"))), "xl/workbook.xml");
    QVERIFY(named.contains("name=\"R&amp;D &quot;x&quot; &#x27;y&#x27;\""));
}

// Numeric zero, double zero and false all give empty text, while the string "0" is kept. A whole
// double drops its fraction: 5.0 gives "5". 9007199254740993 is 2^53 + 1, which a double cannot
// hold exactly, so this row checks that the digits come out unchanged.
void TestXlsxWriter::cell_text_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << QVariant() << QString();
    QTest::newRow("empty text") << QVariant(QString()) << QString();
    QTest::newRow("text zero stays") << QVariant(QStringLiteral("0")) << QStringLiteral("0");
    QTest::newRow("int zero") << QVariant(0) << QString();
    QTest::newRow("int") << QVariant(42) << QStringLiteral("42");
    QTest::newRow("64-bit id") << QVariant(qint64(9007199254740993)) << QStringLiteral("9007199254740993");
    QTest::newRow("double zero") << QVariant(0.0) << QString();
    QTest::newRow("whole double") << QVariant(5.0) << QStringLiteral("5");
    QTest::newRow("double") << QVariant(2.5) << QStringLiteral("2.5");
    QTest::newRow("false") << QVariant(false) << QString();
    QTest::newRow("true") << QVariant(true) << QStringLiteral("TRUE");
}

void TestXlsxWriter::cell_text()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(vd::xlsx_cell_text(value), text);
}

// Each row pairs the values handed to the writer with the table that reading the package back must
// give, with every cell as text.
void TestXlsxWriter::round_trip_data()
{
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<RowTable>("expected");

    QTest::newRow("markup characters") << QList<QVariantList>{{QStringLiteral("<b>&amp;</b>"),
                                                               QStringLiteral("\"q\" 'a'"), QStringLiteral("]]>")}}
                                       << RowTable{{"<b>&</b>", "\"q\" 'a'", "]]>"}};
    // Vertical tab, a lone high surrogate, U+FFFE and the controls 0x01 and 0x1F are not allowed
    // in XML 1.0, so they are removed. Tab and newline are allowed and survive. A cell made only
    // of removed characters reads back as an empty string, not as a missing cell.
    QTest::newRow("characters XML cannot carry are dropped")
        << QList<QVariantList>{{QStringLiteral("x\vy"), QString(QChar(0xD800)) + QStringLiteral("z"),
                                QStringLiteral("a\uFFFEb"), QStringLiteral("\x01\x1f"),
                                QStringLiteral("tab\there\nline")}}
        << RowTable{{"xy", "z", "ab", "", "tab\there\nline"}};
    // The emoji is a UTF-16 surrogate pair, and it must stay whole rather than lose a half to the
    // filtering shown in the row above.
    QTest::newRow("chinese and surrogate pairs")
        << QList<QVariantList>{{QStringLiteral("一只猫在月光下"), QStringLiteral("😀 emoji")}}
        << RowTable{{QStringLiteral("一只猫在月光下"), QStringLiteral("😀 emoji")}};
    // The empty middle row is written but disappears on reading. Zero and a null cell both read
    // back as "", yet they keep their positions, so 12.5 stays in the fourth column.
    QTest::newRow("mixed values, empty rows vanish on reading")
        << QList<QVariantList>{{QStringLiteral("序号"), QStringLiteral("时长")}, {}, {7, 0, QVariant(), 12.5}}
        << RowTable{{"序号", "时长"}, {"7", "", "", "12.5"}};
    // 703 columns is 26 single-letter plus 676 two-letter names plus one, so the last cell lands
    // in column AAA, the first three-letter column reference.
    QTest::newRow("wide rows") <<
        [] {
            QVariantList row;
            for (int i = 0; i < 703; ++i) {
                row.append(i + 1);
            }
            return QList<QVariantList>{row};
        }()
                               << [] {
                                      QStringList row;
                                      for (int i = 0; i < 703; ++i) {
                                          row.append(QString::number(i + 1));
                                      }
                                      return RowTable{row};
                                  }();
}

// The writer's error text is shown only when the package comes out empty. The sheet must be
// well-formed before the reader is asked for the same rows back from the bytes.
void TestXlsxWriter::round_trip()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(RowTable, expected);
    QString error;
    const QByteArray package = vd::build_xlsx_package(rows, QStringLiteral("导出"), &error);
    QVERIFY2(!package.isEmpty(), qPrintable(error));
    QCOMPARE(xml_error(member(unzip_all(package), "xl/worksheets/sheet1.xml")), QString());
    const vd::RowTableResult result = vd::read_xlsx_bytes(package);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.rows, expected);
}

// Neither folder exists beforehand, so the writer has to create the nested Chinese path. The last
// check also requires that no other file, such as a temporary one, is left beside the result.
void TestXlsxWriter::writes_into_new_chinese_folders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("导出/结果 表格/batch_generate_results.xlsx"));
    const vd::SheetWriteResult written =
        vd::write_xlsx_rows(path, {{QStringLiteral("提示词")}, {QStringLiteral("猫")}});
    QVERIFY2(written.ok(), qPrintable(written.error));
    const vd::RowTableResult read = vd::read_xlsx_rows(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows, (RowTable{{QStringLiteral("提示词")}, {QStringLiteral("猫")}}));
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"batch_generate_results.xlsx"});
}

// Writing twice to the same path must replace the first file completely. Neither the old row nor
// its second cell may survive.
void TestXlsxWriter::replaces_an_existing_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    QVERIFY(vd::write_xlsx_rows(path, {{QStringLiteral("old"), QStringLiteral("row")}}).ok());
    QVERIFY(vd::write_xlsx_rows(path, {{QStringLiteral("new")}}).ok());
    QCOMPARE(vd::read_xlsx_rows(path).rows, RowTable{{"new"}});
}

// The first target is an existing directory with an .xlsx name, so the file cannot be written. The
// error quotes only the file name, not the full path.
void TestXlsxWriter::reports_a_target_it_cannot_write()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("已存在的文件夹.xlsx"));
    QVERIFY(QDir().mkpath(folder));
    const vd::SheetWriteResult result = vd::write_xlsx_rows(folder, {{QStringLiteral("x")}});
    QVERIFY(!result.ok());
    QVERIFY2(result.error.startsWith(QStringLiteral("无法写入文件“已存在的文件夹.xlsx”：")), qPrintable(result.error));

    // A plain file named "file" blocks the parent folder from being created, so the write fails
    // earlier, with the folder-creation message.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const vd::SheetWriteResult nested = vd::write_xlsx_rows(dir.filePath(QStringLiteral("file/out.xlsx")), {});
    QVERIFY(!nested.ok());
    QVERIFY2(nested.error.startsWith(QStringLiteral("无法创建文件夹")), qPrintable(nested.error));
}

QTEST_GUILESS_MAIN(TestXlsxWriter)
#include "tst_xlsx_writer.moc"
