// Result media of the stand-in: a PNG picture showing the prompt, and a
// short MP4 made from it with the ffmpeg program.
#pragma once

#include <optional>
#include <string>

namespace vd::sandbox {

// Draws the text when a GUI application object exists (fonts need one);
// otherwise a pattern derived from the text.
std::string render_result_png(const std::string& title, const std::string& text, int width, int height);

// A two-second H.264 video of the picture; nullopt when ffmpeg is missing or fails.
std::optional<std::string> render_result_mp4(const std::string& png);

} // namespace vd::sandbox
