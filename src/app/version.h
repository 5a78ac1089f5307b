// The release version: shown in the window title and on the settings page,
// sent in the update client's user agent and compared by the update check.
// Always three dot-separated decimal parts (the self-test refuses others).
#pragma once

namespace vd {
inline constexpr char APP_VERSION[] = "1.0.9";
} // namespace vd
