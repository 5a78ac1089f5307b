// The batch downloads' rules: the file each result becomes (hostile
// addresses included), which results each filter takes, the history of
// outcomes, the links of the progress panel and which of them may be
// opened, and the progress estimate for files of unknown size.
#include "batch/batch_downloads.h"
#include "catalogue/model_catalogue.h"
#include "download/download_progress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace vd;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a successful task whose main result is the given address. An image task uses the
// nanoBanana model type, any other the video type.
BatchTask result_task(qint64 id, bool image, const QString& prompt, const QString& url)
{
    BatchTask t(id, image ? u"nanoBanana"_s : u"video"_s, image ? u"nano-banana-fast"_s : u"ray"_s, {}, prompt);
    t.status = u"success"_s;
    t.result_url = url;
    return t;
}

// Collects file names in the order the download list gives them, so the filter rows also check
// ordering.
QStringList names(const QList<DownloadFile>& files)
{
    QStringList out;
    for (const DownloadFile& file : files)
        out << file.file_name;
    return out;
}

// Writes one byte and returns false if the open or the write fails, so the QVERIFY calls below
// catch a missing fixture file.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class BatchDownloadsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_model_catalogue(); }

    // Rows cover how a file name is built. The extension is taken from the address path,
    // lowercased, with the query and fragment dropped. A missing or non-media extension (.exe,
    // .sh) falls back to the media default, and an extension inside the query is ignored. A blank
    // prompt becomes "task_<id>", and the video stage uses the "video_" prefix.
    void naming_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("media");
        QTest::newRow("picture with a query")
            << qint64(12) << true << u"一只猫"_s << u"main"_s << u"https://files.example/r/A.PNG?sig=1#top"_s
            << u"generation_12_一只猫.png"_s << u"image"_s;
        QTest::newRow("video stage without extension, empty prompt")
            << qint64(7) << true << u"  "_s << u"video"_s << u"https://files.example/v/abc"_s << u"video_7_task_7.mp4"_s
            << u"video"_s;
        QTest::newRow("video task keeps its container")
            << qint64(5) << false << u"海浪"_s << u"main"_s << u"https://files.example/w.webm"_s
            << u"generation_5_海浪.webm"_s << u"video"_s;
        QTest::newRow("a program is saved as a picture")
            << qint64(3) << true << u"猫"_s << u"main"_s << u"https://files.example/setup.exe"_s
            << u"generation_3_猫.png"_s << u"image"_s;
        QTest::newRow("a script before the query")
            << qint64(3) << false << u"猫"_s << u"main"_s << u"https://files.example/run.sh?f=a.mp4"_s
            << u"generation_3_猫.mp4"_s << u"video"_s;
        // After the leading blanks are trimmed, the first 48 characters are 47 copies of 长 and a
        // space. The trailing space is trimmed again, leaving 47 characters.
        QTest::newRow("48 characters, then trimmed")
            << qint64(9) << true << (u"  "_s + QString(47, u'长') + u" tail of the prompt"_s) << u"main"_s
            << u"https://files.example/x.jpg"_s << (u"generation_9_"_s + QString(47, u'长') + u".jpg"_s) << u"image"_s;
    }
    void naming()
    {
        QFETCH(qint64, id);
        QFETCH(bool, image);
        QFETCH(QString, prompt);
        QFETCH(QString, target);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, media);
        BatchTask task = result_task(id, image, prompt, url);
        // The same address is used for both stages, so a row can read either target.
        task.video_result_url = url;
        const DownloadFile file = download_file_from_task(task, target);
        QCOMPARE(file.file_name, name);
        QCOMPARE(file.media_type, media);
        QCOMPARE(file.url, url);
        QCOMPARE(file.source_type, u"batch"_s);
        QCOMPARE(file.record_id, std::optional<qint64>(id)); // no record yet: the local number
    }

    // When a stage has a record, the file carries that stage's record: 400 for the main stage and
    // 401 for the video stage.
    void record_ids_follow_the_stage()
    {
        BatchTask task = result_task(4, true, u"猫"_s, u"https://files.example/a.png"_s);
        task.record_id = 400;
        task.video_record_id = 401;
        QCOMPARE(download_file_from_task(task, u"main"_s).record_id, std::optional<qint64>(400));
        QCOMPARE(download_file_from_task(task, u"video"_s).record_id, std::optional<qint64>(401));
    }

    // Only successful tasks with remote results become files. Local task 3 and failed task 5 never
    // appear. Task 1 gives two files, its picture and then its video stage. Checked-only keeps 1
    // and 4; checked task 3 is still left out because its result is local.
    void filters_data()
    {
        QTest::addColumn<bool>("checked_only");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QString cat = u"generation_1_猫.png"_s;
        const QString cat_video = u"video_1_猫.mp4"_s;
        const QString sea = u"generation_2_海.mp4"_s;
        const QString dog = u"generation_4_狗.png"_s;
        QTest::newRow("all") << false << u"all"_s << QStringList{cat, cat_video, sea, dog};
        QTest::newRow("images") << false << u"images"_s << QStringList{cat, dog};
        QTest::newRow("videos: video tasks and image-to-video results")
            << false << u"videos"_s << QStringList{cat_video, sea};
        QTest::newRow("checked only") << true << u"all"_s << QStringList{cat, cat_video, dog};
    }
    void filters()
    {
        QFETCH(bool, checked_only);
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        BatchTask cat = result_task(1, true, u"猫"_s, u"https://files.example/c.png"_s);
        cat.video_status = u"success"_s;
        cat.video_result_url = u"https://files.example/c.mp4"_s;
        cat.selected = true;
        BatchTask sea = result_task(2, false, u"海"_s, u"https://files.example/s.mp4"_s);
        BatchTask local = result_task(3, true, u"本地"_s, u"/home/member/local.png"_s);
        local.selected = true;
        BatchTask dog = result_task(4, true, u"狗"_s, u"https://files.example/d.png"_s);
        dog.selected = true;
        BatchTask failed = result_task(5, true, u"坏"_s, u"https://files.example/f.png"_s);
        failed.status = u"failed"_s;
        QCOMPARE(names(batch_download_files({cat, sea, local, dog, failed}, checked_only, filter)), expected);
    }

    // Each filter has its own message for an empty download list.
    void no_download_messages()
    {
        QCOMPARE(no_download_message(u"images"_s), u"当前没有可下载的成功图片"_s);
        QCOMPARE(no_download_message(u"videos"_s), u"当前没有可下载的成功视频"_s);
        QCOMPARE(no_download_message(u"all"_s), u"当前没有可下载的成功结果"_s);
    }

    // Keeps at most 50 entries, newest first. Remembering an existing address again moves it to
    // the front without adding an entry. The rendered text shows a header, the six newest entries
    // and a line for the rest: 50 − 6 = 44.
    void history_keeps_fifty_newest_one_per_url()
    {
        BatchDownloadHistory history;
        QVERIFY(history.html().isEmpty());
        for (int i = 0; i < 55; ++i)
            history.remember(u"https://h/%1"_s.arg(i), u"f%1.png"_s.arg(i), u"success"_s, u"/d/f%1.png"_s.arg(i));
        QCOMPARE(history.entries().size(), 50);
        QCOMPARE(history.entries().first().url, u"https://h/54"_s);
        history.remember(u"https://h/10"_s, u"<b>坏</b>"_s, u"failed"_s, {});
        QCOMPARE(history.entries().size(), 50);
        QCOMPARE(history.entries().first().url, u"https://h/10"_s);
        history.remember(u"https://h/60"_s, {}, u"skipped"_s, {});

        // An empty file name renders as 未命名文件, and the file name is HTML-escaped, so "<b>坏</b>"
        // shows as text.
        const QString html = history.html();
        const QStringList lines = html.split(u"<br>"_s);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.first(), u"<b>最近下载记录（50 个）</b>"_s);
        QCOMPARE(lines.at(1), u"<span style=\"color:#15803d;\">✓ 下载成功</span>：未命名文件"_s);
        QCOMPARE(lines.at(2),
                 u"<span style=\"color:#dc2626;\">✕ 下载失败，稍后自动重试</span>：&lt;b&gt;坏&lt;/b&gt;"_s);
        QVERIFY(lines.at(3).contains(local_path_link(u"/d/f54.png"_s)));
        QCOMPARE(lines.last(), u"... 还有 44 条记录"_s);
    }

    // The href is a percent-encoded file URL with & escaped for HTML, the label is escaped as
    // well, and a leading ~ expands to the home directory.
    void links_are_escaped()
    {
        const QString link = local_path_link(u"/tmp/a \"b\" <c>&.png"_s, u"<打开>"_s);
        QVERIFY(link.startsWith(u"<a href=\"file:///tmp/a%20%22b%22%20%3Cc%3E&amp;.png\""_s));
        QVERIFY(link.endsWith(u"style=\"color:#1677ff;text-decoration:none;\">&lt;打开&gt;</a>"_s));
        QVERIFY(local_path_link(u"~/x.png"_s).contains(QUrl::fromLocalFile(QDir::homePath()).toString()));
    }

    // Only an existing local directory or picture file can be opened. An executable, a missing
    // file, a link named like a picture that points at a script, a web address and a javascript:
    // address are all refused. The path form refuses a directory.
    void which_links_open()
    {
        QTemporaryDir dir;
        QVERIFY(touch(dir.filePath(u"cat.png"_s)));
        QVERIFY(touch(dir.filePath(u"run.exe"_s)));
        QVERIFY(touch(dir.filePath(u"run.sh"_s)));
        QVERIFY(QFile::link(dir.filePath(u"run.sh"_s), dir.filePath(u"disguised.png"_s)));
        const auto url = [&dir](const QString& name) { return QUrl::fromLocalFile(dir.filePath(name)).toString(); };
        QVERIFY(is_openable_local_link(QUrl::fromLocalFile(dir.path()).toString()));
        QVERIFY(is_openable_local_link(url(u"cat.png"_s)));
        QVERIFY(!is_openable_local_link(url(u"run.exe"_s)));
        QVERIFY(!is_openable_local_link(url(u"disguised.png"_s)));
        QVERIFY(!is_openable_local_link(url(u"missing.png"_s)));
        QVERIFY(!is_openable_local_link(u"https://files.example/cat.png"_s));
        QVERIFY(!is_openable_local_link(u"javascript:alert(1)"_s));
        QVERIFY(is_openable_local_media(dir.filePath(u"cat.png"_s)));
        QVERIFY(!is_openable_local_media(dir.filePath(u"run.exe"_s)));
        QVERIFY(!is_openable_local_media(dir.path()));
    }

    // For an unknown size, progress is measured against 80 MiB and clamped to 5–90 %: 8 MiB gives
    // 10 %, 1 MiB gives 1.25 % raised to 5 %, and 500 MiB is capped at 90 %. For a known size it
    // is the share of the total, capped at 98 % until the file_done event gives 100 %.
    void estimate_data()
    {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("percent");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("unknown size, 8 MiB of 80") << 8 * mib << qint64(0) << false << 10;
        QTest::newRow("unknown size, floor 5 %") << 1 * mib << qint64(0) << false << 5;
        QTest::newRow("unknown size, cap 90 %") << 500 * mib << qint64(0) << false << 90;
        QTest::newRow("known size, half") << qint64(100) << qint64(200) << false << 50;
        QTest::newRow("known size, cap 98 % until done") << qint64(200) << qint64(200) << false << 98;
        QTest::newRow("done") << qint64(0) << qint64(0) << true << 100;
    }
    void estimate()
    {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, total);
        QFETCH(bool, done);
        QFETCH(int, percent);
        DownloadProgress progress;
        // The event's address must match this single file.
        progress.reset({DownloadFile{{}, u"batch"_s, u"https://h/a.mp4"_s, u"a.mp4"_s, u"video"_s}});
        const QString event = u"{\"event\":\"%1\",\"url\":\"https://h/a.mp4\",\"downloaded\":%2,\"total\":%3}"_s
                                  .arg(done ? u"file_done"_s : u"file_progress"_s)
                                  .arg(downloaded)
                                  .arg(total);
        // The event is one JSON line, and apply_event must accept it before the estimate reflects
        // it.
        QVERIFY(progress.apply_event(event));
        QCOMPARE(progress.estimated_percent(), percent);
    }
};

QTEST_MAIN(BatchDownloadsTest)
#include "tst_batch_downloads.moc"
