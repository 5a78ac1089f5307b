// The result manifest of the bulk download page, without any widget: which
// files of the service's answer are result media, how they are labelled,
// dated and ordered, and how the member's type filter and search pick rows.
//
// Service answers are read leniently: ids may come as numbers or text, times
// as epoch seconds, milliseconds, [y, m, d, h, m, s] lists or ISO texts, and
// any member may be missing. Nothing here throws on an odd answer.
#pragma once

#include "common/json.h"
#include "download/download_manager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vd {

// The deleted-scope combo: shown label and the `deletedScope` value sent.
struct DeletedScopeOption {
    const char* label;
    const char* value;
};
extern const DeletedScopeOption DELETED_SCOPE_LABELS[3];

extern const QStringList RESULT_MEDIA_TYPES; // "image", "video"

// UTF-8: read it with QString::fromUtf8.
inline constexpr char MEDIA_FILTER_ALL[] = "全部";

// One listed file of the manifest.
struct DownloadEntry {
    Json record;
    Json file;
    DownloadFile download_file;
    qint64 create_time_sort = 0; // seconds since 1970, 0 when unknown
    QString media_label;         // "图片", "视频", ...
    // What the table shows and the search reads, worked out once per
    // manifest so that filtering and painting stay cheap.
    QString record_id_text;
    QString create_time_text;
    bool deleted = false;
    QString file_name_text;  // the file's `fileName` as given ("" when missing)
    QString search_name;     // the same in lower case
};

// The extension deciding a manifest file's kind: the first of `extension`,
// `fileName` and `url` that yields one (lower case, with its dot).
QString result_file_extension(const Json& file);

bool is_download_result_media(const Json& record, const Json& file);

// "图片", "视频", else the media type in lower case, or "文件".
QString display_media_type(const Json& file);

// A service time as "yyyy-MM-dd HH:mm:ss" (local time for epoch values);
// "-" when missing or unreadable.
QString format_api_datetime(const Json& value);

// Seconds since 1970 of a text in that form read as local time; 0 for "-"
// or anything that does not parse.
qint64 datetime_sort_key(const QString& text);

// Every result-media file of the manifest's records, newest first (time,
// then record id, both descending; ties keep the manifest's order).
QList<DownloadEntry> build_download_entries(const Json& manifest);
void sort_download_entries(QList<DownloadEntry>& entries);

// The type filter ("全部" or a media label) and the search text (trimmed and
// compared in lower case against the file name).
bool download_entry_matches(const DownloadEntry& entry, const QString& type_filter, const QString& search_lower);
// Indexes into `entries` of the entries shown, in order.
QList<int> filter_download_entries(const QList<DownloadEntry>& entries, const QString& type_filter,
                                   const QString& search_text);

// Distinct (source type, record id) pairs among the given entries that have
// a record id.
int count_distinct_records(const QList<DownloadEntry>& entries, const QList<int>& indexes);

// "图片/视频生成", "应用生成", both joined by "、", or "未选择".
QString download_sources_text(bool include_generation, bool include_app);

// "未拉取" when either side is empty or "-", else "开始  {start}\n结束  {end}".
QString range_metric_text(const QString& start, const QString& end);

} // namespace vd
