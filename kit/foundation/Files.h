#pragma once
#include <sys/types.h>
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

// Empty when a file may be written at `path`: nothing is there yet, or a regular file is (through
// a link too). Otherwise what is there instead ("a device, not a regular file", "a folder, not a
// file", …): writing over a device, a pipe or a folder would replace something that is not ours.
std::string checkReplaceable(const std::filesystem::path& path);

// Writes `data` to `path` so that a reader sees either the old or the whole new file: a temporary
// file in the same folder, flushed to disk, then renamed over the target. Only a new path or a
// regular file is written (see checkReplaceable). Returns an error text on failure (and leaves
// the old file untouched), empty on success. A new file gets `mode` (less the process's umask)
// from its creation on; a replaced one the same, so a secret written with 0600 is never readable
// by others, not even for a moment.
std::string writeFileAtomically(const std::filesystem::path& path, const std::string& data, mode_t mode = 0644);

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

// The one way a file is read whole: only a regular file (opened without blocking, so a FIFO
// returns at once), of at most `maxBytes`. None otherwise, with `error` set to the reason and
// `errorNumber` to the OS's error when there was one (ENOENT, EACCES, …; 0 for a file of the
// wrong kind or size).
std::optional<std::string> readFile(const std::filesystem::path& path, uint64_t maxBytes = kMaxSettingsFileBytes,
                                    std::string* error = nullptr, int* errorNumber = nullptr);

// Moves a damaged file aside to "<name>.corrupt-<n>" and returns the new path.
std::filesystem::path moveAside(const std::filesystem::path& path);

// A random version-4 UUID in upper-case text form, from the system's secure random source.
std::string makeUUID();

}  // namespace kit
