/*
 * Turns the service's loosely shaped record rows into CreationRecord values and merges successive
 * answers into one list. Each reader tries several alternative key names and falls back to a
 * default, so camelCase and snake_case rows, and numbers or text, normalise alike. Statuses fold
 * into running, success, failed or unknown; media URLs, kind, ratio and date are derived from the
 * raw row, which each record keeps so a later row can be laid over it and read again.
 * merge_records indexes records by id, overlays later rows and sorts newest first; the remaining
 * functions unwrap list answers, success rates and a settings scope key.
 */
#include "creation/creation_records.h"

#include "common/json_coerce.h"
#include "common/text.h"
#include "creation/creation_catalog.h"
#include "creation/creation_values.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace vd::creation {

// Words are compared after lower-casing, so these lists hold lower-case words; a word on none of
// them falls through to the integer codes.
const QStringList RUNNING_STATUSES = {QStringLiteral("queue"),      QStringLiteral("queued"),
                                      QStringLiteral("pending"),    QStringLiteral("running"),
                                      QStringLiteral("generating"), QStringLiteral("processing")};
const QStringList SUCCESS_STATUSES = {QStringLiteral("done"),      QStringLiteral("finish"),
                                      QStringLiteral("success"),   QStringLiteral("complete"),
                                      QStringLiteral("finished"),  QStringLiteral("completed"),
                                      QStringLiteral("generated"), QStringLiteral("succeeded")};
const QStringList FAILED_STATUSES = {
    QStringLiteral("失效"),      QStringLiteral("无效"),     QStringLiteral("fail"),      QStringLiteral("error"),
    QStringLiteral("expire"),    QStringLiteral("failed"),   QStringLiteral("deleted"),   QStringLiteral("expired"),
    QStringLiteral("failure"),   QStringLiteral("invalid"),  QStringLiteral("missing"),   QStringLiteral("timeout"),
    QStringLiteral("canceled"),  QStringLiteral("disabled"), QStringLiteral("notfound"),  QStringLiteral("cancelled"),
    QStringLiteral("not_found"), QStringLiteral("unavailable")};

namespace {

void append_unique(QStringList& list, const QStringList& more)
{
    for (const QString& item : more) {
        if (!list.contains(item))
            list.append(item);
    }
}

QStringList urls_of_keys(const Json& record, Keys keys)
{
    QStringList urls;
    if (!record.is_object())
        return urls;
    // Every key of the group is read and pooled, so a row carrying both spellings of a key gives
    // the union of both lists, in first-seen order without repeats.
    for (const std::string_view key : keys) {
        const auto found = record.find(key);
        if (found != record.end())
            append_unique(urls, normalise_urls(*found));
    }
    return urls;
}

// The extension of a URL's last path segment, query and fragment removed.
QString url_extension(const QString& url)
{
    QString path = url.section(u'?', 0, 0).section(u'#', 0, 0);
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    return dot < 0 ? QString() : segment.mid(dot).toLower();
}

bool contains_any(const QString& text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

// Python-like limits: years 1..9999 are the only ones a record can carry.
std::optional<QDateTime> from_epoch_msecs(double msecs)
{
    constexpr double LOWEST = -62135596800000.0; // 0001-01-01
    constexpr double HIGHEST = 253402300799999.0; // 9999-12-31 23:59:59.999
    if (!std::isfinite(msecs) || msecs < LOWEST || msecs > HIGHEST)
        return std::nullopt;
    // floor moves a fraction toward the earlier time, so -1.5 ms becomes -2 ms rather than -1.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(msecs)), Qt::UTC);
}

std::optional<QDateTime> from_stamp(double stamp)
{
    // Values above 10000000000 are read as milliseconds, the rest as seconds: 1700000000 becomes
    // 1700000000000 ms, while 1700000000000 is used as it is.
    return from_epoch_msecs(stamp > 10000000000.0 ? stamp : stamp * 1000.0);
}

std::optional<QDateTime> make_utc(int year, int month, int day, int hour, int minute, int second, int msec,
                                  std::optional<int> offset_seconds)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // QDate and QTime reject out-of-range fields such as month 13 or hour 24, giving nullopt;
    // years below 1 are refused as well.
    if (!date.isValid() || !time.isValid() || year < 1)
        return std::nullopt;
    // A parsed offset builds a fixed-offset zone; with no offset the wall time is taken as UTC,
    // not as the machine's local time.
    const QDateTime local =
        offset_seconds ? QDateTime(date, time, QTimeZone(*offset_seconds)) : QDateTime(date, time, Qt::UTC);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<QDateTime> parse_iso(const QString& text)
{
    static const QRegularExpression ISO(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]{1,9}))?)?)?"
        "(?:([+-])([0-9]{2}):?([0-9]{2}))?$"));
    const QRegularExpressionMatch match = ISO.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool has_time = match.capturedLength(4) > 0;
    // The regex would accept an offset after a bare date, such as "2024-05-01+08:00"; that form is
    // refused here.
    if (!has_time && match.capturedLength(8) > 0)
        return std::nullopt;
    const QString fraction = match.captured(7);
    // Fraction digits become milliseconds by truncation: "5" gives 500, "12345" gives 123.
    const int msec = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt();
    std::optional<int> offset;
    if (match.capturedLength(8) > 0) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Example: "-05:30" gives -1 × (5 × 3600 + 30 × 60) = -19800 seconds.
        offset = (match.captured(8) == u"-" ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    return make_utc(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                    match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec, offset);
}

// The looser forms: "2024-5-1 8:00:00", "2024/05/01 08:00:00", "2024-5-1".
std::optional<QDateTime> parse_loose(const QString& text)
{
    // The backreference \2 forces both date separators to match, so "2024/05-01 08:00:00" fails;
    // both loose forms carry no offset and are read as UTC.
    static const QRegularExpression FULL(QStringLiteral(
        "^([0-9]{4})([-/])([0-9]{1,2})\\2([0-9]{1,2})\\s+([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})$"));
    static const QRegularExpression DATE(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    QRegularExpressionMatch match = FULL.match(text);
    if (match.hasMatch()) {
        return make_utc(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                        match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt(), 0,
                        std::nullopt);
    }
    match = DATE.match(text);
    if (match.hasMatch())
        return make_utc(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), 0, 0, 0, 0,
                        std::nullopt);
    return std::nullopt;
}

bool later_first(const RecordPtr& a, const RecordPtr& b)
{
    // Dated records come before undated ones and, among dated ones, later first; two undated
    // records compare equal, so the stable sort keeps their merge order.
    if (a->created.has_value() != b->created.has_value())
        return a->created.has_value();
    return a->created && *a->created > *b->created;
}

// The later row over the earlier one: what the later row leaves out, or
// sends as null or empty text, stays as it was. A lite status row (id,
// status, progress) must not wipe the prompt, model, ratio, date or poster.
Json overlay(const Json& earlier, const Json& later)
{
    Json merged = earlier.is_object() ? earlier : Json::object();
    if (!later.is_object())
        return merged;
    for (const auto& [key, value] : later.items()) {
        // Keys already present are replaced where they stand; keys new to the earlier row are
        // added.
        if (!json_is_blank(value))
            merged[key] = value;
    }
    return merged;
}

} // namespace

QString normalise_status(const Json& status)
{
    // A listed word wins before any number is considered; anything that integer() cannot read
    // becomes -1 and so "unknown", as does any integer other than the codes below.
    const QString word = text(status).toLower();
    if (RUNNING_STATUSES.contains(word))
        return QStringLiteral("running");
    if (SUCCESS_STATUSES.contains(word))
        return QStringLiteral("success");
    if (FAILED_STATUSES.contains(word))
        return QStringLiteral("failed");
    switch (integer(status).value_or(-1)) {
    case 0:
    case 3:
        return QStringLiteral("running");
    case 1:
    case 2:
        return QStringLiteral("success");
    case 4:
        return QStringLiteral("failed");
    default:
        return QStringLiteral("unknown");
    }
}

QStringList normalise_urls(const Json& value)
{
    // Placeholder texts sent where a URL belongs are skipped regardless of case, as are empty
    // texts and repeats of a URL already taken.
    static const QStringList PLACEHOLDERS = {QStringLiteral("[]"), QStringLiteral("{}"), QStringLiteral("null"),
                                             QStringLiteral("undefined")};
    QStringList urls;
    for (const Json& element : as_sequence(value)) {
        const QString url =
            element.is_object() ? text(first(element, {"url", "fileUrl", "file_url", "src"})) : text(element);
        if (url.isEmpty() || PLACEHOLDERS.contains(url.toLower()) || urls.contains(url))
            continue;
        urls.append(url);
    }
    return urls;
}

QStringList record_media_urls(const Json& record)
{
    // Groups are tried in order and the first one yielding any URL wins; later groups are not
    // merged in, so a row with s3 URLs never reports its result URLs.
    for (const Keys& group : {Keys{"s3Urls", "s3_urls"}, Keys{"resultUrls", "result_urls", "resultUrl", "result_url"},
                              Keys{"originalUrls", "original_urls", "originalUrl", "original_url"}}) {
        QStringList urls = urls_of_keys(record, group);
        if (!urls.isEmpty())
            return urls;
    }
    return {};
}

QStringList record_reference_urls(const Json& record)
{
    return urls_of_keys(record, {"referenceUrls", "reference_urls", "urls", "inputUrls", "input_urls"});
}

QString record_kind(const Json& record, const std::optional<QStringList>& urls)
{
    // The type text decides first, then the media URLs' extensions, then the model name, with
    // image as the default; "video" is tested before "nano", so "nano-video" is a video.
    const QString type = text(first(record, {"taskType", "task_type", "modelType", "model_type", "type"})).toLower();
    if (type.contains(u"video"))
        return QStringLiteral("video");
    if (contains_any(type, {u"image", u"nano", u"picture"}))
        return QStringLiteral("image");
    for (const QString& url : urls ? *urls : record_media_urls(record)) {
        const QString extension = url_extension(url);
        if (VIDEO_EXTENSIONS.contains(extension))
            return QStringLiteral("video");
        if (IMAGE_EXTENSIONS.contains(extension))
            return QStringLiteral("image");
    }
    const QString model = text(first(record, {"model"})).toLower();
    // Substring matches on the lower-cased model name.
    if (contains_any(model, {u"sora", u"veo", u"video", u"ray", u"seedance", u"horse", u"grok"}))
        return QStringLiteral("video");
    return QStringLiteral("image");
}

std::optional<QDateTime> parse_datetime(const Json& value)
{
    if (json_is_blank(value))
        return std::nullopt;
    if (value.is_number())
        return from_stamp(value.get<double>());
    if (!value.is_string())
        return std::nullopt;
    QString source = json_string(value).trimmed();
    // Text made only of digits is a timestamp, read like a numeric value.
    if (is_ascii_digits(source)) {
        const std::optional<double> stamp = number(value);
        return stamp ? from_stamp(*stamp) : std::nullopt;
    }
    // Each upper-case Z becomes "+00:00" so it fits the offset group; a lower-case z stays and
    // matches neither pattern.
    source.replace(u'Z', QStringLiteral("+00:00"));
    if (std::optional<QDateTime> iso = parse_iso(source))
        return iso;
    return parse_loose(source);
}

std::optional<QDateTime> record_datetime(const Json& record)
{
    // The first key present wins, so an update time dates a row only when no creation key is set.
    return parse_datetime(first(record, {"createTime", "create_time", "createdAt", "created_at", "updateTime",
                                         "update_time"}));
}

bool within_history_window(const Json& record, const std::optional<QDateTime>& now)
{
    const std::optional<QDateTime> created = record_datetime(record);
    // A row with no readable date is never dropped by age.
    if (!created)
        return true;
    const QDateTime reference = now ? *now : QDateTime::currentDateTimeUtc();
    // The test is >=, so a row exactly HISTORY_WINDOW_HOURS old is still inside.
    return *created >= reference.addSecs(-HISTORY_WINDOW_HOURS * 3600);
}

bool within_history_window(const CreationRecord& record, const QDateTime& now)
{
    return !record.created || *record.created >= now.addSecs(-HISTORY_WINDOW_HOURS * 3600);
}

QString record_ratio(const Json& record)
{
    QString ratio = text(first(record, {"aspectRatio", "aspect_ratio", "ratio"}));
    // A full-width colon becomes ":" and spaces are removed: "16 ： 9" gives "16:9"; empty text
    // gives "1:1".
    ratio.replace(u'：', u':');
    // Read for every row of every poll: no pattern compiled for it.
    ratio.removeIf([](QChar c) { return c.isSpace(); });
    return ratio.isEmpty() ? QStringLiteral("1:1") : ratio;
}

double ratio_number(const QString& ratio, double fallback)
{
    static const QRegularExpression PAIR(
        QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*[:/]\\s*([0-9]+(?:\\.[0-9]+)?)$"));
    QString source = ratio.trimmed();
    source.replace(u'：', u':');
    const QRegularExpressionMatch match = PAIR.match(source);
    // Example: "16:9" gives 1.777…, "4 / 3" gives 1.333…, "9:0" gives the fallback because the
    // height is zero; the direction words map to fixed ratios, any other text to the fallback.
    if (match.hasMatch()) {
        const double width = match.captured(1).toDouble();
        const double height = match.captured(2).toDouble();
        return height == 0 ? fallback : width / height;
    }
    const QString alias = source.toLower();
    if (alias == u"landscape" || alias == u"horizontal")
        return 16.0 / 9.0;
    if (alias == u"portrait" || alias == u"vertical")
        return 0.5625;
    if (alias == u"square")
        return 1.0;
    return fallback;
}

CreationRecord normalise_record(const Json& raw)
{
    CreationRecord record;
    // The whole raw row is kept so merge_records can lay later rows over it and normalise the
    // result again.
    record.raw = raw.is_object() ? raw : Json::object();
    const Json& row = record.raw;
    record.id = text(first(row, {"id", "recordId", "record_id"}));
    record.urls = record_media_urls(row);
    record.kind = record_kind(row, record.urls);
    record.status = normalise_status(first(row, {"status"}));
    record.references = record_reference_urls(row);
    record.prompt = text(first(row, {"prompt", "promptEn", "prompt_en"}));
    record.model = text(first(row, {"model"}));
    record.ratio = record_ratio(row);
    record.duration =
        number(first(row, {"duration", "recordDuration", "record_duration", "videoDuration", "video_duration"}));
    record.points =
        number(first(row, {"pointsCost", "points_cost", "actualCost", "actual_cost", "cost"})).value_or(0);
    record.created = record_datetime(row);
    record.error = text(first(row, {"displayErrorMessage", "display_error_message", "errorMessage", "error_message",
                                    "rawErrorMessage", "raw_error_message"}));
    record.poster = text(first(row, {"poster", "coverUrl", "cover_url", "thumbnailUrl", "thumbnail_url"}));
    return record;
}

RecordPage normalise_page(const Json& answer)
{
    // "data" is unwrapped only when it is an object; otherwise the answer itself is read.
    const Json& data = answer.is_object() && answer.contains("data") && answer["data"].is_object() ? answer["data"]
                                                                                                  : answer;
    RecordPage page;
    if (!data.is_object())
        return page;
    const Json& rows = first(data, {"list", "records", "items", "rows"});
    if (rows.is_array())
        page.records = rows;
    page.total = integer(first(data, {"total", "count"}));
    const Json& more = first(data, {"hasMore", "has_more"});
    // An explicit flag wins: false, 0, [] and {} mean no more, any other value means more. Without
    // a flag, a total gives more when this page holds fewer rows than it, so 24 rows of a total of
    // 30 give true; with neither, has_more stays false.
    if (!more.is_null()) {
        const bool empty = (more.is_boolean() && !more.get<bool>()) || (more.is_number() && more.get<double>() == 0) ||
                           ((more.is_array() || more.is_object()) && more.empty());
        page.has_more = !empty;
    } else if (page.total) {
        page.has_more = static_cast<qint64>(page.records.size()) < *page.total;
    }
    // Both are kept as sent, whatever their JSON type.
    page.next_cursor_id = first(data, {"nextCursorId", "next_cursor_id", "nextCursor"});
    page.snapshot_max_id = first(data, {"snapshotMaxId", "snapshot_max_id"});
    return page;
}

RecordList merge_records(const RecordList& current, const Json& incoming)
{
    RecordList merged;
    merged.reserve(current.size() + (incoming.is_array() ? incoming.size() : 0));
    QHash<QString, size_t> index;
    index.reserve(static_cast<qsizetype>(merged.capacity()));

    // Only rows that meet an earlier record of their id are read again; the
    // rest are normalised once (incoming) or not at all (current).
    const auto lay_over = [&merged](size_t at, const Json& row) {
        RecordPtr& earlier = merged[at];
        auto combined = std::make_shared<CreationRecord>(normalise_record(overlay(earlier->raw, row)));
        // When the merged row yields no media URLs the earlier list is kept, so a status-only row
        // cannot empty a record's media.
        if (combined->urls.isEmpty())
            combined->urls = earlier->urls;
        earlier = std::move(combined);
    };
    const auto add = [&](const QString& id, RecordPtr record) {
        index.insert(id, merged.size());
        merged.push_back(std::move(record));
    };

    for (const RecordPtr& record : current) {
        // Null and id-less records are dropped; a repeated id in current is folded into its first
        // occurrence.
        if (!record || record->id.isEmpty())
            continue;
        const auto found = index.constFind(record->id);
        if (found == index.constEnd())
            add(record->id, record);
        else
            lay_over(*found, record->raw);
    }
    if (incoming.is_array()) {
        for (const Json& row : incoming) {
            const QString id = text(first(row, {"id", "recordId", "record_id"}));
            if (id.isEmpty())
                continue;
            const auto found = index.constFind(id);
            if (found == index.constEnd())
                add(id, std::make_shared<CreationRecord>(normalise_record(row)));
            else
                lay_over(*found, row);
        }
    }
    // The stable sort keeps merge order among records that compare equal.
    std::stable_sort(merged.begin(), merged.end(), later_first);
    return merged;
}

QString settings_scope_key(const QString& base_url, const QString& user_id)
{
    QString base = base_url.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString user = user_id.isEmpty() ? QStringLiteral("anonymous") : user_id;
    const QByteArray digest =
        QCryptographicHash::hash((base.toLower() + u'|' + user).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(24));
}

Json answer_list_data(const Json& answer)
{
    const Json& data = answer.is_object() && answer.contains("data") ? answer["data"] : answer;
    Json rows = Json::array();
    const Json* source = nullptr;
    if (data.is_array()) {
        source = &data;
    } else if (data.is_object()) {
        // Unlike normalise_page, "data" is unwrapped whatever its type, so a data array is read
        // directly; otherwise the first key holding an array wins, and non-object elements are
        // dropped.
        for (const char* key : {"list", "records", "items", "rows", "results"}) {
            const auto found = data.find(key);
            if (found != data.end() && found->is_array()) {
                source = &*found;
                break;
            }
        }
    }
    if (source) {
        for (const Json& element : *source) {
            if (element.is_object())
                rows.push_back(element);
        }
    }
    return rows;
}

QMap<QString, double> normalise_success_rates(const Json& answer)
{
    const Json& data = answer.is_object() && answer.contains("data") ? answer["data"] : answer;
    // An object maps names to rates, or to objects carrying one; an array holds entries each with
    // a name and a rate.
    const Json& source = data.is_object() && data.contains("modelSuccessRates") ? data["modelSuccessRates"] : data;
    QMap<QString, double> rates;
    const auto store = [&rates](const QString& key, const Json& value) {
        const std::optional<double> rate = number(value);
        // Rates are clamped: 120 stores 100, -5 stores 0; an empty name or an unreadable number
        // stores nothing, and a later entry with the same name replaces the earlier one.
        if (!key.isEmpty() && rate)
            rates.insert(key, std::clamp(*rate, 0.0, 100.0));
    };
    if (source.is_object()) {
        for (const auto& [key, value] : source.items()) {
            store(from_utf8(key),
                  value.is_object() ? first(value, {"successRate", "rate", "value", "percentage"}) : value);
        }
    } else if (source.is_array()) {
        for (const Json& element : source) {
            if (!element.is_object())
                continue;
            // The rate is stored under both the model name and the display name, preferring the
            // recent 30-minute rate.
            const Json& rate = first(element, {"recent30MinSuccessRate", "todaySuccessRate", "successRate", "rate",
                                               "percentage"});
            store(text(first(element, {"model", "modelName", "name", "value"})), rate);
            store(text(first(element, {"modelDisplayName", "displayName", "label"})), rate);
        }
    }
    return rates;
}

} // namespace vd::creation
