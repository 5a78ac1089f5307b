#include "common/text.h"

#include <algorithm>

namespace vd {

bool is_ascii_digits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace vd
