// The small controls of the creation page, offscreen: the choice chips, the
// toolbar with its zoom menu, the filter panel and a reference card.
#include "creation/ui/choice_group.h"
#include "creation/ui/creation_config_panel.h"
#include "creation/ui/creation_filter_panel.h"
#include "creation/ui/creation_gallery_style.h"
#include "creation/ui/creation_reference_card.h"
#include "creation/ui/creation_style.h"
#include "creation/ui/creation_toolbar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace vd::creation;

namespace {

// Each option's label is its value plus a trailing "!", so a test can tell label from value;
// active_values drops that last character to get the value back.
ChoiceOptions options_of(const QStringList& values)
{
    ChoiceOptions options;
    for (const QString& value : values)
        options.append({value + u'!', value});
    return options;
}

// Collects, in button order, the values of the chips whose "active" property reads "true". The
// result is empty when none is active.
QStringList active_values(const ChoiceGroup& group)
{
    QStringList values;
    for (const QPushButton* button : group.buttons()) {
        if (button->property("active").toString() == u"true")
            values.append(button->text().chopped(1));
    }
    return values;
}

} // namespace

// Each private slot is one test. A slot ending in _data fills the rows that the slot of the same
// name reads with QFETCH, running once per row.
class CreationControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Builds a page holding the toolbar, the config panel and the filter panel under the full
    // creation sheet. A sheet Qt rejects then shows up as a warning about "style sheet" or
    // "stylesheet", which fails the test.
    void style_sheet_parses()
    {
        // Qt only warns about a sheet it cannot parse, and then drops all of it.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("style ?sheet"), QRegularExpression::CaseInsensitiveOption));
        QFrame page;
        // The name is set before the sheet so that selectors keyed on it match from the first
        // polish.
        page.setObjectName(QStringLiteral("AiCreationPage"));
        page.setStyleSheet(CREATION_STYLESHEET);
        auto* toolbar = new CreationToolbar(&page);
        auto* panel = new CreationConfigPanel(&page);
        auto* filters = new CreationFilterPanel(&page);
        page.resize(1200, 800);
        page.show();
        // The filter panel starts hidden, as filter_values_keep_display_order checks. The panels
        // are shown explicitly so their widgets are polished with the sheet too.
        panel->show();
        filters->show();
        // Waiting for exposure lets polishing run, and with it any parse warning, before the slot
        // returns.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(toolbar->zoom_button()->minimumSizeHint().height() > 0);
        // The gallery fragment has to be the last part of the sheet.
        QVERIFY(CREATION_STYLESHEET.endsWith(creation_gallery_style_fragment()));
    }

    // Rows: a preferred value that is offered is selected. A preference that is missing or empty
    // falls back to the first option. No options leaves the value empty and no chip active.
    void choice_group_selects_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("selected");
        QTest::newRow("preferred offered") << QStringList{"16:9", "9:16", "1:1"} << "9:16"
                                           << "9:16";
        QTest::newRow("preferred not offered") << QStringList{"16:9", "9:16"} << "auto"
                                               << "16:9";
        QTest::newRow("no preference") << QStringList{"1K", "2K"} << ""
                                       << "1K";
        QTest::newRow("no options") << QStringList{} << "1K"
                                    << "";
    }

    void choice_group_selects()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, preferred);
        QFETCH(QString, selected);
        ChoiceGroup group;
        // Starting from other options checks that set_options replaces the buttons (the count
        // equals the new values) and that the switch of selection is silent.
        group.set_options(options_of({"x", "y"}), "y"); // replaced below
        // The spy is created after the first set_options, so only the replacing call is observed.
        QSignalSpy changed(&group, &ChoiceGroup::changed);
        group.set_options(options_of(values), preferred);
        QCOMPARE(group.value(), selected);
        QCOMPARE(group.buttons().size(), values.size());
        QCOMPARE(active_values(group), selected.isEmpty() ? QStringList{} : QStringList{selected});
        QCOMPARE(changed.count(), 0);
        // Each chip carries the "creationChip" property as "true".
        for (const QPushButton* button : group.buttons())
            QCOMPARE(button->property("creationChip").toString(), u"true");
    }

    // changed fires only when the selected value actually differs, and only for a click or a
    // set_value with the flag.
    void choice_group_emits_only_real_changes()
    {
        ChoiceGroup group;
        group.set_options(options_of({"5", "10", "15"}), "10");
        QSignalSpy changed(&group, &ChoiceGroup::changed);

        // Button 1 holds "10", the preferred value set just above.
        group.buttons().at(1)->click(); // already selected
        QCOMPARE(changed.count(), 0);

        group.buttons().at(2)->click();
        QCOMPARE(changed.count(), 1);
        // The signal carries the option's value "15", not its label "15!".
        QCOMPARE(changed.at(0).at(0).toString(), u"15");
        QCOMPARE(active_values(group), QStringList{"15"});

        // The value changes to "5", but without the second argument nothing is emitted.
        group.set_value("5"); // without the flag
        QCOMPARE(changed.count(), 1);
        QCOMPARE(group.value(), u"5");

        // "30" falls back to the first option "5", which is already current after the previous
        // call. Nothing changes, so nothing is emitted.
        group.set_value("30", true); // not offered: the first, which is already selected
        QCOMPARE(changed.count(), 1);
        group.set_value("10", true);
        QCOMPARE(changed.count(), 2);
    }

    // Slider positions snap to the nearest multiple of 5 within 70..120. For example, 72 is 2 from
    // 70 and 3 from 75, so it shows 70. 73 goes to 75, and 117 to 115. The ends stay as they are.
    void zoom_rounds_to_steps_data()
    {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("percent");
        QTest::newRow("72 down") << 72 << 70;
        QTest::newRow("73 up") << 73 << 75;
        QTest::newRow("lowest") << 70 << 70;
        QTest::newRow("highest") << 120 << 120;
        QTest::newRow("117 up") << 117 << 115;
    }

    void zoom_rounds_to_steps()
    {
        QFETCH(int, slider);
        QFETCH(int, percent);
        CreationToolbar toolbar;
        QCOMPARE(toolbar.zoom_button()->text(), u"缩放 100%");
        QSignalSpy scale(&toolbar, &CreationToolbar::scaleChanged);
        // One setValue gives exactly one scaleChanged, carrying the snapped percent rather than
        // the raw slider position.
        toolbar.zoom_slider()->setValue(slider);
        QCOMPARE(toolbar.zoom_button()->text(), QStringLiteral("缩放 %1%").arg(percent));
        QCOMPARE(scale.count(), 1);
        QCOMPARE(scale.at(0).at(0).toInt(), percent);

        // Every row moves away from 100, so the reset is itself a change. It emits 100 and
        // restores both the slider and the label.
        toolbar.zoom_reset_button()->click();
        QCOMPARE(toolbar.zoom_slider()->value(), 100);
        QCOMPARE(toolbar.zoom_button()->text(), u"缩放 100%");
        QCOMPARE(scale.last().at(0).toInt(), 100);
    }

    // The slider and its reset button live inside the zoom button's QMenu. The range matches the
    // rows of zoom_rounds_to_steps.
    void zoom_menu_holds_the_slider()
    {
        CreationToolbar toolbar;
        QMenu* menu = toolbar.zoom_button()->menu();
        QVERIFY(menu);
        QVERIFY(menu->isAncestorOf(toolbar.zoom_slider()));
        QVERIFY(menu->isAncestorOf(toolbar.zoom_reset_button()));
        QCOMPARE(toolbar.zoom_slider()->minimum(), 70);
        QCOMPARE(toolbar.zoom_slider()->maximum(), 120);
        QVERIFY(toolbar.zoom_slider()->minimumWidth() >= 180);
    }

    // Rows: "video" and "image" are kept as given. An unknown or empty value resolves to "all".
    // Whether navChanged fires depends only on the flag.
    void toolbar_nav_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<bool>("emit_change");
        QTest::addColumn<QString>("selected");
        QTest::newRow("video, emitted") << "video" << true << "video";
        QTest::newRow("image, quiet") << "image" << false << "image";
        QTest::newRow("unknown means all") << "audio" << true << "all";
        QTest::newRow("empty means all") << "" << false << "all";
    }

    void toolbar_nav()
    {
        QFETCH(QString, requested);
        QFETCH(bool, emit_change);
        QFETCH(QString, selected);
        CreationToolbar toolbar;
        // Each row starts from "image". For the "audio" row the resolved "all" is a real change,
        // and it is emitted because the flag is set.
        toolbar.set_nav("image");
        QSignalSpy nav(&toolbar, &CreationToolbar::navChanged);
        toolbar.set_nav(requested, emit_change);
        QCOMPARE(toolbar.nav(), selected);
        // Exactly one nav button is active: the one for the resolved value.
        for (const QString& value : QStringList{"all", "video", "image"}) {
            QCOMPARE(toolbar.nav_button(value)->property("active").toString(), value == selected ? u"true" : u"false");
        }
        QCOMPARE(nav.count(), emit_change ? 1 : 0);
        // The emitted value is the resolved one, so "all" for a request of "audio".
        if (emit_change)
            QCOMPARE(nav.at(0).at(0).toString(), selected);
    }

    // A fresh toolbar starts on "all". Every button and the search field report through their own
    // signal.
    void toolbar_buttons_emit()
    {
        CreationToolbar toolbar;
        QCOMPARE(toolbar.nav(), u"all");
        QCOMPARE(toolbar.nav_button("all")->property("active").toString(), u"true");
        QSignalSpy nav(&toolbar, &CreationToolbar::navChanged);
        QSignalSpy search(&toolbar, &CreationToolbar::searchChanged);
        QSignalSpy filters(&toolbar, &CreationToolbar::filtersRequested);
        QSignalSpy detail(&toolbar, &CreationToolbar::detailRequested);

        toolbar.nav_button("video")->click();
        QCOMPARE(nav.count(), 1);
        QCOMPARE(nav.at(0).at(0).toString(), u"video");

        // Two keystrokes and one insert change the text three times, and each change emits the
        // whole current text.
        QTest::keyClicks(toolbar.search(), "ab");
        toolbar.search()->insert(QStringLiteral("猫"));
        QCOMPARE(search.count(), 3);
        QCOMPARE(search.last().at(0).toString(), u"ab猫");
        // Clearing the field emits once more, with an empty string.
        toolbar.search()->clear();
        QCOMPARE(search.last().at(0).toString(), u"");

        toolbar.filter_button()->click();
        QCOMPARE(filters.count(), 1);
        QCOMPARE(toolbar.detail_button()->text(), u"ⓘ 仅保留 24 小时  ·  查看详细记录");
        toolbar.detail_button()->click();
        QCOMPARE(detail.count(), 1);
        QCOMPARE(toolbar.search()->placeholderText(), u"搜索媒体内容");
    }

    // The panel starts hidden and 600 wide. It offers eight duration boxes, from "3 秒" to "15 秒".
    void filter_values_keep_display_order()
    {
        CreationFilterPanel panel;
        QVERIFY(panel.isHidden());
        QCOMPARE(panel.width(), 600);
        const QList<QCheckBox*> durations = panel.check_boxes("durations");
        QCOMPARE(durations.size(), 8);
        QCOMPARE(durations.front()->text(), u"3 秒");
        QCOMPARE(durations.back()->text(), u"15 秒");

        QSignalSpy changed(&panel, &CreationFilterPanel::changed);
        // Ticked against display order; reported in display order.
        durations.at(7)->setChecked(true);
        durations.at(1)->setChecked(true);
        panel.check_boxes("statuses").at(2)->setChecked(true);
        panel.check_boxes("statuses").at(0)->setChecked(true);
        panel.check_boxes("aspects").at(2)->setChecked(true);
        panel.check_boxes("types").at(1)->setChecked(true);
        QCOMPARE(changed.count(), 6);
        QVariantMap values = panel.values();
        QCOMPARE(values.value("durations").toStringList(), (QStringList{"4", "15"}));
        QCOMPARE(values.value("statuses").toStringList(), (QStringList{"success", "failed"}));
        QCOMPARE(values.value("aspects").toStringList(), QStringList{"1:1"});
        QCOMPARE(values.value("types").toStringList(), QStringList{"video"});
        QCOMPARE(values.value("sort_mode").toString(), u"newest");
        // The last emission carries the same map that values() returns, including the default
        // sort_mode "newest".
        QCOMPARE(changed.last().at(0).toMap(), values);

        // Picking "oldest" also unchecks "newest", yet the pair yields a single emission.
        panel.oldest_button()->click();
        QCOMPARE(changed.count(), 7); // one switch of the pair, one emission
        QCOMPARE(changed.last().at(0).toMap().value("sort_mode").toString(), u"oldest");

        // Clear empties all four lists and restores "newest" in one emission.
        panel.clear_button()->click();
        QCOMPARE(changed.count(), 8);
        values = changed.last().at(0).toMap();
        for (const char* key : {"types", "aspects", "statuses", "durations"})
            QVERIFY2(values.value(key).toStringList().isEmpty(), key);
        QCOMPARE(values.value("sort_mode").toString(), u"newest");
        QVERIFY(panel.newest_button()->isChecked());

        QSignalSpy close(&panel, &CreationFilterPanel::closeRequested);
        panel.done_button()->click();
        QCOMPARE(close.count(), 1);
    }

    // Rows: the tooltip is the name when one is given. Otherwise it is "参考图" followed by the index
    // plus one, which is 3 for the index 2 used below. A missing source does not change the
    // tooltip.
    void reference_card_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("named url") << "https://files.example/a.png"
                                   << "猫.png"
                                   << "猫.png";
        QTest::newRow("unnamed") << "https://files.example/b.png"
                                 << ""
                                 << "参考图 3";
        QTest::newRow("no source") << ""
                                   << ""
                                   << "参考图 3";
    }

    void reference_card()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, tooltip);
        // The index 2 appears as 3 in the thumbnail text. The 74×74 thumbnail is inset 1 px on
        // each side of the 76×76 card. The 20×20 remove button sits 4 px from the top and 4 px
        // from the right edge (52 + 20 = 72).
        CreationReferenceCard card(2, source, name);
        QCOMPARE(card.size(), QSize(76, 76));
        QCOMPARE(card.toolTip(), tooltip);
        QCOMPARE(card.thumbnail()->text(), u"参考图\n3");
        QCOMPARE(card.thumbnail()->geometry(), QRect(1, 1, 74, 74));
        QCOMPARE(card.remove_button()->geometry(), QRect(52, 4, 20, 20));
        QCOMPARE(card.remove_button()->toolTip(), u"移除这张参考图");

        QSignalSpy open(&card, &CreationReferenceCard::openRequested);
        QSignalSpy remove(&card, &CreationReferenceCard::removeRequested);
        card.show();
        // A right click never opens the reference.
        QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(20, 40));
        QCOMPARE(open.count(), 0);
        // On the picture, which leaves clicks to the card.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 40));
        // A left click emits openRequested with the source, and only when a source is set.
        QCOMPARE(open.count(), source.isEmpty() ? 0 : 1);
        if (!source.isEmpty())
            QCOMPARE(open.at(0).at(0).toString(), source);

        // removeRequested carries the constructor's index 2, not the displayed number 3.
        QTest::mouseClick(card.remove_button(), Qt::LeftButton);
        QCOMPARE(remove.count(), 1);
        QCOMPARE(remove.at(0).at(0).toInt(), 2);
        // While busy, a click on the remove button emits nothing. Once busy is cleared, the button
        // is enabled again.
        card.set_busy(true);
        QTest::mouseClick(card.remove_button(), Qt::LeftButton);
        QCOMPARE(remove.count(), 1);
        card.set_busy(false);
        QVERIFY(card.remove_button()->isEnabled());
    }
};

QTEST_MAIN(CreationControlsTest)
#include "tst_creation_controls.moc"
