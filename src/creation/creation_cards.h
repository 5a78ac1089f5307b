// Gallery cards: one per result file of a record (one for a record without
// media), filtered and sorted for the gallery on every search keystroke, so
// each card carries its lower-cased search text.
#pragma once

#include "creation/creation_records.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vd::creation {

struct CreationCard {
    QString key; // "{id}:{index}"
    RecordPtr record;
    QString url; // empty for a record without media
    QString poster;
    QString kind;
    QString status;
    QString prompt;
    QString model;
    QString ratio;
    double ratio_value = 1.0; // width ÷ height; 1.0 without media
    std::optional<double> duration;
    double points = 0;
    QString error;
    std::optional<QDateTime> created;
    QString search_text; // prompt, model and key, lower-cased
};

using CardList = std::vector<CreationCard>;

CardList records_to_cards(const RecordList& records);
// The same, taking the cards of `previous` whose record is the very same
// object (records are immutable, so its cards are unchanged) instead of
// making them again: a poll or a page changes a few records of many.
CardList records_to_cards(const RecordList& records, const CardList& previous);

struct CardFilter {
    QString nav = QStringLiteral("all"); // "all", "image" or "video"
    QString query;
    QSet<QString> types;
    QSet<QString> aspects;
    QSet<QString> statuses;
    QList<double> durations;
    QString sort_mode = QStringLiteral("newest"); // or "oldest"
};

// The cards that pass every filter, by date (newest or oldest first; cards
// without a date count as the earliest), stable.
CardList filter_cards(const CardList& cards, const CardFilter& filter);

// True when both cards show the same (a record read again without change
// gives such a card): a tile showing one may take the other without redrawing.
bool shows_same(const CreationCard& a, const CreationCard& b);

// Cards read off the user-interface thread: the records of a sync and their
// cards, newest first.
struct ReadCards {
    RecordList records;
    CardList cards;
};
ReadCards read_cards(RecordList records);

// True when `filter` keeps every card in the newest-first order: the
// gallery may then show a newest-first card list as it is.
bool keeps_everything(const CardFilter& filter);
// Puts `cards` in the newest-first order of filter_cards (stable).
void sort_newest_first(CardList& cards);

} // namespace vd::creation
