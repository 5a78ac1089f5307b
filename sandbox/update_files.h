// The demo's update release: a manifest for every platform and a tiny
// package behind it, so that the workbench's update check finds a newer
// release when it runs against the stand-in.
#pragma once

#include <string>

namespace vd::sandbox {

class SandboxServer;

// Publishes release `version` under the update root: "latest-{platform}.json"
// for every platform identifier, and "latest.json" for the oldest Windows
// manifests, pointing to a small ZIP (or DMG name) of a program folder.
void publish_demo_update(SandboxServer& server, const std::string& version);

} // namespace vd::sandbox
