// The image-to-video dialog: its preset from the first task, how the fields
// follow the model, both answers, and when "按 Excel 参数生成" is offered.
#include "batch/ui/image_to_video_dialog.h"
#include "catalogue/model_catalogue.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a succeeded nanoBanana task whose result URL carries its id. With excel set, it also
// carries spreadsheet video settings (ray, 16:9, 15 s, 1080p, a prompt) and both the imported and
// image-to-video-ready flags, which the dialog needs before it uses those settings or offers the
// Excel answer.
BatchTask finished_image(qint64 id, bool excel = false)
{
    BatchTask task(id, u"nanoBanana"_s, u"nano-banana-fast"_s, u"portrait"_s, u"一只猫"_s);
    task.status = u"success"_s;
    task.result_url = u"https://files.example/r%1.png"_s.arg(id);
    if (excel) {
        task.excel_imported = true;
        task.excel_image_to_video_ready = true;
        task.image_to_video_model = u"ray"_s;
        task.image_to_video_aspect_ratio = u"16:9"_s;
        task.image_to_video_duration = 15;
        task.image_to_video_resolution = u"1080p"_s;
        task.image_to_video_prompt = u"镜头推进"_s;
    }
    return task;
}

// Reads the label from whichever catalogue is installed at call time, so expected texts follow a
// catalogue a test installed instead of hard-coding point prices.
QString label(const QString& model, int seconds)
{
    return current_model_catalogue()->duration_option_label(model, seconds);
}

} // namespace

class ImageToVideoDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the catalogue before every test so the narrowed ray ratios installed by
    // fields_follow_the_model cannot leak into later tests.
    void init() { reset_model_catalogue(); }

    // Row one expects every field to come from the first task's spreadsheet settings. Row two has
    // no such settings, so it expects sora-2, 9:16 and 10 s with an empty resolution and an empty
    // prompt.
    void preset_from_the_first_task_data()
    {
        QTest::addColumn<bool>("own_settings");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("spreadsheet settings") << true << u"ray"_s << u"16:9"_s << label(u"ray"_s, 15) << u"1080p"_s
                                              << u"镜头推进"_s;
        QTest::newRow("none: the default video model")
            << false << u"sora-2"_s << u"9:16"_s << label(u"sora-2"_s, 10) << QString() << QString();
    }
    void preset_from_the_first_task()
    {
        QFETCH(bool, own_settings);
        QFETCH(QString, model);
        QFETCH(QString, ratio);
        QFETCH(QString, duration);
        QFETCH(QString, resolution);
        QFETCH(QString, prompt);
        // Only the first task may carry settings; the plain second task shows that later tasks
        // never change the preset.
        ImageToVideoDialog dialog({finished_image(1, own_settings), finished_image(2)});
        QCOMPARE(dialog.windowTitle(), u"批量图生视频"_s);
        QVERIFY(dialog.minimumWidth() >= 620);
        QCOMPARE(dialog.model_combo()->currentData().toString(), model);
        QCOMPARE(dialog.ratio_combo()->currentText(), ratio);
        QCOMPARE(dialog.duration_combo()->currentText(), duration);
        QCOMPARE(dialog.resolution_combo()->currentText(), resolution);
        QCOMPARE(dialog.prompt_editor()->toPlainText(), prompt);
        // Both rows expect four resolution entries, including the row where the current text is
        // empty.
        QCOMPARE(dialog.resolution_combo()->count(), 4);
    }

    void fields_follow_the_model()
    {
        ModelCatalogue catalogue = ModelCatalogue::built_in();
        // Narrows ray to two ratios so a model switch visibly rebuilds the ratio list, with 1:1
        // first.
        catalogue.video_meta[u"ray"_s].aspect_ratios = {u"1:1"_s, u"16:9"_s};
        install_model_catalogue(catalogue);
        BatchTask first = finished_image(1);
        // Sets a 15 s duration without the Excel flags; the dialog still keeps it, because sora-2
        // offers 15 s.
        first.image_to_video_duration = 15;
        ImageToVideoDialog dialog({first});
        QCOMPARE(dialog.model_combo()->currentData().toString(), u"sora-2"_s);
        QCOMPARE(dialog.duration_combo()->currentText(), label(u"sora-2"_s, 15));
        // Picks 16:9 before the switch so the test can check that a ratio the new model also lists
        // is kept, not reset to the new list's first entry.
        dialog.ratio_combo()->setCurrentText(u"16:9"_s);

        dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"ray"_s));
        QCOMPARE(dialog.ratio_combo()->count(), 2);
        QCOMPARE(dialog.ratio_combo()->itemText(0), u"1:1"_s);
        QCOMPARE(dialog.ratio_combo()->currentText(), u"16:9"_s); // shown before
        // Ray offers 5, 10 and 15 s, so the earlier 15 s stays selected.
        QCOMPARE(dialog.duration_combo()->count(), 3);
        QCOMPARE(dialog.duration_combo()->currentText(), label(u"ray"_s, 15));

        // 15 s is not offered: the model's default.
        dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"veo3.1-pro"_s));
        QCOMPARE(dialog.duration_combo()->currentText(), label(u"veo3.1-pro"_s, 10));
        // 16:9 survives a second model switch too, so the kept ratio does not depend on which
        // model came before.
        QCOMPARE(dialog.ratio_combo()->currentText(), u"16:9"_s);
    }

    void shared_parameters()
    {
        // The spreadsheet ratio 16:9 is never touched, so it must still be read back after the
        // model changes to rayhdr.
        ImageToVideoDialog dialog({finished_image(1, true)});
        dialog.model_combo()->setCurrentIndex(dialog.model_combo()->findData(u"rayhdr"_s));
        dialog.duration_combo()->setCurrentText(label(u"rayhdr"_s, 5));
        dialog.resolution_combo()->setCurrentText(u"2K"_s);
        // The padding is there to check that parameters() trims the prompt.
        dialog.prompt_editor()->setPlainText(u"  慢慢拉远  "_s);
        QTest::mouseClick(dialog.shared_button(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.choice(), ImageToVideoDialog::Choice::SharedParameters);
        const ImageToVideoParameters parameters = dialog.parameters();
        QCOMPARE(parameters.model, u"rayhdr"_s);
        QCOMPARE(parameters.aspect_ratio, u"16:9"_s);
        // The duration comes back as whole seconds, read from the chosen label.
        QCOMPARE(parameters.duration, std::optional<qint64>(5));
        QCOMPARE(parameters.resolution, u"2K"_s);
        QCOMPARE(parameters.prompt, u"慢慢拉远"_s);
    }

    // The Excel button is enabled only in the first row, where every task is imported and ready.
    // One plain task, or an imported task without the ready flag, disables it.
    void answers_data()
    {
        QTest::addColumn<QList<BatchTask>>("tasks");
        QTest::addColumn<bool>("excel_enabled");
        QTest::newRow("all from a spreadsheet") << QList<BatchTask>{finished_image(1, true), finished_image(2, true)}
                                                << true;
        QTest::newRow("one typed in") << QList<BatchTask>{finished_image(1, true), finished_image(2)} << false;
        BatchTask imported_without_video = finished_image(3);
        imported_without_video.excel_imported = true;
        QTest::newRow("imported without video settings") << QList<BatchTask>{imported_without_video} << false;
    }
    void answers()
    {
        QFETCH(QList<BatchTask>, tasks);
        QFETCH(bool, excel_enabled);
        ImageToVideoDialog dialog(tasks);
        QCOMPARE(dialog.excel_button()->isEnabled(), excel_enabled);
        // The button keeps the warning variant whether it is enabled or not.
        QCOMPARE(dialog.excel_button()->property("variant").toString(), u"warning"_s);
        // An enabled Excel click accepts with ExcelParameters; otherwise Cancel rejects and the
        // choice is Cancelled.
        if (excel_enabled) {
            QTest::mouseClick(dialog.excel_button(), Qt::LeftButton);
            QCOMPARE(dialog.choice(), ImageToVideoDialog::Choice::ExcelParameters);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
            QCOMPARE(dialog.choice(), ImageToVideoDialog::Choice::Cancelled);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }
};

// Uses QTEST_MAIN because the dialog's widgets need a full QApplication.
QTEST_MAIN(ImageToVideoDialogTest)
#include "tst_image_to_video_dialog.moc"
