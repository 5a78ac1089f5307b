// Drafts into generation tasks: the checks before a submission, every task
// field and its order, the copies of a batch, the submission answer and the
// retry task.
#include "creation/creation_tasks.h"
#include "creation/creation_values.h"
#include "tests/creation/quoted_json.h"

#include <QTest>

using namespace vd;
using namespace vd::creation;
using namespace Qt::Literals::StringLiterals;

namespace {

// Tests how a creation draft becomes the JSON tasks sent to the generation service, using QTest
// data-driven slots. Each slot builds its own CreationModel from one dictionary entry through
// model_of and writes its draft as single-quoted JSON. It then runs the draft through
// validate_draft, build_creation_task, build_batch_tasks, normalise_batch_response or
// build_retry_task and compares the result with dump. Several checks compare keys_of lists, which
// are order-sensitive, so they fix both which fields a task carries and where they sit. No state
// is shared between slots.
Json json(const QString& text)
{
    return vd::test::quoted_json(text);
}

using vd::test::dump;

// A model read from one dictionary entry, as the service would send it.
CreationModel model_of(const char* kind, const char* value, const Json& config)
{
    // The same text serves as label and value, and the model config travels under "remark", so
    // every config in these tests reaches the model only through that field.
    const Json list = Json::array({Json{{"label", value}, {"value", value}, {"remark", config}}});
    // Video entries go in the second catalogue argument and every other kind in the first; at(0)
    // then relies on the single entry having survived normalisation.
    const CreationCatalog catalog = std::string_view(kind) == "video" ? normalise_model_catalog(Json(), list)
                                                                       : normalise_model_catalog(list, Json());
    return catalog.of_kind(QString::fromLatin1(kind)).at(0);
}

// Keys are collected in iteration order so comparisons check the order of fields, not only whether
// they are there.
QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << from_utf8(key);
    return keys;
}

// For example, references(2) gives r1.png with size 1 and r2.png with size 2, each with a CDN url,
// a local previewPath and a blank title, so tests can see which of those fields are dropped.
Json references(int count)
{
    Json list = Json::array();
    for (int index = 1; index <= count; ++index) {
        const std::string name = "r" + std::to_string(index) + ".png";
        list.push_back(Json{{"url", "https://cdn.example/" + name}, {"name", name}, {"previewPath", "/tmp/x"},
                            {"size", index}, {"title", ""}});
    }
    return list;
}

// An edit draft in video mode whose single reference video is the source to edit.
Json edit_draft(const Json& video)
{
    Json draft = json("{'prompt':'换成雪景','mode':'video'}");
    draft["reference_videos"] = Json::array({video});
    return draft;
}

} // namespace

class CreationTasksTest : public QObject {
    Q_OBJECT

private slots:
    // The second row trips three checks at once: a blank prompt, pending uploads, and a last frame
    // with no first frame. They must come back in that order: prompt, uploads, frames.
    void validation_order_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("ready") << u"{'prompt':'猫'}"_s << QStringList();
        QTest::newRow("three at once")
            << u"{'prompt':' ','last_frame_url':'https://x/l.png','uploads_pending':true}"_s
            << QStringList{u"请先输入提示词"_s, u"参考素材还在上传"_s, u"上传尾帧前需要先上传首帧"_s};
        QTest::newRow("frames in order") << u"{'prompt':'p','first_frame_url':'f','last_frame_url':'l'}"_s
                                         << QStringList();
    }
    void validation_order()
    {
        QFETCH(QString, draft);
        QFETCH(QStringList, messages);
        // With 8 points configured, the points check never fires in these rows.
        const CreationModel model = model_of("image", "img", json("{'points':8}"));
        QCOMPARE(validate_draft(json(draft), &model), messages);
    }

    void validation_without_model_or_points()
    {
        // Only the missing-model message comes back, even though the prompt is empty as well.
        QCOMPARE(validate_draft(json("{'prompt':''}"), nullptr), QStringList{u"创作模型尚未加载"_s});
        // A model configured with zero points is refused with the points-configuration message.
        const CreationModel free = model_of("image", "img", json("{'points':0}"));
        QCOMPARE(validate_draft(json("{'prompt':'p'}"), &free), QStringList{u"当前模型积分配置异常"_s});
    }

    // 3 and 60 seconds are inclusive bounds. 2.9 and 61 are refused, and an unknown (null) length
    // is let through.
    void validation_of_edit_source_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("refused");
        QTest::newRow("3 s") << u"3"_s << false;
        QTest::newRow("60 s") << u"60"_s << false;
        QTest::newRow("2.9 s") << u"2.9"_s << true;
        QTest::newRow("61 s") << u"61"_s << true;
        QTest::newRow("unknown") << u"null"_s << false;
    }
    void validation_of_edit_source()
    {
        QFETCH(QString, source);
        QFETCH(bool, refused);
        const CreationModel edit = model_of("video", "happyhorse-edit", json("{'points':10}"));
        Json draft = edit_draft(json("{'url':'https://x/v.mp4'}"));
        // Set after the draft is built; json("null") gives a JSON null here.
        draft["edit_video_source_duration"] = json(source);
        // Only the presence of the duration message is checked; any other message is ignored.
        QCOMPARE(validate_draft(draft, &edit).contains(u"编辑原视频时长必须为 3-60 秒"_s), refused);
    }

    void image_task_fields_in_order()
    {
        // The listed imageSizes let the draft's lower-case "2k" be matched to "2K".
        const CreationModel model = model_of("image", "nano", json("{'points':8,'imageSizes':['1K','2K']}"));
        // The prompt is padded and the aspect ratio is blank, to show trimming and the fallback
        // value.
        Json draft = json("{'prompt':'  猫  ','aspect_ratio':'','image_size':'2k'}");
        draft["reference_images"] = references(6);
        const Json task = build_creation_task(draft, model);
        // The fields must appear in exactly this order, with the reference fields and imageSize
        // near the end.
        QCOMPARE(keys_of(task), (QStringList{u"model"_s, u"modelType"_s, u"prompt"_s, u"aspectRatio"_s,
                                             u"sourcePage"_s, u"channel"_s, u"referenceImageNames"_s,
                                             u"referenceImageMeta"_s, u"imageSize"_s, u"urls"_s}));
        // write_json shows the exact sent string, so the test proves the surrounding spaces were
        // trimmed.
        QCOMPARE(from_utf8(write_json(task["prompt"])), u"\"猫\""_s);
        // modelType is derived from the model rather than copied from its value.
        QCOMPARE(dump(task["modelType"]), dump(Json("nanoBanana")));
        // A blank aspect ratio is sent as "auto".
        QCOMPARE(dump(task["aspectRatio"]), dump(Json("auto")));
        QCOMPARE(dump(task["imageSize"]), dump(Json("2K")));
        QCOMPARE(dump(task["channel"]), dump(Json(1)));
        // With no maxImages in the config, the six references are cut to the first four.
        QCOMPARE(task["urls"].size(), size_t(4));
        const Json names = json("['r1.png','r2.png','r3.png','r4.png']");
        QCOMPARE(dump(task["referenceImageNames"]), dump(names));
        // Local paths stay home; empty values are left out.
        const Json meta = json("{'url':'https://cdn.example/r1.png','name':'r1.png','size':1}");
        // The metadata keeps url, name and size, while the local previewPath and the blank title
        // are left out.
        QCOMPARE(dump(task["referenceImageMeta"][0]), dump(meta));
    }

    void no_reference_fields_without_room()
    {
        // maxImages of 0 leaves no room, so every reference field is omitted. With no imageSizes
        // configured and no image_size in the draft, imageSize is omitted too.
        const CreationModel model = model_of("image", "nano", json("{'points':8,'maxImages':0}"));
        Json draft = json("{'prompt':'p'}");
        draft["reference_images"] = references(2);
        const Json task = build_creation_task(draft, model);
        QVERIFY(!task.contains("urls") && !task.contains("referenceImageNames") && !task.contains("referenceImageMeta"));
        QVERIFY(!task.contains("imageSize"));
    }

    void plain_reference_texts()
    {
        const CreationModel model = model_of("image", "nano", json("{'points':8}"));
        Json draft = json("{'prompt':'p'}");
        // References may also be one comma-separated string. Names are the last path segment of
        // each url after trimming.
        draft["reference_images"] = "https://x/a/one.png, https://x/two.jpg";
        const Json names = json("['one.png','two.jpg']");
        QCOMPARE(dump(build_creation_task(draft, model)["referenceImageNames"]), dump(names));
    }

    void frames_data()
    {
        QTest::addColumn<bool>("with_frames");
        QTest::addColumn<int>("reference_count");
        QTest::addColumn<QStringList>("sent");
        // With explicit frames, the references are still named but are not sent as urls.
        QTest::newRow("frames win over references")
            << true << 2 << QStringList{u"referenceImageNames"_s, u"firstFrameUrl"_s, u"lastFrameUrl"_s};
        // A single reference with no explicit frames is sent as the first frame instead of as
        // urls.
        QTest::newRow("one reference is the first frame")
            << false << 1 << QStringList{u"referenceImageNames"_s, u"firstFrameUrl"_s};
        QTest::newRow("two references are urls") << false << 2 << QStringList{u"referenceImageNames"_s, u"urls"_s};
    }
    void frames()
    {
        QFETCH(bool, with_frames);
        QFETCH(int, reference_count);
        QFETCH(QStringList, sent);
        const CreationModel model = model_of(
            "video", "veo", json("{'points':65,'maxImages':3,'supportsFirstFrame':true,'supportsLastFrame':true}"));
        Json draft = json("{'prompt':'p'}");
        draft["reference_images"] = references(reference_count);
        if (with_frames) {
            draft["first_frame_url"] = "https://x/first.png";
            draft["last_frame_url"] = "https://x/last.png";
        }
        const Json task = build_creation_task(draft, model);
        QStringList present;
        // Records which of the four fields exist, in this fixed order, so the expected lists must
        // follow it too.
        for (const char* key : {"referenceImageNames", "urls", "firstFrameUrl", "lastFrameUrl"}) {
            if (task.contains(key))
                present << QString::fromLatin1(key);
        }
        QCOMPARE(present, sent);
        // Both references are still named even though the explicit frames replace their urls.
        if (with_frames)
            QCOMPARE(task["referenceImageNames"].size(), size_t(2));
    }

    void edit_video_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("expected");
        // In these rows the output duration is the source length rounded up and capped at 15,
        // ignoring the model's durations list. Billing is the rounded source plus the output: 8 +
        // 8 = 16, 40 + 15 = 55, and 0 + 15 = 15 when the length is unknown.
        QTest::newRow("7.2 s source")
            << u"{'url':'https://x/v.mp4','name':'clip.mp4','sourceDuration':7.2,'recordId':'880001'}"_s
            << u"{'duration':8,'editVideoUrl':'https://x/v.mp4','editVideoName':'clip.mp4','editVideoDuration':8,'editVideoBillingDuration':16,'editVideoSourceDuration':7.2,'editVideoRecordId':'880001'}"_s;
        // A text length of "40" is sent as the number 40.0. With no name, a fixed placeholder name
        // is used, and no record id is sent when none is given.
        QTest::newRow("40 s source")
            << u"{'url':'https://x/v.mp4','sourceDuration':'40'}"_s
            << u"{'duration':15,'editVideoUrl':'https://x/v.mp4','editVideoName':'原视频','editVideoDuration':15,'editVideoBillingDuration':55,'editVideoSourceDuration':40.0}"_s;
        // displayName is the fallback name, and the unknown source length is sent as null.
        QTest::newRow("unknown source")
            << u"{'url':'https://x/v.mp4','displayName':'我的视频'}"_s
            << u"{'duration':15,'editVideoUrl':'https://x/v.mp4','editVideoName':'我的视频','editVideoDuration':15,'editVideoBillingDuration':15,'editVideoSourceDuration':null}"_s;
    }
    void edit_video()
    {
        QFETCH(QString, video);
        QFETCH(QString, expected);
        const CreationModel model =
            model_of("video", "happyhorse-edit", json("{'points':60,'durations':[5,10],'defaultDuration':5}"));
        const Json task = build_creation_task(edit_draft(json(video)), model);
        Json edit = Json::object();
        for (const auto& [key, value] : task.items()) {
            // rfind with position 0 acts as a prefix test, so only duration and editVideo* fields
            // are compared.
            if (key == "duration" || key.rfind("editVideo", 0) == 0)
                edit[key] = value;
        }
        QCOMPARE(dump(edit), dump(json(expected)));
        // The edit source is not also sent as a reference video.
        QVERIFY(!task.contains("videoUrls"));
    }

    void video_reference_and_audio()
    {
        const CreationModel model = model_of(
            "video", "kling-ref",
            json("{'points':50,'supportsVideoReference':true,'supportsAudio':true,'defaultGenerateAudio':true,'durations':[5],'resolutions':['720','1080']}"));
        // The resolution is blank, so it must come from the model's list.
        Json draft = json("{'prompt':'p','resolution':'','reference_audio':{'url':'https://x/a.mp3'}}");
        draft["reference_videos"] = json("[{'url':'https://x/r.mp4','name':'r.mp4'},{'url':'https://x/s.mp4'}]");
        const Json task = build_creation_task(draft, model);
        const Json video_urls = json("['https://x/r.mp4']");
        // Only the first of the two reference videos is sent.
        QCOMPARE(dump(task["videoUrls"]), dump(video_urls));
        QCOMPARE(dump(task["referenceVideoNames"]), dump(json("['r.mp4']")));
        // The first listed resolution gains a "p" suffix: '720' becomes '720p'.
        QCOMPARE(dump(task["imageSize"]), dump(Json("720p")));
        QCOMPARE(dump(task["duration"]), dump(Json(5)));
        // The draft says nothing about audio, so defaultGenerateAudio decides.
        QCOMPARE(dump(task["generateAudio"]), dump(Json(true)));
        // Neither audio input nor Seedance: the audio stays home.
        QVERIFY(!task.contains("audioUrl"));
    }

    void seedance_audio_and_library_asset()
    {
        // This model value is what makes is_seedance true.
        const CreationModel model = model_of("video", "doubao-seedance-1-0-pro", json("{'points':40,'maxImages':2}"));
        QVERIFY(model.is_seedance);
        // A float duration of 10.0 is sent as the integer 10. The draft's generate_audio of false
        // does not appear at all in the task.
        Json draft = json("{'prompt':'p','duration':10.0,'generate_audio':false}");
        // The audio url is given under fileUrl rather than url.
        draft["reference_audio"] = json("{'fileUrl':'https://x/a.mp3'}");
        draft["reference_images"] =
            json("[{'url':'https://x/plain.png'},{'url':'https://x/asset.png','source':'jimeng_asset','assetGroupId':301,'assetProjectName':''}]");
        const Json task = build_creation_task(draft, model);
        QCOMPARE(dump(task["audioUrl"]), dump(Json("https://x/a.mp3")));
        QCOMPARE(dump(task["supportsAudioInput"]), dump(Json(true)));
        QCOMPARE(dump(task["duration"]), dump(Json(10)));
        QVERIFY(!task.contains("generateAudio"));
        QCOMPARE(dump(task["assetGroupId"]), dump(Json(301)));
        // A blank assetProjectName is replaced with "default".
        QCOMPARE(dump(task["assetProjectName"]), dump(Json("default")));
        // The audio and library-asset fields must be the last four keys.
        QCOMPARE(keys_of(task).mid(keys_of(task).size() - 4),
                 (QStringList{u"audioUrl"_s, u"supportsAudioInput"_s, u"assetGroupId"_s, u"assetProjectName"_s}));
    }

    void batch_copies_are_independent()
    {
        const CreationModel model = model_of("image", "nano", json("{'points':8}"));
        // The count arrives as text, and "3" still gives three tasks.
        Json draft = json("{'prompt':'p','count':'3'}");
        draft["reference_images"] = references(1);
        Json tasks = build_batch_tasks(draft, model);
        QCOMPARE(tasks.size(), size_t(3));
        QCOMPARE(dump(tasks[0]), dump(tasks[2]));
        // Editing one copy must leave the others unchanged, which proves the copies are deep
        // rather than shared.
        tasks[0]["referenceImageMeta"][0]["name"] = "changed";
        QCOMPARE(dump(tasks[1]["referenceImageMeta"][0]["name"]), dump(Json("r1.png")));
    }

    void batch_response_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QStringList>("failures");
        // Results may sit under data or at the top level. Ids come from recordId, record_id or id,
        // and text ids stay text.
        QTest::newRow("mixed results")
            << u"{'data':{'results':[{'recordId':11},{'success':false,'msg':'积分不足'},{'success':true},'x']}}"_s
            << u"[11]"_s << QStringList{u"积分不足"_s};
        QTest::newRow("bare answer, text ids, no message")
            << u"{'results':[{'record_id':'12'},{'id':13},{'success':false}]}"_s << u"['12',13]"_s
            << QStringList{u"任务提交失败"_s};
        QTest::newRow("not a map") << u"[1,2]"_s << u"[]"_s << QStringList();
    }
    void batch_response()
    {
        QFETCH(QString, answer);
        QFETCH(QString, ids);
        QFETCH(QStringList, failures);
        const BatchResult result = normalise_batch_response(json(answer));
        QCOMPARE(dump(result.successful_record_ids), dump(json(ids)));
        QCOMPARE(result.failures, failures);
    }

    void retry_with_snapshot_resubmits_the_same_task()
    {
        const CreationModel model = model_of("image", "nano", json("{'points':8}"));
        const Json snapshot = json("{'mode':'image','task':{'model':'old','prompt':'first','extra':[1]}}");
        const CreationRecord record = normalise_record(json("{'id':1,'prompt':'other'}"));
        // With a usable snapshot, its task is returned unchanged, ignoring both the model and the
        // record.
        QCOMPARE(dump(build_retry_task(record, model, snapshot)), dump(snapshot["task"]));
    }

    void retry_rebuilds_from_the_record()
    {
        const CreationModel model = model_of(
            "video", "veo",
            json("{'points':65,'supportsAudio':true,'maxImages':2,'supportsFirstFrame':true,'durations':[8]}"));
        const CreationRecord record = normalise_record(json(
            "{'id':'9','prompt':'海浪','aspectRatio':'9 ： 16','duration':8,'videoResolution':'1080p','withAudio':'1','urls':['https://x/r.png'],'firstFrameUrl':'https://x/f.png'}"));
        const Json task = build_retry_task(record, model, Json());
        QCOMPARE(dump(task["prompt"]), dump(Json("海浪")));
        // "9 ： 16" is normalised to "9:16".
        QCOMPARE(dump(task["aspectRatio"]), dump(Json("9:16")));
        QCOMPARE(dump(task["imageSize"]), dump(Json("1080p")));
        QCOMPARE(dump(task["generateAudio"]), dump(Json(true)));
        QCOMPARE(dump(task["duration"]), dump(Json(8)));
        // The first reference url is used as the first frame in place of the record's own
        // firstFrameUrl.
        QCOMPARE(dump(task["firstFrameUrl"]), dump(Json("https://x/r.png")));

        const CreationModel image = model_of("image", "nano", json("{'points':8}"));
        const CreationRecord picture = normalise_record(json("{'id':'10','prompt':'猫','quality':'2k'}"));
        // A snapshot whose task is not a map is ignored, so the task is rebuilt and quality "2k"
        // becomes imageSize "2K".
        QCOMPARE(dump(build_retry_task(picture, image, json("{'task':'not a map'}"))["imageSize"]), dump(Json("2K")));
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application object. The moc include is needed
// because this .cpp declares a Q_OBJECT class.
QTEST_GUILESS_MAIN(CreationTasksTest)
#include "tst_creation_tasks.moc"
