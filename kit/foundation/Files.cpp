#include "kit/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include "kit/foundation/SecureRandom.h"

namespace kit {
namespace fs = std::filesystem;
namespace {
std::mutex homeMutex;
fs::path homePath;
}  // namespace

void AppHome::set(const fs::path& path) {
    std::lock_guard lock(homeMutex);
    homePath = path;
    std::error_code ec;
    fs::create_directories(path, ec);
}

fs::path AppHome::resolve(const std::optional<std::string>& commandLine) {
    if (commandLine && !commandLine->empty()) return fs::path(*commandLine);
    if (const char* env = std::getenv("VELMORA_HOME"); env && *env) return fs::path(env);
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : ".") / ".local/share/velmora";
}

fs::path AppHome::path() {
    std::lock_guard lock(homeMutex);
    if (homePath.empty()) homePath = resolve(std::nullopt);
    return homePath;
}

namespace {
std::string describeNonRegular(mode_t mode) {
    return S_ISDIR(mode)                     ? "a folder, not a file"
           : S_ISFIFO(mode)                  ? "a pipe (FIFO), not a regular file"
           : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device, not a regular file"
           : S_ISSOCK(mode)                  ? "a socket, not a regular file"
                                             : "not a regular file";
}
}  // namespace

std::string checkReplaceable(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};  // nothing there (or a dangling link, replaced)
    return S_ISREG(st.st_mode) ? std::string() : describeNonRegular(st.st_mode);
}

std::string writeFileAtomically(const fs::path& path, const std::string& data, mode_t mode) {
    if (auto kind = checkReplaceable(path); !kind.empty()) return path.string() + " is " + kind + "; it was not replaced";
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // The temporary file is named after the target, shortened so that a legal long name (up to
    // 255 bytes) still leaves room for the suffix, and with a random suffix. It must be new: a name
    // someone placed there first (a link to another file, say) is never opened, another is drawn.
    const std::string name = path.filename().string().substr(0, 200);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        uint64_t suffix = 0;
        secureRandomBytes(&suffix, sizeof suffix);
        tmp = (path.parent_path() / name).string() + ".tmp-" + std::to_string(suffix % 1000000000000ull);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string err = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return "cannot write " + path.string() + ": " + err;
        }
        off += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return "cannot write " + path.string() + ": " + err;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return "cannot replace " + path.string() + ": " + err;
    }
    // Make the rename itself durable.
    int dfd = ::open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

RegularFile RegularFile::open(const fs::path& path) {
    RegularFile f;
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        f.errno_ = errno;
        f.error_ = std::strerror(errno);
        return f;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        f.errno_ = errno;
        f.error_ = std::strerror(errno);
        ::close(fd);
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.error_ = describeNonRegular(st.st_mode);
        ::close(fd);
        return f;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f.fd_ = fd;
    f.size_ = uint64_t(st.st_size);
    return f;
}

RegularFile::RegularFile(RegularFile&& o) noexcept : fd_(o.fd_), size_(o.size_), error_(std::move(o.error_)), errno_(o.errno_) {
    o.fd_ = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        error_ = std::move(o.error_);
        errno_ = o.errno_;
        o.fd_ = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> RegularFile::readAll(uint64_t maxBytes) {
    if (fd_ < 0) return std::nullopt;
    if (size_ > maxBytes) {
        error_ = "the file holds " + std::to_string(size_) + " bytes, over the limit of " + std::to_string(maxBytes >> 20) + " MB";
        return std::nullopt;
    }
    std::string data;
    data.resize(size_t(size_));
    size_t done = 0;
    // Reads what the size promised; a file that grows meanwhile is read up to that size.
    while (done < data.size()) {
        ssize_t n = ::pread(fd_, data.data() + done, data.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            errno_ = errno;
            error_ = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    data.resize(done);
    return data;
}

std::optional<uint64_t> RegularFile::copyTo(const fs::path& target) {
    if (fd_ < 0) return std::nullopt;
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    auto failWith = [&](int err, const std::string& what) -> std::optional<uint64_t> {
        errno_ = err;
        error_ = what + ": " + std::strerror(err);
        return std::nullopt;
    };
    if (out < 0) return failWith(errno, "could not create " + target.string());
    std::string buffer(1u << 20, '\0');
    uint64_t total = 0;
    for (;;) {
        ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), off_t(total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(out);
            return failWith(err, "could not read the source");
        }
        if (n == 0) break;
        size_t done = 0;
        while (done < size_t(n)) {
            ssize_t w = ::write(out, buffer.data() + done, size_t(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                int err = errno;
                ::close(out);
                return failWith(err, "could not write " + target.string());
            }
            done += size_t(w);
        }
        total += uint64_t(n);
    }
    if (::fsync(out) != 0) {
        int err = errno;
        ::close(out);
        return failWith(err, "could not flush " + target.string());
    }
    if (::close(out) != 0) return failWith(errno, "could not close " + target.string());
    return total;
}

std::optional<std::string> readFile(const fs::path& path, uint64_t maxBytes, std::string* error, int* errorNumber) {
    RegularFile f = RegularFile::open(path);
    std::optional<std::string> data;
    if (f.ok()) data = f.readAll(maxBytes);
    if (!data && error) *error = f.error();
    if (!data && errorNumber) *errorNumber = f.errorNumber();
    return data;
}

fs::path moveAside(const fs::path& path) {
    for (int n = 1;; ++n) {
        fs::path target = path.string() + ".corrupt-" + std::to_string(n);
        if (!fs::exists(target)) {
            std::error_code ec;
            fs::rename(path, target, ec);
            return target;
        }
    }
}

std::string makeUUID() {
    uint64_t a = 0, b = 0;
    secureRandomBytes(&a, sizeof a);
    secureRandomBytes(&b, sizeof b);
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

}  // namespace kit
