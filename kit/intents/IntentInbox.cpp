#include "kit/intents/IntentInbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace kit {

namespace {

constexpr size_t maximumRequestSize = 4096;
// Generous: an answer takes milliseconds, but a loaded machine may keep either side waiting.
constexpr int ioTimeoutMs = 10000;
// Connections served at once; more wait in the listen queue until one is done.
constexpr size_t maximumOpenConnections = 256;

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

// Reads up to the first newline (not included), at most maximumRequestSize bytes, within
// ioTimeoutMs for the whole line. nullopt on time-out, error or an over-long line.
std::optional<std::string> readLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ioTimeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        int r = poll(&p, 1, int(std::max<long long>(left, 0)));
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

std::unique_ptr<IntentInbox> IntentInbox::listen(const std::filesystem::path& path, Handler handler, std::string& error,
                                                 std::chrono::milliseconds requestDeadline) {
    sockaddr_un address;
    if (!makeAddress(path, address, error)) return nullptr;
    std::unique_ptr<IntentInbox> inbox(new IntentInbox());
    inbox->path_ = path;
    inbox->handler_ = std::move(handler);
    inbox->requestDeadline_ = requestDeadline;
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
    // A deep queue: many programs may knock at once (each is answered in turn, quickly).
    if (::listen(fd, SOMAXCONN) != 0 || pipe2(inbox->wakeFds_, O_CLOEXEC) != 0) {
        error = "cannot listen at " + path.string() + ": " + std::strerror(errno);
        close(fd);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return nullptr;
    }
    // Accepting never waits: the serving thread takes what is queued and goes back to its poll.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    inbox->listenFd_ = fd;
    inbox->thread_ = Thread("intent inbox", QoS::userInitiated, [raw = inbox.get()] { raw->serve(); });
    return inbox;
}

IntentInbox::~IntentInbox() {
    if (wakeFds_[1] >= 0) (void)!write(wakeFds_[1], "x", 1);
    thread_.join();
    if (listenFd_ >= 0) {
        close(listenFd_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    for (int fd : wakeFds_)
        if (fd >= 0) close(fd);
}

void IntentInbox::serve() {
    using Clock = std::chrono::steady_clock;
    // Every connection is served on this thread without blocking: it has until its deadline (from
    // when it was accepted) to send its whole line, however it trickles in, and a slow or silent
    // client never holds up the others.
    struct Connection {
        int fd;
        Clock::time_point deadline;
        std::string line;
    };
    std::vector<Connection> connections;
    auto finish = [&](size_t i, const std::optional<std::string>& line) {
        std::string reply = "error: no request\n";
        if (line) {
            std::string error;
            auto request = IntentRequest::decode(*line, error);
            if (request) error = handler_(*request);
            reply = error.empty() ? "ok\n" : "error: " + error + "\n";
        }
        // A reply is a few bytes and fits the socket's buffer: one send, never a wait.
        (void)!::send(connections[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(connections[i].fd);
        connections.erase(connections.begin() + std::ptrdiff_t(i));
    };
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = Clock::now();
        for (size_t i = connections.size(); i-- > 0;)
            if (connections[i].deadline <= now) finish(i, std::nullopt);
        int timeout = -1;
        for (const auto& c : connections) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
        }
        fds.assign({{wakeFds_[0], POLLIN, 0}, {connections.size() < maximumOpenConnections ? listenFd_ : -1, POLLIN, 0}});
        for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[0].revents & POLLIN)) break;
        // Connections first (their indices match `fds` from 2 on), from the back so that a
        // finished one can be removed.
        for (size_t i = connections.size(); i-- > 0;) {
            if (!fds[i + 2].revents) continue;
            char buf[512];
            ssize_t n = recv(connections[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            auto& line = connections[i].line;
            if (n <= 0) {
                finish(i, n == 0 && !line.empty() ? std::optional<std::string>(line) : std::nullopt);
                continue;
            }
            std::string_view piece(buf, size_t(n));
            if (auto newline = piece.find('\n'); newline != std::string_view::npos) {
                line.append(piece.substr(0, newline));
                finish(i, line.size() <= maximumRequestSize ? std::optional<std::string>(line) : std::nullopt);
                continue;
            }
            line.append(piece);
            if (line.size() > maximumRequestSize) finish(i, std::nullopt);
        }
        if (fds[1].revents & POLLIN) {
            // Take every waiting connection, up to the limit.
            while (connections.size() < maximumOpenConnections) {
                int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (connection < 0) break;
                connections.push_back({connection, Clock::now() + requestDeadline_, {}});
            }
        }
    }
    for (const auto& c : connections) close(c.fd);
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
