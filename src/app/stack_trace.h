// The current thread's call stack as text, one frame per line, innermost
// first; empty where the platform offers no unwinder.
#pragma once

#include <QString>

namespace vd {
QString capture_stack_trace(int skip_frames = 0);
} // namespace vd
