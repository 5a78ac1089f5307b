/*
 * Folds the engine's JSON event lines into one entry per URL and keeps running sums, so each
 * caption or percent is read without a pass over all files. reset seeds one entry per distinct
 * planned URL, in list order. apply_event takes an entry's share out of every sum, updates the
 * entry from the event, adds the new share back, and then refreshes the ordered set of files still
 * receiving. percent, estimated_percent and caption_with only read those sums and that set.
 */
#include "download/download_progress.h"

#include "common/byte_format.h"
#include "common/json.h"
#include "common/json_coerce.h"

#include <algorithm>
#include <cmath>

namespace vd {

namespace {

// Files of unknown length are measured against this size.
constexpr double UNKNOWN_SIZE_ESTIMATE = 80.0 * 1024 * 1024;

// A missing key, or a value that json_to_whole yields no whole number for, reads as 0; the callers
// treat 0 as no news.
qint64 whole_member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? 0 : json_to_whole(*it).value_or(0);
}

} // namespace

void DownloadProgress::reset(const QList<DownloadFile>& planned)
{
    clear();
    // The planned count is the whole list length, duplicates included, while the entries keep only
    // the first of each URL.
    m_planned = static_cast<int>(planned.size());
    for (const DownloadFile& file : planned) {
        if (m_index.contains(file.url))
            continue;
        const int index = entry_index(file.url);
        m_entries[static_cast<size_t>(index)].file_name = file.file_name;
    }
}

void DownloadProgress::clear()
{
    m_entries.clear();
    m_index.clear();
    m_planned = 0;
    m_completed = 0;
    m_known_total = 0;
    m_known_done = 0;
    m_known_files = 0;
    m_estimated_units = 0;
    m_receiving.clear();
}

int DownloadProgress::entry_index(const QString& url)
{
    const auto found = m_index.constFind(url);
    if (found != m_index.cend())
        return *found;
    // An unseen URL gets a fresh default entry at the end, so an event for a URL outside the plan
    // still creates an entry and raises entry_count.
    const int index = static_cast<int>(m_entries.size());
    m_entries.emplace_back();
    m_index.insert(url, index);
    return index;
}

qint64 DownloadProgress::known_share(const DownloadProgressEntry& entry) const
{
    // Capped at the total, so bytes beyond an announced size never push a file past its own share.
    return entry.total > 0 ? std::min(entry.downloaded, entry.total) : 0;
}

bool DownloadProgress::apply_event(const QString& payload)
{
    const std::optional<Json> parsed = parse_json(to_utf8(payload));
    if (!parsed || !parsed->is_object())
        return false;
    const Json& event = *parsed;
    const auto url_member = event.find("url");
    if (url_member == event.end() || !url_member->is_string())
        return false;
    const int index = entry_index(json_string(*url_member));
    DownloadProgressEntry& entry = m_entries[static_cast<size_t>(index)];

    // Take the entry's part out of the sums, change it, put it back.
    m_estimated_units -= estimated_units(entry);
    // Only an entry counted before (total > 0) is taken out, which mirrors the add step below, so
    // each sized file is counted once in m_known_files.
    if (entry.total > 0) {
        m_known_total -= entry.total;
        m_known_done -= known_share(entry);
        --m_known_files;
    }
    const auto name = event.find("file_name");
    if (name != event.end() && name->is_string() && !name->get_ref<const std::string&>().empty())
        entry.file_name = json_string(*name);
    // Bytes never go backwards: an event with fewer bytes, or none, leaves the count as it was. A
    // zero or missing total likewise keeps a size already known.
    entry.downloaded = std::max(entry.downloaded, whole_member(event, "downloaded"));
    const qint64 total = whole_member(event, "total");
    if (total > 0)
        entry.total = total;
    const auto kind = event.find("event");
    if (kind != event.end() && kind->is_string() && kind->get_ref<const std::string&>() == "file_done") {
        // A repeated file_done counts only once toward m_completed.
        if (!entry.done)
            ++m_completed;
        entry.done = true;
        const auto outcome = event.find("outcome");
        entry.outcome = outcome == event.end() ? QString() : json_to_text(*outcome);
        // A file finished without an announced size takes its received bytes as its size and joins
        // the known-size sums. For example, 5000 bytes done with a total of 0 gives a total of
        // 5000.
        if (entry.total <= 0 && entry.downloaded > 0)
            entry.total = entry.downloaded;
    }
    if (entry.total > 0) {
        m_known_total += entry.total;
        m_known_done += known_share(entry);
        ++m_known_files;
    }
    m_estimated_units += estimated_units(entry);
    update_active(index);
    return true;
}

void DownloadProgress::update_active(int index)
{
    const DownloadProgressEntry& entry = m_entries[static_cast<size_t>(index)];
    if (!entry.done && entry.downloaded > 0)
        m_receiving.insert(index);
    else
        m_receiving.erase(index);
}

int DownloadProgress::total_files() const
{
    if (m_planned > 0)
        return m_planned;
    return std::max(1, entry_count());
}

int DownloadProgress::percent() const
{
    qint64 value = 0;
    if (m_known_files > 0 && m_known_total > 0)
        value = m_known_done * 100 / m_known_total;
    else
        value = static_cast<qint64>(m_completed) * 100 / total_files();
    return static_cast<int>(std::clamp<qint64>(value, 0, 100));
}

double DownloadProgress::estimated_units(const DownloadProgressEntry& entry)
{
    if (entry.done)
        return 1.0;
    if (entry.total > 0)
        return std::clamp(static_cast<double>(entry.downloaded) / static_cast<double>(entry.total), 0.0, 0.98);
    if (entry.downloaded > 0)
        return std::clamp(static_cast<double>(entry.downloaded) / UNKNOWN_SIZE_ESTIMATE, 0.05, 0.9);
    return 0.0;
}

int DownloadProgress::estimated_percent() const
{
    // The sum is kept by adding and taking away; a hair below a whole number
    // must not lose a percent.
    const double value = m_estimated_units * 100.0 / total_files() + 1e-9;
    // Example: two files, one done and one at 0.5, give 1.5 * 100 / 2 = 75.
    return static_cast<int>(std::clamp(std::floor(value), 0.0, 100.0));
}

QString DownloadProgress::caption_with(int percent) const
{
    const QString head = QStringLiteral("下载中 %1% · 已完成 %2 / %3").arg(percent).arg(m_completed).arg(total_files());
    if (m_receiving.empty())
        return head + QStringLiteral(" 个文件");
    // The set is ordered, so the caption shows the receiving file with the lowest list position.
    const DownloadProgressEntry& active = m_entries[static_cast<size_t>(*m_receiving.begin())];
    const QString name = active.file_name.isEmpty() ? QStringLiteral("当前文件") : active.file_name;
    QString size = format_bytes(active.downloaded);
    if (active.total > 0)
        size += QStringLiteral(" / ") + format_bytes(active.total);
    return QStringLiteral("%1 · %2 %3").arg(head, name, size);
}

const DownloadProgressEntry* DownloadProgress::entry(const QString& url) const
{
    const auto found = m_index.constFind(url);
    return found == m_index.cend() ? nullptr : &m_entries[static_cast<size_t>(*found)];
}

} // namespace vd
