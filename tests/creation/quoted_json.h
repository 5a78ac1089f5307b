// JSON fixtures written with single quotes, which read better inside C++
// strings (and keep raw string literals, which moc misreads, out of tests).
#pragma once

#include "common/json.h"

#include <QString>

namespace vd::test {

inline Json quoted_json(QString text)
{
    return parse_json(to_utf8(text.replace(u'\'', u'"'))).value();
}

inline QString dump(const Json& value)
{
    return from_utf8(write_json(value));
}

} // namespace vd::test
