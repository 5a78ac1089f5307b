// Merging the service's model dictionaries into the catalogue.
#include "catalogue/model_catalogue.h"
#include "catalogue/model_dicts.h"
#include "catalogue/model_pricing.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Dereferences the parse result without checking, so callers pass only valid JSON literals.
Json json(const char* text)
{
    return *parse_json(text);
}

// Collects option values in displayed order, so sorting and replacement can be compared as plain
// lists.
QStringList option_values(const QString& type)
{
    QStringList values;
    for (const ModelOption& option : model_options_for_type(type))
        values << option.value;
    return values;
}

} // namespace

class ModelDictsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_model_catalogue(); }

    // Accepted statuses are missing, 0, "0" with padding, empty text and "NORMAL". Rejected are 1,
    // null, boolean true and "Enabled". A label must be non-empty text: dictLabel/dictValue are
    // read as alternatives, an empty label falls back to name (with model as the value), and a
    // non-object entry is rejected.
    void entries_accepted_by_status_and_names_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no status") << u"{\"label\":\"A\",\"value\":\"a\"}"_s << true;
        QTest::newRow("status 0") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":0}"_s << true;
        QTest::newRow("status text 0 padded") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":\" 0 \"}"_s << true;
        QTest::newRow("status empty text") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":\"\"}"_s << true;
        QTest::newRow("status NORMAL") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":\"NORMAL\"}"_s << true;
        QTest::newRow("status 1") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":1}"_s << false;
        QTest::newRow("status null") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":null}"_s << false;
        QTest::newRow("status true boolean") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":true}"_s << false;
        QTest::newRow("status Enabled case") << u"{\"label\":\"A\",\"value\":\"a\",\"status\":\"Enabled\"}"_s << false;
        QTest::newRow("no label") << u"{\"value\":\"a\"}"_s << false;
        QTest::newRow("label zero") << u"{\"label\":0,\"value\":\"a\"}"_s << false;
        QTest::newRow("dict names") << u"{\"dictLabel\":\"A\",\"dictValue\":\"a\"}"_s << true;
        QTest::newRow("empty label falls to name") << u"{\"label\":\"\",\"name\":\"A\",\"model\":\"a\"}"_s << true;
        QTest::newRow("not an object") << u"[\"A\",\"a\"]"_s << false;
    }
    void entries_accepted_by_status_and_names()
    {
        QFETCH(QString, entry);
        QFETCH(bool, accepted);
        QCOMPARE(normalize_dict_item(*parse_json(to_utf8(entry)), 0).has_value(), accepted);
    }

    // Sort numbers come from a remark string, dictSort, or sort as text. X is dropped by its
    // status "1", so four entries count.
    void stable_sort_on_equal_sort_numbers()
    {
        const Json items = json("["
                                " {\"label\":\"C\",\"value\":\"c\",\"remark\":\"{\\\"dictSort\\\":2}\"},"
                                " {\"label\":\"A\",\"value\":\"a\",\"dictSort\":1},"
                                " {\"label\":\"B\",\"value\":\"b\",\"sort\":\"1\"},"
                                " {\"label\":\"X\",\"value\":\"x\",\"status\":\"1\",\"dictSort\":0},"
                                " {\"label\":\"D\",\"value\":\"d\",\"remark\":{\"order\":\"not a number\"}}"
                                " ]");
        // Passes the image list first and a null video list.
        const RemoteModelCounts counts = apply_remote_model_dicts(items, Json());
        QCOMPARE(counts.image, 4);
        QCOMPARE(counts.video, 0);
        // "D" sorts by its position (4) since its sort text is unreadable.
        QCOMPARE(option_values(u"nanoBanana"_s), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
        // The null video list leaves the built-in video options in place.
        QCOMPARE(option_values(u"video"_s).first(), u"sora-2"_s);
    }

    // Both an empty array and a non-array object count as nothing, so the three built-in image and
    // seven built-in video models remain.
    void empty_service_list_keeps_built_in_models()
    {
        const RemoteModelCounts counts = apply_remote_model_dicts(json("[]"), json("{\"not\":\"a list\"}"));
        QCOMPARE(counts.image, 0);
        QCOMPARE(counts.video, 0);
        QCOMPARE(option_values(u"nanoBanana"_s).size(), 3);
        QCOMPARE(option_values(u"video"_s).size(), 7);
    }

    // Points may be given as text ("99"). The padded imageParamType FirstFrameUrl still marks
    // kling as first-frame, and maxImages 0 falls back to 1.
    void service_entry_replaces_whole_meta()
    {
        apply_remote_model_dicts(
            Json(), json("["
                         " {\"label\":\"Veo\",\"value\":\"veo3.1-fast\",\"remark\":\"{\\\"points\\\":\\\"99\\\"}\"},"
                         " {\"label\":\"Kling\",\"value\":\"kling\",\"remark\":\"{\\\"imageParamType\\\":\\\" "
                         "FirstFrameUrl \\\",\\\"maxImages\\\":0}\"}"
                         " ]"));
        // The service listed veo3.1-fast without maxImages: the built-in 3 is gone.
        QCOMPARE(max_images_for_model(u"video"_s, u"veo3.1-fast"_s), 1);
        QCOMPARE(model_point_cost(u"video"_s, u"veo3.1-fast"_s).value_or(-1), 99.0);
        QCOMPARE(max_images_for_model(u"video"_s, u"kling"_s), 1);
        QVERIFY(video_first_frame_models().contains(u"kling"_s));
        // Meta of a model the service no longer lists stays, but it is not offered.
        QCOMPARE(model_point_cost(u"video"_s, u"ray"_s, 10).value_or(-1), 120.0);
        // The service list fully replaces the video options, in service order.
        QCOMPARE(option_values(u"video"_s), (QStringList{u"veo3.1-fast"_s, u"kling"_s}));
        // The first-frame set only grows.
        apply_remote_model_dicts(Json(), json("[{\"label\":\"Kling\",\"value\":\"kling\"}]"));
        QVERIFY(video_first_frame_models().contains(u"kling"_s));
    }

    // A fixed, non-selectable duration yields a single option. Text lists split on full-width
    // commas and semicolons with repeats dropped. List items read object values, cut 6.9 to 6, and
    // drop negatives and non-numbers. An empty remark falls back to 5, 10, 15 and 25.
    void video_meta_fields_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<int>("default_duration");
        QTest::newRow("fixed duration, not selectable")
            << u"{\"supportsDuration\":false,\"duration\":8}"_s << QList<int>{8} << 8;
        QTest::newRow("durations as text") << u"{\"durations\":\"5秒，10秒;10\"}"_s << QList<int>{5, 10} << 5;
        QTest::newRow("durations as list with objects")
            << u"{\"durations\":[{\"value\":\"15\"},6.9,-5,\"x\"],\"defaultDuration\":\"6\"}"_s << QList<int>{15, 6}
            << 6;
        QTest::newRow("supportsDuration word yes keeps list")
            << u"{\"supportsDuration\":\"是\",\"durations\":[4,8],\"fixedDuration\":4}"_s << QList<int>{4, 8} << 4;
        QTest::newRow("nothing configured") << u"{}"_s << QList<int>{5, 10, 15, 25} << 5;
    }
    void video_meta_fields()
    {
        QFETCH(QString, remark);
        QFETCH(QList<int>, durations);
        QFETCH(int, default_duration);
        Json entry = json("{\"label\":\"M\",\"value\":\"m\"}");
        // Stores the remark as a JSON text string, the form the service also sends.
        entry["remark"] = to_utf8(remark);
        Json items = Json::array();
        items.push_back(entry);
        QCOMPARE(apply_remote_model_dicts(Json(), items).video, 1);
        QCOMPARE(duration_options_for_model(u"m"_s), durations);
        QCOMPARE(default_duration_for_model(u"m"_s), default_duration);
    }

    // cost stands in for points and is read from text. Ratio text is split and de-duplicated.
    // imageSizes take an object's label and drop blanks, and the default size is trimmed.
    void build_meta_reads_lenient_config()
    {
        const ModelMeta image = build_model_meta(
            json("{"
                 " \"cost\":\"7.5\",\"ratios\":\"1:1；16:9, 1:1\",\"imageSizes\":[{\"label\":\"2K\"},\"4K\",\" \"],"
                 " \"defaultImageSize\":\" 4K \",\"durations\":[5],\"supportsAudio\":true}"),
            u"nanoBanana"_s);
        QCOMPARE(image.points.value_or(-1), 7.5);
        QCOMPARE(image.aspect_ratios, (QStringList{u"1:1"_s, u"16:9"_s}));
        QCOMPARE(image.image_sizes, (QStringList{u"2K"_s, u"4K"_s}));
        QCOMPARE(image.default_image_size.value_or(QString()), u"4K"_s);
        QVERIFY(image.durations.isEmpty()); // video-only keys are not read for images
        // supports_audio stays unset for an image model even though the config has supportsAudio
        // true.
        QVERIFY(!image.supports_audio);

        // Keys in durationPoints are read as numbers: "x" is dropped and "10.0" becomes 10.
        // maxImages "3.7" is cut to 3, "on" and "支持" count as true, and 0 as false.
        const ModelMeta video =
            build_model_meta(json("{"
                                  " \"pointsPerSecond\":\"2\",\"durationPoints\":{\"5\":50,\"x\":1,\"10.0\":\"100\"},"
                                  "\"maxImages\":\"3.7\","
                                  " \"generateAudio\":\"on\",\"defaultGenerateAudio\":0,\"resolutions\":\"720p,1080p\","
                                  " \"referenceMediaExclusive\":\"支持\"}"),
                             u"video"_s);
        QCOMPARE(video.points_per_second.value_or(-1), 2.0);
        QCOMPARE(video.duration_points, (std::map<int, double>{{5, 50}, {10, 100}}));
        QCOMPARE(video.max_images.value_or(-1), 3);
        QCOMPARE(video.supports_audio, std::optional<bool>(true));
        QCOMPARE(video.default_generate_audio, std::optional<bool>(false));
        QCOMPARE(video.resolutions, (QStringList{u"720p"_s, u"1080p"_s}));
        QVERIFY(video.reference_media_exclusive);
    }

    void per_second_pricing_doubles_for_2k()
    {
        apply_remote_model_dicts(
            Json(), json("[{\"label\":\"P\",\"value\":\"p\",\"remark\":{\"pointsPerSecond\":3,\"points\":1}}]"));
        // 3 points per second for 10 s gives 30; the trimmed " 2K " doubles it to 60.
        QCOMPARE(model_point_cost(u"video"_s, u"p"_s, 10, u" 2K "_s).value_or(-1), 60.0);
        QCOMPARE(model_point_cost(u"video"_s, u"p"_s, 10, u"1080p"_s).value_or(-1), 30.0);
        // With no duration, the flat points value of 1 applies instead of the per-second rate.
        QCOMPARE(model_point_cost(u"video"_s, u"p"_s).value_or(-1), 1.0);
        QCOMPARE(duration_option_label(u"p"_s, 5), u"5秒 (15积分)"_s);
    }

    // Null is false and gives no items. Padded words are trimmed and count as true. 0 is false but
    // still listed as "0". Text splits on ASCII and full-width separators and line breaks, and
    // repeats are dropped. In lists, null and empty objects are skipped and an object's name is
    // used.
    void reader_values_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("null") << u"null"_s << false << QStringList{};
        QTest::newRow("word") << u"\" Yes \""_s << true << QStringList{u"Yes"_s};
        QTest::newRow("zero") << u"0"_s << false << QStringList{u"0"_s};
        QTest::newRow("real") << u"0.5"_s << true << QStringList{u"0.5"_s};
        QTest::newRow("separators") << u"\"a；b;c，d\\ne\\r,a\""_s << false
                                    << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
        QTest::newRow("list with repeats")
            << u"[\"x\",\" x \",null,{\"name\":\"y\"},{}]"_s << false << QStringList{u"x"_s, u"y"_s};
    }
    void reader_values()
    {
        QFETCH(QString, value);
        QFETCH(bool, flag);
        QFETCH(QStringList, list);
        const Json parsed = *parse_json(to_utf8(value));
        QCOMPARE(truthy_flag(parsed), flag);
        QCOMPARE(normalize_list_values(parsed), list);
    }

    void reader_sees_whole_tables_while_a_sync_lands()
    {
        // A job thread pins catalogues while the UI thread installs syncs:
        // each pinned catalogue is consistent (options and meta agree).
        std::atomic<bool> stop = false;
        std::atomic<int> inconsistent = 0;
        std::thread reader([&] {
            while (!stop) {
                // Holds one snapshot for the whole pass, so every option is checked against the
                // meta of that same snapshot.
                const auto catalogue = current_model_catalogue();
                for (const ModelOption& option : catalogue->video_options) {
                    if (!catalogue->find_meta(u"video"_s, option.value))
                        ++inconsistent;
                }
            }
        });
        // Each round installs 20 names never seen before, so every install changes both the
        // options and the meta.
        for (int round = 0; round < 200; ++round) {
            Json items = Json::array();
            for (int i = 0; i < 20; ++i)
                items.push_back({{"label", "M"}, {"value", "m" + std::to_string(round) + "-" + std::to_string(i)}});
            apply_remote_model_dicts(Json(), items);
        }
        stop = true;
        reader.join();
        QCOMPARE(inconsistent.load(), 0);
    }
};

// Uses GUILESS because only catalogue functions and a plain thread are used.
QTEST_GUILESS_MAIN(ModelDictsTest)
#include "tst_model_dicts.moc"
