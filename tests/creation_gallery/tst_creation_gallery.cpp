// The creation gallery offscreen: one tile's texts, buttons, hover, menu
// pinning, preview click and pixmap rescaling; the gallery's layout pass,
// its empty state, and the pooling of tiles while a long list scrolls.
#include "creation/justified_layout.h"
#include "creation/ui/generation_card.h"
#include "creation/ui/justified_gallery.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <set>

using namespace Qt::StringLiterals;
using vd::creation::CardList;
using vd::creation::CreationCard;
using vd::creation::GenerationCard;
using vd::creation::VirtualJustifiedGallery;

namespace {

// Builds a card for the tests. Only a card with media gets a URL and keeps the given ratio. One
// without media has an empty URL and a ratio_value of 1.0, while its ratio text reads "1:1" either
// way.
CreationCard make_card(const QString& key, const QString& kind, const QString& status, bool media,
                       double ratio = 1.0)
{
    CreationCard card;
    card.key = key;
    card.kind = kind;
    card.status = status;
    // The URL is derived from the key, so every media card in a list has its own address.
    card.url = media ? u"https://files.example/%1.png"_s.arg(key) : QString();
    card.prompt = u"prompt of "_s + key;
    card.model = u"model-x"_s;
    card.ratio = u"1:1"_s;
    card.ratio_value = media ? ratio : 1.0;
    return card;
}

// Mixed ratios and a card without media now and then, as history gives.
CardList many_cards(int count, const QString& prefix = u"c"_s)
{
    // Picked by index % 6, so six consecutive cards cover every shape from a tall 9:16 to a wide
    // 21:9.
    static const double ratios[] = {16.0 / 9.0, 1.0, 9.0 / 16.0, 4.0 / 3.0, 3.0 / 4.0, 21.0 / 9.0};
    CardList cards;
    for (int index = 0; index < count; ++index) {
        // index % 7 == 3 marks the cards without media (3, 10, 17, ...), which are also given the
        // running status. Of twelve cards, c3 and c10 lack media.
        const bool media = index % 7 != 3;
        // Odd indices are videos and even ones images. Keys are the prefix plus the index, such as
        // "c0" to "c11".
        cards.push_back(make_card(prefix + QString::number(index), index % 2 ? u"video"_s : u"image"_s,
                                  media ? u"success"_s : u"running"_s, media, ratios[index % 6]));
    }
    return cards;
}

// Uses isHidden rather than isVisible. It reports the buttons the tile chose to show even while
// their hover container is hidden, in the order findChildren returns them.
QStringList visible_buttons(GenerationCard& tile)
{
    QStringList shown;
    for (QPushButton* button : tile.findChildren<QPushButton*>()) {
        if (!button->isHidden())
            shown << button->text();
    }
    return shown;
}

// Aborts the whole run through qFatal when the named child is absent, so a renamed part stops the
// tests at once instead of crashing on a null pointer later.
template <typename T> T* part(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no part %s", name);
    return found;
}

// Delivers an enter event at local (5, 5), with the matching global point, straight to the widget.
// No real pointer moves, so hover handling runs offscreen.
void enter(QWidget& widget)
{
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&widget, &event);
}

void leave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

// A gallery inside a scroll area, as the creation page holds it.
struct GalleryView {
    // The scroll area takes ownership of the gallery through setWidget, which is why the gallery
    // is made with new and never deleted here.
    QScrollArea scroll;
    VirtualJustifiedGallery* gallery = new VirtualJustifiedGallery;

    explicit GalleryView(QSize size = QSize(1000, 700))
    {
        // With a resizable widget the gallery follows the viewport's width, and its minimum height
        // is what gives the vertical scroll bar its range.
        scroll.setWidgetResizable(true);
        scroll.setWidget(gallery);
        scroll.resize(size);
        scroll.show();
        // Binding comes after the gallery sits in the scroll area and is shown. processEvents then
        // lets the pending show and resize events reach it before a case reads tiles.
        gallery->bind_scroll_area(&scroll);
        QCoreApplication::processEvents();
    }

    // The area the tests expect to hold tiles: the viewport grown by 320 px above, clamped at the
    // top, and by 320 px below. For a scroll value of 1000 and a viewport 700 high it spans y 680
    // to 2019. At value 0 it spans 0 to 1339, because the clamped part is not added below.
    QRect band() const
    {
        const int position = scroll.verticalScrollBar()->value();
        return QRect(0, std::max(0, position - 320), gallery->width(), scroll.viewport()->height() + 640);
    }
};

} // namespace

class CreationGalleryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QLabel*>(); }

    // Across the rows, the HD button shows only for a successful video with media. The reference
    // button shows only over media, retry shows for a failure or for a success still without
    // media, and the more button comes last in every row.
    void buttons_chip_and_media_text_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("media");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("media_text");
        const QString loading = u"加载预览中…"_s;
        QTest::newRow("video success with media") << u"video"_s << u"success"_s << true
                                                  << QStringList{u"HD"_s, u"引用"_s, u"提示"_s, u"···"_s}
                                                  << u"已生成"_s << loading;
        QTest::newRow("image success with media")
            << u"image"_s << u"success"_s << true << QStringList{u"引用"_s, u"提示"_s, u"···"_s} << u"已生成"_s
            << loading;
        QTest::newRow("video running with media")
            << u"video"_s << u"running"_s << true << QStringList{u"引用"_s, u"提示"_s, u"···"_s} << u"生成中"_s
            << loading;
        QTest::newRow("video success without media")
            << u"video"_s << u"success"_s << false << QStringList{u"提示"_s, u"重试"_s, u"···"_s} << u"已生成"_s
            << u"结果处理中\n媒体文件即将就绪"_s;
        QTest::newRow("image failed with media")
            << u"image"_s << u"failed"_s << true << QStringList{u"引用"_s, u"提示"_s, u"重试"_s, u"···"_s}
            << u"失败"_s << loading;
        QTest::newRow("video failed without media")
            << u"video"_s << u"failed"_s << false << QStringList{u"提示"_s, u"重试"_s, u"···"_s} << u"失败"_s
            << u"生成失败\n调整提示词或参数后重试"_s;
        QTest::newRow("image running without media")
            << u"image"_s << u"running"_s << false << QStringList{u"提示"_s, u"···"_s} << u"生成中"_s
            << u"正在生成\n完成后会自动刷新"_s;
        QTest::newRow("unknown without media") << u"image"_s << u"unknown"_s << false
                                               << QStringList{u"提示"_s, u"···"_s} << u"等待中"_s
                                               << u"任务排队中\n请稍候"_s;
        QTest::newRow("other status without media") << u"image"_s << u"paused"_s << false
                                                    << QStringList{u"提示"_s, u"···"_s} << u"等待中"_s
                                                    << u"等待生成结果"_s;
    }
    void buttons_chip_and_media_text()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(bool, media);
        QFETCH(QStringList, buttons);
        QFETCH(QString, chip);
        QFETCH(QString, media_text);

        GenerationCard tile;
        tile.resize(300, 240);
        tile.show();
        // The spy is attached before set_card so that the request made by that bind is counted.
        QSignalSpy thumbnails(&tile, &GenerationCard::thumbnailRequested);
        CreationCard card = make_card(u"r1:0"_s, kind, status, media);
        // Every row carries an error, but only a tile without media exposes it, as the media
        // label's tooltip.
        card.error = u"余额不足"_s;
        tile.set_card(card);

        QCOMPARE(visible_buttons(tile), buttons);
        QCOMPARE(part<QLabel>(tile, "CreationStatusChip")->text(), chip);
        QLabel* label = tile.media_label();
        QCOMPARE(label->text(), media_text);
        // The text placeholder is inset by 18 px. A label holding media has no margin.
        QCOMPARE(label->margin(), media ? 0 : 18);
        QCOMPARE(label->toolTip(), media ? QString() : card.error);
        // A bind over media asks for exactly one thumbnail, naming the tile's own media label as
        // the second argument. A bind without media asks for none.
        QCOMPARE(thumbnails.count(), media ? 1 : 0);
        if (media)
            QCOMPARE(thumbnails.at(0).at(1).value<QLabel*>(), label);
        // The raw status string is copied onto the tile, the media label and the chip, even one
        // such as "paused" that the chip maps to a default text.
        for (QWidget* widget : {static_cast<QWidget*>(&tile), static_cast<QWidget*>(label),
                                static_cast<QWidget*>(part<QLabel>(tile, "CreationStatusChip"))})
            QCOMPARE(widget->property("status").toString(), status);

        // Hover shows the actions (and the info strip only over media).
        QWidget* actions = part<QWidget>(tile, "CreationCardActions");
        QWidget* info = part<QWidget>(tile, "CreationCardInfo");
        QVERIFY(actions->isHidden());
        enter(tile);
        QVERIFY(actions->isVisible());
        QCOMPARE(info->isVisible(), media);
        // The chip and the actions take turns: hover hides the chip, and leaving brings it back.
        QVERIFY(part<QLabel>(tile, "CreationStatusChip")->isHidden());
        QCOMPARE(tile.property("hovered").toString(), u"true"_s);
        // Top-right, 8 px in; the buttons 5 px apart.
        QCOMPARE(actions->geometry().right(), tile.width() - 8 - 1);
        QCOMPARE(actions->y(), 8);
        leave(tile);
        QVERIFY(actions->isHidden());
        QVERIFY(info->isHidden());
        QVERIFY(part<QLabel>(tile, "CreationStatusChip")->isVisible());
        QCOMPARE(tile.property("hovered").toString(), u"false"_s);
    }

    // The meta line joins model, ratio and duration with " · ". A fractional duration keeps its
    // decimals and a zero duration is dropped. An empty prompt or model falls back to placeholder
    // text, and an empty ratio to "1:1".
    void title_and_meta_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<double>("duration"); // -1: none
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("meta");
        QTest::newRow("all set") << u"海边日落"_s << u"veo-3"_s << u"16:9"_s << 8.0 << u"海边日落"_s
                                 << u"veo-3 · 16:9 · 8 秒"_s;
        QTest::newRow("fractional duration") << u"a"_s << u"m"_s << u"9:16"_s << 5.25 << u"a"_s
                                             << u"m · 9:16 · 5.25 秒"_s;
        QTest::newRow("zero duration left out") << u"a"_s << u"m"_s << u"1:1"_s << 0.0 << u"a"_s << u"m · 1:1"_s;
        QTest::newRow("empty prompt and model") << QString() << QString() << QString() << -1.0 << u"未填写提示词"_s
                                                << u"未知模型 · 1:1"_s;
    }
    void title_and_meta()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, model);
        QFETCH(QString, ratio);
        QFETCH(double, duration);
        QFETCH(QString, title);
        QFETCH(QString, meta);
        CreationCard card = make_card(u"k:0"_s, u"video"_s, u"success"_s, true);
        card.prompt = prompt;
        card.model = model;
        card.ratio = ratio;
        // Only non-negative values are assigned, so the -1 row leaves the duration unset while the
        // zero row sets an explicit 0.0.
        if (duration >= 0)
            card.duration = duration;
        GenerationCard tile;
        tile.resize(320, 200);
        tile.set_card(card);
        QCOMPARE(part<QLabel>(tile, "CreationCardTitle")->text(), title);
        QCOMPARE(part<QLabel>(tile, "CreationCardTitle")->toolTip(), title);
        QCOMPARE(part<QLabel>(tile, "CreationCardMeta")->text(), meta);
    }

    void long_title_is_elided_for_the_width()
    {
        CreationCard card = make_card(u"k:0"_s, u"image"_s, u"success"_s, true);
        card.prompt = QString(200, u'字');
        QWidget window;
        window.resize(600, 400);
        window.show();
        // Parented to the window, which deletes it. The tile sits in a shown window so that its
        // width and font metrics apply.
        auto& tile = *new GenerationCard(&window);
        tile.resize(400, 260);
        tile.show();
        tile.set_card(card);
        QLabel* title = part<QLabel>(tile, "CreationCardTitle");
        QVERIFY(title->text().endsWith(u'…'));
        // The bound keeps the text 30 px narrower than the tile: 370 on a 400 px tile, 170 on 200.
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= 370);
        // Elision touches only the shown text. The tooltip keeps the full prompt.
        QCOMPARE(title->toolTip(), card.prompt);
        const qsizetype wide = title->text().size();
        // A plain resize re-elides the title without another set_card.
        tile.resize(200, 260);
        QVERIFY(title->text().size() < wide);
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= 170);
    }

    void menu_keeps_actions_pinned_data()
    {
        QTest::addColumn<bool>("pointer_stays");
        QTest::newRow("pointer left the tile") << false;
        QTest::newRow("pointer still over the tile") << true;
    }
    void menu_keeps_actions_pinned()
    {
        QFETCH(bool, pointer_stays);
        QWidget window;
        window.resize(600, 400);
        // The tile covers window x 20 to 319 and y 20 to 259, so window point (100, 100) lies on
        // it and (500, 350) lies outside.
        auto* tile = new GenerationCard(&window);
        tile->setGeometry(20, 20, 300, 240);
        window.show();
        tile->set_card(make_card(u"k:0"_s, u"image"_s, u"success"_s, true));
        QWidget* actions = part<QWidget>(*tile, "CreationCardActions");
        enter(*tile);

        // Filled inside the handler. actionRequested is delivered directly during the click, so
        // these flags capture the state while the menu would be open.
        bool pinned_while_open = false;
        bool shown_while_open = false;
        QStringList actions_seen;
        connect(tile, &GenerationCard::actionRequested, this, [&](const QString& action, const CreationCard& card) {
            actions_seen << action + u'=' + card.key;
            if (action != u"more")
                return;
            // The menu takes the pointer: the tile is left while it is open.
            leave(*tile);
            // Even after the leave event, a pinned tile keeps its actions shown and its hovered
            // property "true".
            pinned_while_open = tile->actions_pinned();
            shown_while_open = actions->isVisible() && tile->property("hovered").toString() == u"true";
            // Where the cursor ends up decides the state once the handler returns and the tile
            // unpins. Actions and hover are expected to follow whether the pointer is still over
            // the tile.
            QCursor::setPos(window.mapToGlobal(pointer_stays ? QPoint(100, 100) : QPoint(500, 350)));
        });
        QTest::mouseClick(tile->findChildren<QPushButton*>().last(), Qt::LeftButton);

        QCOMPARE(actions_seen, QStringList{u"more=k:0"_s});
        QVERIFY(pinned_while_open);
        QVERIFY(shown_while_open);
        QVERIFY(!tile->actions_pinned());
        QCOMPARE(actions->isVisible(), pointer_stays);
        QCOMPARE(tile->hover_shown(), pointer_stays);

        // The other buttons just send their action.
        enter(*tile);
        // findChildren also returns the hidden HD button. The prompt button therefore sits at
        // index 2, behind HD and reference, and the next check guards that order.
        QPushButton* prompt = tile->findChildren<QPushButton*>().at(2);
        QCOMPARE(prompt->text(), u"提示"_s);
        QTest::mouseClick(prompt, Qt::LeftButton);
        QCOMPARE(actions_seen.last(), u"prompt=k:0"_s);
    }

    // A press and a release at the same point of the media label make one preview action carrying
    // the bound card.
    void release_on_media_asks_for_preview()
    {
        QWidget window;
        auto* tile = new GenerationCard(&window);
        tile->setGeometry(0, 0, 300, 200);
        window.show();
        tile->set_card(make_card(u"m:1"_s, u"video"_s, u"success"_s, true));
        QSignalSpy actions(tile, &GenerationCard::actionRequested);
        QTest::mousePress(tile->media_label(), Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(tile->media_label(), Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(0).toString(), u"preview"_s);
        QCOMPARE(actions.at(0).at(1).value<CreationCard>().key, u"m:1"_s);
    }

    // The label stays 1 px inside the tile on each side. Pixmaps are scaled to cover the label
    // while keeping their shape.
    void resizing_rescales_the_pixmap_to_cover()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        auto& tile = *new GenerationCard(&window);
        tile.resize(302, 202);
        tile.show();
        tile.set_card(make_card(u"p:0"_s, u"image"_s, u"success"_s, true));
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        tile.set_media_pixmap(QPixmap::fromImage(picture));
        QLabel* label = tile.media_label();
        // A 302 by 202 tile gives a 300 by 200 label. The 200 by 100 picture needs max(300/200,
        // 200/100) = 2, so it becomes 400 by 200.
        QCOMPARE(label->size(), QSize(300, 200));
        QCOMPARE(label->pixmap().size(), QSize(400, 200));
        QVERIFY(label->text().isEmpty());

        tile.resize(402, 152);
        QCOMPARE(label->size(), QSize(400, 150));
        // On a 400 by 150 label the factor is max(400/200, 150/100) = 2 again, so the size does
        // not change.
        QCOMPARE(label->pixmap().size(), QSize(400, 200));

        // A picture put into the label from outside (the preview service)
        // is rescaled from then on, and the text goes.
        QImage square(90, 90, QImage::Format_RGB32);
        square.fill(Qt::red);
        label->setPixmap(QPixmap::fromImage(square));
        tile.resize(202, 102);
        // The 90 px square on a 200 by 100 label scales by max(200/90, 100/90), to 200 by 200. On
        // a 500 by 300 label it becomes 500 by 500.
        QCOMPARE(label->pixmap().size(), QSize(200, 200));
        tile.resize(502, 302);
        QCOMPARE(label->pixmap().size(), QSize(500, 500));
        // (250, 250) is the centre of the 500 px result, so the colour must come from the square,
        // not from the earlier picture.
        QCOMPARE(label->pixmap().toImage().pixelColor(250, 250), QColor(Qt::red));
        QVERIFY(label->text().isEmpty());
    }

    void layout_pass_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("first_rects");
        QTest::addColumn<int>("min_height");
        QTest::addColumn<QRect>("empty");
        // Four 16:9 cards on a layout width of 1172: a row of three and a
        // final row of one at the target height; total 450.
        QTest::newRow("1200 wide") << 1200 << 900 << 4 << u"14,0 380x214; 410,0 380x214; 806,0 380x214; 14,230 391x220"_s
                                   << 622 << QRect(14, 8, 1172, 300);
        // The rows share a 14 px side margin and 16 px gaps (14 + 380 + 16 = 410, 214 + 16 = 230).
        // With cards, the minimum height is the rows' height plus 172 (450 + 172 = 622, 272 + 172
        // = 444). The empty frame's height matches the gallery height less 172, held between 210
        // and 300.
        QTest::newRow("no cards") << 800 << 400 << 0 << QString() << 280 << QRect(14, 8, 772, 228);
        QTest::newRow("no cards, short") << 800 << 300 << 0 << QString() << 280 << QRect(14, 8, 772, 210);
        // Narrower than 300: laid out as 300 (layout width 272, one column).
        QTest::newRow("narrow") << 200 << 500 << 1 << u"14,0 272x272"_s << 444 << QRect(14, 8, 272, 300);
    }
    void layout_pass()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, cards);
        QFETCH(QString, first_rects);
        QFETCH(int, min_height);
        QFETCH(QRect, empty);
        VirtualJustifiedGallery gallery;
        CardList list;
        for (int index = 0; index < cards; ++index)
            list.push_back(make_card(QString::number(index), u"image"_s, u"success"_s, true, 16.0 / 9.0));
        // A single card is made square, so the narrow case gives one 272 by 272 tile.
        if (cards == 1)
            list.front().ratio_value = 1.0;
        gallery.set_cards(list);
        // Clears any minimum size so the narrow width can really be set. The gallery sets its own
        // minimum height during the pass.
        gallery.setMinimumSize(0, 0);
        gallery.resize(width, height);
        // The gallery is never shown, so the pass is run by hand instead of waiting on a resize
        // event.
        gallery.relayout();
        QStringList rects;
        for (const QRect& rect : gallery.rects())
            rects << u"%1,%2 %3x%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        QCOMPARE(rects.join(u"; "_s), first_rects);
        QCOMPARE(gallery.minimumHeight(), min_height);
        QCOMPARE(gallery.empty_frame()->geometry(), empty);
        QCOMPARE(gallery.empty_frame()->isVisibleTo(&gallery), cards == 0);
    }

    // The initial texts are present before any set_cards. The hint label is hidden when set_empty
    // gets an empty hint and shown again for a non-empty one.
    void empty_state_texts()
    {
        VirtualJustifiedGallery gallery;
        auto* title = part<QLabel>(*gallery.empty_frame(), "CreationEmptyTitle");
        auto* hint = part<QLabel>(*gallery.empty_frame(), "CreationEmptyHint");
        QCOMPARE(gallery.empty_frame()->objectName(), u"CreationEmpty"_s);
        QCOMPARE(title->text(), u"正在加载历史记录"_s);
        QCOMPARE(hint->text(), u"这里只展示当前账号最近 24 小时的 AI 创作"_s);
        QVERIFY(gallery.empty_frame()->isVisibleTo(&gallery));

        gallery.set_cards(many_cards(3));
        QVERIFY(!gallery.empty_frame()->isVisibleTo(&gallery));
        // Set over cards, the empty state shows until the next layout pass.
        gallery.set_empty(u"没有匹配的结果"_s, QString());
        QVERIFY(gallery.empty_frame()->isVisibleTo(&gallery));
        QCOMPARE(title->text(), u"没有匹配的结果"_s);
        QVERIFY(hint->isHidden());
        gallery.relayout();
        QVERIFY(!gallery.empty_frame()->isVisibleTo(&gallery));
        gallery.set_empty(u"暂无记录"_s, u"提交后会出现在这里"_s);
        QVERIFY(!hint->isHidden());
    }

    // set_scale takes a percentage and clamps the result to 0.7..1.2, so 50 gives 0.7 and 500
    // gives 1.2. The change lays out at once, so row heights shrink without an explicit relayout.
    void scale_is_bounded_and_shrinks_rows()
    {
        VirtualJustifiedGallery gallery;
        gallery.resize(1200, 800);
        gallery.set_cards(many_cards(12));
        const int height = gallery.rects().front().height();
        gallery.set_scale(50);
        QCOMPARE(gallery.scale(), 0.7);
        QVERIFY(gallery.rects().front().height() < height);
        gallery.set_scale(500);
        QCOMPARE(gallery.scale(), 1.2);
    }

    void scrolling_reuses_a_bounded_set_of_tiles()
    {
        GalleryView view;
        const CardList cards = many_cards(300);
        QSignalSpy requested(view.gallery, &VirtualJustifiedGallery::thumbnailRequested);
        QSignalSpy released(view.gallery, &VirtualJustifiedGallery::thumbnailReleased);
        view.gallery->set_cards(cards);
        QCoreApplication::processEvents();
        QScrollBar* bar = view.scroll.verticalScrollBar();
        QVERIFY(bar->maximum() > 10000);

        int most_active = 0;
        // Records the tiles before each move, scrolls, then checks tiles and pool counts with no
        // event processing in between. The gallery therefore has to react to the scroll bar
        // directly.
        auto check_step = [&](int position) {
            std::map<int, GenerationCard*> before;
            for (int index = 0; index < 300; ++index) {
                if (GenerationCard* tile = view.gallery->tile_for(index))
                    before[index] = tile;
            }
            const int created = view.gallery->tiles_created();
            bar->setValue(position);
            // Exactly the cards whose rectangles meet the band have tiles,
            // each showing its own card.
            std::set<int> expected;
            const QRect band = view.band();
            for (int index = 0; index < 300; ++index) {
                // A card is expected to have a tile exactly when its rectangle intersects the
                // band, checked across all 300 cards.
                if (view.gallery->rects()[static_cast<size_t>(index)].intersects(band))
                    expected.insert(index);
            }
            QCOMPARE(view.gallery->active_count(), static_cast<int>(expected.size()));
            for (const int index : expected) {
                GenerationCard* tile = view.gallery->tile_for(index);
                QVERIFY(tile);
                QVERIFY(tile->isVisible());
                QCOMPARE(tile->card().key, cards[static_cast<size_t>(index)].key);
                QCOMPARE(tile->geometry(), view.gallery->rects()[static_cast<size_t>(index)]);
                // A tile that stays in the band keeps its card: not rebound.
                const auto kept = before.find(index);
                if (kept != before.end())
                    QCOMPARE(tile, kept->second);
            }
            // No tile is made while the pool holds one.
            if (view.gallery->tiles_created() > created)
                QCOMPARE(view.gallery->pool_size(), 0);
            most_active = std::max(most_active, view.gallery->active_count());
        };

        // 120 px steps are much smaller than the band, so most tiles survive several steps.
        for (int position = 0; position <= bar->maximum(); position += 120)
            check_step(position);
        check_step(bar->maximum());
        const int created = view.gallery->tiles_created();
        // Pooled tiles are reused, so the number ever created never passes the peak of tiles in
        // use at once.
        QVERIFY(created <= most_active);
        QVERIFY2(most_active < 40, qPrintable(QString::number(most_active)));
        // Every tile that went back to the pool stopped waiting for its
        // picture; every bind over media asked for one.
        QVERIFY(released.count() > 100);
        // Requests minus releases equals the active tiles with media. Each such tile holds one
        // outstanding request, while tiles without media ask for nothing.
        QCOMPARE(requested.count() - released.count(), view.gallery->active_count() - [&] {
            int without_media = 0;
            for (int index = 0; index < 300; ++index) {
                if (GenerationCard* tile = view.gallery->tile_for(index); tile && tile->card().url.isEmpty())
                    ++without_media;
            }
            return without_media;
        }());

        // Back to the top: released tiles are reused, bound to their new cards.
        for (int position = bar->maximum(); position >= 0; position -= 300)
            check_step(position);
        check_step(0);
        QVERIFY(view.gallery->tiles_created() <= most_active);
    }

    // Forty new keys rebind the existing tiles instead of making new ones. An empty list then
    // returns every tile to the pool and shows the empty frame.
    void new_cards_rebind_every_tile()
    {
        GalleryView view;
        view.gallery->set_cards(many_cards(40, u"old"_s));
        QCoreApplication::processEvents();
        const int created = view.gallery->tiles_created();
        QVERIFY(view.gallery->active_count() > 0);
        view.gallery->set_cards(many_cards(40, u"new"_s));
        QCOMPARE(view.gallery->tiles_created(), created);
        for (int index = 0; index < 40; ++index) {
            if (GenerationCard* tile = view.gallery->tile_for(index))
                QCOMPARE(tile->card().key, u"new"_s + QString::number(index));
        }
        view.gallery->set_cards(CardList());
        QCOMPARE(view.gallery->active_count(), 0);
        // The pool holds every tile that was ever created.
        QCOMPARE(view.gallery->pool_size(), created);
        QVERIFY(view.gallery->empty_frame()->isVisible());
    }

    // A kept tile is one whose key and content are unchanged, even with a new record object. It
    // takes the new record without counting as a bind or asking for its thumbnail again.
    void unchanged_cards_keep_their_tiles()
    {
        GalleryView view;
        CardList cards = many_cards(40);
        view.gallery->set_cards(cards);
        QCoreApplication::processEvents();
        std::map<QString, GenerationCard*> before;
        for (int index = 0; index < 40; ++index) {
            if (GenerationCard* tile = view.gallery->tile_for(index))
                before[tile->card().key] = tile;
        }
        QVERIFY(before.size() > 4);
        QSignalSpy requested(view.gallery, &VirtualJustifiedGallery::thumbnailRequested);
        const int binds = view.gallery->binds();

        // A new card in front moves every other one; "c1" changes, "c2" is
        // the same card read again (another record object).
        cards.insert(cards.begin(), make_card(u"n0"_s, u"image"_s, u"success"_s, true));
        // After the insert, index 2 is c1 and index 3 is c2.
        cards[2].prompt = u"changed"_s;
        cards[3].record = std::make_shared<const vd::creation::CreationRecord>();
        view.gallery->set_cards(cards);
        int rebound = 0;
        int rebound_with_media = 0;
        for (int index = 0; index < 41; ++index) {
            GenerationCard* tile = view.gallery->tile_for(index);
            if (!tile)
                continue;
            const CreationCard& card = cards[static_cast<size_t>(index)];
            QCOMPARE(tile->card().key, card.key);
            // Even a kept tile holds the new card's record pointer.
            QVERIFY(tile->card().record == card.record);
            QCOMPARE(tile->geometry(), view.gallery->rects()[static_cast<size_t>(index)]);
            const auto kept = before.find(card.key);
            const bool same = kept != before.end() && kept->second == tile;
            // before.count is one only for keys that had a tile earlier. A card that enters the
            // band by moving also counts as rebound.
            QCOMPARE(same, card.key != u"n0"_s && card.key != u"c1"_s && before.count(card.key) == 1);
            rebound += same ? 0 : 1;
            rebound_with_media += same || card.url.isEmpty() ? 0 : 1;
        }
        QVERIFY(rebound >= 2);
        QCOMPARE(view.gallery->binds() - binds, rebound);
        QCOMPARE(requested.count(), rebound_with_media); // kept tiles load nothing again
        // Tile 2 now shows c1, and its title tooltip carries the new prompt.
        QCOMPARE(part<QLabel>(*view.gallery->tile_for(2), "CreationCardTitle")->toolTip(), u"changed"_s);
    }

    // The gallery re-emits a tile's actions. A click on tile 2's media label yields preview with
    // card c2, which has media.
    void actions_are_forwarded()
    {
        GalleryView view;
        view.gallery->set_cards(many_cards(5));
        QCoreApplication::processEvents();
        QSignalSpy actions(view.gallery, &VirtualJustifiedGallery::actionRequested);
        GenerationCard* tile = view.gallery->tile_for(2);
        QVERIFY(tile);
        QTest::mouseClick(tile->media_label(), Qt::LeftButton);
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(0).toString(), u"preview"_s);
        QCOMPARE(actions.at(0).at(1).value<CreationCard>().key, u"c2"_s);
    }
};

QTEST_MAIN(CreationGalleryTest)
#include "tst_creation_gallery.moc"
