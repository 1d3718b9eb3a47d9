#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "kit/graphics/Bitmap.h"

namespace kit {

// A picture of the key window as it is now, at the screen's scale (points × scale pixels);
// nullopt, with the reason in `error`, when no window is on the screen. Main thread.
std::optional<Bitmap> renderScreen(std::string& error);

// Empty when a screenshot may be written at `path`: it names a file, and nothing is there yet or a
// regular file is. Otherwise why not ("/dev/null is a device, not a regular file"), so that a
// picture never replaces a device, a pipe or a folder. Checked before a run starts, and again by
// the write itself.
std::string checkScreenshotPath(const std::filesystem::path& path);

// Writes a rendered screen as a PNG, creating the parent folders. The file appears whole or not at
// all, and only where checkScreenshotPath allows. False, with the reason in `error`, when it cannot
// be written. Any thread.
bool writeScreenshot(const Bitmap& screen, const std::filesystem::path& path, std::string& error);

// Both at once. Main thread.
bool saveScreenshot(const std::filesystem::path& path, std::string& error);

}  // namespace kit
