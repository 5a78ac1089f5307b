// Start-up steps that come before the Qt application exists.
#pragma once

#include "app/runtime_paths.h"

namespace vd {

// Creates the log folder, opens "desktop.log", writes "Verdalune desktop
// started", opens "fatal.log" and arms the crash handler, then installs the
// hooks for errors nobody handled (those are installed even when the files
// could not be set up). A failure is swallowed: the program runs on without
// file logs. True when both files are in place.
bool configure_runtime_logging(const RuntimePaths& paths = runtime_paths());

} // namespace vd
