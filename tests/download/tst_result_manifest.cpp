// The manifest rules of the bulk download page: which files are result
// media and how they are labelled, how service times read, the newest-first
// order, and what the type filter and the search keep.
#include "download/result_manifest.h"

#include <QDateTime>
#include <QTest>

using vd::Json;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

// Formats epoch seconds in the machine's local time as "yyyy-MM-dd HH:mm:ss", so expected texts
// are built for the running time zone rather than fixed.
QString local_text(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList names_in_order(const QList<vd::DownloadEntry>& entries)
{
    QStringList names;
    for (const vd::DownloadEntry& entry : entries)
        names << entry.download_file.file_name;
    return names;
}

} // namespace

class TestResultManifest : public QObject {
    Q_OBJECT
private slots:
    void result_media_data();
    void result_media();
    void reads_service_times_data();
    void reads_service_times();
    void sort_key_reads_back_the_shown_time();
    void lists_newest_first_with_stable_ties();
    void entries_carry_the_download_fields();
    void filters_by_type_and_file_name();
    void short_texts();
};

// Each row pairs a record and a file with whether is_download_result_media lists it and the label
// display_media_type gives; the label depends on the file alone, so it is checked even for rows
// that are not listed.
void TestResultManifest::result_media_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("label");
    const QByteArray generation = R"({"sourceType":"generation"})";
    QTest::newRow("png by name") << generation << QByteArray(R"({"fileName":"a.PNG"})") << true << "图片";
    // The extension comes from the URL path: the query, whose value ends in ".txt", is ignored and
    // ".mp4" decides.
    QTest::newRow("mp4 by url with query")
        << generation << QByteArray(R"({"url":"https:\/\/h/v/clip.mp4?sig=x.txt"})") << true << "视频";
    // Source types are matched after trimming and in any letter case; generation and app sources
    // are listed, while batch and a missing source are not.
    QTest::newRow("app source, padded") << QByteArray(R"({"sourceType":" APP "})")
                                        << QByteArray(R"({"fileName":"a.webp"})") << true << "图片";
    QTest::newRow("other source") << QByteArray(R"({"sourceType":"batch"})") << QByteArray(R"({"fileName":"a.png"})")
                                  << false << "图片";
    QTest::newRow("no source") << QByteArray("{}") << QByteArray(R"({"fileName":"a.png"})") << false << "图片";
    // A file taken from the record's input is not a result; the source field is also trimmed and
    // case-folded, as " Result " shows.
    QTest::newRow("input field") << generation << QByteArray(R"({"fileName":"a.png","sourceField":"input"})")
                                 << false << "图片";
    QTest::newRow("result field") << generation << QByteArray(R"({"fileName":"a.png","sourceField":" Result "})")
                                   << true << "图片";
    // Without an extension the media type decides, in any letter case; with neither, the file is
    // not listed and gets the generic label.
    QTest::newRow("no extension, image type")
        << generation << QByteArray(R"({"fileName":"result","mediaType":"image"})") << true << "图片";
    QTest::newRow("no extension, video type")
        << generation << QByteArray(R"({"url":"https:\/\/h/r/12","mediaType":"Video"})") << true << "视频";
    QTest::newRow("no extension, no type") << generation << QByteArray(R"({"fileName":"result"})") << false << "文件";
    // A known non-media extension excludes the file whatever its media type says, though the label
    // still follows the media type.
    QTest::newRow("video type, log.txt")
        << generation << QByteArray(R"({"fileName":"log.txt","mediaType":"video"})") << false << "视频";
    QTest::newRow("image type, json") << generation << QByteArray(R"({"fileName":"meta.json","mediaType":"image"})")
                                      << false << "图片";
    // An extension outside the known media set does not exclude a file whose media type is image.
    QTest::newRow("image type, unknown extension")
        << generation << QByteArray(R"({"fileName":"a.heic","mediaType":"image"})") << true << "图片";
    QTest::newRow("file type, pdf") << generation << QByteArray(R"({"fileName":"a.pdf","mediaType":"File"})")
                                    << false << "file";
    // A bare extension member decides nothing: the name or URL does.
    QTest::newRow("bare extension, name decides")
        << generation << QByteArray(R"({"extension":"png","fileName":"a.mov"})") << true << "视频";
    // The URL's extension is used when the name has none, and the "#x" fragment is ignored.
    QTest::newRow("name without extension, url decides")
        << generation << QByteArray(R"({"fileName":"result","url":"https:\/\/h/a.gif#x"})") << true << "图片";
    // ".png" counts as a name with no extension, so with no media type it is neither listed nor
    // labelled as an image.
    QTest::newRow("hidden name") << generation << QByteArray(R"({"fileName":".png"})") << false << "文件";
    // A numeric file name is accepted where text is expected.
    QTest::newRow("ids and names as numbers") << QByteArray(R"({"sourceType":"generation","recordId":"7"})")
                                              << QByteArray(R"({"fileName":12,"mediaType":"image"})") << true
                                              << "图片";
}

void TestResultManifest::result_media()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, file);
    QFETCH(bool, listed);
    QFETCH(QString, label);
    QCOMPARE(vd::is_download_result_media(parse(record.constData()), parse(file.constData())), listed);
    QCOMPARE(vd::display_media_type(parse(file.constData())), label);
}

// Rows map a service time value to its shown text, or "-" when it cannot be read.
void TestResultManifest::reads_service_times_data()
{
    const qint64 instant = 1797300000; // a moment in late 2026
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("seconds") << QByteArray::number(instant) << local_text(instant);
    // The 13-digit value is read as milliseconds and the extra 999 ms are dropped, not rounded up.
    QTest::newRow("milliseconds") << QByteArray::number(instant * 1000 + 999) << local_text(instant);
    QTest::newRow("seconds as text") << "\"" + QByteArray::number(instant) + "\"" << local_text(instant);
    // Numbers inside strings are read too, after trimming blanks.
    QTest::newRow("milliseconds as text") << "\" " + QByteArray::number(instant * 1000) + " \"" << local_text(instant);
    // Fractional seconds are dropped: .75 does not round up.
    QTest::newRow("real seconds") << QByteArray::number(instant) + ".75" << local_text(instant);
    QTest::newRow("full list") << QByteArray("[2026,12,5,8,7,6]") << QStringLiteral("2026-12-05 08:07:06");
    // Lists hold year, month, day and optionally hour, minute and second; three items give
    // midnight, two are too few.
    QTest::newRow("date-only list") << QByteArray("[2026,1,2]") << QStringLiteral("2026-01-02 00:00:00");
    QTest::newRow("list too short") << QByteArray("[2026,1]") << QStringLiteral("-");
    // ISO times lose their fraction and keep the wall-clock time as written: "Z" and "+08:00" both
    // show 10:20:30 without conversion.
    QTest::newRow("iso with fraction and zone")
        << QByteArray(R"("2026-12-15T10:20:30.123Z")") << QStringLiteral("2026-12-15 10:20:30");
    QTest::newRow("iso with zone letter") << QByteArray(R"("2026-12-15T10:20:30Z")")
                                          << QStringLiteral("2026-12-15 10:20:30");
    QTest::newRow("iso with offset") << QByteArray(R"(" 2026-12-15T10:20:30+08:00 ")")
                                     << QStringLiteral("2026-12-15 10:20:30");
    QTest::newRow("plain") << QByteArray(R"("2026-12-15 10:20:30")") << QStringLiteral("2026-12-15 10:20:30");
    // null, blank text and objects have no time, so they show "-".
    QTest::newRow("null") << QByteArray("null") << QStringLiteral("-");
    QTest::newRow("blank text") << QByteArray(R"("  ")") << QStringLiteral("-");
    QTest::newRow("object") << QByteArray(R"({"t":1})") << QStringLiteral("-");
    // Digits that do not fit in 64 bits show "-".
    QTest::newRow("digits beyond 64 bits") << QByteArray(R"("99999999999999999999999")") << QStringLiteral("-");
}

void TestResultManifest::reads_service_times()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    QCOMPARE(vd::format_api_datetime(parse(value.constData())), expected);
}

void TestResultManifest::sort_key_reads_back_the_shown_time()
{
    const qint64 instant = 1797300000;
    // The sort key parses the shown text back as local time, so it returns the original epoch
    // seconds; text that is "-", lacks seconds or is empty gives 0.
    QCOMPARE(vd::datetime_sort_key(local_text(instant)), instant);
    QCOMPARE(vd::datetime_sort_key(QStringLiteral("-")), qint64(0));
    QCOMPARE(vd::datetime_sort_key(QStringLiteral("2026-12-15 10:20")), qint64(0));
    QCOMPARE(vd::datetime_sort_key(QString()), qint64(0));
}

void TestResultManifest::lists_newest_first_with_stable_ties()
{
    // Record 1 is newest but its files member is not a list, so it adds no entry; the bare string
    // is not a record and is skipped.
    const Json manifest = parse(R"({"records":[
        {"recordId":5,"sourceType":"generation","createTime":"2026-12-14 08:00:00",
         "files":[{"fileName":"old-a.png"},{"fileName":"old-b.png"}]},
        {"recordId":"9","sourceType":"generation","createTime":"2026-12-15T09:00:00Z","files":[{"fileName":"new.png"}]},
        {"recordId":3,"sourceType":"app","createTime":"2026-12-15 09:00:00","files":[{"fileName":"tie-low-id.png"}]},
        {"sourceType":"app","files":[{"fileName":"no-time.png"}]},
        {"recordId":5,"sourceType":"app","createTime":[2026,12,14,8,0,0],"files":[{"fileName":"old-app.png"}]},
        {"recordId":1,"sourceType":"generation","createTime":"2026-12-15 10:00:00","files":"not a list"},
        "not a record"
    ],"truncated":false})");
    const QList<vd::DownloadEntry> entries = vd::build_download_entries(manifest);
    // Times sort newest first and equal times keep manifest order: record "9" at 09:00Z ties with
    // record 3 at 09:00 and stays ahead, the two record-5 entries at 08:00 keep theirs, and the
    // untimed file is last with key 0.
    QCOMPARE(names_in_order(entries), QStringList({"new.png", "tie-low-id.png", "old-a.png", "old-b.png",
                                                   "old-app.png", "no-time.png"}));
    // A null records member or a manifest that is not an object yields no entries.
    QCOMPARE(vd::build_download_entries(parse(R"({"records":null})")).size(), 0);
    QCOMPARE(vd::build_download_entries(parse("[]")).size(), 0);
}

void TestResultManifest::entries_carry_the_download_fields()
{
    const Json manifest = parse(R"({"records":[
        {"recordId":"880001","sourceType":"generation","createTime":"2026-12-15 09:00:00","deleted":1,
         "files":[{"url":"https:\/\/h/r/880001.mp4","mediaType":"video"},
                  {"url":"https:\/\/h/r/880001.png","fileName":"Cover.PNG","mediaType":"image"}]},
        {"recordId":880002,"sourceType":"app","createTime":"2026-12-15 08:00:00","deleted":"false",
         "files":[{"fileName":"x.png"}]}]})");
    const QList<vd::DownloadEntry> entries = vd::build_download_entries(manifest);
    QCOMPARE(entries.size(), 3);
    const vd::DownloadEntry& video = entries.at(0);
    // The record id given as text is read as the number 880001, and its text form is kept for
    // display.
    QCOMPARE(video.download_file.record_id, std::optional<qint64>(880001));
    QCOMPARE(video.download_file.source_type, QStringLiteral("generation"));
    QCOMPARE(video.download_file.url, QStringLiteral("https://h/r/880001.mp4"));
    // A file with no fileName gets "download" as its name even though its URL ends in a file name.
    QCOMPARE(video.download_file.file_name, QStringLiteral("download"));
    QCOMPARE(video.download_file.media_type, QStringLiteral("video"));
    QCOMPARE(video.record_id_text, QStringLiteral("880001"));
    QCOMPARE(video.media_label, QStringLiteral("视频"));
    // A numeric 1 counts as deleted, while the text "false" on the app record does not.
    QVERIFY(video.deleted);
    // The search name is the file name in lower case.
    QCOMPARE(entries.at(1).search_name, QStringLiteral("cover.png"));
    const vd::DownloadEntry& app = entries.at(2);
    // A file with no media type gets "file", and a missing URL stays empty.
    QCOMPARE(app.download_file.media_type, QStringLiteral("file"));
    QCOMPARE(app.download_file.url, QString());
    QVERIFY(!app.deleted);
}

void TestResultManifest::filters_by_type_and_file_name()
{
    const Json manifest = parse(R"({"records":[
        {"recordId":1,"sourceType":"generation","createTime":"2026-12-15 10:00:00",
         "files":[{"fileName":"Sunset.png"},{"fileName":"sunset.mp4"}]},
        {"recordId":1,"sourceType":"app","createTime":"2026-12-15 09:00:00","files":[{"fileName":"sun.jpg"}]},
        {"sourceType":"app","createTime":"2026-12-15 08:00:00","files":[{"fileName":"moon.png"}]}]})");
    const QList<vd::DownloadEntry> entries = vd::build_download_entries(manifest);
    // Returns the names of the entries at the indexes filter_download_entries keeps, in entry
    // order.
    const auto shown = [&](const char* type, const char* search) {
        QStringList names;
        for (int index : vd::filter_download_entries(entries, QString::fromUtf8(type), QString::fromUtf8(search)))
            names << entries.at(index).download_file.file_name;
        return names;
    };
    // The all-types filter keeps every entry in newest-first order: both 10:00 files, then 09:00,
    // then 08:00.
    QCOMPARE(shown("全部", ""), QStringList({"Sunset.png", "sunset.mp4", "sun.jpg", "moon.png"}));
    // The search is trimmed, case-insensitive and matches part of the name, so "sun" also finds
    // "Sunset.png".
    QCOMPARE(shown("全部", "  SUNSET "), QStringList({"Sunset.png", "sunset.mp4"}));
    QCOMPARE(shown("图片", "sun"), QStringList({"Sunset.png", "sun.jpg"}));
    QCOMPARE(shown("视频", ""), QStringList({"sunset.mp4"}));
    QCOMPARE(shown("视频", "moon"), QStringList());
    // One generation record with two files, one app record with the same id,
    // and one record without an id, which is not counted.
    QCOMPARE(vd::count_distinct_records(entries, vd::filter_download_entries(entries, "全部", "")), 2);
}

void TestResultManifest::short_texts()
{
    // The two flags stand for generation and app sources; with neither the not-selected text is
    // returned.
    QCOMPARE(vd::download_sources_text(true, true), QStringLiteral("图片/视频生成、应用生成"));
    QCOMPARE(vd::download_sources_text(false, true), QStringLiteral("应用生成"));
    QCOMPARE(vd::download_sources_text(false, false), QStringLiteral("未选择"));
    // A start of "-" gives a single not-fetched text; otherwise start and end go on two labelled
    // lines.
    QCOMPARE(vd::range_metric_text(QStringLiteral("-"), QStringLiteral("2026-12-15 10:00:00")),
             QStringLiteral("未拉取"));
    QCOMPARE(vd::range_metric_text(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("2026-12-15 10:00:00")),
             QStringLiteral("开始  2026-12-14 10:00:00\n结束  2026-12-15 10:00:00"));
}

QTEST_APPLESS_MAIN(TestResultManifest)
#include "tst_result_manifest.moc"
