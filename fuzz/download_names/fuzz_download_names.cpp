// File names come from the service. Whatever the bytes, the sanitised and
// numbered name must be a single, non-empty path component without a
// forbidden character, within 180 characters and the file system's limit.
#include "download/download_names.h"
#include "download/download_transfer.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& name)
{
    if (name.isEmpty() || name.size() > 2 * vd::MAX_FILE_NAME_CHARS || name.toUtf8().size() > 255 - 5 - 6)
        std::abort();
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        std::abort();
    for (const char32_t c : name.toUcs4()) {
        if (c < 0x20 || QStringView(u"<>:\"/\\|?*").contains(QChar(static_cast<char16_t>(c < 0x10000 ? c : 0))))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(vd::sanitize_file_name(text));
    check(vd::numbered_file_name(static_cast<int>(size), 1500, text));

    vd::ResponseHeaders headers;
    headers.content_range = text;
    headers.content_length = text.left(20);
    if (vd::resolve_total_bytes(headers, 0) < 0)
        std::abort();
    return 0;
}
