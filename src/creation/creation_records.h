// Generation records as the creation page keeps them: the service's row,
// kept whole, with the fields the page needs derived beside it once, and the
// readers of the answers that carry rows (record pages, status rows).
//
// Rows come in several shapes (ids as numbers or text, times as epoch
// seconds, milliseconds or text, URLs under half a dozen names); everything
// here reads them leniently and never throws.
#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vd::creation {

inline constexpr int HISTORY_WINDOW_HOURS = 24;
inline constexpr int HISTORY_PAGE_SIZE = 24;
inline constexpr int HISTORY_MAX_PAGES = 50;
inline constexpr char SOURCE_PAGE[] = "ImageGenerate";
inline constexpr int CHANNEL = 1;

extern const QStringList RUNNING_STATUSES;
extern const QStringList SUCCESS_STATUSES;
extern const QStringList FAILED_STATUSES;

// One record: `raw` is the service's map (with whatever a caller added);
// the other fields are derived from it by normalise_record.
struct CreationRecord {
    Json raw = Json::object();
    QString id;
    QStringList urls;
    QString kind;   // "image" or "video"
    QString status; // "running", "success", "failed" or "unknown"
    QStringList references;
    QString prompt;
    QString model;
    QString ratio;
    std::optional<double> duration;
    double points = 0;
    std::optional<QDateTime> created; // UTC
    QString error;
    QString poster;
};

// Records are shared, read-only, by the page's list and the gallery cards.
using RecordPtr = std::shared_ptr<const CreationRecord>;
using RecordList = std::vector<RecordPtr>;

// "running", "success", "failed" or "unknown".
QString normalise_status(const Json& status);

// The URLs of a value (a list, JSON text, a separated text, or maps with a
// "url"), without placeholders ("[]", "null", ...) and duplicates.
QStringList normalise_urls(const Json& value);
QStringList record_media_urls(const Json& record);
QStringList record_reference_urls(const Json& record);

// "image" or "video": the type fields, else the media URLs' extensions
// (`urls`, or the record's media URLs when not given), else the model name.
QString record_kind(const Json& record, const std::optional<QStringList>& urls = std::nullopt);

// A UTC date-time from an epoch stamp (seconds, or milliseconds above
// 10^10), ISO 8601 text or "yyyy-M-d H:m:s" with "-" or "/"; text without a
// zone is UTC.
std::optional<QDateTime> parse_datetime(const Json& value);
std::optional<QDateTime> record_datetime(const Json& record);
// True for a record without a date-time, or one no older than 24 hours.
bool within_history_window(const Json& record, const std::optional<QDateTime>& now = std::nullopt);
bool within_history_window(const CreationRecord& record, const QDateTime& now);

// The record's ratio text, full-width colons made ":" and spaces removed;
// "1:1" when it has none.
QString record_ratio(const Json& record);
// Width ÷ height of "16:9", "4/3", "landscape"...; `fallback` otherwise.
double ratio_number(const QString& ratio, double fallback = 1.0);

CreationRecord normalise_record(const Json& raw);

// A page of rows: "list", "records", "items" or "rows" of the answer's data.
struct RecordPage {
    Json records = Json::array();
    std::optional<qint64> total;
    bool has_more = false;
    Json next_cursor_id;  // as given; null when missing
    Json snapshot_max_id; // as given; null when missing
};
RecordPage normalise_page(const Json& answer);

// Lays `incoming` rows over `current` records by id: a later row replaces
// the fields it carries (null and empty text do not count) and the derived
// fields are read again from the merged row; a row without URLs keeps the
// earlier URLs. Rows without an id are dropped. Result: newest first,
// records without a date last. Linear in the number of records.
RecordList merge_records(const RecordList& current, const Json& incoming);

// 24 lower-case hex digits of SHA-256("{base}|{user}"): the settings scope
// of one member on one service.
QString settings_scope_key(const QString& base_url, const QString& user_id);

// The rows of an answer: its "data" when that is a map holding "data", else
// the answer; a list gives its maps, a map the maps of its first list among
// "list", "records", "items", "rows", "results".
Json answer_list_data(const Json& answer);

// Model success rates (0..100) by model name and display name.
QMap<QString, double> normalise_success_rates(const Json& answer);

} // namespace vd::creation
