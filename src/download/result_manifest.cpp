/*
 * Turns the service's manifest JSON into the rows of the bulk download page, and gives the page
 * helpers to filter, count and label those rows. Every lookup goes through member and member_text,
 * which return an empty Json or empty text instead of failing, so a missing or mistyped member
 * never throws. build_download_entries walks the records and their files and keeps the files that
 * is_download_result_media accepts. It formats each record's create time once, derives the sort
 * key from that formatted text, then sorts the entries newest first. filter_download_entries and
 * count_distinct_records work on indexes into that sorted list.
 */
#include "download/result_manifest.h"

#include "app/constants.h"
#include "common/json_coerce.h"
#include "common/media_types.h"
#include "common/text.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vd {

const DeletedScopeOption DELETED_SCOPE_LABELS[3] = {
    {"排除已删除", "ACTIVE_ONLY"},
    {"包含已删除", "INCLUDE_DELETED"},
    {"仅已删除", "DELETED_ONLY"},
};

// is_download_result_media accepts a file by its mediaType alone when the value, trimmed and
// lower-cased, is in this list and its extension is not a sidecar.
const QStringList RESULT_MEDIA_TYPES = {QStringLiteral("image"), QStringLiteral("video")};

namespace {

// Epoch values above this are milliseconds (it is the year 5138 in seconds).
constexpr qint64 MILLISECONDS_THRESHOLD = 100000000000LL;

// Returns a reference, so a miss returns a static null Json that outlives the call. A non-object
// parent gives the same null, so chained lookups on odd answers stay harmless.
const Json& member(const Json& object, const char* key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

QString member_text(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    // Objects and arrays have no text form here, so they read as "" like a missing member.
    if (value.is_object() || value.is_array())
        return {};
    return json_to_text(value);
}

QString lower_trimmed(const Json& object, const char* key)
{
    return member_text(object, key).trimmed().toLower();
}

// Extensions that name data next to a result rather than the result itself.
bool is_sidecar_extension(const QString& extension)
{
    // Compared as given, so the extension must already be lower case with its dot, as
    // result_file_extension supplies it.
    static const QStringList sidecars = {QStringLiteral(".bin"), QStringLiteral(".xml"), QStringLiteral(".csv"),
                                         QStringLiteral(".txt"), QStringLiteral(".json")};
    return sidecars.contains(extension);
}

// Python-like truthiness, except that the texts "false" and "0" mean false:
// a service that writes its flags as text must not turn every record into a
// deleted one.
bool is_truthy(const Json& value)
{
    // A number counts as true when it is non-zero; one that json_to_real cannot read counts as 0
    // and so false.
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return json_to_real(value).value_or(0) != 0;
    if (value.is_string()) {
        const QString text = json_string(value).trimmed().toLower();
        // Any other non-empty text, such as "no", still counts as true.
        return !text.isEmpty() && text != QLatin1String("false") && text != QLatin1String("0");
    }
    if (value.is_array() || value.is_object())
        return !value.empty();
    return false;
}

QString format_epoch(qint64 value)
{
    // Worked case: 1700000000 is below the threshold, so it is read as seconds and becomes
    // 1700000000000 ms. 1700000000000 is above it and is used as milliseconds unchanged.
    const qint64 msecs = std::abs(value) > MILLISECONDS_THRESHOLD ? value : value * 1000;
    // Beyond what QDateTime can hold the value is no time at all.
    if (value > MILLISECONDS_THRESHOLD * 1000000 || value < -MILLISECONDS_THRESHOLD * 1000000)
        return QStringLiteral("-");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(msecs);
    if (!time.isValid())
        return QStringLiteral("-");
    return time.toString(QLatin1String(DATETIME_FORMAT));
}

QString format_parts(const Json& list)
{
    // Members missing from a short list stay 0. For example, [7, 3, 5] gives "0007-03-05
    // 00:00:00".
    int parts[6] = {0, 0, 0, 0, 0, 0};
    for (size_t index = 0; index < std::min<size_t>(6, list.size()); ++index) {
        const std::optional<qint64> part = json_to_whole(list[index]);
        // Every member read must be a whole number within ±999999, or the whole value is "-". This
        // also keeps the cast to int in range.
        if (!part || *part < -999999 || *part > 999999)
            return QStringLiteral("-");
        parts[index] = static_cast<int>(*part);
    }
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(parts[0], 4, 10, QLatin1Char('0'))
        .arg(parts[1], 2, 10, QLatin1Char('0'))
        .arg(parts[2], 2, 10, QLatin1Char('0'))
        .arg(parts[3], 2, 10, QLatin1Char('0'))
        .arg(parts[4], 2, 10, QLatin1Char('0'))
        .arg(parts[5], 2, 10, QLatin1Char('0'));
}

} // namespace

QString result_file_extension(const Json& file)
{
    // The first key that yields a non-empty extension wins, so an explicit `extension` overrides
    // the file name, and the name overrides the URL.
    for (const char* key : {"extension", "fileName", "url"}) {
        const QString extension = extract_file_extension({member_text(file, key)});
        if (!extension.isEmpty())
            return extension;
    }
    return {};
}

bool is_download_result_media(const Json& record, const Json& file)
{
    const QString source_type = lower_trimmed(record, "sourceType");
    // sourceType is compared trimmed and in lower case; any source other than these two is never
    // listed.
    if (source_type != QLatin1String("app") && source_type != QLatin1String("generation"))
        return false;
    const QString source_field = lower_trimmed(file, "sourceField");
    // A missing sourceField is accepted; any present value other than "result" rejects the file.
    if (!source_field.isEmpty() && source_field != QLatin1String("result"))
        return false;
    const QString extension = result_file_extension(file);
    // A known image or video extension decides on its own, even when mediaType is missing or says
    // something else.
    if (RESULT_IMAGE_EXTENSIONS.contains(extension) || RESULT_VIDEO_EXTENSIONS.contains(extension))
        return true;
    return RESULT_MEDIA_TYPES.contains(lower_trimmed(file, "mediaType")) && !is_sidecar_extension(extension);
}

QString display_media_type(const Json& file)
{
    const QString media_type = lower_trimmed(file, "mediaType");
    const QString extension = result_file_extension(file);
    // mediaType is checked before the extension, so a file marked "image" is labelled 图片 whatever
    // its extension.
    if (media_type == QLatin1String("image") || RESULT_IMAGE_EXTENSIONS.contains(extension))
        return QStringLiteral("图片");
    if (media_type == QLatin1String("video") || RESULT_VIDEO_EXTENSIONS.contains(extension))
        return QStringLiteral("视频");
    // The fallback is the lower-cased, trimmed mediaType, not the text as the service wrote it.
    return media_type.isEmpty() ? QStringLiteral("文件") : media_type;
}

QString format_api_datetime(const Json& value)
{
    if (value.is_number()) {
        const std::optional<qint64> whole = json_to_whole(value);
        return whole ? format_epoch(*whole) : QStringLiteral("-");
    }
    if (value.is_array()) {
        if (value.size() < 3)
            return QStringLiteral("-");
        return format_parts(value);
    }
    if (!value.is_string())
        return QStringLiteral("-");
    QString text = json_string(value).trimmed();
    if (text.isEmpty())
        return QStringLiteral("-");
    // A text of only digits is an epoch value like a JSON number; if it overflows qint64,
    // toLongLong fails and the result is "-".
    if (is_ascii_digits(text)) {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return ok ? format_epoch(number) : QStringLiteral("-");
    }
    // ISO-like text is cut down to the display form. For example, "0001-02-03T04:05:06.789Z"
    // becomes "0001-02-03 04:05:06". The cut at 19 characters also drops an offset such as
    // "+08:00". Every 'T' in the text is replaced, not only the separator.
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    if (text.size() > 19)
        text.truncate(19);
    return text;
}

qint64 datetime_sort_key(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String("-"))
        return 0;
    // Only text exactly in DATETIME_FORMAT parses. An ISO text that format_api_datetime passed
    // through in another shape sorts as 0, with unknown times.
    const QDateTime time = QDateTime::fromString(text, QLatin1String(DATETIME_FORMAT));
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

QList<DownloadEntry> build_download_entries(const Json& manifest)
{
    QList<DownloadEntry> entries;
    const Json& records = member(manifest, "records");
    if (!records.is_array())
        return entries;
    // A record without a `files` array is skipped. Its time, sort key and deleted flag are worked
    // out once and shared by all of its files.
    for (const Json& record : records) {
        const Json& files = member(record, "files");
        if (!files.is_array())
            continue;
        const Json& record_id = member(record, "recordId");
        const QString create_time = format_api_datetime(member(record, "createTime"));
        const qint64 sort_key = datetime_sort_key(create_time);
        const bool deleted = is_truthy(member(record, "deleted"));
        for (const Json& file : files) {
            if (!is_download_result_media(record, file))
                continue;
            DownloadEntry entry;
            entry.record = record;
            entry.file = file;
            DownloadFile& download = entry.download_file;
            download.record_id = json_to_whole(record_id);
            download.source_type = member_text(record, "sourceType");
            download.url = member_text(file, "url");
            entry.file_name_text = member_text(file, "fileName");
            download.file_name = entry.file_name_text.isEmpty() ? QStringLiteral("download") : entry.file_name_text;
            const QString media_type = member_text(file, "mediaType");
            download.media_type = media_type.isEmpty() ? QStringLiteral("file") : media_type;
            entry.create_time_sort = sort_key;
            entry.media_label = display_media_type(file);
            // When recordId is not a whole number, the table still shows its raw text, but the
            // entry has no record_id for sorting or counting.
            entry.record_id_text = download.record_id ? QString::number(*download.record_id)
                                                      : member_text(record, "recordId");
            entry.create_time_text = create_time;
            entry.deleted = deleted;
            entry.search_name = entry.file_name_text.toLower();
            entries.append(std::move(entry));
        }
    }
    // Sorting here means callers always receive the newest-first order that the shown indexes
    // refer to.
    sort_download_entries(entries);
    return entries;
}

void sort_download_entries(QList<DownloadEntry>& entries)
{
    // A stable sort, so equal keys keep the manifest's order. A missing record id counts as 0 and
    // so comes after positive ids with the same time.
    std::stable_sort(entries.begin(), entries.end(), [](const DownloadEntry& a, const DownloadEntry& b) {
        if (a.create_time_sort != b.create_time_sort)
            return a.create_time_sort > b.create_time_sort;
        return a.download_file.record_id.value_or(0) > b.download_file.record_id.value_or(0);
    });
}

bool download_entry_matches(const DownloadEntry& entry, const QString& type_filter, const QString& search_lower)
{
    static const QString all = QString::fromUtf8(MEDIA_FILTER_ALL);
    // The type filter matches media_label exactly, so it must be "全部" or one of the labels
    // display_media_type produces.
    if (type_filter != all && type_filter != entry.media_label)
        return false;
    // search_lower must already be trimmed and lower case; filter_download_entries prepares it
    // that way.
    return search_lower.isEmpty() || entry.search_name.contains(search_lower);
}

QList<int> filter_download_entries(const QList<DownloadEntry>& entries, const QString& type_filter,
                                   const QString& search_text)
{
    const QString search_lower = search_text.trimmed().toLower();
    QList<int> shown;
    shown.reserve(entries.size());
    for (int index = 0; index < entries.size(); ++index) {
        if (download_entry_matches(entries.at(index), type_filter, search_lower))
            shown.append(index);
    }
    return shown;
}

int count_distinct_records(const QList<DownloadEntry>& entries, const QList<int>& indexes)
{
    // The same id under two source types counts twice. Entries without a record id are not counted
    // at all.
    QSet<std::pair<QString, qint64>> seen;
    for (int index : indexes) {
        const DownloadFile& file = entries.at(index).download_file;
        if (file.record_id)
            seen.insert({file.source_type, *file.record_id});
    }
    return static_cast<int>(seen.size());
}

QString download_sources_text(bool include_generation, bool include_app)
{
    QStringList sources;
    if (include_generation)
        sources << QStringLiteral("图片/视频生成");
    if (include_app)
        sources << QStringLiteral("应用生成");
    return sources.isEmpty() ? QStringLiteral("未选择") : sources.join(QStringLiteral("、"));
}

QString range_metric_text(const QString& start, const QString& end)
{
    // "-" is what format_api_datetime gives for an unknown time, so it counts as missing like an
    // empty text.
    const auto missing = [](const QString& text) { return text.isEmpty() || text == QLatin1String("-"); };
    if (missing(start) || missing(end))
        return QStringLiteral("未拉取");
    return QStringLiteral("开始  %1\n结束  %2").arg(start, end);
}

} // namespace vd
