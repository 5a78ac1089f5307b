// The payment QR picture reads back to its link with a real QR reader, and
// the history table keeps wheel turns to itself only once it can scroll.
#include "recharge/ui/recharge_widgets.h"
#include "tests/support/qr_reader.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// A wheel turn downwards over the middle of `widget`; true when taken.
bool turn_wheel(QWidget* widget)
{
    // The point is the widget's centre in its own coordinates, and the global position is mapped
    // from it. An angle delta of -120 on the y axis is one notch downwards, with no pixel delta.
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    // Whether the turn was taken is read from the event's accepted flag after delivery.
    return event.isAccepted();
}

} // namespace

class TestRechargeWidgets : public QObject {
    Q_OBJECT
private slots:
    void qr_reads_back_data();
    void qr_reads_back();
    void qr_refuses_what_no_code_holds();
    void wheel_goes_to_the_page_until_the_table_scrolls();
};

void TestRechargeWidgets::qr_reads_back_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("payment link") << "weixin://wxpay/bizpayurl?pr=VD202612152300005001";
    // The long row adds 600 characters to a URL, so the reader must handle a much denser code at
    // the same picture size.
    QTest::newRow("long link") << "https://pay.example/qr?" + QString(600, u'x');
}

void TestRechargeWidgets::qr_reads_back()
{
    QFETCH(QString, link);
    const QPixmap pixmap = vd::qr_pixmap(link);
    // Without a size argument the picture is 236 by 236 pixels.
    QCOMPARE(pixmap.size(), QSize(236, 236));
    QCOMPARE(vd::test::decode_qr(pixmap.toImage()), link);
}

void TestRechargeWidgets::qr_refuses_what_no_code_holds()
{
    // An empty text and 3000 characters, more than any QR code can hold, both give a null pixmap;
    // a size argument of 100 gives a 100 by 100 picture.
    QVERIFY(vd::qr_pixmap(QString()).isNull());
    QVERIFY(vd::qr_pixmap(QString(3000, u'a')).isNull());
    QCOMPARE(vd::qr_pixmap(QStringLiteral("x"), 100).size(), QSize(100, 100));
}

void TestRechargeWidgets::wheel_goes_to_the_page_until_the_table_scrolls()
{
    // The table sits at the top of content made 1200 pixels taller by spacing, so the page itself
    // can always scroll.
    QScrollArea page;
    page.resize(400, 300);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* table = new vd::IsolatedWheelTableWidget(5, 2, content);
    table->setFixedHeight(400); // all five rows visible
    layout->addWidget(table);
    layout->addSpacing(1200);
    page.setWidget(content);
    page.setWidgetResizable(true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QVERIFY(!turn_wheel(table->viewport())); // left to the page

    // Sixty rows in 200 pixels make the table scroll; processEvents lets the new row count and
    // height reach its scroll bar before the maximum is read.
    table->setRowCount(60);
    table->setFixedHeight(200);
    QApplication::processEvents();
    QVERIFY(table->verticalScrollBar()->maximum() > 0);
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    const int page_before = page.verticalScrollBar()->value();
    QVERIFY(turn_wheel(table->viewport())); // taken at the bottom too
    // The page's position is unchanged, so a turn at the table's end is not passed on to the page.
    QCOMPARE(page.verticalScrollBar()->value(), page_before);
    table->verticalScrollBar()->setValue(0);
    // From the top, the same turn moves the table down and still leaves the page where it was.
    QVERIFY(turn_wheel(table->viewport()));
    QVERIFY(table->verticalScrollBar()->value() > 0);
    QCOMPARE(page.verticalScrollBar()->value(), page_before);
}

QTEST_MAIN(TestRechargeWidgets)
#include "tst_recharge_widgets.moc"
