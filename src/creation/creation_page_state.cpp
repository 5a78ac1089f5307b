/*
 * Implements the page bookkeeping as plain values: a snapshot store held as one JSON object keyed
 * by record id text, the settings text round trip, the composed page texts and small history
 * helpers. The store depends on that object keeping insertion order: set appends a new id at the
 * end and saved() trims from the front, so the earliest-added ids are the first left out of the
 * settings. pending_record_ids picks ids of running or unknown records, numeric_ids keeps those
 * that are whole numbers, and consistency_budget caps how many rows a sync reads.
 */
#include "creation/creation_page_state.h"

#include "common/media_types.h"
#include "creation/creation_values.h"

#include <algorithm>

namespace vd::creation {
namespace {

// Returned by find when no entry matches, so it can hand back a reference; it has static storage
// so that reference never dangles.
const Json NULL_JSON;

} // namespace

// --- Snapshots ----------------------------------------------------------------

void SnapshotStore::set(const QString& record_id, Json snapshot)
{
    if (record_id.isEmpty())
        return;
    m_entries[to_utf8(record_id)] = std::move(snapshot); // ordered_json keeps the first place
}

void SnapshotStore::remove(const QString& record_id)
{
    m_entries.erase(to_utf8(record_id));
}

void SnapshotStore::clear()
{
    m_entries = Json::object();
}

void SnapshotStore::load(const Json& saved)
{
    // Clearing first means a saved value that is not an object leaves the store empty rather than
    // keeping old entries; members whose values are not objects are skipped.
    clear();
    if (!saved.is_object())
        return;
    for (const auto& [key, value] : saved.items()) {
        if (value.is_object())
            m_entries[key] = value;
    }
}

const Json& SnapshotStore::find(const QString& record_id) const
{
    const auto found = m_entries.find(to_utf8(record_id));
    return found == m_entries.end() ? NULL_JSON : *found;
}

Json SnapshotStore::saved(int limit) const
{
    Json out = Json::object();
    // Leading entries to drop: 100 entries with limit 80 give skip 20, so entries 21 to 100 are
    // written; with fewer entries than the limit, max clamps skip to 0 and all are written.
    const int skip = std::max(0, size() - limit);
    int index = 0;
    for (const auto& [key, value] : m_entries.items()) {
        if (index++ >= skip)
            out[key] = value;
    }
    return out;
}

// --- Settings texts -------------------------------------------------------------

Json parse_settings_object(const QString& text)
{
    const std::optional<Json> parsed = parse_json(to_utf8(text));
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

QString settings_json_text(const Json& value)
{
    return from_utf8(write_json(value));
}

// --- Page texts -----------------------------------------------------------------

QString configuration_summary(const QString& mode, const CreationModel* model, int count, double cost)
{
    const QString kind = mode == u"video" ? QStringLiteral("视频") : QStringLiteral("图片");
    const QString label = model ? model->label : QStringLiteral("模型加载中");
    return QStringLiteral("%1 · %2 · x%3 · %4 积分").arg(kind, label, QString::number(count), general_number(cost));
}

QString cost_text(double cost)
{
    return cost != 0 ? QStringLiteral("预计 %1 积分").arg(general_number(cost)) : QStringLiteral("预计 -- 积分");
}

QString mention_name(const Json& item)
{
    const QString name = text(first(item, {"name", "displayName"}));
    return name.isEmpty() ? QStringLiteral("参考图") : name;
}

QString insert_mention(const QString& prompt, const QString& name)
{
    QString out = prompt;
    // Only one trailing "@" is removed: "draw @" becomes "draw @cat ", while "draw @@" becomes
    // "draw @@cat ".
    if (out.endsWith(u'@'))
        out.chop(1);
    return out + u'@' + name + u' ';
}

namespace {

const Json& polish_data(const Json& answer)
{
    return answer.is_object() && answer.contains("data") ? answer["data"] : answer;
}

} // namespace

QString polished_prompt(const Json& answer)
{
    const Json& data = polish_data(answer);
    if (!data.is_object())
        return text(data);
    return text(first(data, {"polishedPrompt", "prompt", "result"}));
}

QString polish_failure_text(const Json& answer)
{
    const QString message = text(first(polish_data(answer), {"error", "message"}));
    return message.isEmpty() ? QStringLiteral("改写失败，请重试") : message;
}

QString default_work_file_name(const QString& record_id, const QString& url, const QString& kind)
{
    QString suffix = extract_file_extension({url});
    // No extension, or one outside both known sets, falls back by kind; any kind other than
    // "video" gets ".png".
    if (!IMAGE_EXTENSIONS.contains(suffix) && !VIDEO_EXTENSIONS.contains(suffix))
        suffix = kind == u"video" ? QStringLiteral(".mp4") : QStringLiteral(".png");
    QString id;
    // The check c.unicode() < 128 keeps ASCII only: the id "a/b..c" gives "abc", and an id of only
    // non-ASCII letters leaves nothing.
    for (const QChar c : record_id) {
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_')
            id.append(c);
    }
    if (id.isEmpty())
        id = QStringLiteral("creation");
    return QStringLiteral("Verdalune-%1%2").arg(id, suffix);
}

// --- History --------------------------------------------------------------------

std::vector<qint64> numeric_ids(const QStringList& ids)
{
    std::vector<qint64> out;
    out.reserve(ids.size());
    for (const QString& id : ids) {
        bool ok = false;
        // Ids that toLongLong cannot convert, such as "12a", are skipped, so the result can be
        // shorter than the input and its positions need not match the input's.
        const qint64 value = id.toLongLong(&ok);
        if (ok)
            out.push_back(value);
    }
    return out;
}

QStringList pending_record_ids(const RecordList& records, int limit)
{
    QStringList ids;
    for (const RecordPtr& record : records) {
        if (ids.size() >= limit)
            break;
        if ((record->status == u"running" || record->status == u"unknown") && !record->id.isEmpty())
            ids.append(record->id);
    }
    return ids;
}

int consistency_budget(int page_no, int record_count)
{
    // With 24-row pages and 50 pages at most: page 3 and 40 records give max(24, 72, 40) = 72; no
    // pages and no records still read 24; nothing exceeds 1200.
    return std::min(HISTORY_MAX_PAGES * HISTORY_PAGE_SIZE,
                    std::max({HISTORY_PAGE_SIZE, page_no * HISTORY_PAGE_SIZE, record_count}));
}

Json rows_in_window(const Json& rows, const QDateTime& now)
{
    Json out = Json::array();
    if (!rows.is_array())
        return out;
    for (const Json& row : rows) {
        // Non-object rows are dropped; a row whose date cannot be read counts as inside the
        // window.
        if (row.is_object() && within_history_window(row, now))
            out.push_back(row);
    }
    return out;
}

bool page_has_more(const RecordPage& page, int row_count)
{
    // A full page is taken as possibly followed by another even when the page itself says there is
    // no more.
    return page.has_more || row_count >= HISTORY_PAGE_SIZE;
}

} // namespace vd::creation
