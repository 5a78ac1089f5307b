// The update package's entry walk over any archive bytes: the walk either
// refuses with its one message or yields entries whose parts are all legal
// names (no "..", no ":", no separators), never a crash.
#include "common/zip_archive.h"
#include "update/update_extract.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const vd::ZipReadHandle archive = vd::open_zip_buffer(data, static_cast<qint64>(size), &error);
    if (!archive)
        return 0;
    const vd::UpdateEntryWalk walk = vd::walk_update_entries(archive.get());
    if (!walk.error.isEmpty() && !walk.entries.isEmpty())
        __builtin_trap();
    for (const vd::UpdateEntry& entry : walk.entries) {
        if (entry.parts.isEmpty())
            __builtin_trap();
        for (const QString& part : entry.parts) {
            if (part.isEmpty() || part == QLatin1String("..") || part.contains(QLatin1Char(':')) ||
                part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')))
                __builtin_trap();
        }
    }
    return 0;
}
