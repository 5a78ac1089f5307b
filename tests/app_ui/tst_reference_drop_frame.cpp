// The reference picture drop frame and the style helpers it shares with the
// creation widgets: which dragged files count, the drop cursor, the active
// state and its signals, the disabled frame, and that a changed property
// reaches the style sheet (a rule's qproperty- is applied only on polish).
#include "app/ui/reference_image_drop_frame.h"
#include "app/ui/style_sheet.h"
#include "common/media_types.h"
#include "creation/creation_catalog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using vd::ReferenceImageDropFrame;

namespace {

// Builds the drag payload. A non-empty list becomes URLs; an empty list becomes plain text
// instead, so the "no urls" and "plain text" rows carry no URL at all. The caller keeps the
// returned object alive for every event of one drag.
std::unique_ptr<QMimeData> mime_of(const QList<QUrl>& urls)
{
    auto mime = std::make_unique<QMimeData>();
    if (!urls.isEmpty())
        mime->setUrls(urls);
    else
        mime->setText(QStringLiteral("plain text"));
    return mime;
}

// Delivers the event synchronously to the frame. QEvent starts out accepted, so acceptance is
// cleared first; otherwise an event the frame ignores would still report true.
bool send_enter(QWidget* target, const QMimeData* mime)
{
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Works like send_enter, for the move events that follow an enter while the cursor stays over the
// frame.
bool send_move(QWidget* target, const QMimeData* mime)
{
    QDragMoveEvent event(QPoint(6, 6), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Works like send_enter for the drop. Its return value says whether the frame took the drop.
bool send_drop(QWidget* target, const QMimeData* mime)
{
    QDropEvent event(QPointF(6, 6), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// A leave carries no payload, and its acceptance is never checked; only the frame's state and
// signals matter.
void send_leave(QWidget* target)
{
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestReferenceDropFrame : public QObject {
    Q_OBJECT

private:
    // Gives local URLs a real absolute directory. The named files are never created, because the
    // frame is judged only on the paths it reports.
    QTemporaryDir m_dir;

    QUrl local(const QString& name) { return QUrl::fromLocalFile(m_dir.filePath(name)); }

private slots:
    void paths_from_mime_data();
    void paths_from_mime();
    void picture_extensions_are_the_creation_sets();
    void drag_over_enabled_frame();
    void drop_emits_pictures_in_order();
    void refuses_what_it_cannot_take_data();
    void refuses_what_it_cannot_take();
    void disabled_frame_never_activates();
    void property_changes_reach_the_style_sheet();
};

void TestReferenceDropFrame::paths_from_mime_data()
{
    // The rows show what is kept. Extensions match case-insensitively. Non-local URLs are skipped.
    // Only the last suffix counts, so "archive.png.zip" is refused.
    QTest::addColumn<QStringList>("dragged"); // local names, or full URLs when they have a scheme
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("capital extension beside a text file")
        << QStringList{"shot.PNG", "notes.txt"} << QStringList{"shot.PNG"};
    QTest::newRow("drag order kept") << QStringList{"b.webp", "a.jpeg", "c.TIFF"}
                                     << QStringList{"b.webp", "a.jpeg", "c.TIFF"};
    QTest::newRow("remote picture ignored")
        << QStringList{"https://cdn.example/x.png", "y.gif"} << QStringList{"y.gif"};
    QTest::newRow("no extension") << QStringList{"picture", "archive.png.zip"} << QStringList{};
    QTest::newRow("no urls") << QStringList{} << QStringList{};
}

void TestReferenceDropFrame::paths_from_mime()
{
    QFETCH(QStringList, dragged);
    QFETCH(QStringList, expected);
    QList<QUrl> urls;
    // An entry containing "://" is parsed as a full URL; anything else becomes a file in the
    // temporary directory.
    for (const QString& item : dragged)
        urls.append(item.contains(QLatin1String("://")) ? QUrl(item) : local(item));
    // Expected names are turned into full paths the same way, so the comparison is on whole paths.
    QStringList expected_paths;
    for (const QString& name : expected)
        expected_paths.append(m_dir.filePath(name));
    const auto mime = mime_of(urls);
    QCOMPARE(vd::reference_image_paths_from_mime(mime.get()), expected_paths);
    // The free function and the frame's static helper must agree on every row.
    QCOMPARE(ReferenceImageDropFrame::image_paths_from_mime(mime.get()), expected_paths);
    // A null payload yields an empty list rather than a crash.
    QVERIFY(vd::reference_image_paths_from_mime(nullptr).isEmpty());
}

void TestReferenceDropFrame::picture_extensions_are_the_creation_sets()
{
    // The frame serves the batch dialog and the creation composer alike: it
    // reads the result set, which must stay the creation page's set.
    QStringList result = vd::RESULT_IMAGE_EXTENSIONS;
    // Both lists are sorted so that only membership is compared, not the order the sets were
    // declared in.
    QStringList creation = vd::creation::IMAGE_EXTENSIONS;
    result.sort();
    creation.sort();
    QCOMPARE(result, creation);
}

void TestReferenceDropFrame::drag_over_enabled_frame()
{
    ReferenceImageDropFrame frame;
    // The property holds the string "false" or "true", which is exactly what a [dropActive="true"]
    // style selector matches.
    QCOMPARE(frame.property("dropActive").toString(), QStringLiteral("false"));
    QSignalSpy states(&frame, &ReferenceImageDropFrame::dragStateChanged);
    const auto mime = mime_of({local("a.png")});
    QVERIFY(send_enter(&frame, mime.get()));
    QVERIFY(send_move(&frame, mime.get()));
    QVERIFY(send_move(&frame, mime.get()));
    QVERIFY(send_enter(&frame, mime.get()));
    // Two enters and two moves give one signal: the state is announced only when it changes.
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).toBool(), true);
    QCOMPARE(frame.property("dropActive").toString(), QStringLiteral("true"));
    // Two leaves in a row add one signal: the second leave finds the state already off.
    send_leave(&frame);
    send_leave(&frame);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).toBool(), false);
    QCOMPARE(frame.property("dropActive").toString(), QStringLiteral("false"));
}

void TestReferenceDropFrame::drop_emits_pictures_in_order()
{
    ReferenceImageDropFrame frame;
    QSignalSpy dropped(&frame, &ReferenceImageDropFrame::filesDropped);
    QSignalSpy states(&frame, &ReferenceImageDropFrame::dragStateChanged);
    const auto mime = mime_of({local("two.JPG"), local("readme.md"), local("one.bmp")});
    QVERIFY(send_enter(&frame, mime.get()));
    QVERIFY(send_drop(&frame, mime.get()));
    QCOMPARE(dropped.count(), 1);
    // The drag order is kept and the markdown file is dropped from the list.
    QCOMPARE(dropped.at(0).at(0).toStringList(), (QStringList{m_dir.filePath("two.JPG"), m_dir.filePath("one.bmp")}));
    QCOMPARE(states.count(), 2); // on, then off at the drop
    QVERIFY(!frame.drop_active());
}

void TestReferenceDropFrame::refuses_what_it_cannot_take_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("text file only") << QStringList{"notes.txt"};
    QTest::newRow("browser picture") << QStringList{"https://cdn.example/a.png"};
    QTest::newRow("plain text") << QStringList{};
}

void TestReferenceDropFrame::refuses_what_it_cannot_take()
{
    QFETCH(QStringList, names);
    QList<QUrl> urls;
    for (const QString& name : names)
        urls.append(name.contains(QLatin1String("://")) ? QUrl(name) : local(name));
    const auto mime = mime_of(urls);
    ReferenceImageDropFrame frame;
    QSignalSpy dropped(&frame, &ReferenceImageDropFrame::filesDropped);
    QSignalSpy states(&frame, &ReferenceImageDropFrame::dragStateChanged);
    // Each refused stage returns false; the frame never turns active, so nothing is signalled.
    QVERIFY(!send_enter(&frame, mime.get())); // no drop cursor
    QVERIFY(!send_move(&frame, mime.get()));
    QVERIFY(!send_drop(&frame, mime.get()));
    QCOMPARE(dropped.count(), 0);
    QCOMPARE(states.count(), 0);
}

void TestReferenceDropFrame::disabled_frame_never_activates()
{
    ReferenceImageDropFrame frame;
    QSignalSpy dropped(&frame, &ReferenceImageDropFrame::filesDropped);
    QSignalSpy states(&frame, &ReferenceImageDropFrame::dragStateChanged);
    const auto mime = mime_of({local("a.png")});

    // Disabled in the middle of a drag: the state ends, and the rest of the
    // drag is refused.
    QVERIFY(send_enter(&frame, mime.get()));
    // Disabling mid-drag emits the off signal at once. That makes the count 2: on at the enter,
    // off here.
    frame.set_drop_enabled(false);
    QCOMPARE(states.count(), 2);
    QVERIFY(!frame.drop_active());
    QVERIFY(!send_move(&frame, mime.get()));
    // Even a fresh enter is refused while disabled, and no further state signal appears.
    QVERIFY(!send_enter(&frame, mime.get()));
    QVERIFY(!send_drop(&frame, mime.get()));
    QCOMPARE(states.count(), 2);
    QCOMPARE(dropped.count(), 0);
    QCOMPARE(frame.property("dropActive").toString(), QStringLiteral("false"));

    frame.set_drop_enabled(true);
    // Re-enabling restores the normal path: enter is accepted and the drop emits once.
    QVERIFY(send_enter(&frame, mime.get()));
    QVERIFY(send_drop(&frame, mime.get()));
    QCOMPARE(dropped.count(), 1);
}

void TestReferenceDropFrame::property_changes_reach_the_style_sheet()
{
    QWidget host;
    // Both rules change a widget property through qproperty-, which takes effect only when the
    // widget is polished again after its property changes.
    host.setStyleSheet(QStringLiteral("QLabel[active=\"true\"] { qproperty-indent: 7; }"
                                      "QFrame[dropActive=\"true\"] { qproperty-lineWidth: 5; }"));
    auto* button = new QLabel(QStringLiteral("tab"), &host);
    auto* frame = new ReferenceImageDropFrame(&host);
    host.show();
    // A QLabel's indent is -1 until a rule sets it.
    QCOMPARE(button->indent(), -1);

    vd::set_active(button, true);
    QCOMPARE(button->property("active").toString(), QStringLiteral("true"));
    // The indent reaching 7 shows that set_active re-polishes the widget as well as setting the
    // property.
    QCOMPARE(button->indent(), 7);
    vd::set_active(button, false);
    QCOMPARE(button->property("active").toString(), QStringLiteral("false"));

    const auto mime = mime_of({local("a.png")});
    QVERIFY(send_enter(frame, mime.get()));
    // A line width of 5 shows that the frame's drag enter re-polishes it too.
    QCOMPARE(frame->lineWidth(), 5);
}

QTEST_MAIN(TestReferenceDropFrame)
#include "tst_reference_drop_frame.moc"
