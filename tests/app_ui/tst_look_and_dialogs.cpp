// How the window looks and speaks before anyone logged in: disabled buttons
// of every variant look disabled, Qt's own texts and the message boxes are
// Chinese, the folder dialog opens at a folder that exists, the account
// field has the focus, and the login video fits at the minimum window size.
#include "app/ui/application.h"
#include "app/ui/controls.h"
#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "app/ui/prompter.h"
#include "app/ui/showcase_video_view.h"
#include "app/ui/style_sheet.h"
#include "recording_prompter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <functional>

namespace {

// Runs `inspect` on the first modal dialog that opens while `open` runs
// (message boxes and file dialogs block in a nested event loop); `inspect`
// must close it.
void with_modal_dialog(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect)
{
    // Ticks every 20 ms; because open() blocks inside the dialog's own nested event loop, these
    // ticks are still delivered there, and the first one that finds an active modal widget hands
    // it to inspect. If no modal ever opens, open() returns and the timer dies with this frame.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopping before inspect means inspect runs once, even if the dialog is still open on
            // a later tick.
            poll.stop();
            inspect(modal);
        }
    });
    poll.start();
    // Returns only after the dialog has closed, so inspect has already run once the caller
    // continues.
    open();
}

// grab() renders the button as it is drawn now, disabled state included; for the 160×48 buttons
// below the sample is taken at (80, 3).
QColor background_sample(QPushButton* button)
{
    // Top centre, inside the border and above the text.
    return button->grab().toImage().pixelColor(button->width() / 2, 3);
}

// Tolerance of 3 per colour channel, with alpha ignored: #f2f4f7 matches #f0f5f7 but not #eef4f7.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

} // namespace

// Qt Test runs the private slots in declaration order, and each *_data slot supplies the rows for
// the slot of the same name without the suffix.
class TestLookAndDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void disabled_buttons_look_disabled_data();
    void disabled_buttons_look_disabled();
    void focused_buttons_show_it_on_their_border_data();
    void focused_buttons_show_it_on_their_border();
    void qt_standard_texts_are_chinese_data();
    void qt_standard_texts_are_chinese();
    void message_boxes_name_their_buttons_in_chinese_data();
    void message_boxes_name_their_buttons_in_chinese();
    void folder_dialog_starts_at_nearest_existing_folder_data();
    void folder_dialog_starts_at_nearest_existing_folder();
    void account_field_has_focus_at_start();
    void login_video_fits_at_minimum_window_size();
    void video_frames_convert_on_the_cpu_data();
    void video_frames_convert_on_the_cpu();
};

void TestLookAndDialogs::initTestCase()
{
    // A failure here ends the whole run, since every Chinese-text check below depends on these
    // translations.
    QVERIFY2(vd::install_qt_translations(*qApp), "Qt's Chinese translations are not installed");
}

void TestLookAndDialogs::disabled_buttons_look_disabled_data()
{
    // For "AppRoot" rows the frame gets the same object name as the root widget.
    QTest::addColumn<QString>("container"); // object name of the button's parent frame
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("name"); // object name of the button
    // Expected background of the disabled button, checked with near() at the sampled pixel.
    QTest::addColumn<QColor>("disabled");
    const QColor light(0xf2, 0xf4, 0xf7);
    const QColor dark(0x1e, 0x29, 0x3b);
    // An empty variant leaves the "variant" property unset, and an empty name leaves the object
    // name empty.
    QTest::newRow("plain") << "AppRoot"
                           << ""
                           << "" << light;
    for (const char* variant :
         {"primary", "secondary", "chip", "warning", "success", "danger", "dark", "quiet", "timeSelect"})
        QTest::newRow(variant) << "AppRoot" << variant << "" << light;
    // This variant alone expects its own disabled colour instead of the light one.
    QTest::newRow("largePrimary (login)") << "AppRoot"
                                          << "largePrimary"
                                          << "" << QColor(0xcb, 0xd5, 0xe1);
    // Same variant as the row above, but the button also carries an object name, so a rule keyed
    // on that name must keep the disabled look.
    QTest::newRow("secondary, send code") << "AppRoot"
                                          << "secondary"
                                          << "SendSmsButton" << light;
    // These rows place the button in a frame named TopBar and expect the dark background instead
    // of the light one.
    QTest::newRow("top bar: refresh") << "TopBar"
                                      << ""
                                      << "RefreshPointsButton" << dark;
    QTest::newRow("top bar: recharge") << "TopBar"
                                       << ""
                                       << "RechargePointsButton" << dark;
    QTest::newRow("top bar: logout") << "TopBar"
                                     << "logout"
                                     << "" << dark;
}

void TestLookAndDialogs::disabled_buttons_look_disabled()
{
    QFETCH(QString, container);
    QFETCH(QString, variant);
    QFETCH(QString, name);
    QFETCH(QColor, disabled);
    // Named to match the container name the rows use for plain placement, with the application
    // style sheet set on it so it reaches every child.
    QWidget root;
    root.setObjectName(QStringLiteral("AppRoot"));
    root.setStyleSheet(vd::application_style_sheet());
    auto* frame = new QFrame(&root);
    frame->setObjectName(container);
    auto* layout = new QHBoxLayout(frame);
    // Two identical buttons differ only in their enabled state, so any difference between their
    // images comes from being disabled.
    QPushButton* buttons[2];
    for (QPushButton*& button : buttons) {
        button = new QPushButton(QStringLiteral("检查更新"), frame);
        button->setObjectName(name);
        if (!variant.isEmpty())
            button->setProperty("variant", variant);
        // A fixed size makes both grabs the same size, so the image comparison below cannot differ
        // merely by size.
        button->setFixedSize(160, 48);
        layout->addWidget(button);
    }
    buttons[1]->setEnabled(false);
    root.resize(400, 100);
    root.show();
    // Waits until the window is exposed, so the buttons are styled and laid out before they are
    // grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    const QImage enabled = buttons[0]->grab().toImage();
    const QImage off = buttons[1]->grab().toImage();
    // First check that the disabled look differs at all, then that it has the expected colour.
    QVERIFY2(enabled != off, "the disabled button looks exactly like the enabled one");
    const QColor sample = background_sample(buttons[1]);
    QVERIFY2(near(sample, disabled),
             qPrintable(QStringLiteral("disabled background %1, expected %2").arg(sample.name(), disabled.name())));
}

void TestLookAndDialogs::focused_buttons_show_it_on_their_border_data()
{
    QTest::addColumn<QString>("variant");
    // A row tag must not be empty, so the empty variant, whose first character is '\0', is named
    // "plain".
    for (const char* variant : {"", "primary", "secondary", "largePrimary", "loginTab", "nav", "quiet", "logout"})
        QTest::newRow(*variant ? variant : "plain") << variant;
}

void TestLookAndDialogs::focused_buttons_show_it_on_their_border()
{
    QFETCH(QString, variant);
    QWidget root;
    root.setObjectName(QStringLiteral("AppRoot"));
    root.setStyleSheet(vd::application_style_sheet());
    auto* layout = new QHBoxLayout(&root);
    QPushButton* buttons[2];
    for (QPushButton*& button : buttons) {
        button = new QPushButton(QStringLiteral("用户名登录"), &root);
        if (!variant.isEmpty())
            button->setProperty("variant", variant);
        button->setFixedSize(160, 48);
        layout->addWidget(button);
    }
    root.show();
    // Waits for the window to become active, since setFocus only takes effect in the active
    // window.
    QVERIFY(QTest::qWaitForWindowActive(&root));
    // Tab reason, as keyboard focus; QTRY_VERIFY keeps polling until the focus has arrived or the
    // default timeout runs out.
    buttons[1]->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(buttons[1]->hasFocus());
    // Only the focus tells the two apart: the keyboard's place must show.
    QVERIFY2(buttons[0]->grab().toImage() != buttons[1]->grab().toImage(), "focus does not show");
}

void TestLookAndDialogs::qt_standard_texts_are_chinese_data()
{
    // The standard button is stored as an int and cast back in the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << int(QDialogButtonBox::Ok) << QStringLiteral("确定");
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("取消");
    QTest::newRow("open") << int(QDialogButtonBox::Open) << QStringLiteral("打开");
    QTest::newRow("close") << int(QDialogButtonBox::Close) << QStringLiteral("关闭");
}

void TestLookAndDialogs::qt_standard_texts_are_chinese()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    // The box holds only this one standard button, whose translated text is compared.
    QDialogButtonBox box(static_cast<QDialogButtonBox::StandardButton>(button));
    QCOMPARE(box.button(static_cast<QDialogButtonBox::StandardButton>(button))->text(), text);

    // The text fields' own menu speaks the same language.
    QLineEdit edit;
    // The caller owns the menu returned by createStandardContextMenu, so unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    // Searching the joined texts also matches a paste entry whose text carries a shortcut suffix;
    // on failure, the message lists every entry.
    QVERIFY2(entries.join(QLatin1Char('|')).contains(QStringLiteral("粘贴")), qPrintable(entries.join('|')));
}

void TestLookAndDialogs::message_boxes_name_their_buttons_in_chinese_data()
{
    QTest::addColumn<QString>("kind");
    // Expected button texts in sorted order, because the test sorts what it sees before comparing.
    QTest::addColumn<QStringList>("buttons");
    // Text of the button to click; answer is what question() must return, and it stays false for
    // warning and information.
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    QTest::newRow("warning") << "warning" << QStringList{"确定"} << "确定" << false;
    QTest::newRow("information") << "information" << QStringList{"确定"} << "确定" << false;
    QTest::newRow("question: yes") << "question" << QStringList{"否", "是"} << "是" << true;
    QTest::newRow("question: no") << "question" << QStringList{"否", "是"} << "否" << false;
}

void TestLookAndDialogs::message_boxes_name_their_buttons_in_chinese()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, buttons);
    QFETCH(QString, press);
    QFETCH(bool, answer);
    vd::DialogPrompter prompter;
    QStringList seen;
    QString title;
    // Only the question branch assigns this, so the other kinds compare against its initial false.
    bool answered = false;
    with_modal_dialog(
        [&] {
            if (kind == QLatin1String("warning"))
                prompter.warning(nullptr, QStringLiteral("操作失败"), QStringLiteral("网络连接失败"));
            else if (kind == QLatin1String("information"))
                prompter.information(nullptr, QStringLiteral("发送成功"), QStringLiteral("验证码已发送，请查收短信"));
            else
                answered = prompter.question(nullptr, QStringLiteral("确认"), QStringLiteral("继续吗？"));
        },
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            QAbstractButton* target = nullptr;
            // Collects every button text while looking for the one whose text equals press.
            for (QAbstractButton* button : box->buttons()) {
                seen << button->text();
                if (button->text() == press)
                    target = button;
            }
            // Clicking or rejecting closes the box, which lets open() return; reject covers a
            // missing button, so the comparisons below report the mismatch instead of hanging.
            if (target)
                target->click();
            else
                box->reject();
        });
    // Button order follows the platform's dialog layout, so only the set of texts is compared.
    seen.sort();
    QCOMPARE(seen, buttons);
    QVERIFY(!title.isEmpty());
    QCOMPARE(answered, answer);
}

void TestLookAndDialogs::folder_dialog_starts_at_nearest_existing_folder_data()
{
    // "~" is passed unchanged to existing_directory; HOME is pointed at the temporary folder, so
    // the home folder is this folder.
    QTest::addColumn<QString>("start"); // relative to a temporary home folder; "~" stays
    // Expected folder relative to the temporary home; an empty value means the home folder itself.
    QTest::addColumn<QString>("opened");
    QTest::newRow("existing folder") << "~/Downloads"
                                     << "Downloads";
    QTest::newRow("missing folder below an existing one") << "~/Downloads/verdalune-batch"
                                                          << "Downloads";
    QTest::newRow("several missing levels") << "~/Downloads/a/b/c"
                                            << "Downloads";
    // notes.txt is created as a file by the test, so this row starts from a file and not from a
    // folder.
    QTest::newRow("a file names its folder") << "~/Downloads/notes.txt"
                                             << "Downloads";
    QTest::newRow("nothing of it exists") << "~/missing/deeper"
                                          << "";
    // The path ends in a missing folder name followed by two blanks.
    QTest::newRow("trailing blanks") << "~/Downloads/new  "
                                     << "Downloads";
}

void TestLookAndDialogs::folder_dialog_starts_at_nearest_existing_folder()
{
    QFETCH(QString, start);
    QFETCH(QString, opened);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The guard below restores HOME when the test leaves, including an early return from a failed
    // QVERIFY.
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&] { qputenv("HOME", old_home); });
    // Every row can rely on Downloads existing and on Downloads/notes.txt being a file.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
    QFile note(home.filePath(QStringLiteral("Downloads/notes.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    // For example, "Downloads" gives <tmp>/Downloads; cleanPath removes the trailing separator
    // when opened is empty, leaving the home folder itself.
    const QString expected = QDir::cleanPath(home.filePath(opened));

    vd::DialogPrompter prompter;
    QString shown;
    // A non-empty sentinel, so the final compare fails if existing_directory never assigned the
    // result.
    QString chosen = QStringLiteral("<not closed>");
    with_modal_dialog(
        [&] { chosen = prompter.existing_directory(nullptr, QStringLiteral("选择批量生成下载路径"), start); },
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            // Read before rejecting; the test expects rejecting to make existing_directory return
            // an empty string.
            shown = dialog->directory().absolutePath();
            dialog->reject();
        });
    QCOMPARE(shown, expected);
    QCOMPARE(chosen, QString()); // cancelled
}

void TestLookAndDialogs::account_field_has_focus_at_start()
{
    vd::MainWindowOptions options;
    // The window gets a RecordingPrompter instead of a DialogPrompter, and an empty video path.
    options.prompter = std::make_shared<vd::test::RecordingPrompter>();
    options.login_video_path = QString();
    vd::MainWindow window(std::move(options));
    window.show();
    // The focus widget is only set once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), window.login_page()->account_input());
    // Typing into whatever holds the focus proves that keystrokes really reach the account field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("demo"));
    QCOMPARE(window.login_page()->account_input()->text(), QStringLiteral("demo"));
}

void TestLookAndDialogs::login_video_fits_at_minimum_window_size()
{
    vd::MainWindowOptions options;
    options.prompter = std::make_shared<vd::test::RecordingPrompter>();
    options.login_video_path = QString(); // the placeholder takes the video's place
    vd::MainWindow window(std::move(options));
    // Resizing to the minimum size; the compare below pins that size at 1280×760.
    window.resize(window.minimumSize());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(1280, 760));

    // Both lookups go by object name and give null if no child has that name, which the next check
    // catches.
    auto* frame = window.findChild<vd::PortraitVideoFrame*>(QStringLiteral("LoginVideoFrame"));
    auto* showcase = window.findChild<QFrame*>(QStringLiteral("LoginShowcase"));
    QVERIFY(frame && showcase && frame->content());
    // The frame's rectangle in the showcase's coordinates, so contains() can test it against
    // showcase->rect().
    const QRect frame_in_showcase(frame->mapTo(showcase, QPoint(0, 0)), frame->size());
    QVERIFY2(showcase->rect().contains(frame_in_showcase),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the showcase %5x%6")
                            .arg(frame_in_showcase.x())
                            .arg(frame_in_showcase.y())
                            .arg(frame_in_showcase.width())
                            .arg(frame_in_showcase.height())
                            .arg(showcase->width())
                            .arg(showcase->height())));
    const QRect page_rect = window.login_page()->rect();
    // The showcase, in turn, must lie wholly inside the login page.
    QVERIFY(page_rect.contains(QRect(showcase->mapTo(window.login_page(), QPoint(0, 0)), showcase->size())));
    // The content widget must sit exactly where content_rect places it for the frame's current
    // size.
    QCOMPARE(frame->content()->geometry(), vd::PortraitVideoFrame::content_rect(frame->size()));
}

void TestLookAndDialogs::video_frames_convert_on_the_cpu_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("full_range");
    // Values are limited range unless full_range is set; the tolerance of 3 absorbs rounding in
    // the conversion.
    QTest::addColumn<QList<int>>("yuv"); // luma, cb, cr of the right half; the left half is black
    QTest::addColumn<QColor>("colour");
    const auto yuv420p = int(QVideoFrameFormat::Format_YUV420P);
    const auto nv12 = int(QVideoFrameFormat::Format_NV12);
    QTest::newRow("I420 white") << yuv420p << false << QList<int>{235, 128, 128} << QColor(255, 255, 255);
    QTest::newRow("I420 red") << yuv420p << false << QList<int>{81, 90, 240} << QColor(255, 0, 0);
    QTest::newRow("I420 blue") << yuv420p << false << QList<int>{41, 240, 110} << QColor(0, 0, 255);
    QTest::newRow("YV12 red (planes swapped)")
        << int(QVideoFrameFormat::Format_YV12) << false << QList<int>{81, 90, 240} << QColor(255, 0, 0);
    QTest::newRow("NV12 green") << nv12 << false << QList<int>{145, 54, 34} << QColor(0, 255, 0);
    QTest::newRow("NV21 red") << int(QVideoFrameFormat::Format_NV21) << false << QList<int>{81, 90, 240}
                              << QColor(255, 0, 0);
    // In full range, the same value 128 on all three components is expected back as grey 128.
    QTest::newRow("full range grey") << yuv420p << true << QList<int>{128, 128, 128} << QColor(128, 128, 128);
}

void TestLookAndDialogs::video_frames_convert_on_the_cpu()
{
    QFETCH(int, format);
    QFETCH(bool, full_range);
    QFETCH(QList<int>, yuv);
    QFETCH(QColor, colour);
    const auto pixel_format = static_cast<QVideoFrameFormat::PixelFormat>(format);
    // 6 x 4 with rows padded, so that a wrong stride shows.
    QVideoFrameFormat frame_format(QSize(6, 4), pixel_format);
    if (full_range)
        frame_format.setColorRange(QVideoFrameFormat::ColorRange_Full);
    QVideoFrame frame(frame_format);
    // Writing through bits() needs the frame mapped; it is unmapped again before conversion.
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    // Black luma is 16 in limited range and 0 in full range, so the left columns must convert to
    // black either way.
    const int black_luma = full_range ? 0 : 16;
    // Luma columns 0–1 are black and 2–5 carry the colour; each row starts at y × bytesPerLine,
    // not at y × width.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(x < 2 ? black_luma : yuv[0]);
    }
    // YUV420P and YV12 keep Cb and Cr in separate planes 1 and 2, while NV12 and NV21 interleave
    // them in plane 1.
    const bool planar =
        pixel_format == QVideoFrameFormat::Format_YUV420P || pixel_format == QVideoFrameFormat::Format_YV12;
    // Cb comes first in YUV420P (plane 1) and NV12 (first byte of each pair); YV12 and NV21 put Cr
    // first.
    const bool cb_first =
        pixel_format == QVideoFrameFormat::Format_YUV420P || pixel_format == QVideoFrameFormat::Format_NV12;
    // Chroma column 0 is neutral 128 and covers luma columns 0–1, keeping the left half black;
    // columns 1–2 cover luma columns 2–5.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uchar cb = uchar(x < 1 ? 128 : yuv[1]);
            const uchar cr = uchar(x < 1 ? 128 : yuv[2]);
            if (planar) {
                frame.bits(cb_first ? 1 : 2)[y * frame.bytesPerLine(1) + x] = cb;
                frame.bits(cb_first ? 2 : 1)[y * frame.bytesPerLine(2) + x] = cr;
            } else {
                // Each interleaved chroma sample takes two bytes, so column x starts at byte 2 ×
                // x.
                uchar* pair = frame.bits(1) + y * frame.bytesPerLine(1) + 2 * x;
                pair[cb_first ? 0 : 1] = cb;
                pair[cb_first ? 1 : 0] = cr;
            }
        }
    }
    // The frame must be unmapped before video_frame_to_image reads it.
    frame.unmap();

    const QImage image = vd::video_frame_to_image(frame);
    QCOMPARE(image.size(), QSize(6, 4));
    // The bottom-left pixel must be exactly black, with no tolerance.
    QCOMPARE(image.pixelColor(0, 3), QColor(0, 0, 0));
    // The first coloured column in the top row and the last column in the bottom row; a wrong
    // stride or plane offset shows up in the bottom row.
    for (const QPoint& at : {QPoint(2, 0), QPoint(5, 3)}) {
        const QColor seen = image.pixelColor(at);
        QVERIFY2(qAbs(seen.red() - colour.red()) <= 3 && qAbs(seen.green() - colour.green()) <= 3 &&
                     qAbs(seen.blue() - colour.blue()) <= 3,
                 qPrintable(QStringLiteral("%1 at %2,%3").arg(seen.name()).arg(at.x()).arg(at.y())));
    }
}

// QTEST_MAIN creates the QApplication the widgets need, and the .moc include is required because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestLookAndDialogs)
#include "tst_look_and_dialogs.moc"
