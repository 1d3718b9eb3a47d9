#pragma once
#include <cstdint>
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

// The most a settings, state or record file (JSON) read whole may hold: anything larger is not
// one of ours and is refused before it is read.
inline constexpr uint64_t kMaxSettingsFileBytes = 16ull << 20;

// A file from outside, opened for reading only when it is a regular file: a FIFO, a device
// (/dev/zero), a socket or a folder could block forever or never end. The size is known before
// anything is read. Owns its descriptor.
class RegularFile {
public:
    static RegularFile open(const std::filesystem::path& path);
    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // Why the file could not be opened (the OS error, or what kind of file it is instead).
    const std::string& error() const { return error_; }

    // Reads the whole file when it holds at most `maxBytes`; none with `error()` set otherwise.
    std::optional<std::string> readAll(uint64_t maxBytes);
    // Copies the file from its start into a new file `target` (created, never replaced) in
    // chunks, flushed to disk; returns the bytes copied or none with `error()` set (the OS
    // error, for example "No space left on device") and `errorNumber()`.
    std::optional<uint64_t> copyTo(const std::filesystem::path& target);
    int errorNumber() const { return errno_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string error_;
    int errno_ = 0;
};

// Reads a regular file of at most `maxBytes` whole; none with `error` set otherwise.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* error);

// Moves a damaged file aside to "<name>.corrupt-<n>" and returns the new path.
std::filesystem::path moveAside(const std::filesystem::path& path);

// A random version-4 UUID in upper-case text form, from the system's secure random source.
std::string makeUUID();

}  // namespace kit
