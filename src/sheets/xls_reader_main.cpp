// verdalune-xls-reader: reads one legacy (.xls) workbook for the program in
// a process of its own, installed beside the program. FreeXL reads outside
// its buffers on crafted files; here that can only end this short-lived
// process, which holds nothing but the workbook, within the memory and CPU
// limits the program asks for. Not meant to be run by hand:
//
//   verdalune-xls-reader --read-legacy-xls MEMORY_MIB CPU_SECONDS
//
// The workbook's path arrives on standard input as UTF-8 (a command line
// cannot carry every path on every system); the rows leave on standard
// output as legacy_xls_protocol.h describes.
#include "sheets/freexl_sheet.h"
#include "sheets/legacy_xls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VD_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VD_ADDRESS_SANITIZER
// FreeXL leaks a little on every damaged workbook; in sanitizer builds the
// leak report would turn a plain "damaged file" into a failed reader.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

constexpr std::size_t MAX_PATH_BYTES = 64 * 1024;

bool parse_limit(const char* text, long long max, long long* value)
{
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 1 || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

#if defined(Q_OS_UNIX)
bool lower_limit(int resource, rlim_t value)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) {
        return false;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) {
        value = limit.rlim_max;
    }
    limit.rlim_cur = value;
    limit.rlim_max = value;
    return setrlimit(resource, &limit) == 0;
}
#endif

// Applied before the workbook is touched; a limit that cannot be set ends
// the process rather than reading without it.
bool apply_limits(long long memory_mib, long long cpu_seconds)
{
    const unsigned long long memory_bytes = static_cast<unsigned long long>(memory_mib) * 1024 * 1024;
#if defined(Q_OS_WIN)
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = cpu_seconds * 10'000'000LL;
    info.ProcessMemoryLimit = static_cast<SIZE_T>(memory_bytes);
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) &&
           AssignProcessToJobObject(job, GetCurrentProcess());
#elif defined(Q_OS_UNIX)
    // A crash is an expected outcome here, not worth a core file.
    bool ok = lower_limit(RLIMIT_CORE, 0) && lower_limit(RLIMIT_CPU, static_cast<rlim_t>(cpu_seconds));
#ifndef VD_ADDRESS_SANITIZER
    // AddressSanitizer reserves terabytes of address space for itself; its
    // builds run without the memory limit.
    ok = ok && lower_limit(RLIMIT_AS, static_cast<rlim_t>(memory_bytes));
#else
    (void)memory_bytes;
#endif
    return ok;
#else
    (void)memory_bytes;
    (void)cpu_seconds;
    return true;
#endif
}

bool write_out(const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
           static_cast<std::size_t>(bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    long long memory_mib = 0;
    long long cpu_seconds = 0;
    if (argc != 4 || std::strcmp(argv[1], vd::LEGACY_XLS_READER_ARGUMENT) != 0 ||
        !parse_limit(argv[2], 1024 * 1024, &memory_mib) || !parse_limit(argv[3], 24 * 3600, &cpu_seconds)) {
        std::fputs("verdalune-xls-reader is a part of the Verdalune workbench and is started by it.\n", stderr);
        return 2;
    }
    if (!apply_limits(memory_mib, cpu_seconds)) {
        std::fputs("verdalune-xls-reader: cannot set its resource limits\n", stderr);
        return 3;
    }
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QByteArray path_utf8(MAX_PATH_BYTES + 1, Qt::Uninitialized);
    const std::size_t path_size = std::fread(path_utf8.data(), 1, MAX_PATH_BYTES + 1, stdin);
    if (path_size == 0 || path_size > MAX_PATH_BYTES) {
        std::fputs("verdalune-xls-reader: no usable path on standard input\n", stderr);
        return 2;
    }
    path_utf8.truncate(static_cast<qsizetype>(path_size));

    bool written = write_out(vd::legacy_xls_stream_start());
    quint32 row_count = 0;
    std::optional<vd::LegacyXlsFailure> failure;
    try {
        failure = vd::read_freexl_first_sheet(QString::fromUtf8(path_utf8), [&](const QStringList& row) {
            written = written && write_out(vd::legacy_xls_row_record(row));
            ++row_count;
        });
    } catch (const std::bad_alloc&) {
        failure = vd::LegacyXlsFailure{vd::LegacyXlsReason::OutOfMemory, 0};
    }
    written =
        written && write_out(failure ? vd::legacy_xls_failure_record(*failure) : vd::legacy_xls_end_record(row_count));
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
