// The creation domain over the stand-in service on loopback: its model
// dictionaries become the catalogue, drafts become tasks it accepts and
// prices as estimated, and its record pages (creation shapes: text ids,
// "records", no "hasMore", epoch milliseconds) become records and cards.
#include "creation/creation_cards.h"
#include "creation/creation_tasks.h"
#include "creation/creation_values.h"
#include "tests/creation/quoted_json.h"
#include "tests/support/sandbox_fixture.h"

#include <QTest>

using namespace vd;
using namespace vd::creation;
using namespace Qt::Literals::StringLiterals;
using vd::test::SandboxFixture;

namespace {

QueryParams history_query(int page_no)
{
    // The page size and source page come from the HISTORY_PAGE_SIZE and SOURCE_PAGE constants, not
    // from literals.
    return {{u"pageNo"_s, QString::number(page_no)},
            {u"pageSize"_s, QString::number(HISTORY_PAGE_SIZE)},
            {u"sourcePage"_s, QString::fromLatin1(SOURCE_PAGE)}};
}

CreationCatalog service_catalog(VerdaluneApiClient& client)
{
    // Both model dictionaries are fetched, each answer is unwrapped with answer_list_data, and the
    // two lists are merged into one catalogue.
    return normalise_model_catalog(answer_list_data(client.get_dict_data_by_type(u"ai_model_image"_s)),
                                   answer_list_data(client.get_dict_data_by_type(u"ai_model_video"_s)));
}

std::vector<qint64> ids_of(const Json& ids)
{
    // Turns the JSON array of successful record ids into integers for the lite status call.
    std::vector<qint64> list;
    for (const Json& id : ids)
        list.push_back(id.get<qint64>());
    return list;
}

} // namespace

class CreationServiceTest : public QObject {
    Q_OBJECT

private slots:
    void dictionaries_open_every_section()
    {
        // Each slot starts its own sandbox and logged-in client, so no slot sees another slot's
        // records.
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        const auto client = sandbox.logged_in_client();
        const CreationCatalog catalog = service_catalog(*client);

        // The model flagged as default comes first in the image list.
        QCOMPARE(catalog.image.front().value, u"nano-banana-pro"_s); // flagged default
        QVERIFY(!catalog.find(u"video"_s, u"legacy-video"_s));

        const CreationModel* seedance = catalog.find(u"video"_s, u"doubao-seedance-1-0-pro"_s);
        QVERIFY(seedance);
        QVERIFY(seedance->is_seedance && seedance->supports_audio_input);
        QVERIFY(seedance->supports_first_frame && seedance->supports_last_frame);
        QCOMPARE(seedance->resolutions, (QStringList{u"720p"_s, u"1080p"_s}));
        const Json draft = vd::test::quoted_json(u"{'duration':10,'resolution':'1080p','count':2}"_s);
        // 10 seconds at 1080p cost 120 points per unit, and a count of 2 doubles that to 240.
        QCOMPARE(unit_points(*seedance, draft), 120.0);
        QCOMPARE(total_points(*seedance, draft), 240.0);

        const CreationModel* edit = catalog.find(u"video"_s, u"happyhorse-edit"_s);
        QVERIFY(edit && edit->supports_video_edit);
        QCOMPARE(edit->max_edit_videos, 1);
        QCOMPARE(edit->max_images, 0);

        const CreationModel* reference = catalog.find(u"video"_s, u"kling-video-ref"_s);
        QVERIFY(reference && reference->supports_video_reference && !reference->supports_video_edit);
        QCOMPARE(reference->max_videos, 1);
    }

    void submitted_tasks_come_back_as_cards()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        const auto client = sandbox.logged_in_client();
        const CreationCatalog catalog = service_catalog(*client);

        // Two images with three files each, and one Seedance video priced as estimated.
        const CreationModel& image = *catalog.find(u"image"_s, u"nano-banana-pro"_s);
        const Json image_draft = vd::test::quoted_json(u"{'prompt':'[multi] 雪山','count':2,'image_size':'2k'}"_s);
        const CreationModel& video = *catalog.find(u"video"_s, u"doubao-seedance-1-0-pro"_s);
        const Json video_draft =
            vd::test::quoted_json(u"{'prompt':'海浪','count':1,'duration':10,'resolution':'1080p'}"_s);
        // A draft count of 2 gives two image tasks, and one video task is appended, so the whole
        // batch goes out in a single call.
        Json tasks = build_batch_tasks(image_draft, image);
        tasks.push_back(build_creation_task(video_draft, video));
        QVERIFY(validate_draft(video_draft, &video).isEmpty());

        const BatchResult submitted = normalise_batch_response(client->batch_generate(tasks));
        QVERIFY2(submitted.failures.isEmpty(), qPrintable(submitted.failures.join(u"; "_s)));
        // There are three record ids: two for the image tasks and one for the video.
        QCOMPARE(submitted.successful_record_ids.size(), size_t(3));

        const RecordPage page = normalise_page(client->get_generation_record_page(history_query(1)));
        QCOMPARE(page.records.size(), size_t(3));
        QCOMPARE(page.total, std::optional<qint64>(3));
        QVERIFY(!page.has_more);
        // The service sends ids as text, which the record code must accept.
        QVERIFY(page.records[0]["id"].is_string());

        Json in_window = Json::array();
        for (const Json& row : page.records) {
            if (within_history_window(row))
                in_window.push_back(row);
        }
        QCOMPARE(in_window.size(), size_t(3)); // epoch milliseconds, read as UTC
        const RecordList records = merge_records({}, in_window);
        const CreationRecord& newest = *records.front();
        QCOMPARE(newest.kind, u"video"_s);
        // The stored points equal total_points for the draft, so the charge matched the estimate.
        QCOMPARE(newest.points, total_points(video, video_draft));
        QCOMPARE(newest.ratio, u"16:9"_s);

        CardList cards = records_to_cards(records);
        // The video gives one card and each image record gives three.
        QCOMPARE(cards.size(), size_t(1 + 3 + 3));
        CardFilter images;
        images.nav = u"image"_s;
        images.query = u"雪山"_s;
        cards = filter_cards(cards, images);
        // The image filter and the shared prompt text keep all six image cards, and the first one
        // points at a PNG file.
        QCOMPARE(cards.size(), size_t(6));
        QVERIFY(cards[0].url.endsWith(u".png"_s));

        // A lite poll row merged over a full record keeps what it lacks.
        const Json lite = client->get_batch_task_status_lite(ids_of(submitted.successful_record_ids));
        const RecordList polled = merge_records(records, lite);
        QCOMPARE(polled.size(), size_t(3));
        // The video is the newest record, and it keeps its prompt, kind and creation time after
        // the lite merge.
        QCOMPARE(polled.front()->prompt, u"海浪"_s);
        QCOMPARE(polled.front()->kind, u"video"_s);
        QVERIFY(polled.front()->created.has_value());
    }

    void cursor_pages_walk_to_the_end()
    {
        SandboxFixture sandbox;
        QVERIFY(sandbox.started());
        const auto client = sandbox.logged_in_client();
        const CreationCatalog catalog = service_catalog(*client);
        const Json draft = vd::test::quoted_json(u"{'prompt':'猫','count':5}"_s);
        // Five images are created so that pages of 2 need three rounds to reach the end.
        normalise_batch_response(client->batch_generate(build_batch_tasks(draft, catalog.image.front())));

        QueryParams query = {{u"pageNo"_s, u"1"_s}, {u"pageSize"_s, u"2"_s}, {u"sourcePage"_s, u"ImageGenerate"_s}};
        RecordList records;
        // Ten rounds is a cap, so a cursor that never runs out cannot hang the test.
        for (int round = 0; round < 10; ++round) {
            const RecordPage page = normalise_page(client->get_generation_record_cursor_page(query));
            records = merge_records(records, page.records);
            // The walk stops once has_more is false or no next cursor comes back.
            if (!page.has_more || page.next_cursor_id.is_null())
                break;
            // Cutting the query back to its first three parameters drops the previous cursor pair
            // before the new one is added.
            query.resize(3);
            query.emplace_back(u"cursorId"_s, vd::creation::text(page.next_cursor_id));
            query.emplace_back(u"snapshotMaxId"_s, vd::creation::text(page.snapshot_max_id));
        }
        // All five records are gathered across the pages, and merge_records merges rows that share
        // an id, so none is counted twice.
        QCOMPARE(records.size(), size_t(5));
    }
};

QTEST_GUILESS_MAIN(CreationServiceTest)
#include "tst_creation_service.moc"
