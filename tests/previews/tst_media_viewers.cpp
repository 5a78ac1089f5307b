// The viewers and result tiles as a page reaches them through the window:
// open_media_url routes by type and extension, the image viewer opens local
// and remote pictures without blocking (and reports what it cannot show),
// zoom is clamped and panning moves the scroll bars, the video player's
// controls, the media card's states and clicks, and the progress colours.
#include "app/ui/main_window.h"
#include "previews/ui/media_viewers.h"
#include "previews/ui/media_widgets.h"
#include "previews/ui/zoomable_image.h"
#include "sandbox/media_render.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using vd::ImageViewerDialog;
using vd::MediaViewer;
using vd::VideoPlayerDialog;
using vd::ZoomableImageLabel;

namespace {

// Returns the first visible top-level widget of type Dialog, or null when there is none; hidden
// dialogs that are closed but not yet deleted are skipped, so a test can tell a dialog that opened
// from one left over.
template <typename Dialog> Dialog* open_dialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Closes every top-level dialog and then flushes deferred deletes, so any dialog scheduled for
// deletion on close is gone before the next test looks for open ones.
void close_dialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(widget))
            widget->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Solid-colour picture with no alpha channel, used both for files written to disk and for images
// set directly on a viewer.
QImage filled(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Collects button labels in findChildren order, and the tests compare them as an ordered list, so
// the order of buttons in a dialog is part of what is checked.
QStringList button_texts(QWidget* dialog)
{
    QStringList texts;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        texts << button->text();
    return texts;
}

} // namespace

class TestMediaViewers : public QObject {
    Q_OBJECT

private:
    // Shared with the window through its options; it records each message box as a line, so tests
    // can compare warnings without real boxes appearing.
    std::shared_ptr<vd::test::RecordingPrompter> m_prompter;
    // One window for the whole run, built once in initTestCase; the dialogs under test are opened
    // with it and routed through it.
    std::unique_ptr<vd::MainWindow> m_window;
    // Holds every picture and clip the tests write; it is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;

    // Writes a solid picture into the temporary directory, the format chosen by Qt from the name's
    // extension, and returns its path.
    QString picture(const QString& name, const QColor& colour, int width = 800, int height = 400)
    {
        const QString path = m_dir.filePath(name);
        filled(width, height, colour).save(path);
        return path;
    }

private slots:
    void initTestCase();
    void cleanup();
    void viewer_choice_data();
    void viewer_choice();
    void window_routes_media();
    void image_viewer_of_a_local_picture();
    void image_viewer_refuses_what_it_cannot_show();
    void image_viewer_fetches_without_blocking();
    void zoom_is_clamped();
    void wheel_and_pan();
    void video_player_controls();
    void media_card_data();
    void media_card();
    void media_card_shows_local_picture_through_the_window();
    void inline_progress_data();
    void inline_progress();
};

void TestMediaViewers::initTestCase()
{
    m_prompter = std::make_shared<vd::test::RecordingPrompter>();
    vd::MainWindowOptions options;
    options.prompter = m_prompter;
    options.login_video_path = QString();
    m_window = std::make_unique<vd::MainWindow>(options);
}

void TestMediaViewers::cleanup()
{
    // Runs after each test function, so a dialog left open by a failed check cannot be found by
    // the next test, and recorded boxes start empty.
    close_dialogs();
    m_prompter->boxes.clear();
}

// Rows pin the routing rules: an empty source opens nothing, an explicit type beats the extension,
// the extension is matched regardless of case and query string, and a source with no known picture
// extension and no type goes to video.
void TestMediaViewers::viewer_choice_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("viewer");
    QTest::newRow("empty source") << ""
                                  << "image" << int(MediaViewer::None);
    QTest::newRow("png, no type") << "https://h/r.PNG?x=1"
                                  << "" << int(MediaViewer::Image);
    QTest::newRow("no extension, no type") << "https://h/r"
                                           << "" << int(MediaViewer::Video);
    QTest::newRow("mp4, no type") << "/tmp/r.mp4"
                                  << "" << int(MediaViewer::Video);
    QTest::newRow("type image wins") << "https://h/r.mp4"
                                     << "image" << int(MediaViewer::Image);
    QTest::newRow("type video wins") << "https://h/r.png"
                                     << "video" << int(MediaViewer::Video);
    // An unknown type falls back to the image viewer, unlike a missing type, which falls back to
    // looking at the extension.
    QTest::newRow("other type") << "https://h/r"
                                << "audio" << int(MediaViewer::Image);
}

void TestMediaViewers::viewer_choice()
{
    QFETCH(QString, source);
    QFETCH(QString, type);
    QFETCH(int, viewer);
    // The enum is compared as int because the data table stores that column as int.
    QCOMPARE(int(vd::media_viewer_for(source, type)), viewer);
}

void TestMediaViewers::window_routes_media()
{
    // Goes through the Workbench interface, so the routing tested is what any caller holding that
    // interface gets.
    vd::Workbench& workbench = *m_window;
    workbench.open_media_url(QString(), QStringLiteral("image"));
    // An empty source must not open any dialog at all, whatever the type.
    QVERIFY(!open_dialog<QDialog>());

    workbench.open_media_url(picture(QStringLiteral("route.png"), Qt::red), QString());
    QVERIFY(open_dialog<ImageViewerDialog>());
    close_dialogs();

    // Checked only after the image case, so machines without a media backend still test picture
    // routing.
    if (!QMediaPlayer().isAvailable())
        QSKIP("no multimedia backend");
    // A path with no extension and no type, which viewer_choice maps to video; no file named clip
    // is created, so the player opens even for a source that does not exist yet.
    workbench.open_media_url(m_dir.filePath(QStringLiteral("clip")), QString());
    QVERIFY(open_dialog<VideoPlayerDialog>());
    // The routing opened only the video player, not an image viewer as well.
    QVERIFY(!open_dialog<ImageViewerDialog>());
}

void TestMediaViewers::image_viewer_of_a_local_picture()
{
    // Built with the window and the recording prompter; the last two members stay null in every
    // test here.
    vd::MediaViewerContext context{m_window.get(), m_prompter.get(), nullptr, nullptr};
    auto* dialog = qobject_cast<ImageViewerDialog*>(
        vd::open_image_dialog(context, picture(QStringLiteral("local.png"), Qt::blue, 2000, 1000)));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("查看图片"));
    QVERIFY(dialog->isModal());
    QCOMPARE(button_texts(dialog), (QStringList{"缩小", "放大", "适应窗口", "100%", "全屏", "关闭"}));
    // Fitted on the next turn of the event loop, inside the viewport.
    QTRY_VERIFY(dialog->viewer()->fit_mode());
    const QSize viewport = dialog->area()->viewport()->size();
    // The 24-pixel margin is the room fit_to_size leaves, as zoom_is_clamped shows with 224 by 124
    // giving room for 200 by 100.
    QVERIFY(dialog->viewer()->width() <= viewport.width() - 24);
    QVERIFY(dialog->viewer()->height() <= viewport.height() - 24);

    // actual_size shows the picture at scale 1, so the label takes the picture's own pixel size
    // and fit mode is switched off.
    dialog->viewer()->actual_size();
    QCOMPARE(dialog->viewer()->size(), QSize(2000, 1000));
    QVERIFY(!dialog->viewer()->fit_mode());
    dialog->resize(900, 650); // not in fit mode: the scale stays
    // Gives the resize a turn of the event loop; had fit mode still been on, the scale would have
    // followed the new size.
    QTest::qWait(20);
    QCOMPARE(dialog->viewer()->scale(), 1.0);

    // Toggling twice checks that the button text follows the state both ways and ends back where
    // it started.
    dialog->toggle_full_screen();
    QCOMPARE(dialog->full_screen_button()->text(), QStringLiteral("退出全屏"));
    dialog->toggle_full_screen();
    QCOMPARE(dialog->full_screen_button()->text(), QStringLiteral("全屏"));
    // No warning was raised while showing a valid local picture.
    QVERIFY(m_prompter->boxes.isEmpty());
}

void TestMediaViewers::image_viewer_refuses_what_it_cannot_show()
{
    // Has a picture extension but text content, so only decoding can reject it.
    const QString not_a_picture = m_dir.filePath(QStringLiteral("fake.png"));
    QFile file(not_a_picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    vd::MediaViewerContext context{m_window.get(), m_prompter.get(), nullptr, nullptr};
    // A file that does not decode and a file that does not exist both give a null dialog.
    QVERIFY(!vd::open_image_dialog(context, not_a_picture));
    QVERIFY(!vd::open_image_dialog(context, m_dir.filePath(QStringLiteral("missing.png"))));
    // One line per refused open, in order, each recorded as kind, title and message joined by
    // bars; both failures give the same message.
    QCOMPARE(m_prompter->lines(), (QStringList{"warning|无法查看图片|图片文件无效或已不可访问。",
                                               "warning|无法查看图片|图片文件无效或已不可访问。"}));
}

void TestMediaViewers::image_viewer_fetches_without_blocking()
{
    // Local file server for this test; every request to it is journalled.
    vd::test::SandboxFixture sandbox;
    QVERIFY(sandbox.started());
    QImage image = filled(300, 200, Qt::green);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encodes the image as PNG into png; the buffer's scope ends before the bytes are used.
        image.save(&buffer, "PNG");
    }
    sandbox.state().put_file("results/view.png", {png.toStdString(), "image/png"});
    vd::sandbox::Fault slow;
    slow.delay_ms = 300;
    // The 300 ms delay is longer than the 250 ms allowed below, so returning in time proves the
    // dialog does not wait for the answer.
    sandbox.server().set_fault("/files/results/view.png", slow);
    const QString url = sandbox.server().files_base_url() + QStringLiteral("results/view.png");

    vd::MediaViewerContext context{m_window.get(), m_prompter.get(), nullptr, nullptr};
    QElapsedTimer clock;
    clock.start();
    auto* dialog = qobject_cast<ImageViewerDialog*>(vd::open_image_dialog(context, url));
    QVERIFY(clock.elapsed() < 250); // did not wait for the answer
    QVERIFY(dialog);
    // Until the bytes arrive, the viewer shows its loading text instead of an image.
    QCOMPARE(dialog->viewer()->text(), QStringLiteral("正在加载图片…"));
    // A decoded size of 300 by 200 shows the whole body arrived and decoded.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->viewer()->image().size(), QSize(300, 200), 10000);
    const auto requests = sandbox.requests_to("/files/results/view.png");
    // Exactly one request, so opening the viewer does not fetch the same URL twice.
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests.front().header("user-agent"), std::string("Mozilla/5.0 VerdaluneDesktop/1.0"));
    close_dialogs();

    vd::sandbox::Fault missing;
    missing.status = 404;
    // Replaces the delay with a 404 answer on the same path for the second open.
    sandbox.server().set_fault("/files/results/view.png", missing);
    // QPointer becomes null if the dialog is deleted, so the last check passes whether the failed
    // dialog is hidden or destroyed.
    QPointer<QDialog> failed = vd::open_image_dialog(context, url);
    QTRY_VERIFY_WITH_TIMEOUT(!m_prompter->boxes.isEmpty(), 10000);
    // The HTTP status code is part of the warning text.
    QCOMPARE(m_prompter->lines(), QStringList{"warning|无法查看图片|图片加载失败：服务器返回 HTTP 404"});
    QTRY_VERIFY(!failed || !failed->isVisible());
}

void TestMediaViewers::zoom_is_clamped()
{
    ZoomableImageLabel label;
    // Zooming without an image changes neither the scale nor the mode.
    label.set_zoom(2.0, true); // no image: ignored
    QCOMPARE(label.scale(), 1.0);
    QVERIFY(!label.fit_mode());

    // Setting an image sizes the label to the image at scale 1.
    label.set_image(filled(100, 50, Qt::red));
    QCOMPARE(label.size(), QSize(100, 50));
    // Each zoom_in multiplies the scale by 1.2; eleven steps give about 7.43, still under the
    // upper limit.
    for (int i = 0; i < 11; ++i)
        label.zoom_in();
    QVERIFY(qFuzzyCompare(label.scale(), std::pow(1.2, 11)));
    QCOMPARE(QString::number(label.scale(), 'f', 2), QStringLiteral("7.43"));
    // 742 is twice the 371 taken from the height, not the 743 the width alone would give.
    QCOMPARE(label.size(), QSize(742, 371)); // 743 x 371.5, the ratio kept
    // A twelfth step would reach about 8.92, so the scale clamps to 8.0 and the label is exactly
    // 800 by 400.
    label.zoom_in();
    QCOMPARE(label.scale(), 8.0);
    QCOMPARE(label.size(), QSize(800, 400));
    // Thirty divisions by 1.2 fall far below 0.1, so the lower clamp holds and 100 by 50 becomes
    // 10 by 5.
    for (int i = 0; i < 30; ++i)
        label.zoom_out();
    QCOMPARE(label.scale(), 0.1);
    QCOMPARE(label.size(), QSize(10, 5));

    // The room is the size less 24 on each axis; 100 by 50 fits 200 by 100 at 2.0 on both axes.
    label.fit_to_size(QSize(224, 124)); // room 200 x 100
    QCOMPARE(label.scale(), 2.0);
    QVERIFY(label.fit_mode());
    // One pixel over 100 would be a scale of 0.01, below the 0.1 floor.
    label.fit_to_size(QSize(10, 10)); // room of one pixel: the clamp holds
    QCOMPARE(label.scale(), 0.1);
    label.zoom_in(); // leaves fit mode
    QVERIFY(!label.fit_mode());
    // A new image resets the scale to 1.0 after any zoom.
    label.set_image(filled(30, 30, Qt::red));
    QCOMPARE(label.scale(), 1.0);
}

void TestMediaViewers::wheel_and_pan()
{
    // A 1200 by 900 picture in a 300 by 200 area leaves both scroll bars room to move.
    vd::ZoomableImageScrollArea area;
    auto* viewer = new ZoomableImageLabel;
    area.set_viewer(viewer);
    area.resize(300, 200);
    viewer->set_image(filled(1200, 900, Qt::gray));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // Sends a synthetic vertical wheel step with no modifiers straight to the target widget,
    // without the window system.
    const auto wheel = [](QWidget* target, int delta) {
        QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    // A step down on the viewport zooms out once, dividing by 1.2; a step up on the label zooms
    // back in, so both widgets handle the wheel.
    wheel(area.viewport(), -120);
    QVERIFY(qFuzzyCompare(viewer->scale(), 1.0 / 1.2));
    wheel(viewer, 120);
    QVERIFY(qFuzzyCompare(viewer->scale(), 1.0));
    QCOMPARE(area.verticalScrollBar()->value(), 0); // the wheel zooms, it does not scroll

    // A left press on the picture starts panning and shows the closed-hand cursor.
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QVERIFY(area.is_panning());
    QCOMPARE(viewer->cursor().shape(), Qt::ClosedHandCursor);
    // The pointer moves 30 left and 20 up from the press point with the left button held, so the
    // picture is dragged and the scroll bars move 30 and 20 the other way.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 80), viewer->mapToGlobal(QPointF(70, 80)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer, &move);
    QCOMPARE(area.horizontalScrollBar()->value(), 30);
    QCOMPARE(area.verticalScrollBar()->value(), 20);
    // Releasing ends panning, and the open-hand cursor is left on the area.
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(70, 80));
    QVERIFY(!area.is_panning());
    QCOMPARE(area.cursor().shape(), Qt::OpenHandCursor);
}

void TestMediaViewers::video_player_controls()
{
    if (!QMediaPlayer().isAvailable())
        QSKIP("no multimedia backend");
    // Renders a 320 by 180 still and encodes it as a clip; nothing comes back when no encoder is
    // at hand.
    const std::optional<std::string> mp4 =
        vd::sandbox::render_result_mp4(vd::sandbox::render_result_png("t", "clip", 320, 180));
    if (!mp4)
        QSKIP("no ffmpeg to make a clip");
    const QString path = m_dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Writes the clip's bytes with an explicit length, since the data is binary.
    file.write(mp4->data(), static_cast<qint64>(mp4->size()));
    file.close();

    vd::MediaViewerContext context{m_window.get(), m_prompter.get(), nullptr, nullptr};
    auto* dialog = qobject_cast<VideoPlayerDialog*>(vd::open_video_dialog(context, path));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("播放视频"));
    // The player widget and slider carry these object names; the slider found by name is the same
    // one the dialog exposes.
    QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("ResultVideoPlayer")));
    QCOMPARE(dialog->findChild<QSlider*>(QStringLiteral("ResultVideoSlider")), dialog->slider());
    // Only a pause button at first, since playback starts when the dialog opens.
    QCOMPARE(button_texts(dialog), (QStringList{"暂停", "关闭"}));
    // The two-second clip's duration sets the slider's range.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->slider()->maximum() > 1500, 10000);
    // Once the duration is known, the time label ends with the total in minutes and seconds.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->time_label()->text().endsWith(QLatin1String(" / 00:02")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->player()->playbackState(), QMediaPlayer::PlayingState, 10000);
    // The button text changes after the state, hence waiting on the text and then a plain check of
    // the state.
    dialog->toggle_playback();
    QTRY_COMPARE(dialog->play_button()->text(), QStringLiteral("播放"));
    QCOMPARE(dialog->player()->playbackState(), QMediaPlayer::PausedState);
    dialog->toggle_playback();
    QTRY_COMPARE(dialog->play_button()->text(), QStringLiteral("暂停"));
    // Played to the end, the player stops by itself; the button follows it
    // and plays the clip again.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->player()->playbackState(), QMediaPlayer::StoppedState, 10000);
    QCOMPARE(dialog->play_button()->text(), QStringLiteral("播放"));
    dialog->toggle_playback();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->player()->playbackState(), QMediaPlayer::PlayingState, 10000);
    QCOMPARE(dialog->play_button()->text(), QStringLiteral("暂停"));
    // Taken before close because the dialog, and the player with it, is deleted later rather than
    // at once.
    QMediaPlayer* player = dialog->player(); // alive until the deferred delete
    dialog->close();
    // Closing the dialog stops playback straight away.
    QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState);
}

// Rows cover clickable picture and video cards, a picture with no click handler, and an empty
// source with and without retry; without_source picks the failed, retryable state.
void TestMediaViewers::media_card_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<bool>("without_source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("clickable");
    QTest::newRow("picture, clickable") << "https://h.invalid/a.png"
                                        << "image" << true << false << "预览中"
                                        << "image"
                                        << "点击查看" << true;
    QTest::newRow("video, clickable") << "https://h.invalid/a.mp4"
                                      << "video" << true << false << "▶"
                                      << "video"
                                      << "点击播放" << true;
    // Without a handler the card is not clickable and its tooltip is the source URL itself.
    QTest::newRow("picture, no handler") << "https://h.invalid/a.png"
                                         << "image" << false << false << "预览中"
                                         << "image"
                                         << "https://h.invalid/a.png" << false;
    QTest::newRow("no source, retry") << ""
                                      << "image" << true << true << "生成失败"
                                      << "failed"
                                      << "点击重试" << true;
    // With no source and no retry, nothing is clickable, the media property is empty and the
    // tooltip repeats the text.
    QTest::newRow("no source, no retry") << ""
                                         << "image" << true << false << "等待结果"
                                         << ""
                                         << "等待结果" << false;
}

void TestMediaViewers::media_card()
{
    QFETCH(QString, source);
    QFETCH(QString, type);
    QFETCH(bool, handler);
    QFETCH(bool, without_source);
    QFETCH(QString, text);
    QFETCH(QString, media);
    QFETCH(QString, tooltip);
    QFETCH(bool, clickable);
    int clicks = 0;
    // Left empty when handler is false, so the card gets no callback at all.
    std::function<void()> on_click;
    if (handler)
        on_click = [&clicks] { ++clicks; };
    std::unique_ptr<QFrame> card(
        vd::batch_media_card(*m_window, source, type, source.isEmpty() ? text : QString(), on_click, without_source));
    auto* thumb = card->findChild<QLabel*>(QStringLiteral("BatchMediaThumb"));
    QCOMPARE(card->objectName(), QStringLiteral("BatchMediaCard"));
    QVERIFY(thumb);
    // The thumbnail has a fixed 150 by 78 size in every state.
    QCOMPARE(thumb->size(), QSize(150, 78));
    QCOMPARE(thumb->text(), text);
    QCOMPARE(thumb->property("media").toString(), media);
    QCOMPARE(card->toolTip(), tooltip);
    QCOMPARE(card->property("clickable").toBool(), clickable);
    // The retry property is set only in the failed state.
    QCOMPARE(card->property("retry").toBool(), media == QLatin1String("failed"));
    QCOMPARE(thumb->cursor().shape(), clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // A right press must not trigger the callback.
    QTest::mousePress(thumb, Qt::RightButton);
    QCOMPARE(clicks, 0);
    QTest::mousePress(thumb, Qt::LeftButton);
    // A left press on the thumbnail and one near the card's corner each count once, so the whole
    // card reacts, not only the thumbnail.
    QTest::mousePress(card.get(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCOMPARE(clicks, clickable ? 2 : 0);
}

void TestMediaViewers::media_card_shows_local_picture_through_the_window()
{
    std::unique_ptr<QFrame> card(
        vd::batch_media_card(*m_window, picture(QStringLiteral("cell.png"), Qt::magenta, 320, 180), "image", {}));
    auto* thumb = card->findChild<QLabel*>(QStringLiteral("BatchMediaThumb"));
    QVERIFY(!thumb->pixmap().isNull());
    // Scaled to the thumbnail's width, ratio kept: 180 times 150 over 320 is 84.375, shown as 84.
    QCOMPARE(thumb->pixmap().size(), QSize(150, 84));
    // Once a picture is shown, the placeholder text is cleared.
    QVERIFY(thumb->text().isEmpty());
}

// Values of 75 and above take one colour pair, 35 to 74 another, and below 35 a pair that depends
// on the mode; values are clamped to 0 to 100 for the bar.
void TestMediaViewers::inline_progress_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("border");
    QTest::addColumn<QString>("text_colour");
    QTest::newRow("done") << 100 << "main" << 100 << "#bbf7d0"
                          << "#166534";
    // 180 is shown as 100 and coloured as done.
    QTest::newRow("over 100") << 180 << "video" << 100 << "#bbf7d0"
                              << "#166534";
    QTest::newRow("75") << 75 << "video" << 75 << "#bbf7d0"
                        << "#166534";
    QTest::newRow("74") << 74 << "main" << 74 << "#fde68a"
                        << "#92400e";
    QTest::newRow("35") << 35 << "video" << 35 << "#fde68a"
                        << "#92400e";
    QTest::newRow("34 video") << 34 << "video" << 34 << "#bfdbfe"
                              << "#1d4ed8";
    QTest::newRow("34 main") << 34 << "main" << 34 << "#bae6fd"
                             << "#075985";
    // -5 is shown as 0 and coloured like the other low values in main mode.
    QTest::newRow("negative") << -5 << "main" << 0 << "#bae6fd"
                              << "#075985";
}

void TestMediaViewers::inline_progress()
{
    QFETCH(int, progress);
    QFETCH(QString, mode);
    QFETCH(int, shown);
    QFETCH(QString, border);
    QFETCH(QString, text_colour);
    // The text passed does not follow the progress value; label and tooltip show it exactly as
    // given.
    std::unique_ptr<QFrame> panel(vd::batch_inline_progress(progress, QStringLiteral("生成中 40%"), mode));
    QCOMPARE(panel->objectName(), QStringLiteral("InlineProgressPanel"));
    QCOMPARE(panel->toolTip(), QStringLiteral("生成中 40%"));
    QCOMPARE(panel->minimumHeight(), 68);
    QCOMPARE(panel->maximumHeight(), 72);
    auto* label = panel->findChild<QLabel*>(QStringLiteral("InlineProgressLabel"));
    auto* track = panel->findChild<QProgressBar*>(QStringLiteral("InlineProgressTrack"));
    QVERIFY(label && track);
    QCOMPARE(label->text(), QStringLiteral("生成中 40%"));
    QCOMPARE(track->value(), shown);
    QCOMPARE(track->height(), 6);
    QVERIFY(!track->isTextVisible());
    // Only the border and text colours are checked, as substrings of the panel's style sheet.
    QVERIFY(panel->styleSheet().contains(QStringLiteral("border: 1px solid ") + border));
    QVERIFY(panel->styleSheet().contains(QStringLiteral("color: ") + text_colour));

    std::unique_ptr<QPushButton> button(
        vd::batch_result_action_button(QStringLiteral("下载"), QStringLiteral("download")));
    // The variant property is result- followed by the kind given.
    QCOMPARE(button->property("variant").toString(), QStringLiteral("result-download"));
    QCOMPARE(button->minimumWidth(), 0);
    // Zero minimum width with an expanding policy lets the button shrink or grow with its row.
    QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

QTEST_MAIN(TestMediaViewers)
#include "tst_media_viewers.moc"
