// The four JSON writers: separators, key order, escapes and numbers decide
// whether encrypted bodies, the task file and signatures match byte for byte.
#include "common/json.h"

#include <QTest>

using vd::Json;
using vd::JsonStyle;

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void writes_each_style_data();
    void writes_each_style();
    void escapes_strings_data();
    void escapes_strings();
    void keeps_64_bit_ids_exact();
    void parse_never_throws_data();
    void parse_never_throws();
    void refuses_deep_nesting_data();
    void refuses_deep_nesting();
};

// Builds the value that every writer style is checked against. Keys are inserted as b, a, c, d, e
// so that key order shows, and it holds non-ASCII text, null, a boolean, a real, and an empty
// object and array.
static Json sample()
{
    Json value = Json::object();
    value["b"] = 1;
    value["a"] = Json::array({1, "二", nullptr, true});
    value["c"] = Json::object();
    value["d"] = Json::array();
    value["e"] = Json::object({{"z", 1.5}, {"y", false}});
    return value;
}

void TestJson::writes_each_style_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("expected");
    QTest::newRow("compact keeps insertion order") << int(JsonStyle::Compact)
        << QStringLiteral(R"({"b":1,"a":[1,"二",null,true],"c":{},"d":[],"e":{"z":1.5,"y":false}})");
    QTest::newRow("plain body has one blank after separators") << int(JsonStyle::PlainBody)
        << QStringLiteral(R"({"b": 1, "a": [1, "二", null, true], "c": {}, "d": [], "e": {"z": 1.5, "y": false}})");
    // Sorting reaches nested objects too, so e comes out as y before z, while array a keeps its
    // element order.
    QTest::newRow("sorted compact sorts every level") << int(JsonStyle::SortedCompact)
        << QStringLiteral(R"({"a":[1,"二",null,true],"b":1,"c":{},"d":[],"e":{"y":false,"z":1.5}})");
    // Empty containers stay as {} and [] on one line instead of opening an indented block.
    QTest::newRow("pretty uses two spaces and keeps empties inline") << int(JsonStyle::Pretty)
        << QStringLiteral("{\n  \"b\": 1,\n  \"a\": [\n    1,\n    \"二\",\n    null,\n    true\n  ],\n"
                          "  \"c\": {},\n  \"d\": [],\n  \"e\": {\n    \"z\": 1.5,\n    \"y\": false\n  }\n}");
}

void TestJson::writes_each_style()
{
    QFETCH(int, style);
    QFETCH(QString, expected);
    // The style is stored as an int in the table and cast back to JsonStyle here.
    QCOMPARE(vd::from_utf8(vd::write_json(sample(), static_cast<JsonStyle>(style))), expected);
}

void TestJson::escapes_strings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Quote, backslash and the five control characters that have short forms get two-character
    // escapes.
    QTest::newRow("short escapes") << QStringLiteral("a\"b\\c\n\r\t\b\f") << QStringLiteral(R"("a\"b\\c\n\r\t\b\f")");
    // Other control characters below 0x20 are written as a backslash-u escape with four lower-case
    // hex digits.
    QTest::newRow("other controls in lower-case hex") << QStringLiteral("\x01\x1f") << QStringLiteral(R"("\u0001\u001f")");
    QTest::newRow("nul") << QString(QChar(0)) << QStringLiteral(R"("\u0000")");
    // Forward slash and DEL (0x7f) stay unescaped, and non-ASCII text, including a character
    // outside the BMP, comes out as raw UTF-8.
    QTest::newRow("non-ascii raw, slash and DEL kept") << QStringLiteral("猫/\x7f😀") << QStringLiteral("\"猫/\x7f😀\"");
}

void TestJson::escapes_strings()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The text goes in as UTF-8 bytes and the output is decoded back, so the comparison is on the
    // characters written.
    QCOMPARE(vd::from_utf8(vd::write_json(Json(vd::to_utf8(text)))), expected);
}

void TestJson::keeps_64_bit_ids_exact()
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, and 18446744073709551615 is the
    // unsigned 64-bit maximum. Writing them back unchanged shows they are kept exactly.
    const auto parsed = vd::parse_json(R"({"id":9007199254740993,"big":18446744073709551615,"neg":-9007199254740993})");
    QVERIFY(parsed);
    QCOMPARE(vd::write_json(*parsed), std::string(R"({"id":9007199254740993,"big":18446744073709551615,"neg":-9007199254740993})"));
}

void TestJson::parse_never_throws_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // Each malformed input must give an empty optional; an exception escaping parse_json would
    // fail the test.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("truncated") << QByteArray(R"({"a":)") << false;
    QTest::newRow("trailing garbage") << QByteArray("{} x") << false;
    // The byte 0xff never occurs in valid UTF-8, so this quoted text is refused.
    QTest::newRow("invalid utf-8") << QByteArray("\"\xff\"") << false;
    // A lone string is a valid top-level document.
    QTest::newRow("bare text value") << QByteArray(R"("abc")") << true;
}

// Values are copied and written recursively, so nesting has a ceiling.
static QByteArray nested(int depth, QByteArray open, QByteArray close, QByteArray inner = {})
{
    // Repeats the opener depth times, puts inner in the middle, then adds the same number of
    // closers. For example, depth 2 with [ and ] gives [[]].
    return open.repeated(depth) + inner + close.repeated(depth);
}

void TestJson::refuses_deep_nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // Exactly MAX_JSON_DEPTH levels is accepted and one more is refused, so the limit is
    // inclusive.
    QTest::newRow("lists at the limit") << nested(vd::MAX_JSON_DEPTH, "[", "]") << true;
    QTest::newRow("lists one past the limit") << nested(vd::MAX_JSON_DEPTH + 1, "[", "]") << false;
    QTest::newRow("objects at the limit") << nested(vd::MAX_JSON_DEPTH, R"({"a":)", "}", "1") << true;
    QTest::newRow("objects one past the limit") << nested(vd::MAX_JSON_DEPTH + 1, R"({"a":)", "}", "1") << false;
    // Each repetition adds two levels, an object and an array, and the inner object adds one more.
    QTest::newRow("mixed one past the limit")
        << nested(vd::MAX_JSON_DEPTH / 2, R"({"a":[)", "]}", R"({"b":1})") << false;
    // Depth below a field counts the same as depth at the top, so 5000 arrays under msg are
    // refused.
    QTest::newRow("service message thousands deep")
        << R"({"code":1,"msg":)" + nested(5000, "[", "]") + "}" << false;
    // A million openers that are never closed must still come back as an empty optional.
    QTest::newRow("cut off a million deep") << QByteArray(1000000, '[') << false;
    // Brackets inside a string are characters, not nesting, so 5000 of them are fine.
    QTest::newRow("brackets inside a text do not count") << "[\"" + QByteArray(5000, '[') + "\"]" << true;
    // The 5001 empty arrays side by side add no depth, because the whole document is only two
    // levels deep.
    QTest::newRow("many siblings are no depth") << "[" + QByteArray("[],").repeated(5000) + "[]]" << true;
}

void TestJson::refuses_deep_nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto parsed = vd::parse_json(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(parsed.has_value(), valid);
    if (parsed) // what is accepted is written back unchanged
        QCOMPARE(QByteArray::fromStdString(vd::write_json(*parsed)), text);
}

void TestJson::parse_never_throws()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(vd::parse_json(std::string_view(text.constData(), size_t(text.size()))).has_value(), valid);
}

QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
