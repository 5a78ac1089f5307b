// A number of this process's /proc/self/status ("VmRSS", "VmHWM" in KiB,
// "Threads"), 0 where there is none (another system, an unknown field).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vd::bench {

inline long process_status_field(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace vd::bench
