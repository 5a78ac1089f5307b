// The creation page's record list: the initial load and the next pages, the
// pending poll, the consistency sync and the gallery refresh. Rows that
// replace the whole list are read into records on the job's thread; rows
// merged into the list are merged here, in one linear pass.
#include "creation/creation_page_jobs.h"
#include "creation/ui/ai_creation_page.h"
#include "creation/ui/creation_page_runner.h"
#include "creation/ui/creation_toolbar.h"
#include "creation/ui/justified_gallery.h"

#include <QLineEdit>

namespace vd::creation {
namespace {

struct ReadPage {
    RecordList records; // in-window rows read as records (a replacing load)
    Json rows;          // in-window rows (a merging load)
    bool has_more = false;
};

} // namespace

void AiCreationPage::set_records(RecordList records)
{
    m_records = std::move(records);
    m_cards_stale = true;
}

void AiCreationPage::show_empty(const QString& title, const QString& hint)
{
    m_gallery->set_empty(title, hint);
}

void AiCreationPage::load_initial_history()
{
    if (!m_client)
        return;
    m_page_no = 0;
    m_has_more = true;
    m_loading_more = true;
    if (m_records.empty())
        show_empty(QStringLiteral("正在加载历史记录"), QStringLiteral("这里只展示当前账号最近 24 小时的 AI 创作"));
    run_job(
        QStringLiteral("history-initial"),
        [client = m_client]() -> std::any {
            const HistoryPageResult page = fetch_history_page(*client, 1);
            ReadPage read;
            read.records = merge_records({}, rows_in_window(page.rows, QDateTime::currentDateTimeUtc()));
            read.has_more = page.has_more;
            return read;
        },
        [this](std::any& result) {
            auto& read = std::any_cast<ReadPage&>(result);
            set_records(std::move(read.records));
            m_page_no = 1;
            m_has_more = read.has_more;
            m_loading_more = false;
            refresh_gallery();
        });
}

void AiCreationPage::load_next_page()
{
    if (!m_client || !m_has_more || m_loading_more || m_page_no >= HISTORY_MAX_PAGES)
        return;
    const int target = m_page_no + 1;
    m_loading_more = true;
    run_job(
        QStringLiteral("history-more"),
        [client = m_client, target]() -> std::any {
            const HistoryPageResult page = fetch_history_page(*client, target);
            ReadPage read;
            read.rows = rows_in_window(page.rows, QDateTime::currentDateTimeUtc());
            read.has_more = page.has_more;
            return read;
        },
        [this, target](std::any& result) {
            const auto& read = std::any_cast<const ReadPage&>(result);
            set_records(merge_records(m_records, read.rows));
            m_page_no = target;
            m_has_more = read.has_more;
            m_loading_more = false;
            refresh_gallery();
        });
}

void AiCreationPage::poll_pending()
{
    const QStringList ids = pending_record_ids(m_records);
    if (ids.isEmpty())
        return;
    run_job(
        QStringLiteral("history-pending"),
        [client = m_client, ids]() -> std::any { return poll_pending_records(*client, ids); },
        [this](std::any& result) { apply_pending_rows(std::any_cast<const Json&>(result)); });
}

void AiCreationPage::apply_pending_rows(const Json& rows)
{
    set_records(merge_records(m_records, rows));
    refresh_gallery();
}

void AiCreationPage::apply_synced_records(ReadCards read)
{
    set_records(std::move(read.records));
    m_all_cards = std::make_shared<const CardList>(std::move(read.cards));
    m_cards_stale = false;
    refresh_gallery();
}

void AiCreationPage::sync_history()
{
    const int budget = consistency_budget(m_page_no, static_cast<int>(m_records.size()));
    run_job(
        QStringLiteral("history-consistency"),
        [client = m_client, budget, page_no = m_page_no]() -> std::any {
            const Json rows = sync_history_rows(*client, budget, page_no);
            // Up to 1,200 records replace the list: their cards are made here,
            // off the user-interface thread.
            return read_cards(merge_records({}, rows_in_window(rows, QDateTime::currentDateTimeUtc())));
        },
        [this](std::any& result) { apply_synced_records(std::move(std::any_cast<ReadCards&>(result))); });
}

void AiCreationPage::refresh_gallery()
{
    if (m_cards_stale || !m_all_cards) {
        // Cards of records that did not change are taken over, not made again.
        static const CardList NONE;
        CardList cards = records_to_cards(m_records, m_all_cards ? *m_all_cards : NONE);
        sort_newest_first(cards);
        m_all_cards = std::make_shared<const CardList>(std::move(cards));
        m_cards_stale = false;
    }
    CardFilter filter = m_filter;
    filter.nav = m_toolbar->nav();
    filter.query = m_toolbar->search()->text();
    bool none = false;
    if (keeps_everything(filter)) {
        none = m_all_cards->empty();
        m_gallery->set_cards(m_all_cards); // shared, not copied
    } else {
        CardList cards = filter_cards(*m_all_cards, filter);
        none = cards.empty();
        m_gallery->set_cards(std::move(cards));
    }
    if (!none)
        return;
    if (!m_records.empty())
        show_empty(QStringLiteral("没有符合条件的作品"), QStringLiteral("尝试清除搜索或筛选条件"));
    else
        show_empty(QStringLiteral("开始你的第一次 AI 创作"), QStringLiteral("在底部输入提示词，然后提交任务"));
}

} // namespace vd::creation
