/*
 * Character-level helpers over UTF-16 text that treat a surrogate pair as one character; a lone
 * surrogate counts as one character by itself.
 */
#include "common/text.h"

#include <algorithm>

namespace vd {

bool is_ascii_digits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

qsizetype code_point_count(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

QString left_code_points(QStringView text, qsizetype count)
{
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        // Example: for "a" followed by a pair, a count of 2 takes three units.
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units).toString();
}

} // namespace vd
