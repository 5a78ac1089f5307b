// A LayoutBoundary keeps a child's relayout from reaching the page above it
// unless the child's size hints changed, and still lets the page follow a
// child that grows, shrinks, hides or shows.
#include "app/ui/layout_boundary.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

using namespace vd;

namespace {

// Counts the relayouts of the widget it watches.
class LayoutCounter : public QObject {
public:
    explicit LayoutCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// A page holding a frame (a caption label and a wrapped label) inside a
// boundary, above a stretching filler.
struct Page {
    QWidget window;
    QFrame* frame = nullptr;
    QLabel* caption = nullptr;
    QLabel* notes = nullptr;
    LayoutBoundary* boundary = nullptr;

    Page()
    {
        auto* layout = new QVBoxLayout(&window);
        frame = new QFrame;
        auto* inner = new QVBoxLayout(frame);
        caption = new QLabel(QStringLiteral("已处理 10 / 90"), frame);
        notes = new QLabel(QStringLiteral("一行"), frame);
        notes->setWordWrap(true);
        inner->addWidget(caption);
        inner->addWidget(notes);
        boundary = new LayoutBoundary(frame, &window);
        layout->addWidget(boundary);
        layout->addStretch(1);
        window.resize(400, 500);
        window.show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

class TestLayoutBoundary : public QObject {
    Q_OBJECT
private slots:
    void a_change_reaches_the_page_only_when_the_size_changes_data();
    void a_change_reaches_the_page_only_when_the_size_changes();
    void it_shows_and_hides_with_its_child();
};

void TestLayoutBoundary::a_change_reaches_the_page_only_when_the_size_changes_data()
{
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("page_relaid");
    QTest::newRow("caption, same size") << false << QStringLiteral("已处理 11 / 90") << false;
    QTest::newRow("caption, wider") << false << QStringLiteral("已处理 11 / 90 · 成功 11，跳过 0，失败 0") << true;
    QTest::newRow("wrapped, same lines") << true << QStringLiteral("两行") << false;
    QTest::newRow("wrapped, more lines")
        << true << QString(QStringLiteral("很长的一段说明文字，")).repeated(20) << true;
}

void TestLayoutBoundary::a_change_reaches_the_page_only_when_the_size_changes()
{
    QFETCH(bool, wrapped);
    QFETCH(QString, text);
    QFETCH(bool, page_relaid);
    Page page;
    QLabel* label = wrapped ? page.notes : page.caption;
    LayoutCounter frame_layouts(page.frame);
    LayoutCounter page_layouts(&page.window);

    label->setText(text);
    Page::settle();

    QVERIFY(frame_layouts.count > 0); // the frame itself is laid out anew either way
    QCOMPARE(page_layouts.count > 0, page_relaid);
    // Whatever reached the page, the frame fits what it now holds.
    QCOMPARE(page.frame->geometry(), page.boundary->rect());
    QCOMPARE(page.boundary->height(), page.frame->heightForWidth(page.boundary->width()));
    QVERIFY(label->geometry().bottom() < page.frame->height());
}

void TestLayoutBoundary::it_shows_and_hides_with_its_child()
{
    Page page;
    const int shown_height = page.boundary->height();
    page.frame->hide();
    Page::settle();
    QVERIFY(page.boundary->isHidden());

    page.caption->setText(QStringLiteral("隐藏时改的文字，宽一些也无妨"));
    page.frame->show();
    Page::settle();
    QVERIFY(!page.boundary->isHidden());
    QVERIFY(page.frame->isVisible());
    QCOMPARE(page.boundary->height(), shown_height);
    QCOMPARE(page.frame->geometry(), page.boundary->rect());

    // A boundary made around a hidden child starts hidden.
    auto* hidden = new QLabel(QStringLiteral("隐藏"));
    hidden->hide();
    const QPointer<LayoutBoundary> second = new LayoutBoundary(hidden, &page.window);
    QVERIFY(second->isHidden());
}

QTEST_MAIN(TestLayoutBoundary)
#include "tst_layout_boundary.moc"
