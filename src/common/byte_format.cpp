/*
 * Formats a byte count for display by dividing by 1024 until the value drops below 1024 or the
 * unit reaches GB.
 */
#include "common/byte_format.h"

namespace vd {

QString format_bytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes < 0 ? 0 : bytes);
    static const char* const units[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    do {
        value /= 1024;
        ++unit;
    } while (value >= 1024 && unit < 2);
    // QString::number is locale-free: always a dot.
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace vd
