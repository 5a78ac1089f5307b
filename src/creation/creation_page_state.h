// The creation page's bookkeeping that needs no widgets: the submitted-task
// snapshots and how many of them are kept in the settings, the settings'
// JSON texts, the texts the page composes (summary, default file name,
// mention names), and the selection of the asset library turned into
// reference items. Plain values; any thread.
#pragma once

#include "common/json.h"
#include "creation/creation_catalog.h"
#include "creation/creation_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace vd::creation {

inline constexpr int SAVED_SNAPSHOT_LIMIT = 80;

// Record id text → snapshot {"task", "mode"}, in the order the ids were
// first added: a replaced entry keeps its place. All are kept in memory;
// the settings receive only the last SAVED_SNAPSHOT_LIMIT.
class SnapshotStore {
public:
    void set(const QString& record_id, Json snapshot);
    void remove(const QString& record_id);
    void clear();
    // Replaces everything with the members of a saved object, in its order.
    void load(const Json& saved);
    // Null when there is none.
    const Json& find(const QString& record_id) const;
    bool contains(const QString& record_id) const { return !find(record_id).is_null(); }
    int size() const { return static_cast<int>(m_entries.size()); }
    // The object written to the settings: the last `limit` entries.
    Json saved(int limit = SAVED_SNAPSHOT_LIMIT) const;

private:
    Json m_entries = Json::object();
};

// A settings value holding JSON text: an object, or an empty object for
// anything else (missing, malformed, another kind).
Json parse_settings_object(const QString& text);
// Compact JSON with non-ASCII characters as themselves.
QString settings_json_text(const Json& value);

// "{kind} · {label} · x{count} · {cost} 积分": kind "视频" in video mode,
// else "图片"; label "模型加载中" without a model.
QString configuration_summary(const QString& mode, const CreationModel* model, int count, double cost);
// "预计 {cost} 积分", or "预计 -- 积分" for 0.
QString cost_text(double cost);

// The name a reference shows in the "@" menu: its first set "name",
// "displayName", else "参考图".
QString mention_name(const Json& item);
// `prompt` without one trailing "@", then "@{name} ".
QString insert_mention(const QString& prompt, const QString& name);

// The rewritten prompt of a polish answer (empty when there is none), and
// the text shown when it is empty.
QString polished_prompt(const Json& answer);
QString polish_failure_text(const Json& answer);

// "Verdalune-{id}{suffix}". The suffix is the URL path's extension when it
// is a known media extension, else ".mp4" for videos and ".png" otherwise;
// the id keeps only letters, digits, "-" and "_" ("creation" when nothing
// is left), so a record id from the service never names another folder.
QString default_work_file_name(const QString& record_id, const QString& url, const QString& kind);

// The service's record ids as numbers, for the status calls; ids that are
// not whole numbers are left out.
std::vector<qint64> numeric_ids(const QStringList& ids);
// Ids of the records still running or of unknown status, in list order, at
// most `limit`.
QStringList pending_record_ids(const RecordList& records, int limit = 100);
// Rows the consistency sync reads at most: min(50 × 24, max(24, pages ×
// 24, records)).
int consistency_budget(int page_no, int record_count);
// The rows of `rows` that lie in the 24-hour window at `now`.
Json rows_in_window(const Json& rows, const QDateTime& now);
// Whether a page of `row_count` rows may be followed by another.
bool page_has_more(const RecordPage& page, int row_count);

} // namespace vd::creation
