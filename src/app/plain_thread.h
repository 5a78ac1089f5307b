// Short-lived threads outside the window's job slot (points refresh, update
// check, previews, page requests). They report only through signal holders
// that they keep alive themselves, never touch widgets, and end with the
// process: nothing waits for them except the brief grace period at exit.
#pragma once

#include <QString>

#include <functional>

namespace vd {

// Runs `body` on a new detached thread named `name` in the log. An error
// escaping `body` is logged as "{name} failed" with its trace.
void start_plain_thread(const QString& name, std::function<void()> body);

// How many such threads are still running.
int running_plain_threads();

// Waits up to `timeout_ms` for the running ones to end (called at exit after
// every transfer was told to abort). True when none is left.
bool wait_for_plain_threads(int timeout_ms);

} // namespace vd
