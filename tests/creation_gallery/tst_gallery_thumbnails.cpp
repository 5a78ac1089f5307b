// The gallery wired to the preview service as the creation page wires it,
// against the stand-in's file host: a tile that is reused while its former
// card's thumbnail is still on its way never shows that thumbnail.
#include "creation/ui/generation_card.h"
#include "creation/ui/justified_gallery.h"
#include "previews/preview_sources.h"
#include "previews/ui/preview_service.h"
#include "tests/support/sandbox_fixture.h"

#include <QBuffer>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using vd::PreviewService;
using vd::creation::CardList;
using vd::creation::CreationCard;
using vd::creation::GenerationCard;
using vd::creation::VirtualJustifiedGallery;

namespace {

// Encodes a solid 96 by 54 picture as PNG bytes, in the std::string form the sandbox file store
// takes.
std::string png_of(const QColor& colour)
{
    QImage image(96, 54, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Reads the centre pixel of the label's pixmap. With no pixmap the colour is invalid, so a
// comparison with green fails.
QColor shown_colour(const QLabel* label)
{
    const QImage image = label->pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// A card with a URL is a finished 16:9 image. A card without one is running and square.
CreationCard card_of(const QString& key, const QString& url)
{
    CreationCard card;
    card.key = key;
    card.url = url;
    card.kind = u"image"_s;
    card.status = url.isEmpty() ? u"running"_s : u"success"_s;
    card.ratio = u"16:9"_s;
    card.ratio_value = url.isEmpty() ? 1.0 : 16.0 / 9.0;
    return card;
}

} // namespace

class GalleryThumbnailsTest : public QObject {
    Q_OBJECT

private slots:
    // One row rebinds the tile to a card whose thumbnail is already cached, the other to a card
    // with no media at all.
    void reused_tile_never_shows_the_former_thumbnail_data()
    {
        QTest::addColumn<bool>("next_has_media");
        QTest::newRow("rebound to a cached card") << true;
        QTest::newRow("rebound to a card without media") << false;
    }
    void reused_tile_never_shows_the_former_thumbnail()
    {
        QFETCH(bool, next_has_media);
        vd::test::SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        // Red marks the slow former thumbnail and green the next card's, so any red on the tile
        // would be the former thumbnail showing.
        sandbox.state().put_file("results/slow.png", {png_of(Qt::red), "image/png"});
        sandbox.state().put_file("results/cached.png", {png_of(Qt::green), "image/png"});
        const QString slow = sandbox.server().files_base_url() + u"results/slow.png"_s;
        const QString cached = sandbox.server().files_base_url() + u"results/cached.png"_s;
        vd::sandbox::Fault delay;
        delay.delay_ms = 700;
        // Only the slow file is held back, by 700 ms, which leaves time to rebind the tile while
        // it is still loading.
        sandbox.server().set_fault("/files/results/slow.png", delay);

        QTemporaryDir cache_dir;
        vd::PreviewServiceOptions options;
        options.cache_dir = cache_dir.path();
        // The resolver finds no video tool, so only image previews are made here.
        options.ffmpeg_resolver = [] { return QString(); };
        PreviewService service(options);
        QSignalSpy finished(&service, &PreviewService::preview_finished);
        QLabel warm;
        // Loading the green file once through another label fills the cache, so the next card's
        // thumbnail can appear without waiting on the network.
        service.attach_preview_label(&warm, cached);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto* gallery = new VirtualJustifiedGallery;
        scroll.setWidget(gallery);
        scroll.resize(900, 600);
        scroll.show();
        gallery->bind_scroll_area(&scroll);
        // A bind attaches the tile's label to its card's URL, and a return to the pool detaches
        // it.
        connect(gallery, &VirtualJustifiedGallery::thumbnailRequested, &service,
                [&service](const CreationCard& card, QLabel* label) { service.attach_preview_label(label, card.url); });
        connect(gallery, &VirtualJustifiedGallery::thumbnailReleased, &service, &PreviewService::detach_preview_label);

        gallery->set_cards(CardList{card_of(u"slow:0"_s, slow)});
        GenerationCard* tile = gallery->tile_for(0);
        QVERIFY(tile);
        QCOMPARE(tile->media_label()->text(), u"加载预览中…"_s);
        // The request for the red file is in flight while the tile shows its loading text.
        QVERIFY(service.is_loading(vd::preview_image_key(slow)));

        // Rebinding keeps the same tile while the red file is still on its way.
        gallery->set_cards(CardList{card_of(u"next:0"_s, next_has_media ? cached : QString())});
        QCOMPARE(gallery->tile_for(0), tile);
        QCOMPARE(tile->card().key, u"next:0"_s);
        // A cached thumbnail is shown at once, before any event processing.
        if (next_has_media)
            QCOMPARE(shown_colour(tile->media_label()), QColor(Qt::green));

        // The second finish is the slow red file. Once it lands, the tile must still show the new
        // card's state.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCoreApplication::processEvents();
        if (next_has_media) {
            QCOMPARE(shown_colour(tile->media_label()), QColor(Qt::green));
        } else {
            QVERIFY(tile->media_label()->pixmap().isNull());
            QCOMPARE(tile->media_label()->text(), u"正在生成\n完成后会自动刷新"_s);
        }

        // A tile back in the pool is left alone as well.
        sandbox.state().put_file("results/later.png", {png_of(Qt::blue), "image/png"});
        sandbox.server().set_fault("/files/results/later.png", delay);
        gallery->set_cards(CardList{card_of(u"later:0"_s, sandbox.server().files_base_url() + u"results/later.png"_s)});
        QCOMPARE(gallery->tile_for(0), tile);
        // Clearing the list sends the tile to the pool, hidden, while the blue file is still on
        // its way. When that file lands the label stays empty.
        gallery->set_cards(CardList());
        QVERIFY(tile->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        QCoreApplication::processEvents();
        QVERIFY(tile->media_label()->pixmap().isNull());
    }
};

QTEST_MAIN(GalleryThumbnailsTest)
#include "tst_gallery_thumbnails.moc"
