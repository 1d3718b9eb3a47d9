#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "kit/graphics/Bitmap.h"

namespace kit {

// A picture of the key window as it is now, at the screen's scale (points × scale pixels);
// nullopt, with the reason in `error`, when no window is on the screen. Main thread.
std::optional<Bitmap> renderScreen(std::string& error);

// Writes a rendered screen as a PNG, creating the parent folders. The file appears whole or not at
// all. False, with the reason in `error`, when it cannot be written. Any thread.
bool writeScreenshot(const Bitmap& screen, const std::filesystem::path& path, std::string& error);

// Both at once. Main thread.
bool saveScreenshot(const std::filesystem::path& path, std::string& error);

}  // namespace kit
