// The composer offscreen: which drags it takes and lights up for, its busy
// state, its reference texts and strip, compact mode, the summary and the
// rewrite language.
#include "creation/ui/creation_composer.h"
#include "creation/ui/creation_reference_card.h"
#include "tests/creation/quoted_json.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace vd;
using namespace vd::creation;
using vd::test::quoted_json;

namespace {

// Items of the strip: `count` references with names only.
Json named_items(int count)
{
    // Each item gets a distinct url (r0.png, r1.png, …) but the same name, so the strip gets one
    // card per item; a count of 0 gives an empty array, which clears the strip as the last step of
    // strip_sources_and_names shows.
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(Json{{"url", "https://files.example/r" + std::to_string(i) + ".png"}, {"name", "r.png"}});
    return items;
}

// The composer keeps its states as string properties for styling, so "true" is compared as text; a
// property that was never set reads as an empty string and counts as off.
bool is_on(const QWidget& widget, const char* property)
{
    return widget.property(property).toString() == u"true";
}

// Records each stage of one full drag. lit_after starts true, so the later check that the
// highlight is gone passes only once the property has actually been read as off.
struct DragOutcome {
    bool entered = false;  // the enter event was accepted
    bool lit = false;      // dropActive while hovering
    bool dropped = false;  // the drop was accepted
    QStringList paths;     // what referenceFilesDropped carried
    bool lit_after = true; // dropActive after the drop
};

// Sends enter, move and drop in that order at the composer's centre, the order Qt uses for a real
// drag. Acceptance is read right after each sendEvent, so it reflects what the composer's handler
// decided for that stage.
DragOutcome drag_onto(CreationComposer& composer, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    // The caller must size the composer first so that the point falls inside it; at 700×160 it is
    // (350, 80).
    const QPoint where(composer.width() / 2, composer.height() / 2);
    DragOutcome outcome;
    // The spy exists before any event is sent, so it also catches a signal emitted while the drop
    // is being handled.
    QSignalSpy dropped(&composer, &CreationComposer::referenceFilesDropped);
    QDragEnterEvent enter(where, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&composer, &enter);
    outcome.entered = enter.isAccepted();
    QDragMoveEvent move(where, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&composer, &move);
    // Read between move and drop, while the drag is still hovering.
    outcome.lit = is_on(composer, "dropActive");
    QDropEvent drop(where, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&composer, &drop);
    outcome.dropped = drop.isAccepted();
    // Only the first emission's single argument is kept. With no emission, paths stays empty,
    // which equals the empty expectation of a refused row.
    if (!dropped.isEmpty())
        outcome.paths = dropped.at(0).at(0).toStringList();
    outcome.lit_after = is_on(composer, "dropActive");
    return outcome;
}

} // namespace

class CreationComposerTest : public QObject {
    Q_OBJECT

private:
    // One directory for the whole test object, shared by every row. A repeated name rewrites the
    // same file, and QTemporaryDir removes everything when the object is destroyed.
    QTemporaryDir m_dir;

    // Writes one byte so that the dragged URL points at a real, non-empty file. The path is
    // returned whether or not the write worked.
    QString make_file(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
        return path;
    }

private slots:
    // A row is accepted exactly when "taken" is non-empty. Enter, highlight and drop must then all
    // agree, and the emitted paths must equal taken, resolved in m_dir.
    void drops_data()
    {
        QTest::addColumn<QStringList>("files");  // local files to create and drag
        QTest::addColumn<QStringList>("remote"); // remote URLs dragged after them
        QTest::addColumn<int>("references");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("taken"); // file names emitted; empty: refused

        QTest::newRow("a pdf") << QStringList{"brief.pdf"} << QStringList{} << 0 << 4 << false << QStringList{};
        QTest::newRow("a remote picture")
            << QStringList{} << QStringList{"https://files.example/cat.png"} << 0 << 4 << false << QStringList{};
        // Only one of four slots is free, yet both pictures come out, so the composer does not
        // trim to the remaining room. The upper-case extension of b.PNG is taken too.
        QTest::newRow("two pictures onto 3 of 4")
            << QStringList{"a.png", "b.PNG"} << QStringList{} << 3 << 4 << false << QStringList{"a.png", "b.PNG"};
        // The text file and the remote picture are dropped from the list, while the local webp is
        // kept; the drag as a whole is still accepted.
        QTest::newRow("pictures among other things")
            << QStringList{"notes.txt", "c.webp"} << QStringList{"https://files.example/d.png"} << 0 << 2 << false
            << QStringList{"c.webp"};
        // Busy, a zero limit and a full strip each refuse a picture that would otherwise be taken.
        QTest::newRow("busy") << QStringList{"a.png"} << QStringList{} << 0 << 4 << true << QStringList{};
        QTest::newRow("limit 0") << QStringList{"a.png"} << QStringList{} << 0 << 0 << false << QStringList{};
        QTest::newRow("full") << QStringList{"a.png"} << QStringList{} << 4 << 4 << false << QStringList{};
    }

    void drops()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, remote);
        QFETCH(int, references);
        QFETCH(int, limit);
        QFETCH(bool, busy);
        QFETCH(QStringList, taken);
        // make_file writes into m_dir, so an invalid directory would leave the paths pointing
        // nowhere.
        QVERIFY(m_dir.isValid());

        CreationComposer composer;
        // Sized so that drag_onto's centre point lands inside the composer.
        composer.resize(700, 160);
        composer.set_references(named_items(references), limit);
        composer.set_busy(busy);
        QList<QUrl> urls;
        for (const QString& name : files)
            urls.append(QUrl::fromLocalFile(make_file(name)));
        for (const QString& url : remote)
            urls.append(QUrl(url));

        const DragOutcome outcome = drag_onto(composer, urls);
        // For "pictures among other things", taken is {c.webp}, so all three flags must be true
        // and paths must be [m_dir/c.webp].
        const bool accepted = !taken.isEmpty();
        QCOMPARE(outcome.entered, accepted);
        QCOMPARE(outcome.lit, accepted); // a refused drag never lights the composer
        QCOMPARE(outcome.dropped, accepted);
        QStringList expected;
        for (const QString& name : taken)
            expected.append(m_dir.filePath(name));
        QCOMPARE(outcome.paths, expected);
        // Whether the drop was accepted or refused, the highlight and the hint end once it is
        // over.
        QVERIFY(!outcome.lit_after);
        QVERIFY(composer.drop_hint()->isHidden());
    }

    // Shows three ways the highlight ends: the drag leaving, the composer turning busy, and
    // compact mode.
    void drag_leave_and_busy_end_the_highlight()
    {
        CreationComposer composer;
        composer.resize(700, 160);
        // Sets only the count and the limit; no cards are built, and the hint reads 0/4.
        composer.set_reference_count(0, 4);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(make_file("e.jpg"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&composer, &enter);
        // An enter event alone lights the composer; no move event is needed.
        QVERIFY(composer.is_drop_active());
        QVERIFY(!composer.drop_hint()->isHidden());
        QCOMPARE(composer.drop_hint()->text(), u"松开即可添加参考图 · 已选 0/4 张");
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&composer, &leave);
        QVERIFY(!is_on(composer, "dropActive"));
        QVERIFY(composer.drop_hint()->isHidden());

        // The same enter event is sent again to light the composer before each way of ending the
        // highlight.
        QCoreApplication::sendEvent(&composer, &enter);
        QVERIFY(composer.is_drop_active());
        composer.set_busy(true, QStringLiteral("上传参考图…"));
        QVERIFY(!is_on(composer, "dropActive"));

        composer.set_busy(false);
        QCoreApplication::sendEvent(&composer, &enter);
        composer.set_compact(true); // compact mode leaves the highlight first
        QVERIFY(!is_on(composer, "dropActive"));
    }

    // Busy mode disables the reference, submit and rewrite buttons and every card's remove button,
    // and the submit button shows the busy text. The language button stays usable.
    void busy()
    {
        CreationComposer composer;
        composer.set_references(named_items(2), 4);
        QSignalSpy polish(&composer, &CreationComposer::polishRequested);
        QVERIFY(composer.reference_button()->isEnabled());

        composer.set_busy(true, QStringLiteral("上传参考图…"));
        QVERIFY(composer.is_busy());
        QVERIFY(!composer.reference_button()->isEnabled());
        QVERIFY(!composer.submit_button()->isEnabled());
        QVERIFY(!composer.rewrite_button()->isEnabled());
        QCOMPARE(composer.submit_button()->text(), u"上传参考图…");
        for (const CreationReferenceCard* card : composer.cards())
            QVERIFY(!card->remove_button()->isEnabled());
        // Starting from English, one click switches to zh even while busy.
        composer.language_button()->click();
        QCOMPARE(composer.language(), u"zh");
        QCOMPARE(composer.language_button()->text(), u"中");
        // A strip rebuilt while busy keeps its remove buttons off.
        composer.set_references(named_items(3), 4);
        for (const CreationReferenceCard* card : composer.cards())
            QVERIFY(!card->remove_button()->isEnabled());

        // Without a text, busy mode falls back to its default submit label.
        composer.set_busy(true);
        QCOMPARE(composer.submit_button()->text(), u"提交中…");
        // Leaving busy mode restores the submit label and enables every control again, including
        // the remove buttons of the cards rebuilt while busy.
        composer.set_busy(false);
        QCOMPARE(composer.submit_button()->text(), u"提交任务  →");
        QVERIFY(composer.submit_button()->isEnabled());
        QVERIFY(composer.rewrite_button()->isEnabled());
        QVERIFY(composer.reference_button()->isEnabled());
        QCOMPARE(composer.cards().size(), 3);
        for (const CreationReferenceCard* card : composer.cards())
            QVERIFY(card->remove_button()->isEnabled());

        // The second click goes back to English, and the rewrite request carries the current
        // language, "en".
        composer.language_button()->click();
        QCOMPARE(composer.language_button()->text(), u"EN");
        composer.rewrite_button()->click();
        QCOMPARE(polish.count(), 1);
        QCOMPARE(polish.at(0).at(0).toString(), u"en");
        // toggle_language is the same switch as the button, called directly.
        composer.toggle_language();
        QCOMPARE(composer.language(), u"zh");
    }

    // A zero or negative limit counts as unsupported: the button is disabled, and the tooltip and
    // hint show the same text. A count above the limit is shown capped, so 6 of 4 reads 4/4.
    void reference_texts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("limit 0") << 0 << 0 << "参考素材 · 当前模型不支持"
                                 << "当前模型不支持参考图"
                                 << "当前模型不支持参考图" << false;
        QTest::newRow("negative limit") << 2 << -3 << "参考素材 · 当前模型不支持"
                                        << "当前模型不支持参考图"
                                        << "当前模型不支持参考图" << false;
        QTest::newRow("one of four") << 1 << 4 << "＋ 参考素材 1/4"
                                     << "点击选择或将图片拖入创作区；当前模型最多支持 4 张参考图"
                                     << "松开即可添加参考图 · 已选 1/4 张" << true;
        QTest::newRow("more than the limit") << 6 << 4 << "＋ 参考素材 4/4"
                                             << "点击选择或将图片拖入创作区；当前模型最多支持 4 张参考图"
                                             << "松开即可添加参考图 · 已选 4/4 张" << true;
    }

    // set_reference_count alone sets the button text, tooltip, hint and enabled state; no strip is
    // involved.
    void reference_texts()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(QString, button);
        QFETCH(QString, tooltip);
        QFETCH(QString, hint);
        QFETCH(bool, enabled);
        CreationComposer composer;
        composer.set_reference_count(count, limit);
        QCOMPARE(composer.reference_button()->text(), button);
        QCOMPARE(composer.reference_button()->toolTip(), tooltip);
        QCOMPARE(composer.drop_hint()->text(), hint);
        QCOMPARE(composer.reference_button()->isEnabled(), enabled);
    }

    // Five items give four cards: the plain string is skipped, while the item with an empty url
    // still gets a card. The first item's previewPath exists and is used as its source. The
    // second's does not exist, so its url is used. The third's source comes from fileUrl.
    void strip_sources_and_names()
    {
        const QString kept = make_file("kept.png");
        const Json items = quoted_json(QStringLiteral("[{'previewPath': '%1', 'url': 'https://files.example/a.png', "
                                                      "'name': 'a.png'},"
                                                      " {'previewPath': '%2', 'url': 'https://files.example/b.png', "
                                                      "'displayName': '封面'},"
                                                      " {'fileUrl': 'https://files.example/c.png', 'title': 'c'},"
                                                      " 'not a map',"
                                                      " {'url': ''}]")
                                           .arg(kept, m_dir.filePath("gone.png")));
        CreationComposer composer;
        // A lambda records each preview request together with the label it targets, so the test
        // can check that every request aims at its own card's thumbnail.
        QList<QPair<QLabel*, QString>> previews;
        connect(&composer, &CreationComposer::referencePreviewRequested, this,
                [&](QLabel* thumbnail, const QString& source) {
                    previews.append({thumbnail, source});
                });
        QSignalSpy open(&composer, &CreationComposer::referenceOpenRequested);
        QSignalSpy remove(&composer, &CreationComposer::referenceRemoveRequested);
        composer.set_references(items, 4);

        QCOMPARE(composer.cards().size(), 4);
        QStringList sources;
        for (const auto& [thumbnail, source] : std::as_const(previews))
            sources.append(source);
        // The fourth item has no source; the first three hand out their own label.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(previews.at(i).first, composer.cards().at(i)->thumbnail());
        QCOMPARE(sources, (QStringList{kept, "https://files.example/b.png", "https://files.example/c.png"}));
        // The tooltip comes from name, or else from displayName. A card with neither is numbered
        // from one by its position, so index 3 reads 4.
        QCOMPARE(composer.cards().at(0)->toolTip(), u"a.png");
        QCOMPARE(composer.cards().at(1)->toolTip(), u"封面");
        QCOMPARE(composer.cards().at(3)->toolTip(), u"参考图 4");
        // The button counts the four cards, including the one with no source.
        QCOMPARE(composer.reference_button()->text(), u"＋ 参考素材 4/4");
        QVERIFY(!composer.strip()->isHidden());
        // The strip's inner widget leaves at least 84 pixels per card.
        QVERIFY(composer.strip()->widget()->minimumWidth() >= 4 * 84);

        composer.cards().at(1)->remove_button()->click();
        QCOMPARE(remove.count(), 1);
        // The remove request carries the card's index in the strip.
        QCOMPARE(remove.at(0).at(0).toInt(), 1);
        composer.show();
        QTest::mouseClick(composer.cards().at(2), Qt::LeftButton, {}, QPoint(30, 50));
        QCOMPARE(open.count(), 1);
        // Clicking a card asks to open its url, here the one taken from fileUrl.
        QCOMPARE(open.at(0).at(0).toString(), u"https://files.example/c.png");

        // An empty array removes every card and hides the strip.
        composer.set_references(Json::array(), 4);
        QVERIFY(composer.cards().isEmpty());
        QVERIFY(composer.strip()->isHidden());
    }

    // The compact property is kept as the text "true" or "false". In compact mode the strip,
    // reference button, prompt, rewrite and language controls are hidden, while the expand,
    // summary and submit buttons stay visible.
    void compact_mode()
    {
        CreationComposer composer;
        composer.set_references(named_items(2), 4);
        QSignalSpy compact(&composer, &CreationComposer::compactChanged);
        QCOMPARE(composer.property("compact").toString(), u"false");
        QVERIFY(composer.expand_button()->isHidden());
        QCOMPARE(composer.expand_button()->text(), u"展开创作台  ↑");

        composer.set_compact(true);
        QVERIFY(composer.is_compact());
        QCOMPARE(composer.property("compact").toString(), u"true");
        for (const QWidget* hidden :
             {static_cast<QWidget*>(composer.strip()), static_cast<QWidget*>(composer.reference_button()),
              static_cast<QWidget*>(composer.prompt()), static_cast<QWidget*>(composer.rewrite_button()),
              static_cast<QWidget*>(composer.language_button())})
            QVERIFY(hidden->isHidden());
        QVERIFY(!composer.expand_button()->isHidden());
        QVERIFY(!composer.summary_button()->isHidden());
        QVERIFY(!composer.submit_button()->isHidden());
        // References arriving while compact stay out of sight.
        composer.set_references(named_items(3), 4);
        QVERIFY(composer.strip()->isHidden());
        // Setting compact again when it is already on emits nothing; compactChanged fires only on
        // a real change.
        composer.set_compact(true);
        QCOMPARE(compact.count(), 1);

        // The expand button leaves compact mode, emits false and brings back the strip, which now
        // holds three cards.
        composer.expand_button()->click();
        QVERIFY(!composer.is_compact());
        QCOMPARE(compact.count(), 2);
        QCOMPARE(compact.last().at(0).toBool(), false);
        QVERIFY(!composer.strip()->isHidden());
        QVERIFY(!composer.prompt()->isHidden());
        QVERIFY(composer.expand_button()->isHidden());
    }

    // The summary button is capped at 290 pixels. A long summary is elided in the middle, keeping
    // its start and end, and the full text moves to the tooltip.
    void summary_and_config_toggle()
    {
        CreationComposer composer;
        QCOMPARE(composer.summary_button()->text(), u"图片模型 · x2 · -- 积分");
        QCOMPARE(composer.summary_button()->maximumWidth(), 290);
        const QString long_text =
            QStringLiteral("视频 · Seedance 1.0 Pro 超长的模型名字用来测试省略号的位置是否在中间 · x99 · 15840 积分");
        composer.set_summary(long_text);
        const QString shown = composer.summary_button()->text();
        QCOMPARE(composer.summary_button()->toolTip(), long_text);
        QVERIFY(shown.contains(u'…'));
        QVERIFY(shown.startsWith(u"视频"));
        QVERIFY(shown.endsWith(u"积分"));
        // The elided text is held to 270 pixels, 20 less than the button's maximum width.
        QVERIFY(composer.summary_button()->fontMetrics().horizontalAdvance(shown) <= 270);

        QSignalSpy toggled(&composer, &CreationComposer::configToggled);
        // A click emits configToggled(true) and marks the button active. set_config_open only
        // updates the state and emits nothing, so the count stays at 1.
        composer.summary_button()->click();
        QCOMPARE(toggled.count(), 1);
        QVERIFY(toggled.at(0).at(0).toBool());
        QCOMPARE(composer.summary_button()->property("active").toString(), u"true");
        composer.set_config_open(false);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(composer.summary_button()->property("active").toString(), u"false");
        // toggle_config flips the state back to open without a click.
        composer.toggle_config();
        QVERIFY(composer.is_config_open());
    }

    void prompt_and_buttons()
    {
        CreationComposer composer;
        // The prompt refuses drops, so a dragged file reaches the composer's own handlers instead
        // of the text edit.
        QVERIFY(!composer.prompt()->acceptDrops());
        QCOMPARE(composer.prompt()->placeholderText(), u"描述你想生成的画面；输入 @ 可引用已上传素材");
        QSignalSpy prompt(&composer, &CreationComposer::promptChanged);
        QSignalSpy submit(&composer, &CreationComposer::submitRequested);
        QSignalSpy choose(&composer, &CreationComposer::referenceFilesRequested);
        composer.prompt()->setPlainText(QStringLiteral("海边的猫\n日落"));
        // promptChanged carries the whole text, newline included.
        QCOMPARE(prompt.last().at(0).toString(), u"海边的猫\n日落");
        composer.submit_button()->click();
        QCOMPARE(submit.count(), 1);
        // Gives the button a nonzero limit; with a limit of 0 the button is disabled, as
        // reference_texts shows, and the click would not emit.
        composer.set_reference_count(0, 4);
        composer.reference_button()->click();
        QCOMPARE(choose.count(), 1);
        QCOMPARE(composer.rewrite_button()->text(), u"✦ AI 改写");
    }
};

// QTEST_MAIN runs every private slot in order. The moc include is needed because a Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(CreationComposerTest)
#include "tst_creation_composer.moc"
