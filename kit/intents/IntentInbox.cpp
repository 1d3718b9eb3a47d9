#include "kit/intents/IntentInbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kit {

namespace {

constexpr size_t maximumRequestSize = 4096;
// Generous: an answer takes milliseconds, but a loaded machine may keep either side waiting.
constexpr int ioTimeoutMs = 10000;

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address, std::string& error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() >= sizeof address.sun_path) {
        error = "the socket path " + p + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Connects to `path`; -1 with errno set when nobody listens.
int connectTo(const std::filesystem::path& path) {
    sockaddr_un address;
    std::string error;
    if (!makeAddress(path, address, error)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads up to the first newline (not included), at most maximumRequestSize bytes, waiting at most
// ioTimeoutMs for each piece. nullopt on time-out, error or an over-long line.
std::optional<std::string> readLine(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, ioTimeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') return line;
            line += buf[i];
        }
        if (line.size() > maximumRequestSize) return std::nullopt;
    }
}

}  // namespace

std::string IntentRequest::encode() const {
    nlohmann::json j = nlohmann::json::object();
    j["intent"] = intent ? nlohmann::json(*intent) : nlohmann::json(nullptr);
    j["parameters"] = parameters;
    return j.dump();
}

std::optional<IntentRequest> IntentRequest::decode(const std::string& line, std::string& error) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    IntentRequest request;
    if (auto it = j.find("intent"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) {
            error = "\"intent\" is not a text";
            return std::nullopt;
        }
        request.intent = it->get<std::string>();
    }
    if (auto it = j.find("parameters"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) {
            error = "\"parameters\" is not an object";
            return std::nullopt;
        }
        for (auto& [key, value] : it->items()) {
            if (!value.is_string()) {
                error = "the parameter \"" + key + "\" is not a text";
                return std::nullopt;
            }
            request.parameters[key] = value.get<std::string>();
        }
    }
    return request;
}

std::filesystem::path IntentInbox::socketPath(const std::filesystem::path& home) { return home / "intents.sock"; }

std::unique_ptr<IntentInbox> IntentInbox::listen(const std::filesystem::path& path, Handler handler,
                                                 std::string& error) {
    sockaddr_un address;
    if (!makeAddress(path, address, error)) return nullptr;
    std::unique_ptr<IntentInbox> inbox(new IntentInbox());
    inbox->path_ = path;
    inbox->handler_ = std::move(handler);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            error = "cannot listen at " + path.string() + ": " + std::strerror(errno);
            close(fd);
            return nullptr;
        }
        // Someone's socket file: a live app answers, one that has ended left it behind.
        int probe = connectTo(path);
        if (probe >= 0) {
            close(probe);
            close(fd);
            error = "another app is already running with this home folder (" + path.string() + ")";
            return nullptr;
        }
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = "cannot listen at " + path.string() + ": " + std::strerror(errno);
            close(fd);
            return nullptr;
        }
    }
    chmod(path.c_str(), S_IRUSR | S_IWUSR);
    if (::listen(fd, 8) != 0 || pipe2(inbox->wakeFds_, O_CLOEXEC) != 0) {
        error = "cannot listen at " + path.string() + ": " + std::strerror(errno);
        close(fd);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return nullptr;
    }
    inbox->listenFd_ = fd;
    inbox->thread_ = std::thread([raw = inbox.get()] { raw->serve(); });
    return inbox;
}

IntentInbox::~IntentInbox() {
    if (wakeFds_[1] >= 0) (void)!write(wakeFds_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        close(listenFd_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    for (int fd : wakeFds_)
        if (fd >= 0) close(fd);
}

void IntentInbox::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        close(connection);
    }
}

void IntentInbox::answer(int connection) {
    auto line = readLine(connection);
    if (!line) {
        writeAll(connection, "error: no request\n");
        return;
    }
    std::string error;
    auto request = IntentRequest::decode(*line, error);
    if (request) error = handler_(*request);
    writeAll(connection, error.empty() ? "ok\n" : "error: " + error + "\n");
}

IntentInbox::Delivery IntentInbox::send(const std::filesystem::path& path, const IntentRequest& request,
                                        std::string& reply) {
    int fd = connectTo(path);
    if (fd < 0) return Delivery::noApp;
    bool sent = writeAll(fd, request.encode() + "\n");
    auto answer = sent ? readLine(fd) : std::nullopt;
    close(fd);
    if (!answer) {
        reply = "the app did not answer";
        return Delivery::refused;
    }
    reply = *answer;
    return reply == "ok" ? Delivery::delivered : Delivery::refused;
}

}  // namespace kit
