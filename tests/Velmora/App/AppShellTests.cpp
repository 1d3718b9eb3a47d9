/*
 * Tests the app shell: the app delegate's launch sequence (service calls recorded as JSON lines,
 * console output, remote config, orientation lock, scene configuration), the analytics event's
 * parameters, the random nonce and its byte source, SHA-256 hex, palette colours, the app intents
 * and how they reach the shared manager's delegate, and command-line parsing. Tests that read
 * service files or run queued work build an AppEnvironment first, so files land in a fresh home
 * folder and queued work runs only when drained. The one test that sets the shared application
 * delegate clears it at its end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "TestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/App/AppIntents.h"
#include "Velmora/App/Colors.h"
#include "Velmora/App/CommandLine.h"
#include "Velmora/App/Crypto.h"
#include "Velmora/App/FirebaseManager.h"
#include "Velmora/App/SharedManager.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/Files.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/services/RemoteConfig.h"
#include "kit/ui/Device.h"

using testing_support::AppEnvironment;

namespace {
// Reads a file of one JSON object per line; a missing file gives an empty vector, and a line that
// is not valid JSON, a blank one included, makes nlohmann::json::parse throw and fails the test.
std::vector<nlohmann::json> readJsonLines(const std::filesystem::path& p) {
    std::vector<nlohmann::json> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}
}  // namespace

TEST(AppDelegate, LaunchRunsItsStepsInOrderAndLogsTheTrackingAnswer) {
    AppEnvironment env;
    // Both singletons are reset so that isConfigured and the config settings checked below reflect
    // this launch alone, not an earlier test.
    kit::BackendConfiguration::reset();
    kit::RemoteConfig::remoteConfig().reset();
    // The file goes into the temporary home folder before launch, so it is part of the state the
    // launch starts from.
    std::ofstream(env.home.path() / "remote-config.json") << R"({"three_x_url": "x"})";
    kit::ConsoleCapture console;
    auto delegate = std::make_shared<velmora::AppDelegate>();
    kit::Application::shared().setDelegate(delegate);
    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(kit::Application::shared(), {}));
    // The launch's queued work runs only here, because AppEnvironment puts the queues in manual
    // mode; the event file and the console are read after this point.
    env.drain();

    auto events = readJsonLines(env.home.path() / "Services" / "app-events.jsonl");
    std::vector<std::string> calls;
    // Each call becomes its name, plus ':' and the behavior when the event has one, so the two
    // enableLoggingBehavior calls can be told apart.
    for (auto& e : events) calls.push_back(e["call"].get<std::string>() + (e.contains("behavior") ? ":" + e["behavior"].get<std::string>() : ""));
    EXPECT_EQ(calls, (std::vector<std::string>{"didFinishLaunching", "setAutoLogAppEventsEnabled", "activateApp",
                                               "enableLoggingBehavior:app_events",
                                               "enableLoggingBehavior:network_requests"}));
    // The second event is setAutoLogAppEventsEnabled, and its recorded value shows automatic event
    // logging turned off.
    EXPECT_FALSE(events[1]["value"].get<bool>());
    EXPECT_TRUE(kit::BackendConfiguration::isConfigured());
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"ATT: Negato o non richiesto",
                                                         "remote config access activated with result successFetchedFromRemote"}));
    EXPECT_EQ(kit::RemoteConfig::remoteConfig().configSettings().minimumFetchInterval, 3600);
    EXPECT_EQ(kit::RemoteConfig::remoteConfig().configSettings().fetchTimeout, 30);
    EXPECT_EQ(velmora::FirebaseManager::shared().three_x_campaign_url_name, "three_x_url");
    // Before restrictOrientation is touched, the application answers with the delegate's starting
    // value; setting the field changes the answer directly.
    EXPECT_EQ(kit::Application::shared().supportedInterfaceOrientations(nullptr), 2);
    delegate->restrictOrientation = 26;
    EXPECT_EQ(kit::Application::shared().supportedInterfaceOrientations(nullptr), 26);
    EXPECT_EQ(delegate->configurationForConnectingSceneSession(kit::Application::shared(),
                                                               std::make_shared<kit::SceneSession>("role"), {}).name,
              "Default Configuration");

    // Authorised tracking prints the identifier.
    console.clear();
    kit::SimulatedDevice::shared().set("trackingStatus", 3);
    // Launching again after the simulated device's trackingStatus changes repeats the tracking
    // check against the new value.
    delegate->didFinishLaunchingWithOptions(kit::Application::shared(), {});
    env.drain();
    auto lines = console.lines();
    ASSERT_FALSE(lines.empty());
    // rfind from position 0 can only match at the start, so this checks that the line begins with
    // the prefix; the size check then requires exactly 36 characters after it.
    EXPECT_EQ(lines[0].rfind("ATT: Autorizzato! IDFA: ", 0), 0u);
    EXPECT_EQ(lines[0].size(), std::string("ATT: Autorizzato! IDFA: ").size() + 36);

    // Device turns: only portrait and the two landscapes are logged.
    console.clear();
    // Six orientations in turn; upside down and the two face orientations print nothing, so only
    // three lines appear.
    for (auto o : {kit::DeviceOrientation::portrait, kit::DeviceOrientation::portraitUpsideDown,
                   kit::DeviceOrientation::landscapeLeft, kit::DeviceOrientation::faceUp,
                   kit::DeviceOrientation::landscapeRight, kit::DeviceOrientation::faceDown})
        kit::Device::current().setOrientation(o);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Portrait", "Landscape l", "Landscape r"}));
    // Clears the shared application's delegate so later tests do not inherit this one.
    kit::Application::shared().setDelegate(nullptr);
}

TEST(FacebookManager, AppEventCarriesOnlyTheDefaultParameter) {
    AppEnvironment env;
    velmora::FacebookManager::logAppEvent("shutterPressed");
    auto events = readJsonLines(env.home.path() / "Services" / "app-events.jsonl");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "shutterPressed");
    EXPECT_EQ(events[0]["parameters"], (nlohmann::json{{"param1", "default"}}));
}

TEST(Nonce, UsesOnlyBytesBelow64AndDrawsBatchesOf16) {
    // 0, 63, 64, 200, 10 -> characters 0, 63 and 10.
    std::vector<uint8_t> bytes = {0, 63, 64, 200, 10};
    size_t drawn = 0;
    // Fills one byte per call and returns 0 as its status; after the listed bytes it gives 255,
    // which is never usable.
    auto source = [&](uint8_t& b) {
        b = drawn < bytes.size() ? bytes[drawn] : 255;
        ++drawn;
        return 0;
    };
    // Worked: 64 and 200 are skipped, and the usable bytes index the 64-character charset, where
    // charset[0] is '0', charset[63] is '_' and charset[10] is 'A'. All three come from the first
    // batch, yet drawn is 16 because the source is called once per byte, a whole batch at a time.
    EXPECT_EQ(velmora::makeRandomNonce(3, source), "0_A");
    EXPECT_EQ(drawn, 16u);

    // A source with only high bytes at first keeps drawing whole batches.
    drawn = 0;
    auto late = [&](uint8_t& b) {
        // Worked: draws 0 to 39 give 200, so batches one and two yield nothing; the third batch
        // (draws 32 to 47) yields the eight bytes 40 to 47, and the fourth yields 48 to 63, taking
        // the count past the 20 needed after 64 draws.
        b = drawn >= 40 ? static_cast<uint8_t>(drawn % 64) : 200;
        ++drawn;
        return 0;
    };
    EXPECT_EQ(velmora::makeRandomNonce(20, late).size(), 20u);
    EXPECT_EQ(drawn % 16, 0u);

    std::string charset = velmora::nonceCharset;
    EXPECT_EQ(charset.size(), 64u);
    EXPECT_EQ(charset.find('W'), std::string::npos);
    for (int i = 0; i < 20; ++i) {
        // Without a source argument the default generator is used; every character it produces
        // must come from the charset.
        auto n = velmora::makeRandomNonce(32);
        ASSERT_EQ(n.size(), 32u);
        for (char c : n) EXPECT_NE(charset.find(c), std::string::npos);
    }
}

TEST(Nonce, FailingGeneratorStopsTheApp) {
    kit::FatalTrap trap;
    try {
        // The source's nonzero return counts as a failure, and its status appears in the fatal
        // message. With the FatalTrap in scope the stop arrives as a kit::FatalError that the test
        // catches, and FAIL() marks a return without one.
        velmora::makeRandomNonce(32, [](uint8_t&) { return -25300; });
        FAIL();
    } catch (const kit::FatalError& e) {
        EXPECT_STREQ(e.what(), "Unable to generate nonce. SecRandomCopyBytes failed with OSStatus -25300");
    }
}

TEST(Sha256Hex, KnownVectors) {
    // The standard SHA-256 values for the empty string and "abc", written as lower-case hex.
    EXPECT_EQ(velmora::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(velmora::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // For non-ASCII input only the 64-digit length is checked.
    EXPECT_EQ(velmora::sha256Hex("héllo").size(), 64u);
}

TEST(Palette, Components) {
    EXPECT_EQ(velmora::paletteAccent().r8(), 74);
    EXPECT_EQ(velmora::paletteAccent().g8(), 248);
    EXPECT_EQ(velmora::paletteAccent().b8(), 189);
    EXPECT_EQ(velmora::paletteSage().g8(), 169);
    EXPECT_DOUBLE_EQ(velmora::paletteWhiteDim().alpha, 0.6);
}

namespace {
// Records each delegate call in order, with the exposure time as its number or as "none".
struct RecordingScreen : velmora::SharingResources {
    std::vector<std::string> calls;
    void appOpened() override { calls.push_back("opened"); }
    void setExposureTime(std::optional<long long> s) override {
        calls.push_back("time:" + (s ? std::to_string(*s) : std::string("none")));
    }
};
}  // namespace

TEST(Intents, ReachTheDelegateOnTheMainThreadAndClampTheTime) {
    AppEnvironment env;
    velmora::declareAppIntents();
    auto& registry = kit::IntentRegistry::shared();

    // Without a delegate an intent only completes.
    velmora::SharedManager::shared().delegate = nullptr;
    int done = 0;
    // The intent is made from its title and run with a completion that counts calls; one call
    // after draining means it completed even with no delegate.
    kit::runIntent(std::shared_ptr<kit::AppIntent>(registry.make("Open Velmora")), [&](kit::IntentResult) { ++done; });
    env.drain();
    EXPECT_EQ(done, 1);

    auto screen = std::make_shared<RecordingScreen>();
    velmora::SharedManager::shared().delegate = screen;
    std::shared_ptr<kit::AppIntent> open(registry.make("OpenVelmoraIntentWidget"));
    kit::runIntent(open);
    EXPECT_TRUE(screen->calls.empty());  // performed on the main queue, not inline
    auto timed = registry.make("Set Exposure Time");
    ASSERT_TRUE(timed);
    auto params = timed->parameters();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->title, "Exposure Time [s]");
    EXPECT_EQ(params[0]->controlStyle, kit::InputControlStyle::stepper);
    // Only whole-number text is accepted: "4.5s" is rejected and leaves 45 as the value, which the
    // delegate receives below.
    EXPECT_TRUE(params[0]->setFromText("45"));
    EXPECT_FALSE(params[0]->setFromText("4.5s"));
    kit::runIntent(std::shared_ptr<kit::AppIntent>(std::move(timed)));
    env.drain();
    // Both intents reached the delegate in the order they were run, and only once the main queue
    // was drained.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"opened", "time:45"}));
    velmora::SharedManager::shared().delegate = nullptr;

    struct Case {
        std::optional<long long> in;
        int out;
    } cases[] = {{std::nullopt, 1}, {0, 1}, {-3, 1}, {1, 1}, {5, 5}, {30, 30}, {45, 30}};
    for (auto c : cases) EXPECT_EQ(velmora::exposureSecondsFromIntent(c.in), c.out);
}

TEST(CommandLine, ParsesOptionsAndRejectsBadInput) {
    velmora::declareAppIntents();  // intent parameters are options
    std::string error;
    // Global options, a device override, an intent with its parameter option, and an input file;
    // the parameter is stored in intentParameters under its name without the dashes.
    auto cl = velmora::CommandLine::parse({"--headless", "--home", "/tmp/x", "--device", "cameraStatus=2",
                                           "--intent", "Set Exposure Time", "--exposure-time", "5", "--input", "s.txt"},
                                          error);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->headless);
    EXPECT_EQ(cl->home, "/tmp/x");
    EXPECT_EQ(cl->deviceOverrides, (std::vector<std::string>{"cameraStatus=2"}));
    EXPECT_EQ(cl->intentParameters.at("exposure-time"), "5");
    EXPECT_EQ(cl->input, "s.txt");
    // The intent's option may come before the intent itself.
    auto before = velmora::CommandLine::parse({"--exposure-time", "7", "--intent", "Set Exposure Time"}, error);
    ASSERT_TRUE(before) << error;
    EXPECT_EQ(before->intentParameters.at("exposure-time"), "7");

    // The global options before or after the library command; its own options stay its own, and
    // after "--" every word is a file.
    struct Library {
        std::vector<std::string> args;
        std::vector<std::string> command;
    };
    // In the third case the global --device and its value are taken out even though they come
    // after import. In the fourth, the "--home" after "--" stays a word of the command, and home
    // is /tmp/x from the earlier --home.
    for (auto& c : std::vector<Library>{
             {{"--home", "/tmp/x", "library", "import", "--screenshot", "a.png"},
              {"library", "import", "--screenshot", "a.png"}},
             {{"library", "list", "--home", "/tmp/x"}, {"library", "list"}},
             {{"library", "--home", "/tmp/x", "import", "--device", "k=v", "a.png"}, {"library", "import", "a.png"}},
             {{"--home", "/tmp/x", "library", "import", "--", "--home", "b.png"},
              {"library", "import", "--", "--home", "b.png"}},
         }) {
        auto lib = velmora::CommandLine::parse(c.args, error);
        ASSERT_TRUE(lib) << error;
        EXPECT_EQ(lib->home, "/tmp/x");
        EXPECT_EQ(lib->command, c.command);
    }

    struct Bad {
        std::vector<std::string> args;
        std::string error;
    };
    for (auto& c : std::vector<Bad>{
             {{"--bogus"}, "unknown option \"--bogus\""},
             {{"stray"}, "unexpected argument \"stray\""},
             {{"--home"}, "option --home needs a value"},
             {{"--device", "novalue"}, "--device expects KEY=VALUE, got \"novalue\""},
             {{"--expose", "0"}, "--expose expects whole seconds from 1 to 30, got \"0\""},
             {{"--expose", "abc"}, "--expose expects whole seconds from 1 to 30, got \"abc\""},
             {{"--exposure-time", "5"},
              "--exposure-time belongs to the intent \"Set Exposure Time\": give --intent \"Set Exposure Time\" with it"},
             {{"--camera", "synthetic", "library", "list"},
              "--camera is for running the app; the library command does not take it"},
             {{"library", "list", "--input", "s.txt"}, ""},  // the command's own word: library reports it
         }) {
        error.clear();
        auto parsed = velmora::CommandLine::parse(c.args, error);
        // An empty expected text means the words must parse without error.
        if (c.error.empty()) {
            EXPECT_TRUE(parsed);
            continue;
        }
        // The first word is printed on failure to show which case broke.
        EXPECT_FALSE(parsed) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
}
