/*
 * Turns creation records into gallery cards and narrows them for display. records_to_cards expands
 * each record into one card per URL, or one bare card, and reuses earlier cards when the record
 * object is unchanged. filter_cards then applies the CardFilter and the shared date order from
 * comes_before. keeps_everything and sort_newest_first let a caller skip filtering when the filter
 * would change nothing, so they must stay in step with keeps and the sort mode.
 */
#include "creation/creation_cards.h"

#include <QHash>

#include <algorithm>

namespace vd::creation {
namespace {

CreationCard make_card(const RecordPtr& record, const QString& url, qsizetype index)
{
    CreationCard card;
    // A record with an empty id still gets a key such as "record:0", so keys are never empty.
    card.key = (record->id.isEmpty() ? QStringLiteral("record") : record->id) + u':' + QString::number(index);
    card.record = record;
    card.url = url;
    card.poster = record->poster;
    card.kind = record->kind.isEmpty() ? QStringLiteral("image") : record->kind;
    card.status = record->status.isEmpty() ? QStringLiteral("unknown") : record->status;
    card.prompt = record->prompt;
    card.model = record->model;
    card.ratio = record->ratio.isEmpty() ? QStringLiteral("1:1") : record->ratio;
    // Without media the card is treated as square, whatever its ratio text says.
    card.ratio_value = url.isEmpty() ? 1.0 : ratio_number(card.ratio);
    card.duration = record->duration;
    card.points = record->points;
    card.error = record->error;
    card.created = record->created;
    // The key is part of the search text, so typing a record id finds that record's cards.
    card.search_text = (card.prompt + u' ' + card.model + u' ' + card.key).toLower();
    return card;
}

bool keeps(const CreationCard& card, const CardFilter& filter, const QString& query)
{
    // Other nav values, such as "all", do not narrow by kind.
    if ((filter.nav == u"image" || filter.nav == u"video") && card.kind != filter.nav)
        return false;
    if (!filter.types.isEmpty() && !filter.types.contains(card.kind))
        return false;
    if (!filter.aspects.isEmpty() && !filter.aspects.contains(card.ratio))
        return false;
    if (!filter.statuses.isEmpty() && !filter.statuses.contains(card.status))
        return false;
    // Once any duration is chosen, cards without a duration are dropped.
    if (!filter.durations.isEmpty() && (!card.duration || !filter.durations.contains(*card.duration)))
        return false;
    // `query` must already be lower-cased to match the lower-cased search text.
    return query.isEmpty() || card.search_text.contains(query);
}

// The order of filter_cards: by date, newest or oldest first; cards without
// a date count as the earliest.
bool comes_before(const CreationCard& a, const CreationCard& b, bool oldest)
{
    // Newest first, a dated card comes before an undated one; oldest first, the undated one leads.
    // Two undated cards compare equal, leaving their order to the stable sort.
    if (a.created.has_value() != b.created.has_value())
        return oldest ? !a.created.has_value() : a.created.has_value();
    if (!a.created)
        return false;
    return oldest ? *a.created < *b.created : *a.created > *b.created;
}

} // namespace

CardList records_to_cards(const RecordList& records)
{
    return records_to_cards(records, CardList());
}

CardList records_to_cards(const RecordList& records, const CardList& previous)
{
    // The cards of one record are neighbours: where each record's run starts.
    QHash<const CreationRecord*, std::size_t> runs;
    runs.reserve(static_cast<qsizetype>(records.size()));
    for (std::size_t index = 0; index < previous.size(); ++index) {
        // Only the first card of each run is recorded; QHash::insert replaces, so a record with
        // several separate runs maps to the last of them.
        const CreationRecord* record = previous[index].record.get();
        if (record && (index == 0 || previous[index - 1].record.get() != record))
            runs.insert(record, index);
    }
    CardList cards;
    cards.reserve(std::max(records.size(), previous.size()));
    for (const RecordPtr& record : records) {
        if (!record)
            continue;
        const auto run = runs.constFind(record.get());
        if (run != runs.cend()) {
            // Cards are reused by the identity of the record pointer, so a record read again as a
            // new object gets fresh cards even when its contents are equal.
            for (std::size_t index = *run; index < previous.size() && previous[index].record == record; ++index)
                cards.push_back(previous[index]);
            continue;
        }
        if (record->urls.isEmpty()) {
            cards.push_back(make_card(record, QString(), 0));
            continue;
        }
        for (qsizetype index = 0; index < record->urls.size(); ++index)
            cards.push_back(make_card(record, record->urls.at(index), index));
    }
    return cards;
}

CardList filter_cards(const CardList& cards, const CardFilter& filter)
{
    // Pointers are picked and ordered, and the cards copied once at the end.
    const QString query = filter.query.toLower();
    std::vector<const CreationCard*> kept;
    kept.reserve(cards.size());
    for (const CreationCard& card : cards) {
        if (keeps(card, filter, query))
            kept.push_back(&card);
    }
    const bool oldest = filter.sort_mode == u"oldest";
    const auto before = [oldest](const CreationCard* a, const CreationCard* b) {
        return comes_before(*a, *b, oldest);
    };
    // The page's lists are newest first already: most calls need no sort.
    if (!std::is_sorted(kept.begin(), kept.end(), before))
        std::stable_sort(kept.begin(), kept.end(), before);
    CardList result;
    result.reserve(kept.size());
    for (const CreationCard* card : kept)
        result.push_back(*card);
    return result;
}

bool shows_same(const CreationCard& a, const CreationCard& b)
{
    // The record pointer and search text are left out: the search text follows from prompt, model
    // and key, and a new record object may still show the same.
    return a.key == b.key && a.url == b.url && a.poster == b.poster && a.kind == b.kind && a.status == b.status &&
           a.prompt == b.prompt && a.model == b.model && a.ratio == b.ratio && a.ratio_value == b.ratio_value &&
           a.duration == b.duration && a.points == b.points && a.error == b.error && a.created == b.created;
}

ReadCards read_cards(RecordList records)
{
    ReadCards read;
    // The cards are built before `records` is moved into the result, since records_to_cards reads
    // it.
    read.cards = records_to_cards(records);
    sort_newest_first(read.cards);
    read.records = std::move(records);
    return read;
}

bool keeps_everything(const CardFilter& filter)
{
    return filter.nav != u"image" && filter.nav != u"video" && filter.query.isEmpty() && filter.types.isEmpty() &&
           filter.aspects.isEmpty() && filter.statuses.isEmpty() && filter.durations.isEmpty() &&
           filter.sort_mode != u"oldest";
}

void sort_newest_first(CardList& cards)
{
    const auto before = [](const CreationCard& a, const CreationCard& b) { return comes_before(a, b, false); };
    if (!std::is_sorted(cards.begin(), cards.end(), before))
        std::stable_sort(cards.begin(), cards.end(), before);
}

} // namespace vd::creation
