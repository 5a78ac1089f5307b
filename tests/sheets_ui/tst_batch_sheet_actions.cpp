// The batch page's spreadsheet actions offscreen: the import dialog's
// preview states, folder matching and ids (taken on confirmation, wound
// back otherwise), the results export and the template download beside
// earlier copies.
#include "app/settings_keys.h"
#include "batch/ui/batch_page.h"
#include "catalogue/model_catalogue.h"
#include "sheets/batch_template.h"
#include "sheets/spreadsheet.h"
#include "sheets/ui/batch_sheet_actions.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/stub_workbench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using vd::BatchImportDialog;
using vd::BatchPage;
using vd::BatchTask;
using vd::test::RecordingPrompter;

namespace {

// These are the import sheet's column titles, in the order the tests write them into the header
// row.
const QStringList HEADER = {u"模型"_s, u"提示词"_s, u"图片路径"_s, u"任务数量"_s};

// Each test builds its own page over a fresh temporary folder holding the task store, the batch
// log and the downloads folder. The prompter records message boxes, save choices and opened URLs
// instead of showing anything.
struct Fixture {
    QTemporaryDir dir;
    vd::StubWorkbench bench;
    RecordingPrompter prompter;
    std::unique_ptr<BatchPage> page;

    Fixture()
    {
        bench.m_prompter = &prompter;
        // Every test shares the same organization and application names, so a stored image folder
        // from an earlier test would otherwise still be found.
        bench.settings().clear();
        page = std::make_unique<BatchPage>(
            bench, nullptr, vd::BatchPagePaths{dir.filePath(u"tasks.json"_s), dir.filePath(u"batch.log"_s)});
        actions().set_downloads_folder(dir.filePath(u"Downloads"_s));
    }

    vd::BatchSheetActions& actions() { return *page->sheet_actions(); }

    // A new task is prepended, so it sits before older tasks. The table is refreshed so the page
    // shows it, and the returned id lets callers check ordering.
    qint64 add_task(const QString& prompt)
    {
        vd::NewBatchTask options;
        options.prompt = prompt;
        const BatchTask task = page->create_batch_task(options);
        page->prepend_batch_tasks({task});
        page->refresh_batch_table();
        return task.local_id;
    }

    // The sheet is written by the writer under test. Its result is ignored, so a failed write
    // surfaces later as a missing file.
    QString sheet(const QString& name, const QList<QVariantList>& rows)
    {
        const QString path = dir.filePath(name);
        vd::write_xlsx_rows(path, rows);
        return path;
    }

    // Parent folders are created as needed. The file holds only the eight-byte PNG signature, no
    // image data.
    QString image(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("\x89PNG\r\n\x1a\n", 8);
        return path;
    }

    QString batch_log() const
    {
        QFile file(dir.filePath(u"batch.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Runs the import dialog with `steps` standing in for the member.
    void import(const std::function<bool(BatchImportDialog&)>& steps)
    {
        // The runner replaces the dialog's own run. Its return value decides the outcome: true
        // confirms the import and false cancels it, as the data rows of `nothing_imported` use it.
        actions().set_dialog_runner(steps);
        page->import_button()->click();
    }
};

// Polls for up to ten seconds and returns false on timeout. Callers that ignore the result see the
// timeout as wrong dialog text instead.
bool settled(BatchImportDialog& dialog)
{
    return QTest::qWaitFor([&] { return !dialog.is_busy(); }, 10000);
}

QString check_text(BatchImportDialog& dialog)
{
    return dialog.check_result()->text();
}

} // namespace

class TestBatchSheetActions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"VerdaluneTests"_s);
        QCoreApplication::setApplicationName(u"tst_batch_sheet_actions"_s);
    }
    void init() { vd::reset_model_catalogue(); }
    void preview_match_and_confirm();
    void nothing_imported_data();
    void nothing_imported();
    void folder_without_images_keeps_the_index();
    void export_results();
    void template_download_beside_earlier_copies();
};

void TestBatchSheetActions::preview_match_and_confirm()
{
    Fixture f;
    const qint64 existing = f.add_task(u"已有"_s);
    // The next id is recorded before the dialog opens, so the test can show that the preview only
    // lends ids and confirmation takes them.
    const qint64 first_new = f.page->store().next_batch_task_id();
    const QString path = f.sheet(u"tasks.xlsx"_s, {{HEADER[0], HEADER[1], HEADER[2], HEADER[3]},
                                                   {u"nano-banana-pro"_s, u"猫"_s, u"cat.jpg"_s, 2},
                                                   {u"sora-2"_s, u"海"_s}});
    QFile other(f.dir.filePath(u"notes.txt"_s));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    const QString cat = f.image(u"refs/sub/cat.png"_s);

    f.import([&](BatchImportDialog& dialog) {
        // The inner lambda exists because QCOMPARE and QVERIFY return from the function they sit
        // in. A failed check ends only this lambda, and the outer one then returns false, so a
        // failure cancels rather than imports.
        [&] {
            QCOMPARE(dialog.objectName(), u"BatchImportDialog"_s);
            QCOMPARE(dialog.check_state(), u"idle"_s);
            QVERIFY(!dialog.confirm_button()->isEnabled());
            dialog.choose_sheet(f.dir.filePath(u"missing.xlsx"_s));
            QCOMPARE(check_text(dialog), u"所选 Excel 文件不存在，请重新选择。"_s);
            dialog.choose_sheet(other.fileName());
            QCOMPARE(check_text(dialog), u"仅支持 .xlsx 或 .xls 文件。"_s);
            QCOMPARE(dialog.check_state(), u"error"_s);

            dialog.choose_sheet(path);
            QVERIFY(dialog.is_busy()); // read off this thread
            QVERIFY(!dialog.confirm_button()->isEnabled());
            QVERIFY(settled(dialog));
            // Two data rows give three tasks because the first row asks for two. cat.jpg stays
            // unmatched because no folder has been chosen yet.
            QCOMPARE(check_text(dialog), u"可导入 3 个任务；已匹配本地参考图 0 张；未匹配 1 个文件名：cat.jpg"_s);
            QCOMPARE(dialog.check_state(), u"warning"_s);
            QVERIFY(dialog.confirm_button()->isEnabled());
            QCOMPARE(dialog.preview().tasks.first().local_id, first_new);
            QCOMPARE(f.page->store().next_batch_task_id(), first_new); // the dialog takes no ids

            // refs/sub/cat.png matches cat.jpg even though it sits in a subfolder and has another
            // extension.
            dialog.choose_folder(f.dir.filePath(u"refs"_s));
            QVERIFY(settled(dialog));
            QCOMPARE(check_text(dialog), u"可导入 3 个任务；已匹配本地参考图 1 张"_s);
            QCOMPARE(dialog.check_state(), u"ready"_s);
            QCOMPARE(dialog.findChild<QLabel*>(u"BatchImportFolderTitle"_s)->text(), u"已选择 1 张图片"_s);
            QCOMPARE(dialog.findChild<QPushButton*>(u"BatchImportFolderButton"_s)->text(), u"更换文件夹"_s);
        }();
        return !QTest::currentTestFailed();
    });
    QVERIFY(!QTest::currentTestFailed());

    // The three imported tasks come before the existing one, in sheet order, with consecutive ids
    // starting at `first_new`. The image goes to the first task, and the third, from the sora-2
    // row, is a video task.
    const QList<BatchTask>& tasks = f.page->batch_tasks();
    QCOMPARE(tasks.size(), 4);
    QCOMPARE(tasks[0].local_id, first_new);
    QCOMPARE(tasks[1].local_id, first_new + 1);
    QCOMPARE(tasks[2].local_id, first_new + 2);
    QCOMPARE(tasks[3].local_id, existing);
    QCOMPARE(tasks[0].urls, QStringList{cat});
    QCOMPARE(tasks[2].model_type, u"video"_s);
    QCOMPARE(f.page->store().next_batch_task_id(), first_new + 3);
    QVERIFY(f.batch_log().contains(u"已从 Excel 批量导入 3 个任务，匹配图片 1 张"_s));
    QCOMPARE(f.bench.settings().value(QString::fromLatin1(vd::BATCH_IMAGE_FOLDER_KEY)).toString(),
             f.dir.filePath(u"refs"_s));

    // The next dialog finds the folder's index without scanning again.
    QString folder_title;
    bool scanning = true;
    // Returning false cancels this second dialog. The folder title is already filled in and the
    // dialog is not busy when it opens, and no tasks are added.
    f.import([&](BatchImportDialog& dialog) {
        folder_title = dialog.findChild<QLabel*>(u"BatchImportFolderTitle"_s)->text();
        scanning = dialog.is_busy();
        return false;
    });
    QCOMPARE(folder_title, u"已选择 1 张图片"_s);
    QVERIFY(!scanning);
    QCOMPARE(f.page->batch_tasks().size(), 4);
}

void TestBatchSheetActions::nothing_imported_data()
{
    QTest::addColumn<QString>("sheet"); // "good", "header only", "broken"
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("state");
    QTest::newRow("cancel after a preview") << u"good"_s << false << u"可导入 1 个任务"_s << u"ready"_s;
    QTest::newRow("header only") << u"header only"_s << true
                                 << u"Excel 中没有读到可导入任务，请检查表头和提示词内容。"_s << u"error"_s;
    QTest::newRow("damaged sheet") << u"broken"_s << true << u"Excel 读取失败："_s << u"error"_s;
}

// In every row nothing is added: the task count, the next id and the log stay as they were. Only
// the "good" sheet enables confirmation, and that row cancels.
void TestBatchSheetActions::nothing_imported()
{
    QFETCH(QString, sheet);
    QFETCH(bool, confirm);
    QFETCH(QString, text);
    QFETCH(QString, state);
    Fixture f;
    f.add_task(u"已有"_s);
    const qint64 before = f.page->store().next_batch_task_id();
    QString path;
    if (sheet == u"broken"_s) {
        path = f.dir.filePath(u"broken.xlsx"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes begin with a ZIP local-header signature and then turn to junk, so the file
        // looks like an archive but cannot be read.
        file.write("PK\x03\x04 not really");
    } else {
        QList<QVariantList> rows = {{HEADER[0], HEADER[1]}};
        if (sheet == u"good"_s)
            rows.append({u"nano-banana-pro"_s, u"猫"_s});
        path = f.sheet(u"s.xlsx"_s, rows);
    }
    QString shown_text;
    QString shown_state;
    bool confirmable = false;
    f.import([&](BatchImportDialog& dialog) {
        dialog.choose_sheet(path);
        settled(dialog);
        shown_text = check_text(dialog);
        shown_state = dialog.check_state();
        confirmable = dialog.confirm_button()->isEnabled();
        return confirm;
    });
    QVERIFY2(shown_text.startsWith(text), qPrintable(shown_text));
    QCOMPARE(shown_state, state);
    QCOMPARE(confirmable, sheet == u"good"_s);
    QCOMPARE(f.page->batch_tasks().size(), 1);
    QCOMPARE(f.page->store().next_batch_task_id(), before);
    QVERIFY(!f.batch_log().contains(u"批量导入"_s));
}

// Scanning a folder with no images, only an empty subfolder, shows one information box and keeps
// the earlier folder and its index.
void TestBatchSheetActions::folder_without_images_keeps_the_index()
{
    Fixture f;
    f.image(u"refs/a.png"_s);
    QDir().mkpath(f.dir.filePath(u"empty/sub"_s));
    f.import([&](BatchImportDialog& dialog) {
        dialog.choose_folder(f.dir.filePath(u"refs"_s));
        settled(dialog);
        dialog.choose_folder(f.dir.filePath(u"empty"_s));
        settled(dialog);
        return false;
    });
    QCOMPARE(f.prompter.lines(), QStringList{u"information|没有图片|该文件夹下没有可用于匹配的图片文件"_s});
    QVERIFY(f.actions().folder_state().has_index());
    QCOMPARE(f.actions().folder_state().folder, f.dir.filePath(u"refs"_s));
}

void TestBatchSheetActions::export_results()
{
    Fixture f;
    // With no tasks, export stops at an information box before offering a save chooser.
    f.page->export_button()->click();
    QCOMPARE(f.prompter.lines(), QStringList{u"information|没有任务|当前没有可导出的任务"_s});
    f.prompter.boxes.clear();

    f.add_task(u"一"_s);
    f.add_task(u"二"_s);
    f.page->export_button()->click(); // cancelled chooser
    QVERIFY(f.prompter.boxes.isEmpty());
    // The chooser starts in the home folder with the default results file name.
    QCOMPARE(f.prompter.save_file_start, QDir::home().filePath(u"batch_generate_results.xlsx"_s));

    const QString path = f.dir.filePath(u"out.xlsx"_s);
    f.prompter.save_file_answer = path;
    f.page->export_button()->click();
    const vd::RowTableResult read = vd::read_xlsx_rows(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // The three rows are the header and two tasks. The newest task, "二", comes first because tasks
    // are prepended, and column index 6 carries its prompt.
    QCOMPARE(read.rows.size(), 3);
    QCOMPARE(read.rows[1][6], u"二"_s);
    QVERIFY(f.batch_log().contains(u"已导出结果表格：%1"_s.arg(path)));

    // A target that cannot be replaced: a warning, no log line.
    QVERIFY(QDir().mkpath(f.dir.filePath(u"taken.xlsx/x"_s)));
    f.prompter.save_file_answer = f.dir.filePath(u"taken.xlsx"_s);
    f.page->export_button()->click();
    QCOMPARE(f.prompter.boxes.size(), 1);
    QCOMPARE(f.prompter.boxes[0].kind, u"warning"_s);
    QCOMPARE(f.prompter.boxes[0].title, u"导出失败"_s);
    QVERIFY(!f.batch_log().contains(u"taken.xlsx"_s));
}

void TestBatchSheetActions::template_download_beside_earlier_copies()
{
    Fixture f;
    const QString downloads = f.dir.filePath(u"Downloads"_s);
    const QString first = QDir(downloads).filePath(QString::fromUtf8(vd::TEMPLATE_FILE_NAME));
    const QString second = QDir(downloads).filePath(u"AI批量生成_联动下拉模板_2.xlsx"_s);

    // While the workbench is busy, the download is refused with an information box. The short wait
    // gives any queued work a chance to run before checking that no file appeared.
    f.bench.busy = true;
    f.actions().download_latest_import_template();
    QCOMPARE(f.prompter.lines(), QStringList{u"information|请稍后|当前有任务正在处理，暂时无法同步模型配置。"_s});
    QTest::qWait(20);
    QVERIFY(!QFile::exists(first));
    f.bench.busy = false;

    f.actions().download_latest_import_template();
    // These checks poll, because the file and the opened URL may appear only after the call
    // returns.
    QTRY_VERIFY(QFile::exists(first));
    QTRY_COMPARE(f.prompter.opened_urls.value(0), QUrl::fromLocalFile(first));
    QVERIFY(f.batch_log().contains(u"已保存导入模板：%1"_s.arg(first)));

    f.prompter.boxes.clear();
    f.prompter.open_url_result = false;
    // An earlier copy already exists, so the new one takes the name with the `_2` suffix. Because
    // opening fails, the saved path is shown with native separators.
    f.actions().download_latest_import_template();
    QTRY_VERIFY(QFile::exists(second));
    QTRY_VERIFY(!f.prompter.boxes.isEmpty());
    const RecordingPrompter::Box saved = f.prompter.boxes.last();
    QCOMPARE(saved.title, u"模板已保存"_s);
    QCOMPARE(saved.text,
             u"已保存到：\n%1\n\n未能自动打开，请从该路径手动打开。"_s.arg(QDir::toNativeSeparators(second)));
    QVERIFY(vd::read_xlsx_rows(second).ok());
}

QTEST_MAIN(TestBatchSheetActions)
#include "tst_batch_sheet_actions.moc"
