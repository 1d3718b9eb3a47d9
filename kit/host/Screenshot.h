#pragma once
#include <filesystem>
#include <string>

namespace kit {

// Writes a PNG of the key window as it is now, at the screen's scale (points × scale pixels),
// creating the parent folders. The file appears whole or not at all (written beside it, then
// renamed). False, with the reason in `error`, when there is no window or the file cannot be
// written. Main thread.
bool saveScreenshot(const std::filesystem::path& path, std::string& error);

}  // namespace kit
