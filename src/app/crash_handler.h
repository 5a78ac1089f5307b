// The crash log "fatal.log": when the process dies of a fatal fault (invalid
// memory access, abort, illegal instruction, arithmetic fault) the stacks of
// the crashing thread and, on Linux, of every other thread are appended to
// it. The file is opened once and held open for the life of the process; the
// handler uses only async-signal-safe calls, then lets the fault take its
// default course (core dump, exit status).
#pragma once

#include <QString>

namespace vd {

// False when the file cannot be opened; no handler is armed then. The file
// is readable by its owner only.
bool arm_crash_handler(const QString& fatal_log_path);

// Gives the calling thread an alternate signal stack of its own, so that a
// fault of a thread whose stack overflowed still reaches the crash log
// (the handler would otherwise fault again on the full stack and write
// nothing). Every thread we start calls this first; the stack is given back
// when the thread ends. The main thread's comes with arm_crash_handler.
void arm_thread_crash_stack();

} // namespace vd
