// The widget host's side: loading extension libraries (and refusing bad ones), the lock screen
// drawn from a loaded extension, its taps, and the launcher that opens the app.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "TestSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/intents/IntentInbox.h"
#include "kit/ui/Image.h"
#include "kit/ui/Window.h"
#include "kit/widgets/AppLauncher.h"
#include "kit/widgets/LockScreenViewController.h"
#include "kit/widgets/WidgetExtension.h"
#include "kit/widgets/WidgetGallery.h"

namespace {

// Errors are checked by pieces, so a message can carry more wording or a full path around the
// named parts.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(WidgetExtensionLoading, BadLibrariesGiveAClearReasonAndTheHostCarriesOn) {
    testing_support::TempDir dir;
    auto notALibrary = dir.path() / "notes.so";
    std::ofstream(notALibrary) << "this is text, not a shared library\n";
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::vector<std::string> parts;  // the message names the library and the cause
    };
    // Each case is a file that fails to load in a different way: absent, a directory, plain text,
    // or a built fixture with no entry point, an unresolved symbol, a crash or a throwing bundle.
    // The loop runs on after the crashing case, so that failure must come back as an error string
    // naming the signal.
    std::vector<Case> cases = {
        {"missing", dir.path() / "absent.so", {"no extension library at ", "absent.so"}},
        {"a folder", dir.path(), {"no extension library at "}},
        {"not a library", notALibrary, {"cannot load the extension library ", "notes.so"}},
        {"no entry point", FIXTURE_NO_ENTRY, {"is not a widget extension", "kit_widget_extension_main"}},
        {"unresolved symbol", FIXTURE_MISSING_SYMBOL, {"cannot load the extension library ", "fixture_function_nobody_defines"}},
        {"crashes while loading", FIXTURE_CRASHES, {"crashed while loading (signal 6"}},
        {"bundle throws", FIXTURE_THROWING_BUNDLE, {"failed to start: its widget bundle failed: the bundle cannot be made"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // On failure load gives an empty pointer and leaves the reason in error; the pointer and
        // the text are checked separately.
        auto extension = kit::WidgetExtension::load(c.path, error);
        EXPECT_FALSE(extension);
        for (auto& part : c.parts) EXPECT_TRUE(contains(error, part)) << error;
    }
}

// Loads the built extension before each test and points the main bundle's resources at the
// extension's. The image cache is cleared on both sides so images found through one resource path
// are not reused after the path changes.
class LockScreen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        extension = kit::WidgetExtension::load(VELMORA_EXTENSION, error);
        ASSERT_TRUE(extension) << error;
        kit::Bundle::main().setResourcePath(extension->bundle()->resourcePath());
        kit::Image::clearCache();
    }
    void TearDown() override {
        kit::Bundle::main().setResourcePath({});
        kit::Image::clearCache();
    }
    // Puts a lock screen for the given extension at the root of a new key window. Its openApp and
    // reportFailure go into the fixture's vectors, so no app is started and failures can be
    // counted. The environment is drained before the screen is returned.
    std::shared_ptr<kit::LockScreenViewController> show(std::shared_ptr<kit::WidgetExtension> ext) {
        auto screen = std::make_shared<kit::LockScreenViewController>(ext);
        screen->openApp = [this](const kit::AppOpenRequest& r) { launches.push_back(r); };
        screen->reportFailure = [this](const std::string& m) { failures.push_back(m); };
        window = kit::Window::make();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        env.drain();
        return screen;
    }
    static kit::Point centre(const kit::Rect& r) { return kit::Point{r.midX(), r.midY()}; }

    testing_support::AppEnvironment env;
    std::shared_ptr<kit::WidgetExtension> extension;
    std::shared_ptr<kit::Window> window;
    std::vector<kit::AppOpenRequest> launches;  // the launcher the tests put in the host's place
    std::vector<std::string> failures;
};

TEST_F(LockScreen, TheBuiltExtensionFillsTheCircularSlotAndTheControlSurface) {
    auto screen = show(extension);
    ASSERT_TRUE(screen->widget());
    EXPECT_EQ(screen->widget()->kind(), "VelmoraWidget");
    ASSERT_TRUE(screen->control());
    EXPECT_EQ(screen->controlLabel()->text(), "Open Velmora");
    // reloadTimeline returns an empty string on success and a message on failure.
    ASSERT_EQ(screen->reloadTimeline(), "");
    EXPECT_EQ(screen->schedule().timeline().entries.size(), 5u);

    kit::Rect slot = screen->widgetSlotFrame();
    // The circular slot is 76 × 76 points and centred horizontally in the window.
    EXPECT_EQ(slot.size, (kit::Size{76, 76}));
    EXPECT_DOUBLE_EQ(slot.midX(), window->bounds().midX());
    auto* content = dynamic_cast<kit::WidgetContainerView*>(screen->widgetContentView());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->frame(), (kit::Rect{0, 0, 76, 76}));
    // A clear container background: the slot shows the wallpaper, not the host's platter.
    EXPECT_EQ(content->superview()->backgroundColor(), kit::Color::clear());
    EXPECT_TRUE(failures.empty());
}

TEST_F(LockScreen, TheGalleryOffersTheWidgetOnlyInTheCircularFamilyAndTheControl) {
    auto items = kit::widgetGalleryItems(*extension, 390);
    // The first item is the widget with the accessoryCircular family. The second is the control,
    // which has no family.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, "VelmoraWidget");
    EXPECT_EQ(items[0].family, std::optional<kit::WidgetFamily>(kit::WidgetFamily::accessoryCircular));
    EXPECT_EQ(items[0].displayName, "Open Velmora");
    EXPECT_EQ(items[0].preview.date, kit::Date::now());  // the snapshot, dated now
    EXPECT_TRUE(items[0].preview.value);
    EXPECT_FALSE(items[1].family);
    EXPECT_EQ(items[1].displayName, "Open Velmora");
    EXPECT_EQ(items[1].description, "This control opens Velmora");
}

TEST_F(LockScreen, TapsOpenTheAppAndTheControlHandsItsIntentOver) {
    auto screen = show(extension);
    ASSERT_EQ(screen->reloadTimeline(), "");
    // A tap on the widget slot asks for a plain open: a default request, with no intent.
    window->tap(centre(screen->widgetSlotFrame()));
    env.advance(0.5);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], kit::AppOpenRequest{});

    window->tap(centre(screen->controlButtonFrame()));
    env.advance(0.5);  // the intent runs on the main queue first, then the app opens
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].intentTypeName, std::optional<std::string>("OpenVelmoraIntentWidget"));
    EXPECT_EQ(launches[1].intentTitle, "Open Velmora");

    // A tap elsewhere on the lock screen opens nothing.
    window->tap(kit::Point{20, 400});
    env.advance(0.5);
    EXPECT_EQ(launches.size(), 2u);
}

TEST_F(LockScreen, TheTimelineIsAskedForAgainWhenItsPolicySays) {
    auto screen = show(extension);
    kit::Date start = kit::Date::now();
    ASSERT_EQ(screen->reloadTimeline(), "");
    ASSERT_EQ(screen->timelineRequests(), 1);
    // At 3 h 59 min the fourth entry (index 3) is current, and the reload date is not reached, so
    // no new request is made.
    screen->update(kit::Date{start.secondsSince1970 + 3 * 3600 + 59 * 60});
    EXPECT_EQ(screen->timelineRequests(), 1);
    EXPECT_EQ(screen->schedule().currentIndex(kit::Date{start.secondsSince1970 + 3 * 3600 + 59 * 60}), 3u);
    // The last entry comes four hours after the request: `atEnd` asks again then.
    kit::Date end{start.secondsSince1970 + 4 * 3600};
    screen->update(end);
    EXPECT_EQ(screen->timelineRequests(), 2);
}

TEST_F(LockScreen, AProviderThatThrowsIsReportedNotFatal) {
    std::string error;
    auto throwing = kit::WidgetExtension::load(FIXTURE_THROWING_PROVIDER, error);
    ASSERT_TRUE(throwing) << error;
    auto screen = show(throwing);
    ASSERT_TRUE(screen->widget());
    // The message names the widget's kind and ends with the text the provider threw.
    EXPECT_EQ(screen->reloadTimeline(),
              "the widget \"ThrowingWidget\" failed to give its timeline: the provider has no data");
    // The placeholder is still shown, and the host asks again only after the usual interval.
    EXPECT_TRUE(screen->widgetContentView());
    kit::Date now = kit::Date::now();
    // A failed timeline leaves no policy date, so the next request waits for
    // minimumReloadInterval: nothing at 60 s, and a second request one second past the interval.
    // By the end, only one failure has been passed to reportFailure.
    screen->update(kit::Date{now.secondsSince1970 + 60});
    EXPECT_EQ(screen->timelineRequests(), 1);
    screen->update(kit::Date{now.secondsSince1970 + kit::TimelineSchedule::minimumReloadInterval + 1});
    EXPECT_EQ(screen->timelineRequests(), 2);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(contains(failures[0], "the provider has no data"));
}

TEST(AppLauncher, PrintsOrHandsOverOrStarts) {
    testing_support::AppEnvironment env;
    kit::AppOpenRequest control{"OpenVelmoraIntentWidget", "Open Velmora"};
    // Paths with spaces are printed single-quoted, so the printed line can be pasted into a shell.
    kit::AppLauncher printer("/opt/my apps/velmora", "/home/a b", kit::AppLauncher::Mode::print);
    {
        kit::ConsoleCapture console;
        printer.open(kit::AppOpenRequest{});
        printer.open(control);
        EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                       "launch: '/opt/my apps/velmora' --home '/home/a b'",
                                       "launch: '/opt/my apps/velmora' --home '/home/a b' --intent OpenVelmoraIntentWidget"}));
    }
    // Each single quote becomes '\'' inside quotes, so it's turns into 'it'\''s'. An empty
    // argument becomes '' so it is kept, and a=b needs no quoting and stays bare.
    EXPECT_EQ(kit::AppLauncher::commandLine({"it's", "", "a=b"}), "'it'\\''s' '' a=b");

    // An app listening with the same home gets the request; no second app is started.
    std::mutex mutex;  // the inbox calls its handler on its own thread
    std::vector<kit::IntentRequest> received;
    std::string error;
    // The socket path comes from the home folder, the same one the runner is given below. The
    // handler returns an empty string for each request it takes.
    auto inbox = kit::IntentInbox::listen(kit::IntentInbox::socketPath(env.home.path()),
                                          [&](const kit::IntentRequest& r) {
                                              std::lock_guard lock(mutex);
                                              received.push_back(r);
                                              return std::string();
                                          },
                                          error);
    ASSERT_TRUE(inbox) << error;
    // The program path does not exist, so the console lines below can only come from handing the
    // request to the listening inbox.
    kit::AppLauncher runner("/nonexistent/velmora", env.home.path(), kit::AppLauncher::Mode::run);
    {
        kit::ConsoleCapture console;
        runner.open(control);
        runner.open(kit::AppOpenRequest{});
        // A request with an intent is reported by its title in quotes, and a plain open as open.
        EXPECT_EQ(console.lines(), (std::vector<std::string>{"sent to the running app: \"Open Velmora\"",
                                                              "sent to the running app: open"}));
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0].intent, std::optional<std::string>("OpenVelmoraIntentWidget"));
        // The plain open arrives without an intent.
        EXPECT_FALSE(received[1].intent);
    }

    // Without it, the program is started (here one that does not exist: said, not fatal).
    inbox.reset();
    kit::ConsoleCapture console;
    runner.open(control);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0], "could not launch /nonexistent/velmora: No such file or directory");
}
