// The shared QR picture, read back by a real QR reader: level M scaled
// smoothly into the verification panel's 150 × 150, level L for long links,
// and nothing for what no QR code holds.
#include "app/ui/qr_code.h"
#include "tests/support/qr_reader.h"

#include <QGuiApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class QrCodeTest : public QObject {
    Q_OBJECT
private slots:
    void reads_back_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("side");
        QTest::newRow("verification address, M, 150")
            << u"https://h5.example/verify/real-person/301?t=abc"_s << int(vd::QrErrorLevel::Medium) << 150;
        QTest::newRow("non-ASCII text, M, 150")
            << u"认证 https://h5.example/v?名=值"_s << int(vd::QrErrorLevel::Medium) << 150;
        QTest::newRow("long link, L, 236")
            << u"https://pay.example/qr?"_s + QString(400, u'x') << int(vd::QrErrorLevel::Low) << 236;
    }

    void reads_back()
    {
        QFETCH(QString, text);
        QFETCH(int, level);
        QFETCH(int, side);
        const QPixmap pixmap = vd::qr_code_pixmap(text, side, vd::QrErrorLevel(level));
        QCOMPARE(pixmap.size(), QSize(side, side));
        QCOMPARE(vd::test::decode_qr(pixmap.toImage()), text);
    }

    void level_m_needs_more_modules_than_level_l()
    {
        // 50 bytes: version 3 holds them at level L, level M needs version 4.
        const QString text = u"https://h5.example/verify/real-person/301?t=abcdef"_s;
        const QImage low = vd::qr_code_image(text, vd::QrErrorLevel::Low, 1);
        const QImage medium = vd::qr_code_image(text, vd::QrErrorLevel::Medium, 1);
        QVERIFY(medium.width() > low.width());
        // The quiet zone: four white modules on every side.
        for (int x = 0; x < medium.width(); ++x) {
            for (int y : {0, 3, medium.height() - 4, medium.height() - 1})
                QCOMPARE(qGray(medium.pixel(x, y)), 255);
        }
    }

    void nothing_for_what_no_code_holds()
    {
        QVERIFY(vd::qr_code_pixmap(QString(), 150).isNull());
        QVERIFY(vd::qr_code_pixmap(QString(3000, u'a'), 150).isNull());
        QVERIFY(vd::qr_code_pixmap(u"x"_s, 0).isNull());
    }
};

QTEST_MAIN(QrCodeTest)
#include "tst_qr_code.moc"
