/*
 * Checks the payload cipher against fixed vectors and round trips. encrypt_payload turns a Json
 * value, or a text taken as it is, into cipher text under a key. decrypt_payload returns an
 * optional Json that stays empty when the text, its padding, its UTF-8 or the key is wrong,
 * instead of throwing. Each data-driven case pairs a _data slot that adds rows with a slot of the
 * same name that reads them through QFETCH.
 */
#include "service/payload_cipher.h"

#include <QTest>

using namespace vd;

namespace {

// Both keys are 32 characters; wrong_key_never_decodes shows that a shorter key makes encryption
// return an empty string.
const QString REQUEST_KEY = QStringLiteral("38502719460318275649021837465019");
const QString RESPONSE_KEY = QStringLiteral("71946028351740296813057294618302");

} // namespace

class PayloadCipherTest : public QObject {
    Q_OBJECT

private slots:
    void encrypts_known_vectors_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("cipher");
        // Vectors made with the openssl command line (aes-256-ecb, PKCS#7).
        QTest::newRow("login object in caller order")
            << QStringLiteral(R"({"mobile":"13800138000","password":"Verdalune2026"})")
            << QStringLiteral(
                   "SR+x12WAfShKEGYAYkMOaTaxcu8Xa2YxEapkNJ0wUb3rNGHfulwCwylFfQJpKDOSG3+0M1D5VyoQyx3R8duAKA==");
        // A bare array is accepted as a payload, so the top-level value need not be an object.
        QTest::newRow("bare list") << QStringLiteral("[1,2,3]") << QStringLiteral("7qfdIMy0ZZJFzP23SSkgRg==");
        // This vector only matches if the characters are emitted as UTF-8 bytes rather than escape
        // sequences.
        QTest::newRow("non-ASCII written raw") << QStringLiteral(R"({"prompt":"一只猫"})")
                                               << QStringLiteral("auwt8nITfu1XkGWLB5AZOS+UI2Vfofe5AwjjkgBWBiw=");
    }
    void encrypts_known_vectors()
    {
        QFETCH(QString, json);
        QFETCH(QString, cipher);
        // The vector of the first row fixes the key order, so parse_json and the encrypting writer
        // must keep keys in the order the text gave them.
        const Json payload = *parse_json(to_utf8(json));
        QCOMPARE(QString::fromStdString(encrypt_payload(payload, REQUEST_KEY)), cipher);
        // A text payload is encrypted as it is, not as a JSON string.
        QCOMPARE(QString::fromStdString(encrypt_payload(Json(to_utf8(json)), REQUEST_KEY)), cipher);
    }

    void decrypts_what_it_encrypts()
    {
        // The keys are added as z, a, id, which is not sorted order, so the later check on the
        // first key shows the order survives the round trip.
        Json payload = Json::object();
        payload["z"] = "中文 \"quoted\"\n";
        payload["a"] = Json::array({1, 2.5, nullptr, true});
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the comparison
        // fails if the integer passes through floating point.
        payload["id"] = 9007199254740993LL;
        const std::optional<Json> back = decrypt_payload(encrypt_payload(payload, RESPONSE_KEY), RESPONSE_KEY);
        QVERIFY(back.has_value());
        QCOMPARE(write_json(*back), write_json(payload));
        QCOMPARE(back->begin().key(), std::string("z"));
    }

    void decryption_failures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        // The decodable rows are this envelope with added noise, and each must decode to the same
        // object checked in decryption_failures.
        const QString envelope = QStringLiteral("mW9pb7vvfKeeCRI4yte2vJWEUpfO7pQev+pizonf8j0=");
        QTest::newRow("clean") << envelope << true;
        QTest::newRow("line breaks and blanks skipped")
            << QStringLiteral("mW9pb7vvfKeeCRI4\r\nyte2vJWE Upf O7pQev+pizonf8j0=\n") << true;
        QTest::newRow("stray characters skipped")
            << QStringLiteral("mW9pb7vvfKeeCRI4*yte2vJWEUpfO7pQev+pizonf8j0=") << true;
        QTest::newRow("missing fill accepted") << QStringLiteral("mW9pb7vvfKeeCRI4yte2vJWEUpfO7pQev+pizonf8j0") << true;
        // The remaining rows must give an empty optional: bad padding, a length that is not whole
        // blocks, empty input, bytes that are not valid UTF-8, and plain JSON.
        QTest::newRow("wrong padding bytes") << QStringLiteral("7msBXVKE160I8AGJgcBycw==") << false;
        QTest::newRow("not a whole block") << QStringLiteral("mW9pb7vvfKeeCRI4yte2") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("ill-formed UTF-8") << QStringLiteral("qywrv+R9iBWHyD0CgUl9Fw==") << false;
        QTest::newRow("encoded surrogate") << QStringLiteral("ag0lNWl1Vn1D3ACFpLpZrQ==") << false;
        QTest::newRow("plain JSON is not cipher text") << QStringLiteral(R"({"code":0})") << false;
    }
    void decryption_failures()
    {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        // The text goes in as UTF-8 bytes; a decoded row must match the known object exactly, not
        // merely decode to something.
        const std::optional<Json> value = decrypt_payload(to_utf8(text), RESPONSE_KEY);
        QCOMPARE(value.has_value(), decodes);
        if (decodes)
            QCOMPARE(write_json(*value), std::string(R"({"code":0,"data":{"ok":true}})"));
    }

    void wrong_key_never_decodes()
    {
        const std::string cipher = encrypt_payload(Json::object({{"a", 1}}), REQUEST_KEY);
        // A text made under one key must not decode under the other, not even to an unrelated
        // value.
        QVERIFY(!decrypt_payload(cipher, RESPONSE_KEY).has_value());
        QVERIFY(encrypt_payload(Json::object(), QStringLiteral("short")).empty());
    }
};

QTEST_GUILESS_MAIN(PayloadCipherTest)
#include "tst_payload_cipher.moc"
