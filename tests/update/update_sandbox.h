// The stand-in's HTTPS file host as the update tests use it.
#pragma once

#include "sandbox/sandbox_server.h"

#include <functional>

namespace vd::test {

inline sandbox::SandboxOptions https_sandbox_options()
{
    sandbox::SandboxOptions options;
    options.https = true;
    return options;
}

inline sandbox::Fault fault_with(const std::function<void(sandbox::Fault&)>& set)
{
    sandbox::Fault fault;
    set(fault);
    return fault;
}

} // namespace vd::test
