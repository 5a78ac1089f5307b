// The built-in catalogue: labels, prices, fallbacks and the pure text rules.
#include "catalogue/model_catalogue.h"
#include "catalogue/model_pricing.h"

#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

class ModelCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    // Resets before every test so catalogue state from earlier tests cannot change the built-in
    // labels and prices checked here.
    void init() { reset_model_catalogue(); }

    // Before any sync, each label is the built-in display name followed by its built-in point
    // price in parentheses.
    void display_labels_before_any_sync()
    {
        QStringList labels;
        for (const ModelOption& option : model_display_options_for_type(QStringLiteral("nanoBanana")))
            labels << option.label;
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("Nano Banana Fast (12积分)"), QStringLiteral("Nano Banana Pro (30积分)"),
                              QStringLiteral("ChatGPT 图片2 (8积分)")}));
        QCOMPARE(model_display_options_for_type(QStringLiteral("video")).first().label,
                 QStringLiteral("SORA2 (20积分)"));
    }

    void duration_labels_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("labels");
        // Ray takes its price from a per-duration table, while sora-2 costs 20 at either duration.
        // Kling is unlisted, so it gets the four fallback durations with no price text.
        QTest::newRow("ray priced per duration")
            << u"ray"_s << QStringList{"5秒 (60积分)", "10秒 (120积分)", "15秒 (180积分)"};
        QTest::newRow("sora-2 flat price") << u"sora-2"_s << QStringList{"10秒 (20积分)", "15秒 (20积分)"};
        QTest::newRow("unlisted model has no price") << u"kling"_s << QStringList{"5秒", "10秒", "15秒", "25秒"};
    }
    void duration_labels()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, labels);
        QStringList shown;
        for (const int seconds : duration_options_for_model(model))
            shown << duration_option_label(model, seconds);
        QCOMPARE(shown, labels);
    }

    void point_costs_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("model");
        // Negative numbers stand for "absent", because a test data column cannot hold an optional.
        QTest::addColumn<double>("duration"); // < 0: none given
        QTest::addColumn<double>("expected"); // < 0: no price
        QTest::newRow("image flat") << u"nanoBanana"_s << u"nano-banana-pro"_s << -1.0 << 30.0;
        // An unlisted image model is priced like nano-banana-fast (12), while an unlisted video
        // model has no price.
        QTest::newRow("unlisted image falls back to fast") << u"nanoBanana"_s << u"mystery"_s << -1.0 << 12.0;
        QTest::newRow("unlisted video has none") << u"video"_s << u"mystery"_s << 10.0 << -1.0;
        QTest::newRow("duration table") << u"video"_s << u"rayhdr"_s << 15.0 << 270.0;
        // 10.9 s is cut to 10 s before lookup, giving ray's 10 s price of 120.
        QTest::newRow("duration truncated") << u"video"_s << u"ray"_s << 10.9 << 120.0;
        // 25 s is not in ray's table, so the result is 60, the same as ray's 5 s price.
        QTest::newRow("duration not in table") << u"video"_s << u"ray"_s << 25.0 << 60.0;
        // Any type other than nanoBanana is looked up in the video prices.
        QTest::newRow("other types price as video") << u"clip"_s << u"ray"_s << 5.0 << 60.0;
    }
    void point_costs()
    {
        QFETCH(QString, type);
        QFETCH(QString, model);
        QFETCH(double, duration);
        QFETCH(double, expected);
        // Turns the -1 sentinel into nullopt so the "no duration" path is exercised.
        const auto cost = model_point_cost(type, model, duration < 0 ? std::nullopt : std::optional<double>(duration));
        if (expected < 0)
            QVERIFY(!cost);
        else
            QCOMPARE(cost.value_or(-1), expected);
    }

    // A label that already mentions 积分, or a model with no price like kling, is returned
    // unchanged. batch_template_model_label trims the name, falls back to the model value when the
    // name is empty, and appends the price in full-width parentheses.
    void labels_keep_existing_points_text()
    {
        QCOMPARE(model_option_label(QStringLiteral("快速 5积分"), QStringLiteral("nanoBanana"),
                                    QStringLiteral("nano-banana-fast")),
                 QStringLiteral("快速 5积分"));
        QCOMPARE(model_option_label(QStringLiteral("Kling"), QStringLiteral("video"), QStringLiteral("kling")),
                 QStringLiteral("Kling"));
        QCOMPARE(
            batch_template_model_label(QStringLiteral(" Ray 3.14 "), QStringLiteral("video"), QStringLiteral("ray")),
            QStringLiteral("Ray 3.14（60积分/次）"));
        QCOMPARE(batch_template_model_label(QString(), QStringLiteral("nanoBanana"), QStringLiteral("auto-image")),
                 QStringLiteral("auto-image（8积分/次）"));
    }

    // Zero, negative, non-numeric and null values all format to empty text. Numbers are rounded to
    // two decimals with trailing zeros dropped (30.0 gives 30, 0.333 gives 0.33), and numeric
    // strings are read as numbers.
    void format_points_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << u"0"_s << u""_s;
        QTest::newRow("negative") << u"-3"_s << u""_s;
        QTest::newRow("not a number") << u"\"abc\""_s << u""_s;
        QTest::newRow("null") << u"null"_s << u""_s;
        QTest::newRow("whole real") << u"30.0"_s << u"30"_s;
        QTest::newRow("integer") << u"370"_s << u"370"_s;
        QTest::newRow("one decimal") << u"12.5"_s << u"12.5"_s;
        QTest::newRow("two decimals") << u"7.25"_s << u"7.25"_s;
        QTest::newRow("rounded to two") << u"0.333"_s << u"0.33"_s;
        QTest::newRow("numeric text") << u"\"12.50\""_s << u"12.5"_s;
    }
    void format_points()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(vd::format_points(*parse_json(to_utf8(json))), text);
    }

    // Per the rows: an image model without meta gets 10 when the row treats it as a size model,
    // other unlisted images get 4, unlisted video gets 1, and built-in meta wins (veo3.1-fast 3,
    // nano-banana-pro 4).
    void max_images_fallbacks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("expected");
        QTest::newRow("size model without meta") << u"nanoBanana"_s << u"nano-banana-2"_s << 10;
        QTest::newRow("other unlisted image") << u"nanoBanana"_s << u"mystery"_s << 4;
        QTest::newRow("unlisted video") << u"video"_s << u"mystery"_s << 1;
        QTest::newRow("built-in meta") << u"video"_s << u"veo3.1-fast"_s << 3;
        QTest::newRow("image meta wins over size list") << u"nanoBanana"_s << u"nano-banana-pro"_s << 4;
    }
    void max_images_fallbacks()
    {
        QFETCH(QString, type);
        QFETCH(QString, model);
        QFETCH(int, expected);
        QCOMPARE(max_images_for_model(type, model), expected);
    }

    // Any type other than nanoBanana falls back to sora-2. A requested duration is kept only if
    // the model offers it: ray keeps 15, sora-2-pro-25 gives 25 for 15, and an unknown model given
    // 7 gives 5.
    void parameter_defaults()
    {
        QCOMPARE(default_model_for_type(QStringLiteral("nanoBanana")), QStringLiteral("nano-banana-fast"));
        QCOMPARE(default_model_for_type(QStringLiteral("anything")), QStringLiteral("sora-2"));
        QCOMPARE(default_ratio_for_model(QStringLiteral("nanoBanana"), QStringLiteral("auto-image")),
                 QStringLiteral("auto"));
        QCOMPARE(default_ratio_for_model(QStringLiteral("video"), QStringLiteral("ray")), QStringLiteral("9:16"));
        QCOMPARE(default_duration_for_model(QStringLiteral("ray")), 5);
        QCOMPARE(default_duration_for_model(QStringLiteral("ray"), 15), 15);
        QCOMPARE(default_duration_for_model(QStringLiteral("sora-2-pro-25"), 15), 25);
        QCOMPARE(default_duration_for_model(QStringLiteral("mystery"), 7), 5);
        QCOMPARE(default_image_size_for_model(QStringLiteral("nano-banana-fast")), QString());
        QCOMPARE(default_image_size_for_model(QStringLiteral("nano-banana-pro")), QStringLiteral("1K"));
        QVERIFY(!supports_image_size(QStringLiteral("nano-banana-fast")));
        // A model without size support still gets the full IMAGE_SIZES list as its options.
        QCOMPARE(image_size_options_for_model(QStringLiteral("nano-banana-fast")).size(), IMAGE_SIZES.size());
        QVERIFY(current_model_catalogue()->is_first_frame_model(QStringLiteral("veo3-pro")));
        QVERIFY(!current_model_catalogue()->is_first_frame_model(QStringLiteral("ray")));
    }

    // Decoration up to a full-width or ASCII bar is dropped. Then a key contained in the text, or
    // a label containing the text, is matched in list order. Unmatched text comes back trimmed,
    // and blank or decoration-only text gives the type's default model.
    void find_model_value_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("template decoration") << u"video"_s << u"【视频】SORA2｜sora-2"_s << u"sora-2"_s;
        QTest::newRow("ascii bar") << u"video"_s << u"Ray | rayhdr"_s << u"rayhdr"_s;
        QTest::newRow("first contained key") << u"video"_s << u"veo 3.1"_s << u"veo3.1-fast"_s;
        QTest::newRow("label contains key") << u"video"_s << u"sora2pro"_s << u"sora-2-pro-15"_s;
        QTest::newRow("no match kept") << u"video"_s << u" kling "_s << u"kling"_s;
        QTest::newRow("empty is default") << u"nanoBanana"_s << u"  "_s << u"nano-banana-fast"_s;
        QTest::newRow("decoration only is default") << u"video"_s << u"【视频】SORA2｜ "_s << u"sora-2"_s;
        QTest::newRow("image label") << u"nanoBanana"_s << u"chatgpt图片2"_s << u"auto-image"_s;
    }
    void find_model_value()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(vd::find_model_value(type, text), expected);
    }

    // Rows of kind "type" can carry a model label after '|'; section(u'|', 1) yields an empty
    // model for plain "type".
    void text_rules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("res default") << u"res"_s << u" 默认 "_s << u""_s;
        QTest::newRow("res hd") << u"res"_s << u"HD"_s << u"720p"_s;
        QTest::newRow("res fullhd") << u"res"_s << u"FullHD"_s << u"1080p"_s;
        QTest::newRow("res 1440p") << u"res"_s << u"1440P"_s << u"2K"_s;
        QTest::newRow("res other kept trimmed") << u"res"_s << u" 4k "_s << u"4k"_s;
        QTest::newRow("type video word") << u"type"_s << u"视频"_s << u"video"_s;
        // 图片 would normally mean nanoBanana, but a video model name (Ray 3.14) turns it into
        // video.
        QTest::newRow("type from model") << u"type|Ray 3.14"_s << u"图片"_s << u"video"_s;
        QTest::newRow("type image") << u"type"_s << u"图片"_s << u"nanoBanana"_s;
    }
    void text_rules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        if (kind == u"res")
            QCOMPARE(normalize_video_resolution(input), expected);
        else
            QCOMPARE(normalize_model_type(input, kind.section(u'|', 1)), expected);
    }
};

// Uses GUILESS because only pure functions are tested, with no widgets.
QTEST_GUILESS_MAIN(ModelCatalogueTest)
#include "tst_model_catalogue.moc"
