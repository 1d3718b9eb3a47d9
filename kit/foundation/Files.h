#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// The app's home folder: user defaults, the photo library, the service stand-ins' files and the
// simulated device's settings live under it. Set once at start-up.
class AppHome {
public:
    static void set(const std::filesystem::path& path);
    // --home value if given, else $VELMORA_HOME, else ~/.local/share/velmora.
    static std::filesystem::path resolve(const std::optional<std::string>& commandLine);
    static std::filesystem::path path();
};

// Writes `data` to `path` so that a reader sees either the old or the whole new file: a temporary
// file in the same folder, flushed to disk, then renamed over the target. Returns an error text on
// failure (and leaves the old file untouched), empty on success.
std::string writeFileAtomically(const std::filesystem::path& path, const std::string& data);

std::optional<std::string> readFile(const std::filesystem::path& path);

// Moves a damaged file aside to "<name>.corrupt-<n>" and returns the new path.
std::filesystem::path moveAside(const std::filesystem::path& path);

// A random version-4 UUID in upper-case text form.
std::string makeUUID();

}  // namespace kit
