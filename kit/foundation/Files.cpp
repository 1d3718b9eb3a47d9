#include "kit/foundation/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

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

std::string writeFileAtomically(const fs::path& path, const std::string& data) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::string tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                      std::to_string(std::hash<std::string>{}(makeUUID()) % 100000);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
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
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

}  // namespace kit
