/*
 * Tests the intent registry and the inbox that receives intent requests over a Unix-domain socket.
 * The registry builds an intent by name from text parameters, or fills in an error message. The
 * inbox listens on a socket path derived from a home folder and passes each decoded request to a
 * handler on its own thread. It answers "ok" or "error: " plus the handler's text, and it removes
 * the socket file when destroyed. Clients use IntentInbox::send, or write raw bytes through
 * sendRaw to probe how malformed input is answered.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "kit/intents/AppIntent.h"
#include "kit/intents/IntentInbox.h"

namespace {

// An intent with one integer parameter; the cases below pass it as "exposure-time" and expect that
// key to be accepted, while error messages quote its title.
class WithTime : public kit::AppIntent {
public:
    WithTime() {
        seconds.name = "exposureTime";
        seconds.title = "Exposure Time [s]";
    }
    // The cases expect "With Time" to resolve to this intent as well as the declared name
    // "WithTime".
    std::string title() const override { return "With Time"; }
    std::vector<kit::IntentParameterBase*> parameters() override { return {&seconds}; }
    kit::IntentResult perform() override { return {}; }
    kit::IntegerIntentParameter seconds;
};

// Sends raw bytes and returns the inbox's answer.
std::string sendRaw(const std::filesystem::path& path, const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // On a failed connect the marker string is returned, so callers can compare it with an
    // expected reply.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "no connection";
    (void)!write(fd, bytes.data(), bytes.size());
    // Closing the write half gives the inbox end-of-file, so a request without a newline still
    // ends and gets an answer.
    shutdown(fd, SHUT_WR);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

}  // namespace

TEST(IntentRegistry, MakesAnIntentWithItsParametersOrSaysWhatIsWrong) {
    kit::IntentRegistry registry;
    registry.declare("WithTime", [] { return std::make_unique<WithTime>(); });
    struct Case {
        std::string name;
        std::map<std::string, std::string> parameters;
        std::string error;
    };
    std::vector<Case> cases = {
        {"WithTime", {{"exposure-time", "5"}}, ""},
        {"With Time", {}, ""},
        {"Nope", {}, "unknown intent \"Nope\""},
        {"WithTime", {{"speed", "5"}}, "the intent \"With Time\" has no option --speed"},
        {"WithTime", {{"exposure-time", "five"}}, "\"five\" is not a valid value for \"Exposure Time [s]\""},
    };
    for (auto& c : cases) {
        std::string error;
        auto intent = registry.make(c.name, c.parameters, error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(intent != nullptr, c.error.empty()) << c.name;
    }
    std::string error;
    auto intent = registry.make("WithTime", {{"exposure-time", "5"}}, error);
    // The cast holds because the registered factory makes a WithTime; "5" must have been parsed
    // into the integer value.
    EXPECT_EQ(static_cast<WithTime*>(intent.get())->seconds.value, 5);
}

TEST(IntentInbox, ARunningAppReceivesRequestsAndASecondListenerIsTurnedAway) {
    testing_support::TempDir home;
    auto path = kit::IntentInbox::socketPath(home.path());
    // The handler runs on the inbox's thread.
    std::mutex mutex;
    std::vector<kit::IntentRequest> received;
    std::string error;
    auto inbox = kit::IntentInbox::listen(path, [&](const kit::IntentRequest& r) -> std::string {
        // A non-empty return refuses the request; the sender sees it prefixed with "error: ", and
        // the request is not recorded.
        if (r.intent && *r.intent == "Refused") return "unknown intent \"Refused\"";
        std::lock_guard lock(mutex);
        received.push_back(r);
        return "";
    }, error);
    ASSERT_TRUE(inbox) << error;

    std::string reply;
    kit::IntentRequest request{"OpenVelmoraIntentWithTime", {{"exposure-time", "7"}}};
    EXPECT_EQ(kit::IntentInbox::send(path, request, reply), kit::IntentInbox::Delivery::delivered);
    EXPECT_EQ(kit::IntentInbox::send(path, kit::IntentRequest{"Refused", {}}, reply), kit::IntentInbox::Delivery::refused);
    EXPECT_EQ(reply, "error: unknown intent \"Refused\"");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].intent, request.intent);
        EXPECT_EQ(received[0].parameters, request.parameters);
    }

    // Hostile or broken senders get an error and the inbox goes on serving.
    EXPECT_EQ(sendRaw(path, "{ not json\n"), "error: not a JSON object\n");
    EXPECT_EQ(sendRaw(path, "{\"intent\": 5}\n"), "error: \"intent\" is not a text\n");
    // Ten thousand bytes with no newline yield "no request" rather than a parse error.
    EXPECT_EQ(sendRaw(path, std::string(10000, 'x')), "error: no request\n");
    EXPECT_EQ(kit::IntentInbox::send(path, request, reply), kit::IntentInbox::Delivery::delivered);

    std::string second;
    // While the first inbox lives, a second listen on the same path must fail with a message
    // naming the cause.
    EXPECT_FALSE(kit::IntentInbox::listen(path, [](const kit::IntentRequest&) { return std::string(); }, second));
    EXPECT_NE(second.find("another app is already running with this home folder"), std::string::npos) << second;

    // Destroying the inbox removes the socket file, so a later send finds no app.
    inbox.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(kit::IntentInbox::send(path, request, reply), kit::IntentInbox::Delivery::noApp);
}

TEST(IntentInbox, ASocketLeftByAnAppThatEndedIsReplaced) {
    testing_support::TempDir home;
    auto path = kit::IntentInbox::socketPath(home.path());
    {
        // A bound socket nobody listens on any more, as a killed app leaves it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string error;
    auto inbox = kit::IntentInbox::listen(path, [](const kit::IntentRequest&) { return std::string(); }, error);
    ASSERT_TRUE(inbox) << error;
    std::string reply;
    EXPECT_EQ(kit::IntentInbox::send(path, kit::IntentRequest{}, reply), kit::IntentInbox::Delivery::delivered);

    std::string tooLong;
    // A path this long cannot fit in sockaddr_un's sun_path, so listen must fail before binding.
    EXPECT_FALSE(kit::IntentInbox::listen(home.path() / std::string(120, 'a'), {}, tooLong));
    EXPECT_NE(tooLong.find("is too long"), std::string::npos);
}

// A client that trickles its line (a byte at a time, never a newline) holds up no other: a
// well-formed request sent meanwhile is answered, and the trickler is cut off at its deadline
// although every byte arrives well inside it. Hundreds of clients knocking at once are all served.
TEST(IntentInbox, ASlowClientHoldsUpNoOtherAndManyAreServedAtOnce) {
    testing_support::TempDir home;
    auto path = kit::IntentInbox::socketPath(home.path());
    std::atomic<int> handled{0};
    std::string error;
    auto inbox = kit::IntentInbox::listen(
        path, [&](const kit::IntentRequest&) { ++handled; return std::string(); }, error, std::chrono::milliseconds(500));
    ASSERT_TRUE(inbox) << error;

    auto connectClient = [&](bool blocking) {
        // Non-blocking connects fail at once instead of waiting when the listen queue is full,
        // which is how the 500-client test detects refused connections.
        int fd = socket(AF_UNIX, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    };
    auto readReply = [](int fd) {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    };

    // The trickler: one byte every 50 ms, up to 200 bytes (10 s), until the inbox hangs up.
    const int slow = connectClient(true);
    ASSERT_GE(slow, 0);
    std::atomic<int> trickled{0};
    std::atomic<bool> hungUp{false};
    // MSG_NOSIGNAL turns a write to a hung-up socket into a failed send instead of SIGPIPE, which
    // ends the loop.
    std::thread trickler([&] {
        while (!hungUp && trickled < 200) {
            if (::send(slow, "{", 1, MSG_NOSIGNAL) != 1) break;
            ++trickled;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::string reply;
    // This request arrives while the trickler's connection is still open and must be answered
    // without waiting for it.
    EXPECT_EQ(kit::IntentInbox::send(path, kit::IntentRequest{"Open", {}}, reply), kit::IntentInbox::Delivery::delivered) << reply;
    EXPECT_EQ(readReply(slow), "error: no request\n");
    hungUp = true;
    // At 50 ms per byte, 200 bytes take ten seconds; stopping well short shows that the deadline
    // ended the connection.
    EXPECT_LT(trickled.load(), 200) << "cut off at its deadline, not when it stopped sending";
    trickler.join();
    close(slow);

    // Many at once, at an inbox with the usual deadline: every one connects (none refused for a
    // short queue), sends its line, and is answered.
    inbox.reset();
    handled = 0;
    inbox = kit::IntentInbox::listen(path, [&](const kit::IntentRequest&) { ++handled; return std::string(); }, error);
    ASSERT_TRUE(inbox) << error;
    std::vector<int> clients;
    // All 500 connections are opened before any of them sends, so the inbox must hold them all at
    // once.
    for (int i = 0; i < 500; ++i) clients.push_back(connectClient(false));
    EXPECT_EQ(std::count(clients.begin(), clients.end(), -1), 0) << "connections refused";
    const std::string line = kit::IntentRequest{"Open", {}}.encode() + "\n";
    for (int fd : clients) {
        if (fd < 0) continue;
        // Blocking mode is restored so that the send and the reply read below wait instead of
        // failing with EAGAIN.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }
    int answered = 0;
    for (int fd : clients) {
        if (fd < 0) continue;
        // An accepted request is answered with exactly "ok\n".
        answered += readReply(fd) == "ok\n";
        close(fd);
    }
    EXPECT_EQ(answered, 500);
    EXPECT_EQ(handled.load(), 500);
}
