// The configuration panel offscreen over the built-in catalogue and the
// stand-in service's dictionaries: sections, chips and meta lines follow the
// chosen model, rates touch only the meta line, a new catalogue keeps the
// member's model, frames, and the draft keys the panel gives.
#include "creation/creation_values.h"
#include "creation/ui/choice_group.h"
#include "creation/ui/creation_config_panel.h"
#include "sandbox/sandbox_state.h"
#include "tests/creation/quoted_json.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

using namespace vd;
using namespace vd::creation;
using vd::test::dump;
using vd::test::quoted_json;

namespace {

// Video section titles in the order they are checked. shown_sections keeps this order, so each
// expected list must follow it.
const QStringList VIDEO_SECTIONS = {
    "视频模型", "宽高比",  "视频时长", "视频分辨率", "生成数量", "音频", "首尾帧（与普通参考图二选一）",
    "参考音频", "参考视频"};

// With both dictionaries empty, normalise_model_catalog still yields models such as nano_banana,
// veo3.1-fast and sora-2-pro, which the rows below select.
CreationCatalog fallback_catalog()
{
    return normalise_model_catalog(Json::array(), Json::array());
}

// Built from the sandbox dictionaries stored under the image and video model keys; it carries
// models that the other catalogue lacks, such as doubao-seedance-1-0-pro and kling-video-ref.
CreationCatalog stand_in_catalog()
{
    return normalise_model_catalog(sandbox::model_dictionary("ai_model_image"),
                                   sandbox::model_dictionary("ai_model_video"));
}

// Looks the model up by its item data, not its label. On a miss, QVERIFY2 prints the value, fails
// the test and returns from this helper. setCurrentIndex signals only when the index actually
// changes.
void select_model(QComboBox* combo, const QString& value)
{
    const int index = combo->findData(value);
    QVERIFY2(index >= 0, qPrintable(value));
    combo->setCurrentIndex(index);
}

// isHidden is used rather than isVisible because the panel is never shown here, so isVisible would
// be false for every section.
QStringList shown_sections(const CreationConfigPanel& panel, const QString& mode, const QStringList& titles)
{
    QStringList shown;
    for (const QString& title : titles) {
        if (!panel.section(mode, title)->isHidden())
            shown.append(title);
    }
    return shown;
}

// Labels in button order, which is the order the chips are laid out.
QStringList chip_labels(const ChoiceGroup* group)
{
    QStringList labels;
    for (const QPushButton* button : group->buttons())
        labels.append(button->text());
    return labels;
}

} // namespace

class CreationConfigPanelTest : public QObject {
    Q_OBJECT

private slots:
    // A new panel starts hidden and in image mode, with a loading meta line, a placeholder cost,
    // no model and an image count of 2. An empty catalogue switches the meta to its no-models text
    // and emits changed once.
    void starts_loading()
    {
        CreationConfigPanel panel;
        QVERIFY(panel.isHidden());
        QCOMPARE(panel.mode(), u"image");
        QCOMPARE(panel.image_meta()->text(), u"数据加载中…");
        QCOMPARE(panel.cost()->text(), u"预计 -- 积分");
        QVERIFY(!panel.current_model());
        QCOMPARE(panel.image_count()->value(), 2);
        QCOMPARE(panel.image_count()->prefix(), u"x ");
        QCOMPARE(panel.mode_button("image")->property("active").toString(), u"true");

        QSignalSpy changed(&panel, &CreationConfigPanel::changed);
        panel.set_catalog(CreationCatalog{});
        QCOMPARE(panel.image_meta()->text(), u"暂无可用模型");
        QCOMPARE(changed.count(), 1);
        // With no model, the fragment has no "model" key and leaves the ratio and size empty.
        QCOMPARE(dump(panel.fragment()), u"{\"mode\":\"image\",\"count\":2,\"aspect_ratio\":\"\",\"image_size\":\"\"}");
    }

    void sections_follow_the_model_data()
    {
        QTest::addColumn<bool>("stand_in");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("durations");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("last_frame");
        QTest::addColumn<bool>("jimeng");
        QTest::addColumn<QString>("video_button");
        QTest::addColumn<QString>("video_label");

        // These four sections appear for every model in the table; each row adds its own extras.
        const QStringList always = {"视频模型", "宽高比", "视频时长", "生成数量"};
        // The meta line reads duration, base points and success rate; the rate shows "--" because
        // no rates were given. A fixed duration gives a single chip.
        QTest::newRow("Sora 2 Pro, fixed 12 s")
            << false << "sora-2-pro" << always << QStringList{"12秒"} << "固定 12.0 秒 · 240 基础积分 · 成功率 --"
            << false << false << "选择参考视频"
            << "未选择参考视频";
        QTest::newRow("Veo 3.1 Fast, frames and audio")
            << false << "veo3.1-fast"
            << QStringList{"视频模型", "宽高比", "视频时长", "生成数量", "音频", "首尾帧（与普通参考图二选一）"}
            << QStringList{"8秒"} << "固定 8.0 秒 · 65 基础积分 · 成功率 --" << true << false << "选择参考视频"
            << "未选择参考视频";
        QTest::newRow("Seedance, face library")
            << true << "doubao-seedance-1-0-pro" << QStringList{"视频模型",
                                                                "宽高比",
                                                                "视频时长",
                                                                "视频分辨率",
                                                                "生成数量",
                                                                "音频",
                                                                "首尾帧（与普通参考图二选一）",
                                                                "参考音频"}
            << QStringList{"5秒", "10秒"} << "可选时长 · 0 基础积分 · 成功率 --" << true << true << "选择参考视频"
            << "未选择参考视频";
        // The edit model relabels the reference video button and explains the source video limits
        // in place of the empty label.
        QTest::newRow("video edit") << true << "happyhorse-edit"
                                    << QStringList{"视频模型", "宽高比", "视频时长", "生成数量", "参考视频"}
                                    << QStringList{"5秒", "10秒", "15秒"} << "可选时长 · 60 基础积分 · 成功率 --"
                                    << false << false << "选择原视频"
                                    << "原视频 3-60 秒、最大 100MB；原视频 + 输出时长共同计费";
        QTest::newRow("video reference") << true << "kling-video-ref"
                                         << QStringList{"视频模型", "宽高比", "视频时长", "生成数量", "参考视频"}
                                         << QStringList{"5秒", "10秒"} << "可选时长 · 50 基础积分 · 成功率 --" << false
                                         << false << "选择参考视频"
                                         << "未选择参考视频";
        QTest::newRow("no resolutions, fixed 15 s")
            << true << "sora-2-pro-15" << QStringList{"视频模型", "宽高比", "视频时长", "生成数量", "音频"}
            << QStringList{"15秒"} << "固定 15.0 秒 · 370 基础积分 · 成功率 --" << false << false << "选择参考视频"
            << "未选择参考视频";
    }

    // The spy starts after set_mode, so the count covers only the model step, which must emit
    // changed exactly once.
    void sections_follow_the_model()
    {
        QFETCH(bool, stand_in);
        QFETCH(QString, value);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, durations);
        QFETCH(QString, meta);
        QFETCH(bool, last_frame);
        QFETCH(bool, jimeng);
        QFETCH(QString, video_button);
        QFETCH(QString, video_label);

        CreationConfigPanel panel;
        panel.set_catalog(stand_in ? stand_in_catalog() : fallback_catalog());
        panel.set_mode("video");
        QSignalSpy changed(&panel, &CreationConfigPanel::changed);
        select_model(panel.video_model(), value);
        // When the wanted model is already first, setCurrentIndex does not signal, so the step is
        // run by hand to keep the count at one.
        if (panel.video_model()->currentIndex() == 0) // already chosen: run the step as a change would
            panel._model_changed();
        QCOMPARE(changed.count(), 1);

        QCOMPARE(panel.current_model()->value, value);
        QCOMPARE(shown_sections(panel, "video", VIDEO_SECTIONS), shown);
        QCOMPARE(chip_labels(panel.video_duration()), durations);
        QCOMPARE(panel.video_meta()->text(), meta);
        QCOMPARE(!panel.last_frame_button()->isHidden(), last_frame);
        // Whether or not the button is shown, it stays disabled until a first frame is set.
        QVERIFY(!panel.last_frame_button()->isEnabled()); // no first frame yet
        QCOMPARE(!panel.jimeng_button()->isHidden(), jimeng);
        QCOMPARE(panel.reference_video_button()->text(), video_button);
        QCOMPARE(panel.reference_video_label()->text(), video_label);
        // The audio box follows the model's default_generate_audio.
        QCOMPARE(panel.generate_audio()->isChecked(), panel.current_model()->default_generate_audio);
    }

    // nano_banana has no sizes, so the size section hides and the size is empty. nano-banana-pro's
    // sizes start with its default, 1K. nano-banana-fast from the sandbox dictionary puts its
    // default ratio, portrait, first.
    void image_models_data()
    {
        QTest::addColumn<bool>("stand_in");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("meta");
        QTest::newRow("no sizes") << false << "nano_banana" << QStringList{} << ""
                                  << "auto"
                                  << "4 张参考图 · 8 积分/张 · 成功率 --";
        QTest::newRow("sizes") << false << "nano-banana-pro" << QStringList{"1K", "2K", "4K"} << "1K"
                               << "auto"
                               << "10 张参考图 · 30 积分/张 · 成功率 --";
        QTest::newRow("default ratio first") << true << "nano-banana-fast" << QStringList{} << ""
                                             << "portrait"
                                             << "4 张参考图 · 12 积分/张 · 成功率 --";
    }

    // Image mode is the default and the model may already be current, so the step is always run by
    // hand; the check here is on state, not on signal counts.
    void image_models()
    {
        QFETCH(bool, stand_in);
        QFETCH(QString, value);
        QFETCH(QStringList, sizes);
        QFETCH(QString, size);
        QFETCH(QString, ratio);
        QFETCH(QString, meta);
        CreationConfigPanel panel;
        panel.set_catalog(stand_in ? stand_in_catalog() : fallback_catalog());
        select_model(panel.image_model(), value);
        panel._model_changed();
        QCOMPARE(chip_labels(panel.image_size()), sizes);
        // The size section is hidden exactly when the model has no sizes.
        QCOMPARE(panel.section("image", "图片尺寸")->isHidden(), sizes.isEmpty());
        QCOMPARE(panel.image_size()->value(), size);
        QCOMPARE(panel.image_ratio()->value(), ratio);
        QCOMPARE(panel.image_meta()->text(), meta);
    }

    // The ratio, audio flag and count are set before the spy, so changed counts only what the
    // rates cause.
    void rates_change_only_the_meta()
    {
        CreationConfigPanel panel;
        panel.set_catalog(fallback_catalog());
        panel.set_mode("video");
        select_model(panel.video_model(), "veo3.1-fast");
        panel.video_ratio()->set_value("9:16", true);
        panel.generate_audio()->setChecked(true);
        panel.video_count()->setValue(5);
        QSignalSpy changed(&panel, &CreationConfigPanel::changed);

        // 87.26 is shown with one decimal as 87.3%. The 10 under the label key "Veo 3.1 Fast" does
        // not reach the meta, and the non-number "n/a" is kept as no rate.
        panel.set_success_rates(quoted_json("{'veo3.1-fast': 87.26, 'sora-2-pro': 'n/a', 'Veo 3.1 Fast': 10}"));
        // Rates touch only the meta line: no changed signal, and the user's choices stay.
        QCOMPARE(panel.video_meta()->text(), u"固定 8.0 秒 · 65 基础积分 · 成功率 87.3%");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(panel.video_ratio()->value(), u"9:16");
        QVERIFY(panel.generate_audio()->isChecked());
        QCOMPARE(panel.video_count()->value(), 5);

        // The earlier rate map still applies after a model change, so sora-2-pro shows "--".
        select_model(panel.video_model(), "sora-2-pro"); // its rate was no number
        QCOMPARE(panel.video_meta()->text(), u"固定 12.0 秒 · 240 基础积分 · 成功率 --");
        // The numeric string "100" counts as a rate and shows as 100.0%.
        panel.set_success_rates(quoted_json("{'sora-2-pro': '100'}"));
        QCOMPARE(panel.video_meta()->text(), u"固定 12.0 秒 · 240 基础积分 · 成功率 100.0%");
    }

    // set_catalog keeps each combo's model by value and takes the label and sizes from the new
    // catalogue, emitting changed once per call.
    void a_new_catalogue_keeps_the_chosen_model()
    {
        CreationConfigPanel panel;
        panel.set_catalog(fallback_catalog());
        select_model(panel.image_model(), "auto-image");
        select_model(panel.video_model(), "veo3.1-fast");
        QSignalSpy changed(&panel, &CreationConfigPanel::changed);

        panel.set_catalog(stand_in_catalog());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panel.image_model()->currentData().toString(), u"auto-image");
        QCOMPARE(panel.image_model()->currentText(), u"ChatGPT 图片2");
        QCOMPARE(panel.video_model()->currentData().toString(), u"veo3.1-fast");
        // The stand-in's sizes, with its default.
        QCOMPARE(chip_labels(panel.image_size()), (QStringList{"AUTO", "1024x1024", "1536x1024", "1024x1536"}));

        // A catalogue without it falls back to its first model, shown by
        // its value when it has no label.
        CreationCatalog bare;
        // A model with only kind and value set, so its label, sizes, rate and points are empty.
        CreationModel only;
        only.kind = "image";
        only.value = "only-image";
        bare.image.push_back(only);
        panel.set_catalog(bare);
        QCOMPARE(panel.image_model()->currentData().toString(), u"only-image");
        // With the old model gone, the combo falls back to the only entry and shows its value in
        // place of the missing label; the meta shows zeros.
        QCOMPARE(panel.image_model()->currentText(), u"only-image");
        QCOMPARE(panel.image_meta()->text(), u"0 张参考图 · 0 积分/张 · 成功率 --");
    }

    // Frames belong to the panel, not to the model, so they survive switching to another model and
    // back.
    void frames()
    {
        CreationConfigPanel panel;
        panel.set_catalog(fallback_catalog());
        panel.set_mode("video");
        select_model(panel.video_model(), "veo3.1-fast");
        QSignalSpy changed(&panel, &CreationConfigPanel::changed);

        // The first frame's button shows the given name, and only then does the last-frame button
        // enable.
        panel.set_first_frame("https://files.example/first.png", "first.png");
        QCOMPARE(panel.first_frame_button()->text(), u"首帧：first.png");
        QVERIFY(panel.last_frame_button()->isEnabled());
        panel.set_last_frame("https://files.example/last.png");
        QCOMPARE(panel.last_frame_button()->text(), u"尾帧：已选择");
        select_model(panel.video_model(), "sora-2-pro");
        select_model(panel.video_model(), "veo3.1-fast"); // frames stay across model changes
        QVERIFY(panel.last_frame_button()->isEnabled());
        QCOMPARE(json_string(panel.fragment()["last_frame_url"]), u"https://files.example/last.png");

        const int before = changed.count();
        // Clearing the first frame also clears the last frame, disables its button and empties
        // both URLs in the fragment, with one changed signal.
        panel.set_first_frame({});
        QCOMPARE(changed.count(), before + 1);
        QCOMPARE(panel.first_frame_button()->text(), u"上传首帧");
        QCOMPARE(panel.last_frame_button()->text(), u"上传尾帧");
        QVERIFY(!panel.last_frame_button()->isEnabled());
        QCOMPARE(panel.last_frame_url(), u"");
        QCOMPARE(json_string(panel.fragment()["first_frame_url"]), u"");
        QCOMPARE(json_string(panel.fragment()["last_frame_url"]), u"");
    }

    // Seedance is chosen because it shows the frame, audio and face-library sections. The first
    // frame is set between clicks because the last-frame button stays disabled without it.
    void requests_come_from_their_buttons()
    {
        CreationConfigPanel panel;
        panel.set_catalog(stand_in_catalog());
        panel.set_mode("video");
        select_model(panel.video_model(), "doubao-seedance-1-0-pro");
        QSignalSpy first(&panel, &CreationConfigPanel::firstFrameRequested);
        QSignalSpy last(&panel, &CreationConfigPanel::lastFrameRequested);
        QSignalSpy audio(&panel, &CreationConfigPanel::audioFileRequested);
        QSignalSpy jimeng(&panel, &CreationConfigPanel::jimengRequested);
        QSignalSpy video(&panel, &CreationConfigPanel::referenceVideoRequested);
        panel.first_frame_button()->click();
        panel.set_first_frame("https://files.example/f.png");
        panel.last_frame_button()->click();
        panel.audio_upload_button()->click();
        panel.jimeng_button()->click();
        panel.reference_video_button()->click();
        QCOMPARE(first.count(), 1);
        QCOMPARE(last.count(), 1);
        QCOMPARE(audio.count(), 1);
        QCOMPARE(jimeng.count(), 1);
        QCOMPARE(video.count(), 1);
    }

    // Each set_reference_video call emits changed, three in all. A named video shows its name, an
    // unnamed one a generic label, and a null Json clears both the label and the list.
    void reference_video()
    {
        CreationConfigPanel panel;
        panel.set_catalog(stand_in_catalog());
        panel.set_mode("video");
        select_model(panel.video_model(), "kling-video-ref");
        QSignalSpy changed(&panel, &CreationConfigPanel::changed);
        panel.set_reference_video(quoted_json("{'url': 'https://files.example/v.mp4', 'name': '海边.mp4'}"));
        QCOMPARE(panel.reference_video_label()->text(), u"海边.mp4");
        QCOMPARE(dump(panel.fragment()["reference_videos"]),
                 u"[{\"url\":\"https://files.example/v.mp4\",\"name\":\"海边.mp4\"}]");
        panel.set_reference_video(quoted_json("{'url': 'https://files.example/w.mp4'}"));
        QCOMPARE(panel.reference_video_label()->text(), u"已选择视频");
        panel.set_reference_video(Json());
        QCOMPARE(panel.reference_video_label()->text(), u"未选择参考视频");
        QCOMPARE(dump(panel.fragment()["reference_videos"]), u"[]");
        QCOMPARE(changed.count(), 3);
    }

    void fragment_data()
    {
        // Expected fragments are compared as dumped text, so key order and exact values matter.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("expected");
        const Json extra_video = quoted_json(
            "[{'label': '默认时长', 'value': 'no-chips', 'remark': '{\\'points\\': 9, \\'defaultDuration\\': 6}'}]");
        QTest::newRow("image")
            << "image"
            << "nano-banana-pro"
            << ""
            << R"({"mode":"image","model":"nano-banana-pro","count":2,"aspect_ratio":"auto","image_size":"1K"})";
        // Whitespace-only audio is trimmed to nothing and leaves reference_audio as an empty
        // object.
        QTest::newRow("video, empty audio")
            << "video"
            << "veo3.1-fast"
            << "   "
            << R"({"mode":"video","model":"veo3.1-fast","count":2,"aspect_ratio":"16:9","duration":8,"resolution":"","generate_audio":false,"first_frame_url":"","last_frame_url":"","reference_audio":{},"reference_videos":[]})";
        // The surrounding spaces are trimmed before the URL goes under reference_audio.url.
        QTest::newRow("video, audio url trimmed")
            << "video"
            << "sora-2-pro"
            << " https://files.example/a.mp3 "
            << R"({"mode":"video","model":"sora-2-pro","count":2,"aspect_ratio":"16:9","duration":12,"resolution":"","generate_audio":false,"first_frame_url":"","last_frame_url":"","reference_audio":{"url":"https://files.example/a.mp3"},"reference_videos":[]})";
        // no-chips has no duration chips, so duration comes from the defaultDuration of 6 in its
        // remark.
        QTest::newRow("video, no duration chip")
            << "video"
            << "no-chips"
            << ""
            << R"({"mode":"video","model":"no-chips","count":2,"aspect_ratio":"16:9","duration":6,"resolution":"","generate_audio":false,"first_frame_url":"","last_frame_url":"","reference_audio":{},"reference_videos":[]})";
    }

    // The video list is the default models plus no-chips. The image dictionary is empty, so the
    // built-in image models still supply nano-banana-pro.
    void fragment()
    {
        QFETCH(QString, mode);
        QFETCH(QString, model);
        QFETCH(QString, audio);
        QFETCH(QString, expected);
        CreationConfigPanel panel;
        Json videos = default_video_models();
        videos.push_back(quoted_json(
            "{'label': '默认时长', 'value': 'no-chips', 'remark': '{\\'points\\': 9, \\'defaultDuration\\': 6}'}"));
        panel.set_catalog(normalise_model_catalog(Json::array(), videos));
        panel.set_mode(mode);
        select_model(mode == u"video" ? panel.video_model() : panel.image_model(), model);
        panel.reference_audio()->setText(audio);
        QCOMPARE(dump(panel.fragment()), expected);
        // The audio flag goes with the draft also while its section is hidden.
        if (mode == u"video") {
            panel.generate_audio()->setChecked(true);
            QVERIFY(panel.fragment()["generate_audio"].get<bool>());
        }
    }

    // Clicking the video button switches mode, emits changed once and makes count() return the
    // video spin box.
    void mode_switch()
    {
        CreationConfigPanel panel;
        panel.set_catalog(fallback_catalog());
        QSignalSpy changed(&panel, &CreationConfigPanel::changed);
        panel.mode_button("video")->click();
        QCOMPARE(panel.mode(), u"video");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panel.count(), panel.video_count());
        QCOMPARE(panel.mode_button("video")->property("active").toString(), u"true");
        QCOMPARE(panel.mode_button("image")->property("active").toString(), u"false");
        // An unknown mode falls back to image, with the count reaching 3, and the current model is
        // the image combo's nano_banana.
        panel.set_mode("audio", true);
        QCOMPARE(panel.mode(), u"image");
        QCOMPARE(changed.count(), 3);
        QCOMPARE(panel.current_model()->value, u"nano_banana");
    }

    // The panel is shown and made active because focus needs an active window.
    void a_wheel_changes_only_the_field_in_focus()
    {
        CreationConfigPanel panel;
        panel.set_catalog(fallback_catalog());
        panel.resize(640, 420);
        panel.show();
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QSpinBox* count = panel.image_count();
        QComboBox* model = panel.image_model();
        const QString chosen = panel.current_model()->value;
        const auto turn = [](QWidget* widget) {
            const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
            // An angle delta of -120 is one standard notch downward, with no pixel delta.
            QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(widget, &wheel);
        };
        // Scrolling the panel across the fields leaves them as they were.
        turn(count);
        turn(model);
        // Without focus, neither the count nor the model follows the wheel, and the wheel gives no
        // focus either.
        QCOMPARE(count->value(), 2);
        QCOMPARE(panel.current_model()->value, chosen);
        QVERIFY(!count->hasFocus());
        // Clicked into, the count follows the wheel.
        count->setFocus();
        // Focus arrives through the event loop, so the check waits for it.
        QTRY_VERIFY(count->hasFocus());
        turn(count);
        // With focus, one notch down lowers the count from 2 to 1.
        QCOMPARE(count->value(), 1);
    }
};

QTEST_MAIN(CreationConfigPanelTest)
#include "tst_creation_config_panel.moc"
