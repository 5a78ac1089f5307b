// The creation catalogue: lenient value readers, choice lists, the
// dictionary → model rules, and the point estimate.
#include "creation/creation_catalog.h"
#include "creation/creation_values.h"

#include <QTest>

using namespace vd;
using namespace vd::creation;
using namespace Qt::Literals::StringLiterals;

namespace {

// Parses a fixture known to be valid; the dereference relies on the parse succeeding.
Json json(const char* text)
{
    return *parse_json(text);
}

QString dump(const Json& value)
{
    return from_utf8(write_json(value));
}

// Collects the model labels in catalogue order, so that order can be compared as a single list.
QStringList labels(const std::vector<CreationModel>& models)
{
    QStringList list;
    for (const CreationModel& model : models)
        list << model.label;
    return list;
}

// Builds one dictionary entry whose remark is passed as a string.
Json remark_entry(const char* label, const char* value, const char* remark)
{
    return Json{{"label", label}, {"value", value}, {"remark", remark}};
}

// Remarks come as JSON text (most) or as an object.
Json sort_entries()
{
    // This entry has dictSort directly on it, while order2 has it inside its remark.
    Json order1 = Json{{"label", "order1"}, {"value", "o1"}, {"dictSort", 1}};
    Json priority = Json{{"label", "priority"}, {"value", "p"}, {"remark", Json{{"priority", 9}}}};
    return Json::array({remark_entry("order2", "o2", "{\"dictSort\":2}"), order1,
                        Json{{"label", "tie-a"}, {"value", "ta"}, {"sort", 5}},
                        Json{{"label", "tie-b"}, {"value", "tb"}, {"sort", 5}}, priority,
                        remark_entry("default", "d", "{\"isDefault\":\"是\",\"priority\":1}")});
}

Json field_image_entries()
{
    // Holds aspectRatios as separated text, sizes that mix a named size with WxH and blanks, a
    // negative maxImages and points given as text.
    return Json::array({remark_entry("Img", "img",
                                     "{\"aspectRatios\":\"16:9,9:16\",\"imageSizes\":[\"1k\",\"1024 x 768\"],"
                                     "\"maxImages\":-2,\"points\":\"12.5\"}")});
}

Json field_video_entries()
{
    // Five video entries, each exercising one group of remark keys; model_fields reads them back
    // by position 0 to 4.
    return Json::array({
        remark_entry("Doubao SEEDANCE", "sd", "{\"durations\":\"5s,10s\"}"),
        remark_entry("Fixed", "fx", "{\"duration\":12,\"aspectRatios\":\"[\\\"1:1\\\"]\"}"),
        remark_entry("Edit", "x", "{\"provider\":\"HappyHorse\",\"aspectRatios\":[]}"),
        remark_entry("Frames", "f",
                     "{\"imageParamType\":\"firstFrameUrl\",\"videoParamType\":\"none\",\"audioParamType\":"
                     "\"audio\",\"maxVideos\":0}"),
        remark_entry("Ref", "r", "{\"videoParamType\":\"video_urls\",\"supportsAudio\":1,\"disableGenerateAudio\":\"yes\"}"),
    });
}

} // namespace

class CreationCatalogTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is one JSON value, together with what truthy, text, number and integer are expected
    // to make of it.
    void coercions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("truth");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("as_number"); // "-" for none
        QTest::addColumn<QString>("as_integer");
        QTest::newRow("null") << u"null"_s << false << u""_s << u"-"_s << u"-"_s;
        QTest::newRow("empty text") << u"\"\""_s << false << u""_s << u"-"_s << u"-"_s;
        // Text is trimmed before it is shown, and this yes word counts as true.
        QTest::newRow("chinese yes") << u"\" 是 \""_s << true << u"是"_s << u"-"_s << u"-"_s;
        QTest::newRow("enabled word") << u"\"启用\""_s << true << u"启用"_s << u"-"_s << u"-"_s;
        QTest::newRow("upper YES") << u"\"YES\""_s << true << u"YES"_s << u"-"_s << u"-"_s;
        // The text "0" is false, yet it still reads as the number 0.
        QTest::newRow("text 0") << u"\"0\""_s << false << u"0"_s << u"0"_s << u"0"_s;
        QTest::newRow("number 2") << u"2"_s << true << u"2"_s << u"2"_s << u"2"_s;
        // text keeps the written form 10.0, while QString::number prints the read double as 10.
        QTest::newRow("whole real") << u"10.0"_s << true << u"10.0"_s << u"10"_s << u"10"_s;
        // integer truncates toward zero, so -7.9 becomes -7, not -8.
        QTest::newRow("negative real") << u"-7.9"_s << true << u"-7.9"_s << u"-7.9"_s << u"-7"_s;
        // A number written as text is still read, exponent included, so 1.5e2 gives 150, yet the
        // text is not truthy.
        QTest::newRow("exponent text") << u"\" 1.5e2 \""_s << false << u"1.5e2"_s << u"150"_s << u"150"_s;
        // false reads as 0 for number and integer, but it is shown as the word.
        QTest::newRow("false") << u"false"_s << false << u"false"_s << u"0"_s << u"0"_s;
        QTest::newRow("words") << u"\"abc\""_s << false << u"abc"_s << u"-"_s << u"-"_s;
        QTest::newRow("nan text") << u"\"nan\""_s << false << u"nan"_s << u"-"_s << u"-"_s;
        // A list has no truth and no number, and text gives its compact JSON.
        QTest::newRow("list") << u"[1]"_s << false << u"[1]"_s << u"-"_s << u"-"_s;
    }
    void coercions()
    {
        QFETCH(QString, value);
        QFETCH(bool, truth);
        QFETCH(QString, shown);
        QFETCH(QString, as_number);
        QFETCH(QString, as_integer);
        const Json parsed = *parse_json(to_utf8(value));
        QCOMPARE(truthy(parsed), truth);
        QCOMPARE(text(parsed), shown);
        const std::optional<double> read = number(parsed);
        QCOMPARE(read ? QString::number(*read) : u"-"_s, as_number);
        const std::optional<qint64> whole = integer(parsed);
        QCOMPARE(whole ? QString::number(*whole) : u"-"_s, as_integer);
    }

    // The default is used only for null; empty text gives an empty string, not the default.
    void text_default_only_for_null()
    {
        QCOMPARE(text(Json(), u"x"_s), u"x"_s);
        QCOMPARE(text(Json(""), u"x"_s), QString());
    }

    // first returns the value of the first listed key that is neither null nor empty text, and 0
    // counts as present.
    void first_skips_null_and_empty_text()
    {
        const Json map = json(R"({"a":null,"b":"","c":0,"d":"x"})");
        QCOMPARE(dump(first(map, {"a", "b", "c", "d"})), u"0"_s);
        QVERIFY(first(map, {"a", "b"}).is_null());
        // A value that is not an object gives null.
        QVERIFY(first(Json::array(), {"a"}).is_null());
        // An empty list counts as present, unlike empty text.
        QCOMPARE(dump(first(json(R"({"l":[]})"), {"l"})), u"[]"_s);
    }

    // Only an object, or text that holds an object's JSON, gives an object; every other row gives
    // {}.
    void parse_json_object_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("object");
        QTest::newRow("map") << uR"({"a":1})"_s << uR"({"a":1})"_s;
        QTest::newRow("json text") << u"\"{\\\"a\\\":1}\""_s << uR"({"a":1})"_s;
        QTest::newRow("list text") << uR"("[1]")"_s << u"{}"_s;
        QTest::newRow("broken") << u"\"{a\""_s << u"{}"_s;
        QTest::newRow("false") << u"false"_s << u"{}"_s;
        QTest::newRow("number") << u"5"_s << u"{}"_s;
    }
    void parse_json_object()
    {
        QFETCH(QString, value);
        QFETCH(QString, object);
        QCOMPARE(dump(vd::creation::parse_json_object(*parse_json(to_utf8(value)))), object);
    }

    void as_sequence_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("list");
        QTest::newRow("null") << u"null"_s << u"[]"_s;
        QTest::newRow("blank text") << uR"("  ")"_s << u"[]"_s;
        QTest::newRow("list") << uR"([1,"a"])"_s << uR"([1,"a"])"_s;
        // Text is split at commas, semicolons and line breaks, the pieces are trimmed and empty
        // ones dropped, so the blank line between c and d leaves nothing.
        QTest::newRow("separated") << uR"(" a, b;c\n\nd ")"_s << uR"(["a","b","c","d"])"_s;
        // Text that parses as a JSON list is used as that list.
        QTest::newRow("json list text") << u"\"[\\\"1:1\\\"]\""_s << uR"(["1:1"])"_s;
        // Text that holds an object becomes a one-element list containing the object.
        QTest::newRow("json object text") << u"\"{\\\"a\\\":1}\""_s << uR"([{"a":1}])"_s;
        // Text that starts like a list but fails to parse is split as plain text, so [a stays one
        // piece.
        QTest::newRow("broken json splits") << u"\"[a,b\""_s << u"[\"[a\",\"b\"]"_s;
        // Any other single value is wrapped in a one-element list.
        QTest::newRow("number") << u"3"_s << u"[3]"_s;
    }
    void as_sequence()
    {
        QFETCH(QString, value);
        QFETCH(QString, list);
        QCOMPARE(dump(vd::creation::as_sequence(*parse_json(to_utf8(value)))), list);
    }

    void choices_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<QString>("choices");
        QTest::newRow("separated ratios") << uR"("16:9, 9:16")"_s << false << uR"(["16:9","9:16"])"_s;
        // An object contributes its value, label or name field, while empty text and null drop
        // out. The repeated a is kept once.
        QTest::newRow("maps and duplicates") << uR"([{"value":"a"},{"label":"b"},{"name":"a"},"",null])"_s << false
                                             << uR"(["a","b"])"_s;
        // With numeric set, the number is read from each piece, so 5s gives 5.
        QTest::newRow("seconds text") << uR"("5s,10s")"_s << true << u"[5,10]"_s;
        // 5 and 5.0 collapse to one entry, 7.5 followed by a unit character gives 7.5, text
        // without digits is dropped, and -3 comes out as 3.
        QTest::newRow("5 and 5.0 are one") << uR"([5,5.0,"7.5秒","no digits",-3])"_s << true << u"[5,7.5,3]"_s;
    }
    void choices()
    {
        QFETCH(QString, value);
        QFETCH(bool, numeric);
        QFETCH(QString, choices);
        QCOMPARE(dump(normalise_choices(*parse_json(to_utf8(value)), numeric)), choices);
    }

    // Sizes lose their blanks and get a lower-case x, while k becomes K. Named and bare
    // resolutions get a p suffix, but 4K becomes lower-case 4k.
    void sizes_and_resolutions()
    {
        QCOMPARE(normalise_size(u"1024 X 768"_s), u"1024x768"_s);
        QCOMPARE(normalise_size(u"1k"_s), u"1K"_s);
        QCOMPARE(normalise_size(QString()), QString());
        QCOMPARE(normalise_resolution(u"HD"_s), u"720p"_s);
        QCOMPARE(normalise_resolution(u"Full HD"_s), u"1080p"_s);
        QCOMPARE(normalise_resolution(u"1080"_s), u"1080p"_s);
        QCOMPARE(normalise_resolution(u"4K"_s), u"4k"_s);
    }

    void fallback_catalogue()
    {
        // An empty image array and null video entries both give the built-in catalogue: three
        // image models and two video models.
        const CreationCatalog catalog = normalise_model_catalog(Json::array(), Json());
        QCOMPARE(labels(catalog.image), (QStringList{u"Nano Banana"_s, u"Nano Banana Pro"_s, u"GPT Image"_s}));
        QCOMPARE(labels(catalog.video), (QStringList{u"Sora 2 Pro"_s, u"Veo 3.1 Fast"_s}));
        const CreationModel& nano = catalog.image[0];
        // The first fallback image model has no size list and no default size, and it allows up to
        // 4 images.
        QVERIFY(nano.image_sizes.isEmpty());
        QCOMPARE(nano.default_image_size, QString());
        QCOMPARE(nano.max_images, 4);
        QCOMPARE(catalog.image[1].image_sizes, (QStringList{u"1K"_s, u"2K"_s, u"4K"_s}));
        const CreationModel& veo = catalog.video[1];
        QVERIFY(veo.supports_audio && veo.supports_first_frame && veo.supports_last_frame);
        // Veo has audio and both frame kinds but max_videos 0, and its duration defaults to 8
        // without being selectable.
        QCOMPARE(veo.max_videos, 0);
        QCOMPARE(veo.default_duration, std::optional<double>(8));
        QVERIFY(!veo.supports_duration);
        QCOMPARE(catalog.video[0].default_aspect_ratio, u"16:9"_s);
    }

    void entries_accepted_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("accepted");
        // status is enabled when it is 0, Normal or true, while the text 1 and disabled drop the
        // entry.
        QTest::newRow("status 0 number") << uR"({"label":"A","value":"a","status":0})"_s << true;
        QTest::newRow("status normal") << uR"({"label":"A","value":"a","status":"Normal"})"_s << true;
        QTest::newRow("status true bool") << uR"({"label":"A","value":"a","status":true})"_s << true;
        QTest::newRow("status 1") << uR"({"label":"A","value":"a","status":"1"})"_s << false;
        QTest::newRow("status disabled") << uR"({"label":"A","value":"a","status":"disabled"})"_s << false;
        // dictLabel and dictValue work in place of label and value.
        QTest::newRow("dict names") << uR"({"dictLabel":"A","dictValue":"a"})"_s << true;
        // A blank value drops the entry.
        QTest::newRow("no value") << uR"({"label":"A","value":"  "})"_s << false;
        QTest::newRow("not a map") << uR"("A")"_s << false;
    }
    void entries_accepted()
    {
        QFETCH(QString, entry);
        QFETCH(bool, accepted);
        // The row's entry is followed by an accepted entry B, so 2 image models mean the row was
        // kept and 1 means it was dropped.
        const Json list = Json::array({*parse_json(to_utf8(entry)), json(R"({"label":"B","value":"b"})")});
        QCOMPARE(normalise_model_catalog(list, Json()).image.size(), accepted ? size_t(2) : size_t(1));
    }

    void only_disabled_entries_give_an_empty_kind()
    {
        // Unlike the empty array above, a non-empty list whose only entry is dropped leaves the
        // image kind empty, while null video entries still fall back.
        const CreationCatalog catalog =
            normalise_model_catalog(json(R"([{"label":"A","value":"a","status":"1"}])"), Json());
        QVERIFY(catalog.image.empty());
        QCOMPARE(catalog.video.size(), size_t(2));
    }

    void sort_order()
    {
        const Json list = sort_entries();
        // The default entry leads, then the priority entry, then dictSort 1 and 2 (from the entry
        // or the remark), then the two sort-5 entries in input order.
        QCOMPARE(labels(normalise_model_catalog(list, Json()).image),
                 (QStringList{u"default"_s, u"priority"_s, u"order1"_s, u"order2"_s, u"tie-a"_s, u"tie-b"_s}));
    }

    void model_fields()
    {
        const CreationCatalog catalog = normalise_model_catalog(field_image_entries(), field_video_entries());
        const CreationModel& image = catalog.image.at(0);
        // aspectRatios text is split at the comma.
        QCOMPARE(image.aspect_ratios, (QStringList{u"16:9"_s, u"9:16"_s}));
        // Sizes are normalised as in normalise_size, and 1K, the first size, becomes the default.
        QCOMPARE(image.image_sizes, (QStringList{u"1K"_s, u"1024x768"_s}));
        QCOMPARE(image.default_image_size, u"1K"_s);
        // A negative maxImages gives 0.
        QCOMPARE(image.max_images, 0);
        // points given as the text 12.5 is read as a number.
        QCOMPARE(image.points, 12.5);

        const CreationModel& seedance = catalog.video.at(0);
        // Only the label names Seedance here, in upper case, and audio input is on without any
        // remark key for it.
        QVERIFY(seedance.is_seedance && seedance.supports_audio_input);
        // 5s,10s gives durations 5 and 10, and the first, 5, is the default.
        QCOMPARE(seedance.durations, (QList<double>{5, 10}));
        QCOMPARE(seedance.default_duration, std::optional<double>(5));
        QVERIFY(seedance.supports_duration);
        // There is no aspectRatios key, so the ratios fall back to 16:9 and 9:16.
        QCOMPARE(seedance.aspect_ratios, (QStringList{u"16:9"_s, u"9:16"_s}));

        const CreationModel& fixed = catalog.video.at(1);
        // A single duration of 12 gives a one-item list, a fixed duration and the default.
        QCOMPARE(fixed.durations, QList<double>{12});
        QCOMPARE(fixed.fixed_duration, std::optional<double>(12));
        QCOMPARE(fixed.default_duration, std::optional<double>(12));
        // aspectRatios given as text that holds a JSON list is read as that list.
        QCOMPARE(fixed.aspect_ratios, QStringList{u"1:1"_s});

        const CreationModel& edit = catalog.video.at(2);
        // provider HappyHorse comes with video edit and one edit video. Its empty aspectRatios
        // list falls back just as a missing one does.
        QVERIFY(edit.supports_video_edit && !edit.is_seedance);
        QCOMPARE(edit.max_edit_videos, 1);
        QCOMPARE(edit.aspect_ratios, (QStringList{u"16:9"_s, u"9:16"_s}));

        const CreationModel& frames = catalog.video.at(3);
        // firstFrameUrl gives the first frame only, none gives no video reference, and audio gives
        // audio input.
        QVERIFY(frames.supports_first_frame && !frames.supports_last_frame);
        QVERIFY(!frames.supports_video_reference && frames.supports_audio_input);
        QCOMPARE(frames.max_videos, 0);

        const CreationModel& reference = catalog.video.at(4);
        // video_urls gives a video reference with one video, and disableGenerateAudio yes wins
        // over supportsAudio 1.
        QVERIFY(reference.supports_video_reference && !reference.supports_audio);
        QCOMPARE(reference.max_videos, 1);
    }

    void clamp_count_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("count");
        // A count below 1 or an unreadable count becomes 1, a count above 99 becomes 99, and real
        // text is truncated, so 7.9 gives 7.
        QTest::newRow("zero") << u"0"_s << 1;
        QTest::newRow("empty text") << uR"("")"_s << 1;
        QTest::newRow("words") << uR"("many")"_s << 1;
        QTest::newRow("negative") << u"-3"_s << 1;
        QTest::newRow("above") << u"150"_s << 99;
        QTest::newRow("text real") << uR"("7.9")"_s << 7;
    }
    void clamp_count()
    {
        QFETCH(QString, value);
        QFETCH(int, count);
        QCOMPARE(vd::creation::clamp_count(*parse_json(to_utf8(value))), count);
    }

    void pricing_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<double>("unit");
        QTest::addColumn<double>("total");
        const QString table = uR"({"durationPoints":{"5":50,"10":90},"resolutionMultipliers":{"1080P":1.5}})"_s;
        // Duration 10 finds 90 and 1080p matches the 1080P key, so 90 × 1.5 = 135 per item and 270
        // for a count of 2.
        QTest::newRow("duration table and multiplier")
            << table << uR"({"duration":10,"resolution":"1080p","count":2})"_s << 135.0 << 270.0;
        // The text 5 finds 50, and 720p has no multiplier, so the factor is 1.
        QTest::newRow("unlisted resolution") << table << uR"({"duration":"5","resolution":"720p"})"_s << 50.0 << 50.0;
        // pointsPerSecond wins over points: 2.5 × 5 = 12.5, which rounds half to even to 12.
        QTest::newRow("per second, halves to even")
            << uR"({"points":99,"pointsPerSecond":2.5})"_s << uR"({"duration":5})"_s << 12.0 << 12.0;
        // 4.5 × 3 = 13.5, which rounds to the even 14.
        QTest::newRow("13.5 rounds to 14") << uR"({"pointsPerSecond":4.5})"_s << uR"({"duration":3})"_s << 14.0 << 14.0;
        // hd is read as 720p, and a multiplier of 0 counts as 1.
        QTest::newRow("zero multiplier counts as 1")
            << uR"({"points":40,"resolutionMultipliers":{"720p":0}})"_s << uR"({"resolution":"hd"})"_s << 40.0 << 40.0;
        QTest::newRow("text multiplier counts as 1")
            << uR"({"points":40,"resolutionMultipliers":{"720p":"double"}})"_s << uR"({"resolution":"720p"})"_s << 40.0
            << 40.0;
        // The draft has no resolution, so the model's defaultResolution 1080 becomes 1080p and
        // doubles 40 to 80.
        QTest::newRow("model default resolution")
            << uR"({"points":40,"defaultResolution":"1080","resolutionMultipliers":{"1080p":2}})"_s << u"{}"_s << 80.0
            << 80.0;
        // edit_video_billing_duration 16 is used before the draft's 5, giving 4 × 16 = 64.
        QTest::newRow("billing duration first")
            << uR"({"pointsPerSecond":4,"duration":5})"_s << uR"({"duration":5,"edit_video_billing_duration":16})"_s
            << 64.0 << 64.0;
        // The model's own duration 8 finds the key 8.0, so table keys match by number, not by
        // text.
        QTest::newRow("fixed duration") << uR"({"duration":8,"durationPoints":{"8.0":30}})"_s << u"{}"_s << 30.0 << 30.0;
        QTest::newRow("negative points") << uR"({"points":-5})"_s << u"{}"_s << 0.0 << 0.0;
    }
    void pricing()
    {
        QFETCH(QString, remark);
        QFETCH(QString, draft);
        QFETCH(double, unit);
        QFETCH(double, total);
        const CreationCatalog catalog = normalise_model_catalog(
            Json(), Json::array({Json{{"label", "V"}, {"value", "v"}, {"remark", to_utf8(remark)}}}));
        const Json parsed = *parse_json(to_utf8(draft));
        QCOMPARE(unit_points(catalog.video.at(0), parsed), unit);
        QCOMPARE(total_points(catalog.video.at(0), parsed), total);
    }

    void image_pricing_is_not_rounded()
    {
        const CreationCatalog catalog = normalise_model_catalog(Json::array({remark_entry("I", "i", R"({"points":2.5})")}), Json());
        // Image prices are not rounded: 2.5 × 3 stays 7.5.
        QCOMPARE(total_points(catalog.image.at(0), json(R"({"count":3})")), 7.5);
        const CreationCatalog negative = normalise_model_catalog(Json::array({remark_entry("I", "i", R"({"points":-5})")}), Json());
        QCOMPARE(unit_points(negative.image.at(0), Json::object()), 0.0);
    }
};

QTEST_GUILESS_MAIN(CreationCatalogTest)
#include "tst_creation_catalog.moc"
