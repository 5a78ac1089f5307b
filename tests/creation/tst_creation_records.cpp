// Service rows into records and gallery cards: pages, statuses, URLs,
// kinds, dates, ratios, filters, merging, the scope key, the list and rate
// readers, and the justified layout of the cards.
#include "creation/creation_cards.h"
#include "creation/creation_records.h"
#include "creation/justified_layout.h"
#include "tests/creation/quoted_json.h"

#include <QCryptographicHash>
#include <QTest>

using namespace vd;
using namespace vd::creation;
using namespace Qt::Literals::StringLiterals;
using vd::test::dump;

namespace {

Json json(const QString& text)
{
    // Test rows are written with single quotes so that they read easily inside C++ string
    // literals, and quoted_json turns them into Json.
    return vd::test::quoted_json(text);
}

RecordList records_of(const QString& rows)
{
    // Merging into an empty list turns rows into records, so the id check and the ordering of
    // merge_records also apply to plain test data.
    return merge_records({}, json(rows));
}

QStringList keys_of(const CardList& cards)
{
    QStringList keys;
    for (const CreationCard& card : cards)
        keys << card.key;
    return keys;
}

QString rects_text(const JustifiedLayout& layout)
{
    // Renders each rect as "x,y wxh" joined by "; ", giving each layout case one string to
    // compare, empty when there are no rects.
    QStringList parts;
    for (const QRect& rect : layout.rects)
        parts << u"%1,%2 %3x%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    return parts.join(u"; "_s);
}

} // namespace

class CreationRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void page_data()
    {
        // Each row gives a service answer, the number of records expected, the total as text ("-"
        // when unknown) and the expected has_more flag.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("has_more");
        // Two records received out of a total of 100 makes has_more true, and the list may sit
        // under "data".
        QTest::newRow("short of the total") << u"{'data':{'records':[{},{}],'total':100}}"_s << 2 << u"100"_s << true;
        // An explicit hasMore of false overrides what the total implies.
        QTest::newRow("hasMore false wins") << u"{'list':[{}],'total':100,'hasMore':false}"_s << 1 << u"100"_s << false;
        // An empty "list" is taken over the filled "records", so no rows are read. The text count
        // "1" sets the total, and 0 of 1 received leaves has_more true.
        QTest::newRow("empty list hides records") << u"{'list':[],'records':[{}],'count':'1'}"_s << 0 << u"1"_s << true;
        // "rows" is read as a list, but with no total and no flag, has_more stays false.
        QTest::newRow("nothing known") << u"{'rows':[{}]}"_s << 1 << u"-"_s << false;
        // A "has_more" that is a non-empty list counts as true.
        QTest::newRow("has_more as a list") << u"{'items':[{}],'has_more':[0]}"_s << 1 << u"-"_s << true;
        // A non-object answer gives no rows, no total and no more pages.
        QTest::newRow("not a map") << u"[1]"_s << 0 << u"-"_s << false;
    }
    void page()
    {
        QFETCH(QString, answer);
        QFETCH(int, rows);
        QFETCH(QString, total);
        QFETCH(bool, has_more);
        const RecordPage page = normalise_page(json(answer));
        QCOMPARE(static_cast<int>(page.records.size()), rows);
        QCOMPARE(page.total ? QString::number(*page.total) : u"-"_s, total);
        QCOMPARE(page.has_more, has_more);
    }

    void cursor_fields()
    {
        // nextCursor keeps its text form "77" and snapshot_max_id keeps its number 90, both read
        // from inside "data".
        const RecordPage page = normalise_page(json(u"{'data':{'list':[],'nextCursor':'77','snapshot_max_id':90}}"_s));
        QCOMPARE(dump(page.next_cursor_id), u"\"77\""_s);
        QCOMPARE(dump(page.snapshot_max_id), u"90"_s);
    }

    void status_data()
    {
        // Numbers, digit strings and words all map to one of four words: running, success, failed
        // and unknown. Words are trimmed and case-folded, as the padded "' SUCCEEDED '" row shows.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("3") << u"3"_s << u"running"_s;
        QTest::newRow("Processing") << u"'Processing'"_s << u"running"_s;
        QTest::newRow("queued") << u"'queued'"_s << u"running"_s;
        QTest::newRow("2") << u"2"_s << u"success"_s;
        QTest::newRow("text 1") << u"'1'"_s << u"success"_s;
        QTest::newRow("SUCCEEDED") << u"' SUCCEEDED '"_s << u"success"_s;
        QTest::newRow("失效") << u"'失效'"_s << u"failed"_s;
        QTest::newRow("4") << u"4"_s << u"failed"_s;
        // 5 lies outside the known codes, so like "paused" and null it reads as unknown rather
        // than failed.
        QTest::newRow("5") << u"5"_s << u"unknown"_s;
        QTest::newRow("paused") << u"'paused'"_s << u"unknown"_s;
        QTest::newRow("missing") << u"null"_s << u"unknown"_s;
    }
    void status()
    {
        QFETCH(QString, status);
        QFETCH(QString, word);
        QCOMPARE(normalise_status(json(status)), word);
    }

    void urls_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("media");
        // When s3Urls holds URLs, resultUrls is not read at all.
        QTest::newRow("s3 first") << u"{'s3Urls':['a','b'],'resultUrls':['c']}"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("only original") << u"{'originalUrl':'o'}"_s << QStringList{u"o"_s};
        // The keys of one group are joined in order and duplicates are dropped. The "url" member
        // of result_url repeats r2, so r2 appears only once.
        QTest::newRow("group keys joined")
            << u"{'resultUrls':['r1','r2'],'result_url':{'url':'r2'},'resultUrl':'r3'}"_s
            << QStringList{u"r1"_s, u"r2"_s, u"r3"_s};
        // Placeholder values are discarded: the text "null", "[]", blanks, JSON null and
        // "Undefined" in any letter case.
        QTest::newRow("placeholders") << u"{'s3Urls':'null','resultUrls':['[]','  ',null,'Undefined']}"_s
                                      << QStringList();
    }
    void urls()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, media);
        QCOMPARE(record_media_urls(json(record)), media);
    }

    void reference_urls_concatenate()
    {
        // Reference keys are concatenated rather than chosen. A comma-separated string is split,
        // an object gives its fileUrl, and the repeated "a" is kept once.
        QCOMPARE(record_reference_urls(json(u"{'referenceUrls':['a'],'urls':'a,b','input_urls':[{'fileUrl':'c'}]}"_s)),
                 (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    void kind_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("kind");
        // An explicit taskType decides before the model name is read.
        QTest::newRow("task type") << u"{'taskType':'VIDEO','model':'nano'}"_s << u"video"_s;
        // A modelType of nanoBanana gives image even though the model field is sora.
        QTest::newRow("nano type") << u"{'modelType':'nanoBanana','model':'sora'}"_s << u"image"_s;
        // With no type and no URLs, the video model name alone gives video.
        QTest::newRow("video model, no urls") << u"{'model':'veo3.1-fast'}"_s << u"video"_s;
        // The extension is read from the path in any case, so the ".png" text inside the query and
        // fragment is ignored.
        QTest::newRow("upper-case mp4 with a query")
            << u"{'model':'x','s3Urls':['https://h/a/b.MP4?sig=1.png#x']}"_s << u"video"_s;
        // An image extension in a result URL outranks the model name.
        QTest::newRow("image url before the model") << u"{'model':'sora','resultUrl':'https://h/a.webp'}"_s
                                                    << u"image"_s;
        // When nothing identifies the kind, image is the fallback.
        QTest::newRow("nothing known") << u"{'model':'flux'}"_s << u"image"_s;
    }
    void kind()
    {
        QFETCH(QString, record);
        QFETCH(QString, kind);
        QCOMPARE(record_kind(json(record)), kind);
    }

    void datetimes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("utc"); // ISO, or "-" for missing
        // The 13-digit and the 10-digit stamps reach the same instant, so both milliseconds and
        // seconds are accepted.
        QTest::newRow("milliseconds") << u"1715000000000"_s << u"2024-05-06T12:53:20Z"_s;
        QTest::newRow("seconds") << u"1715000000"_s << u"2024-05-06T12:53:20Z"_s;
        QTest::newRow("seconds as text") << u"'1715000000'"_s << u"2024-05-06T12:53:20Z"_s;
        // Text without a zone is read as UTC, not local time.
        QTest::newRow("zone-less text is UTC") << u"'2024-05-01 08:00:00'"_s << u"2024-05-01T08:00:00Z"_s;
        QTest::newRow("slashes") << u"'2024/05/01 08:00:00'"_s << u"2024-05-01T08:00:00Z"_s;
        QTest::newRow("single digits") << u"'2024-5-1 8:00:00'"_s << u"2024-05-01T08:00:00Z"_s;
        // The offset is applied, so 08:00 at +08:00 becomes 00:00 UTC. The ISO text compared here
        // leaves out the .250 milliseconds.
        QTest::newRow("offset converted") << u"'2024-05-01T08:00:00.250+08:00'"_s << u"2024-05-01T00:00:00Z"_s;
        QTest::newRow("Z") << u"'2024-05-01T08:00:00Z'"_s << u"2024-05-01T08:00:00Z"_s;
        QTest::newRow("date only") << u"'2024-05-01'"_s << u"2024-05-01T00:00:00Z"_s;
        // February 30 is rejected instead of being rolled over into March.
        QTest::newRow("impossible day") << u"'2024-02-30 08:00:00'"_s << u"-"_s;
        // A number far beyond any date gives no value.
        QTest::newRow("impossible stamp") << u"1e300"_s << u"-"_s;
        QTest::newRow("words") << u"'yesterday'"_s << u"-"_s;
        QTest::newRow("empty") << u"''"_s << u"-"_s;
    }
    void datetimes()
    {
        QFETCH(QString, value);
        QFETCH(QString, utc);
        const std::optional<QDateTime> parsed = parse_datetime(json(value));
        QCOMPARE(parsed ? parsed->toString(Qt::ISODate) : u"-"_s, utc);
        // Each parsed value must carry the UTC spec, not merely the right instant.
        if (parsed)
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
    }

    void history_window()
    {
        // now is 2024-05-02 08:00 UTC. A record created exactly 24 hours earlier is inside the
        // window, one created an hour before that is outside, and a record with no time at all is
        // kept.
        const QDateTime now = QDateTime::fromString(u"2024-05-02T08:00:00Z"_s, Qt::ISODate);
        QVERIFY(!within_history_window(json(u"{'createTime':'2024-05-01 07:00:00'}"_s), now));
        QVERIFY(within_history_window(json(u"{'createTime':'2024-05-01 08:00:00'}"_s), now));
        QVERIFY(within_history_window(json(u"{'id':1}"_s), now));
    }

    void ratios_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<double>("value");
        // The full-width colon and the spaces around it are normalised to "16:9".
        QTest::newRow("full-width colon") << u"{'aspectRatio':'16 ： 9'}"_s << u"16:9"_s << 16.0 / 9.0;
        // A slash is kept as written but still divides, giving 4/3.
        QTest::newRow("slash") << u"{'ratio':'4/3'}"_s << u"4/3"_s << 4.0 / 3.0;
        // "auto" reads as 1.0. "Portrait" keeps its text but reads 0.5625, which is 9/16.
        QTest::newRow("auto") << u"{'aspect_ratio':'auto'}"_s << u"auto"_s << 1.0;
        QTest::newRow("portrait") << u"{'aspectRatio':'Portrait'}"_s << u"Portrait"_s << 0.5625;
        // A zero divisor gives 1.0 instead of infinity.
        QTest::newRow("zero divisor") << u"{'aspectRatio':'3:0'}"_s << u"3:0"_s << 1.0;
        // With no ratio key at all, the ratio is "1:1".
        QTest::newRow("none") << u"{}"_s << u"1:1"_s << 1.0;
    }
    void ratios()
    {
        QFETCH(QString, record);
        QFETCH(QString, ratio);
        QFETCH(double, value);
        QCOMPARE(record_ratio(json(record)), ratio);
        QCOMPARE(ratio_number(record_ratio(json(record))), value);
    }

    void normalised_fields()
    {
        // Alternate key spellings are read here: recordId, promptEn, video_duration, actual_cost,
        // created_at, a trimmed error_message and thumbnail_url as the poster. With no type and no
        // URLs the "ray" model gives video, and unknown keys stay in raw.
        const CreationRecord record = normalise_record(json(
            u"{'recordId':880001,'status':'2','promptEn':'cat','model':'ray','video_duration':'5','actual_cost':'12.5','created_at':1715000000,'error_message':' 审核 ','thumbnail_url':'p.png','custom':[1]}"_s));
        QCOMPARE(record.id, u"880001"_s);
        QCOMPARE(record.status, u"success"_s);
        QCOMPARE(record.kind, u"video"_s);
        QCOMPARE(record.prompt, u"cat"_s);
        QCOMPARE(record.duration, std::optional<double>(5));
        QCOMPARE(record.points, 12.5);
        QVERIFY(record.created.has_value());
        QCOMPARE(record.error, u"审核"_s);
        QCOMPARE(record.poster, u"p.png"_s);
        QCOMPARE(dump(record.raw["custom"]), u"[1]"_s);
    }

    void cards()
    {
        const RecordList records = records_of(
            u"[{'id':'7','status':2,'aspectRatio':'16:9','s3Urls':['a.png','b.png','c.png']},"
            "{'id':8,'status':4,'aspectRatio':'16:9','errorMessage':'失败了'},{'status':0}]"_s);
        QCOMPARE(records.size(), size_t(2)); // the row without an id is dropped
        const CardList cards = records_to_cards(records);
        // Cards are keyed "id:index", one for each media URL. A record without URLs still gets one
        // card at index 0 with an empty url.
        QCOMPARE(keys_of(cards), (QStringList{u"7:0"_s, u"7:1"_s, u"7:2"_s, u"8:0"_s}));
        QCOMPARE(cards[1].url, u"b.png"_s);
        QCOMPARE(cards[0].ratio_value, 16.0 / 9.0);
        QVERIFY(cards[0].record == cards[2].record); // shared, not copied
        QCOMPARE(cards[3].url, QString());
        // The failed record says 16:9, yet its card has no URL and reads 1.0.
        QCOMPARE(cards[3].ratio_value, 1.0);
        QCOMPARE(cards[3].error, u"失败了"_s);
    }

    void cards_made_again_reuse_only_unchanged_records()
    {
        // Cards are built twice from the same merged list, once fresh and once with the earlier
        // cards offered for reuse. Both results must agree in keys, shared record and search text.
        const RecordList before = records_of(
            u"[{'id':1,'status':0,'createTime':'2024-05-01 08:00:00'},"
            "{'id':2,'status':2,'createTime':'2024-05-01 09:00:00','s3Urls':['a.png','b.png']},"
            "{'id':3,'status':2,'createTime':'2024-05-01 10:00:00','s3Urls':['c.png']}]"_s);
        const CardList previous = records_to_cards(before);
        // Record 1 finishes with two files, record 4 is new; 2 and 3 stay.
        const RecordList after = merge_records(before, json(u"[{'id':1,'status':2,'s3Urls':['x.png','y.png']},"
                                                             "{'id':4,'status':0,'createTime':'2024-05-01 11:00:00'}]"_s));
        const CardList fresh = records_to_cards(after);
        // Records 2 and 3 are unchanged, while record 1 changed status and URLs, so its cards must
        // come out showing x.png and success.
        const CardList reused = records_to_cards(after, previous);
        QCOMPARE(keys_of(reused), keys_of(fresh));
        // Cards run newest first by creation time: 4 at 11:00, then 3, 2 and 1. Record 1 keeps its
        // 08:00 time even though its update row carries none.
        QCOMPARE(keys_of(reused), (QStringList{u"4:0"_s, u"3:0"_s, u"2:0"_s, u"2:1"_s, u"1:0"_s, u"1:1"_s}));
        for (size_t index = 0; index < fresh.size(); ++index) {
            QVERIFY(shows_same(reused[index], fresh[index]));
            QVERIFY(reused[index].record == fresh[index].record);
            QCOMPARE(reused[index].search_text, fresh[index].search_text);
        }
        QCOMPARE(reused[4].url, u"x.png"_s);
        QCOMPARE(reused[4].status, u"success"_s);

        // A record read again unchanged shows the same; a changed one does not.
        const CardList again = records_to_cards(merge_records({}, [&] {
            Json rows = Json::array();
            for (const RecordPtr& record : after)
                rows.push_back(record->raw);
            rows[0]["prompt"] = "改过的提示词";
            return rows;
        }()));
        QVERIFY(again[0].record != fresh[0].record);
        QVERIFY(!shows_same(again[0], fresh[0]));
        QVERIFY(shows_same(again[1], fresh[1]));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("nav");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("keys");
        // Newest first puts the undated record 4 last, and "oldest" puts it first.
        const QStringList all = {u"3:0"_s, u"2:0"_s, u"2:1"_s, u"1:0"_s, u"4:0"_s};
        QTest::newRow("all, newest first") << u"all"_s << QString() << QStringList() << u"newest"_s << all;
        QTest::newRow("oldest first, undated first")
            << u"all"_s << QString() << QStringList() << u"oldest"_s
            << QStringList{u"4:0"_s, u"1:0"_s, u"2:0"_s, u"2:1"_s, u"3:0"_s};
        QTest::newRow("videos") << u"video"_s << QString() << QStringList() << u"newest"_s << QStringList{u"3:0"_s};
        // A success filter drops record 4, whose "paused" status reads as unknown.
        QTest::newRow("success hides unknown") << u"all"_s << QString() << QStringList{u"success"_s} << u"newest"_s
                                               << QStringList{u"3:0"_s, u"2:0"_s, u"2:1"_s, u"1:0"_s};
        // The query ignores letter case and matches the model name "veo3".
        QTest::newRow("query matches the model") << u"all"_s << u"VEO"_s << QStringList() << u"newest"_s
                                                 << QStringList{u"3:0"_s};
        // The query also matches card keys, so "2:1" picks out one file of record 2.
        QTest::newRow("query matches the key") << u"all"_s << u"2:1"_s << QStringList() << u"newest"_s
                                               << QStringList{u"2:1"_s};
        QTest::newRow("query matches the prompt") << u"all"_s << u"雪山"_s << QStringList() << u"newest"_s
                                                  << QStringList{u"1:0"_s};
    }
    void filters()
    {
        QFETCH(QString, nav);
        QFETCH(QString, query);
        QFETCH(QStringList, statuses);
        QFETCH(QString, sort);
        QFETCH(QStringList, keys);
        const CardList cards = records_to_cards(records_of(
            u"[{'id':1,'status':2,'prompt':'雪山','createTime':'2024-05-01 08:00:00','s3Urls':['a.png']},"
            "{'id':2,'status':2,'createTime':'2024-05-01 09:00:00','s3Urls':['b.png','c.png']},"
            "{'id':3,'status':2,'model':'veo3','createTime':'2024-05-01 10:00:00','s3Urls':['d.mp4']},"
            "{'id':4,'status':'paused'}]"_s));
        CardFilter filter;
        filter.nav = nav;
        filter.query = query;
        // An empty status set applies no status filter, as the "all" rows show.
        filter.statuses = QSet<QString>(statuses.begin(), statuses.end());
        filter.sort_mode = sort;
        QCOMPARE(keys_of(filter_cards(cards, filter)), keys);
    }

    void filter_by_type_aspect_and_duration()
    {
        // The type, aspect and duration filters must all pass. Record 2 has no 9:16 ratio and
        // lasts 5 seconds, and record 3 is an image, so only record 1 is left.
        const CardList cards = records_to_cards(records_of(
            u"[{'id':1,'taskType':'video','aspectRatio':'9:16','duration':10},{'id':2,'taskType':'video','duration':5},"
            "{'id':3,'aspectRatio':'9:16'}]"_s));
        CardFilter filter;
        filter.types = {u"video"_s};
        filter.aspects = {u"9:16"_s};
        filter.durations = {10.0};
        QCOMPARE(keys_of(filter_cards(cards, filter)), QStringList{u"1:0"_s});
    }

    void merging_a_lite_row_keeps_the_record()
    {
        // A lite poll row carrying an empty prompt, empty s3Urls and a null model must not wipe
        // the fields the record already has, while its status and progress still update.
        const RecordList current = records_of(
            u"[{'id':880001,'status':0,'prompt':'海浪','model':'veo3.1-fast','taskType':'video','aspectRatio':'16:9',"
            "'createTime':'2024-05-01 08:00:00','coverUrl':'p.png','s3Urls':['v.mp4']},"
            "{'id':880002,'createTime':'2024-05-01 09:00:00'}]"_s);
        const RecordList merged = merge_records(
            current, json(u"[{'id':'880001','status':2,'progress':100,'prompt':'','s3Urls':[],'model':null},"
                          "{'id':880003,'createTime':'2024-05-01 10:00:00'},{'status':2}]"_s));
        // The row with no id is skipped, leaving three records, with the new 880003 first as the
        // newest.
        QCOMPARE(merged.size(), size_t(3));
        QCOMPARE(merged[0]->id, u"880003"_s);
        const CreationRecord& record = *merged[2];
        QCOMPARE(record.id, u"880001"_s);
        QCOMPARE(record.status, u"success"_s);
        QCOMPARE(record.prompt, u"海浪"_s);
        QCOMPARE(record.model, u"veo3.1-fast"_s);
        QCOMPARE(record.kind, u"video"_s);
        QCOMPARE(record.ratio, u"16:9"_s);
        QCOMPARE(record.poster, u"p.png"_s);
        QVERIFY(record.created.has_value());
        QCOMPARE(record.urls, QStringList{u"v.mp4"_s});
        QCOMPARE(dump(record.raw["progress"]), u"100"_s);
        // The current list itself is left as it was.
        QCOMPARE(current[0]->status == u"running"_s || current[1]->status == u"running"_s, true);
    }

    void merging_orders_undated_last()
    {
        const RecordList merged =
            records_of(u"[{'id':1},{'id':2,'createTime':1715000000},{'id':3,'createTime':1715000100},{'id':4}]"_s);
        QStringList ids;
        for (const RecordPtr& record : merged)
            ids << record->id;
        QCOMPARE(ids, (QStringList{u"3"_s, u"2"_s, u"1"_s, u"4"_s}));
    }

    void scope_keys()
    {
        // The base URL is trimmed, lower-cased and stripped of its trailing slash before hashing,
        // so both spellings give one key. A different host or user id changes the key.
        const QString key = settings_scope_key(u" HTTPS://api.example/app-api/ "_s, u"42"_s);
        QCOMPARE(key.size(), 24);
        QCOMPARE(key, settings_scope_key(u"https://api.example/app-api"_s, u"42"_s));
        QVERIFY(key != settings_scope_key(u"https://other.example/app-api"_s, u"42"_s));
        QVERIFY(key != settings_scope_key(u"https://api.example/app-api"_s, u"43"_s));
        QCOMPARE(settings_scope_key(u"b"_s, QString()), settings_scope_key(u"b"_s, u"anonymous"_s));
        // SHA-256 of "b|anonymous", first 24 hex digits.
        QCOMPARE(settings_scope_key(u"b"_s, QString()),
                 QString::fromLatin1(QCryptographicHash::hash("b|anonymous", QCryptographicHash::Sha256).toHex().left(24)));
    }

    void list_data_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("rows");
        // Members of a bare list that are not objects are dropped, so three items give 2.
        QTest::newRow("bare list") << u"[{},1,{}]"_s << 2;
        QTest::newRow("data list") << u"{'data':[{}]}"_s << 1;
        // Inside "data", "list" is text and is passed over, and "rows" with 2 items is taken
        // rather than "results" with 1.
        QTest::newRow("first list member") << u"{'data':{'list':'x','rows':[{},{}],'results':[{}]}}"_s << 2;
        // A data member that is plain text gives an empty list.
        QTest::newRow("nothing") << u"{'data':'x'}"_s << 0;
    }
    void list_data()
    {
        QFETCH(QString, answer);
        QFETCH(int, rows);
        QCOMPARE(static_cast<int>(answer_list_data(json(answer)).size()), rows);
    }

    void success_rates()
    {
        // Each listed row is stored under both its model and its display name. todaySuccessRate
        // outranks successRate, 180 is cut to 100, and the unreadable "n/a" and the bare 3 are
        // skipped.
        const QMap<QString, double> listed = normalise_success_rates(json(
            u"{'data':[{'model':'sora-2','modelDisplayName':'SORA2','todaySuccessRate':'97.5','successRate':10},"
            "{'name':'veo','rate':180},{'model':'x','rate':'n/a'},3]}"_s));
        QCOMPARE(listed.value(u"sora-2"_s), 97.5);
        QCOMPARE(listed.value(u"SORA2"_s), 97.5);
        QCOMPARE(listed.value(u"veo"_s), 100.0);
        QVERIFY(!listed.contains(u"x"_s));
        const QMap<QString, double> mapped =
            normalise_success_rates(json(u"{'data':{'modelSuccessRates':{'a':{'percentage':-5},'b':'88'}}}"_s));
        QCOMPARE(mapped.value(u"a"_s), 0.0);
        QCOMPARE(mapped.value(u"b"_s), 88.0);
    }

    void layouts_data()
    {
        // Each row gives the ratios, the container width, a scale, the expected rects and the
        // total height. Gaps are 16 pixels, as in 396 - 380.
        QTest::addColumn<QList<double>>("ratios");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("rects");
        QTest::addColumn<int>("height");
        const double wide = 16.0 / 9.0;
        // At width 1172, (1172 - 2×16) / 3 gives 380 per card, and 380 / (16/9) = 213.75 rounds to
        // 214. The fourth card stays at 220 tall and 391 wide. Its row starts at 214 + 16 = 230,
        // and 230 + 220 gives the total of 450.
        QTest::newRow("three 16:9 close a row, one stays at the target")
            << QList<double>{wide, wide, wide, wide} << 1172 << 1.0
            << u"0,0 380x214; 396,0 380x214; 792,0 380x214; 0,230 391x220"_s << 450;
        // A row holds at most six cards and its height stops at 308. The sixth card is widened to
        // 1380 so the row ends at 3000, and the seventh card starts a row at 324 that is 220 tall,
        // for a total of 544.
        QTest::newRow("seven squares: six columns at the cap")
            << QList<double>(7, 1.0) << 3000 << 1.0
            << u"0,0 308x308; 324,0 308x308; 648,0 308x308; 972,0 308x308; 1296,0 308x308; 1620,0 1380x308; "
               "0,324 220x220"_s
            << 544;
        // A width of 50 is raised to 120, so each card gets its own row 120 wide and 167 tall. The
        // rows are 167 + 16 = 183 apart.
        QTest::newRow("narrow width is 120, one column")
            << QList<double>{1.0, 1.0} << 50 << 1.0 << u"0,0 120x167; 0,183 120x167"_s << 350;
        // At scale 3 the ratio of 10 is bounded to 858 / 330 = 2.6.
        QTest::newRow("ratios bounded, missing is square")
            << QList<double>{10.0} << 3000 << 3.0 << u"0,0 858x330"_s << 330;
        // The ratio of 0.25 is raised to 172 by 220, and a ratio of 0.0 is laid out as a square
        // 220 by 220.
        QTest::newRow("tall ratio bounded") << QList<double>{0.25, 0.0} << 3000 << 1.0 << u"0,0 172x220; 188,0 220x220"_s
                                            << 220;
        // With no cards there are no rects and the total height is 0.
        QTest::newRow("no cards") << QList<double>() << 1000 << 1.0 << QString() << 0;
    }
    void layouts()
    {
        QFETCH(QList<double>, ratios);
        QFETCH(int, width);
        QFETCH(double, scale);
        QFETCH(QString, rects);
        QFETCH(int, height);
        LayoutParameters parameters;
        parameters.width = width;
        parameters.scale = scale;
        const JustifiedLayout layout = justified_layout(std::vector<double>(ratios.begin(), ratios.end()), parameters);
        QCOMPARE(rects_text(layout), rects);
        QCOMPARE(layout.total_height, height);
    }

    void layout_rows_and_cards_agree()
    {
        // Laying out the cards must give the same rects as laying out their ratio_value list. Each
        // row's first rect must also start at x 0 on the row's top, with the row's height.
        const CardList cards = records_to_cards(records_of(
            u"[{'id':1,'aspectRatio':'16:9','s3Urls':['a.png','b.png']},{'id':2,'aspectRatio':'9:16','s3Urls':['c.png']},"
            "{'id':3,'aspectRatio':'16:9'}]"_s));
        LayoutParameters parameters;
        parameters.width = 900;
        const JustifiedLayout from_cards = justified_layout(cards, parameters);
        std::vector<double> ratios;
        for (const CreationCard& card : cards)
            ratios.push_back(card.ratio_value);
        QCOMPARE(rects_text(from_cards), rects_text(justified_layout(ratios, parameters)));
        QVERIFY(!from_cards.rows.empty());
        for (const LayoutRow& row : from_cards.rows) {
            const QRect& first = from_cards.rects.at(static_cast<size_t>(row.first));
            QCOMPARE(first.x(), 0);
            QCOMPARE(first.y(), row.top);
            QCOMPARE(first.height(), row.height);
        }
    }
};

QTEST_GUILESS_MAIN(CreationRecordsTest)
#include "tst_creation_records.moc"
