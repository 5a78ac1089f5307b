// Short-lived threads outside the window's job slot (points refresh, update
// check, previews, page requests). They report only through signal holders
// that they keep alive themselves, never touch widgets, and end with the
// process: nothing waits for them except the brief grace period at exit,
// after which the process ends without its static destructors.
#pragma once

#include <QString>

#include <functional>

namespace vd {

// Lowers the calling thread's scheduling priority, once per thread. Every
// thread that is not the window's own calls it: saves, downloads, previews
// and service calls are work the member does not watch, and on a machine
// with few cores they would otherwise take turns with the window's thread in
// the middle of a relayout or a paint (several milliseconds each time).
// They still get every core the window leaves idle.
void lower_current_thread_priority();

// Starts every thread of Qt's shared thread pool now, from the window's
// thread, and keeps them for the life of the process. The window's painting
// splits large fills over that pool and waits for them; a pool thread
// started later by a lowered thread (an image scaled for a preview) would
// inherit its low priority, and the window would wait behind background
// work. The calling thread and the pool's threads also ask for short time
// slices (Linux 6.12 and later honour it), so that they get a core back as
// soon as they wake instead of after a background thread's slice. Called
// once at start-up, from the window's thread.
void start_shared_pool_threads();

// Runs `body` on a new detached thread named `name` in the log. An error
// escaping `body` is logged as "{name} failed" with its trace.
void start_plain_thread(const QString& name, std::function<void()> body);

// How many such threads are still running.
int running_plain_threads();

// Waits up to `timeout_ms` for the running ones to end (called at exit after
// every transfer was told to abort). True when none is left.
bool wait_for_plain_threads(int timeout_ms);

// Records a thread that was given up on at exit (a job past its grace
// period, a keyring call that does not return).
void note_thread_left_running(const QString& name);

// The end of main(): gives the plain threads `grace_ms` to end. When every
// thread has ended it returns `exit_code`. Otherwise returning would run the
// static destructors (the runtime log, the configuration, the catalogues)
// under the threads still using them: it logs why, closes the log and ends
// the process right here with `exit_code`, without them.
int finish_process(int exit_code, int grace_ms);

} // namespace vd
