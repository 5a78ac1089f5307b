/*
 * Captures the call stack with backtrace where the execinfo and cxxabi headers exist and demangles
 * each frame's symbol; elsewhere the capture is an empty string.
 */
#include "app/stack_trace.h"

#include <cstdlib>
#include <memory>

#if __has_include(<execinfo.h>) && __has_include(<cxxabi.h>)
#include <cxxabi.h>
#include <execinfo.h>
#define VD_HAVE_EXECINFO 1
#endif

namespace vd {

#ifdef VD_HAVE_EXECINFO
namespace {

// "module(mangled+0x12) [0x...]" -> "module(demangled+0x12) [0x...]"
QString demangle_frame(const char* frame)
{
    QString text = QString::fromLocal8Bit(frame);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype plus = text.indexOf(QLatin1Char('+'), open + 1);
    // No "(", or nothing between "(" and "+" as in "module(+0x12)", leaves no symbol to demangle.
    if (open < 0 || plus <= open + 1)
        return text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    // __cxa_demangle allocates with malloc, so free is the deleter; a non-zero status, as for a
    // plain C name, keeps the frame text as it was.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return text;
    return text.left(open + 1) + QString::fromLocal8Bit(demangled.get()) + text.mid(plus);
}

} // namespace
#endif

QString capture_stack_trace(int skip_frames)
{
#ifdef VD_HAVE_EXECINFO
    // At most 64 frames are taken, so deeper stacks lose their outermost frames.
    void* frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns one malloc'd block of pointers and strings, released by a single
    // free.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return {};
    QString trace;
    // Frame 0 is this function.
    for (int i = 1 + skip_frames; i < count; ++i) {
        trace += QStringLiteral("  ") + demangle_frame(symbols.get()[i]);
        // Newlines go only between frames, so the text has no trailing newline; with skip_frames =
        // 1 the first line is frame 2.
        if (i + 1 < count)
            trace += QLatin1Char('\n');
    }
    return trace;
#else
    Q_UNUSED(skip_frames)
    return {};
#endif
}

} // namespace vd
