#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Thread.h"

namespace kit {

// What another process asks a running app to do: run an intent (by type name or title, with
// parameters by option name, "exposure-time" → "5"), or, without an intent, just come forward.
struct IntentRequest {
    std::optional<std::string> intent;
    std::map<std::string, std::string> parameters;

    std::string encode() const;  // one JSON line
    // nullopt (with `error`) for anything but a well-formed request.
    static std::optional<IntentRequest> decode(const std::string& line, std::string& error);
};

// How intents reach an app that is already running: the app listens on a Unix socket in its
// home folder, so a second launch with the same home hands its intent over instead of starting
// a second app. One request per connection: a JSON line in, "ok" or "error: …" back. Each
// connection has a deadline (10 s) from its acceptance for its whole line; connections are served side by side,
// so a slow or silent client holds up no other.
class IntentInbox {
public:
    // Checks a request and returns "" to accept it or the reason to refuse it. Called on the
    // inbox's own thread: it must hand the work itself to the main queue.
    using Handler = std::function<std::string(const IntentRequest&)>;

    // The socket of the app whose home folder is `home`.
    static std::filesystem::path socketPath(const std::filesystem::path& home);

    // Starts listening at `path`. nullptr (with `error`) when another process already listens
    // there or the socket cannot be made; a socket left behind by an app that has ended is
    // replaced.
    // `requestDeadline` is how long a connection has for its whole line.
    static std::unique_ptr<IntentInbox> listen(const std::filesystem::path& path, Handler handler, std::string& error,
                                               std::chrono::milliseconds requestDeadline = std::chrono::seconds(10));
    ~IntentInbox();
    IntentInbox(const IntentInbox&) = delete;
    IntentInbox& operator=(const IntentInbox&) = delete;

    enum class Delivery { delivered, noApp, refused };
    // Hands `request` to the app listening at `path`: delivered, noApp (nobody listens), or
    // refused (`reply` says why).
    static Delivery send(const std::filesystem::path& path, const IntentRequest& request, std::string& reply);

private:
    IntentInbox() = default;
    void serve();

    std::filesystem::path path_;
    Handler handler_;
    std::chrono::milliseconds requestDeadline_{0};
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    Thread thread_;
};

}  // namespace kit
