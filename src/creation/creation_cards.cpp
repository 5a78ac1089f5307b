#include "creation/creation_cards.h"

#include <algorithm>

namespace vd::creation {
namespace {

CreationCard make_card(const RecordPtr& record, const QString& url, qsizetype index)
{
    CreationCard card;
    card.key = (record->id.isEmpty() ? QStringLiteral("record") : record->id) + u':' + QString::number(index);
    card.record = record;
    card.url = url;
    card.poster = record->poster;
    card.kind = record->kind.isEmpty() ? QStringLiteral("image") : record->kind;
    card.status = record->status.isEmpty() ? QStringLiteral("unknown") : record->status;
    card.prompt = record->prompt;
    card.model = record->model;
    card.ratio = record->ratio.isEmpty() ? QStringLiteral("1:1") : record->ratio;
    card.ratio_value = url.isEmpty() ? 1.0 : ratio_number(card.ratio);
    card.duration = record->duration;
    card.points = record->points;
    card.error = record->error;
    card.created = record->created;
    card.search_text = (card.prompt + u' ' + card.model + u' ' + card.key).toLower();
    return card;
}

bool keeps(const CreationCard& card, const CardFilter& filter, const QString& query)
{
    if ((filter.nav == u"image" || filter.nav == u"video") && card.kind != filter.nav)
        return false;
    if (!filter.types.isEmpty() && !filter.types.contains(card.kind))
        return false;
    if (!filter.aspects.isEmpty() && !filter.aspects.contains(card.ratio))
        return false;
    if (!filter.statuses.isEmpty() && !filter.statuses.contains(card.status))
        return false;
    if (!filter.durations.isEmpty() && (!card.duration || !filter.durations.contains(*card.duration)))
        return false;
    return query.isEmpty() || card.search_text.contains(query);
}

} // namespace

CardList records_to_cards(const RecordList& records)
{
    CardList cards;
    cards.reserve(records.size());
    for (const RecordPtr& record : records) {
        if (!record)
            continue;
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
    const QString query = filter.query.toLower();
    CardList kept;
    for (const CreationCard& card : cards) {
        if (keeps(card, filter, query))
            kept.push_back(card);
    }
    const bool oldest = filter.sort_mode == u"oldest";
    std::stable_sort(kept.begin(), kept.end(), [oldest](const CreationCard& a, const CreationCard& b) {
        if (a.created.has_value() != b.created.has_value())
            return oldest ? !a.created.has_value() : a.created.has_value();
        if (!a.created)
            return false;
        return oldest ? *a.created < *b.created : *a.created > *b.created;
    });
    return kept;
}

} // namespace vd::creation
