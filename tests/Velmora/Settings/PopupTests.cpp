// The campaign pop-up: shown once per installation by the camera screen, its picture opening the
// campaign page through the system, and the system's URL handling it relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Settings/PopupViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/ManualFrameSource.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/services/RemoteConfig.h"
#include "kit/ui/Application.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/URLOpening.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;
using velmora::PopupViewController;

namespace {

// The lines of a service record file under the home folder.
std::vector<std::string> records(const std::string& name) {
    // Reads line by line. A missing file leaves the stream failed and yields an empty list, so
    // counts on it are zero rather than an error.
    std::vector<std::string> lines;
    std::ifstream in(kit::AppHome::path() / "Services" / name);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
// Counts lines, not occurrences: a line holding the text twice counts once. The comparison's bool
// adds 0 or 1.
size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

// Each test starts as a new installation. The shown-once flag is removed, remote config and system
// settings are reset, and every capture device gets a manual frame source set to skip, so camera
// screens can run sessions without real frames. TearDown stops running sessions before the windows
// and screens holding them are released.
class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Third argument 0 keeps any value already set in the environment.
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        // The standard defaults outlive a test's home folder: a new installation.
        kit::UserDefaults::standard().removeObject("promoPopupShown");
        kit::SystemSettings::shared().reset();
        kit::RemoteConfig::remoteConfig().reset();
        kit::RemoteConfig::remoteConfig().setDefaults({});
        kit::CaptureDevice::resetDevices();
        // Set on every listed device before any camera screen is made, so whichever device a
        // camera screen uses is fed by a manual source.
        for (auto& device : kit::CaptureDevice::allDevices()) {
            auto source = std::make_shared<kit::ManualFrameSource>();
            source->setSkipping(true);
            device->setFrameSource(source);
        }
    }
    void TearDown() override {
        // The shared manager outlives the test; its delegate is cleared so it keeps no pointer
        // into this test's objects.
        velmora::SharedManager::shared().delegate = nullptr;
        // Sessions are stopped while their camera screens are still alive, before cameras is
        // cleared.
        for (auto& c : cameras)
            if (c->captureSession) c->captureSession->stopRunning();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        cameras.clear();
        popup.reset();
        // Drained after the releases, so work queued during teardown runs now instead of inside
        // the next test.
        env.drain();
        kit::CaptureDevice::resetDevices();
        kit::PhotoLibrary::resetShared();
        kit::RemoteConfig::remoteConfig().setDefaults({});
        kit::SystemSettings::shared().reset();
    }
    void settle() { testing_support::settle(env, *window); }
    // A camera screen as the root of a new key window, as at a launch.
    std::shared_ptr<velmora::ViewController> launchCamera() {
        // Each camera is kept in cameras so TearDown can stop its session. Each call also replaces
        // the window, so a second call models a new launch with the earlier screen off screen.
        auto camera = velmora::ViewController::make();
        cameras.push_back(camera);
        window = kit::Window::make();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        settle();
        return camera;
    }
    // A pop-up presented over a plain screen.
    void showPopup() {
        window = kit::Window::make();
        window->setRootViewController(base);
        window->makeKeyAndVisible();
        settle();
        // Made directly rather than by a camera screen, so the shown-once flag plays no part in
        // these tests.
        popup = PopupViewController::make();
        base->present(popup, false);
        settle();
    }

    AppEnvironment env;
    std::shared_ptr<kit::Window> window;
    std::vector<std::shared_ptr<velmora::ViewController>> cameras;
    std::shared_ptr<kit::ViewController> base = std::make_shared<kit::ViewController>();
    std::shared_ptr<PopupViewController> popup;
};

}  // namespace

// The first camera appearance presents the pop-up as a popover, sets promoPopupShown and logs one
// appear event. A later appearance and a later launch find the flag and present nothing.
TEST_F(PopupTest, ShownOnceAtTheFirstAppearanceOfACameraScreenPerInstallation) {
    auto camera = launchCamera();
    auto shown = std::dynamic_pointer_cast<PopupViewController>(camera->presentedViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->modalPresentationStyle, kit::ModalPresentationStyle::popover);
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey("promoPopupShown"));
    EXPECT_EQ(countContaining(records("analytics.jsonl"), "\"item_id\":\"campaign_3x_appear_velmora\""), 1u);

    // The close button lies above the picture and takes the touch: closing opens nothing.
    window->tap(centerInWindow(*shown->closeButton()));
    settle();
    EXPECT_FALSE(camera->presentedViewController());
    // Nothing was opened and no tap event was logged, which shows the touch reached the close
    // button and not the picture under it.
    EXPECT_TRUE(kit::SystemSettings::shared().openedURLs().empty());
    EXPECT_EQ(countContaining(records("analytics.jsonl"), "campaign_3x_tap_velmora"), 0u);

    // Appearing again (a full-screen screen closes over it) shows nothing.
    auto cover = std::make_shared<kit::ViewController>();
    cover->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
    camera->present(cover, false);
    settle();
    cover->dismiss(false);
    settle();
    EXPECT_EQ(camera->appearance(), kit::ViewController::Appearance::appeared);
    EXPECT_FALSE(camera->presentedViewController());

    // The next launch of the same installation: none either.
    kit::UserDefaults::standard().reload();
    auto next = launchCamera();
    EXPECT_FALSE(next->presentedViewController());
}

// Close button frame: 44 by 44, inset 16 from the top and right safe-area edges. For example, a
// 390-wide view with right inset 0 and top inset 47 puts it at x = 390 - 0 - 16 - 44 = 330, y = 47
// + 16 = 63.
TEST_F(PopupTest, LayoutAndLook) {
    showPopup();
    EXPECT_EQ(popup->view()->backgroundColor(), kit::Color::black());
    EXPECT_TRUE(popup->imageView->image()) << "asset \"3x_popup\"";
    EXPECT_EQ(popup->imageView->contentMode(), kit::ContentMode::scaleAspectFill);
    EXPECT_TRUE(popup->imageView->clipsToBounds());
    EXPECT_EQ(popup->imageView->frame(), popup->view()->bounds()) << "edge to edge";
    auto safe = popup->view()->safeAreaInsets();
    auto b = popup->view()->bounds();
    EXPECT_EQ(popup->closeButton()->frame(), kit::Rect(b.width() - safe.right - 16 - 44, safe.top + 16, 44, 44));
    EXPECT_EQ(popup->closeButton()->superview(), popup->view().get());
    // The last subview draws above the others, which is what lets it take the touch in the first
    // test.
    EXPECT_EQ(popup->view()->subviews().back(), popup->closeButton()) << "on top of the picture";
    auto layer = popup->closeButton()->layer();
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.3);
    EXPECT_DOUBLE_EQ(layer->shadowRadius(), 2);
    EXPECT_EQ(layer->shadowOffset(), (kit::Size{0, 1}));
}

// Each case sets or omits the three_x_url remote default, then taps the picture twice. Both taps
// are logged whatever happens; what opens depends on the value. No value opens the built-in
// address, an empty or unparsable value opens nothing without a message, and a parsable address
// with no handler opens nothing but prints one console line per tap.
TEST_F(PopupTest, TapOpensTheCampaignPageFromTheRemoteValueOrTheBuiltInOne) {
    struct Case {
        const char* name;
        std::optional<std::string> remote;
        std::optional<std::string> opened;
        bool cannotOpenLine;
    };
    const std::vector<Case> cases = {
        {"no remote value", std::nullopt, std::string(PopupViewController::builtInCampaignURL), false},
        {"remote value", std::string("https://example.com/deal?x=1"), std::string("https://example.com/deal?x=1"), false},
        {"empty value", std::string(""), std::nullopt, false},
        {"not a URL", std::string("https://exa mple.com"), std::nullopt, false},
        {"no app for it", std::string("shop-app://deal"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset each pass so openedURLs holds only this case's two taps.
        kit::SystemSettings::shared().reset();
        std::map<std::string, std::string> defaults;
        if (c.remote) defaults["three_x_url"] = *c.remote;
        kit::RemoteConfig::remoteConfig().setDefaults(defaults);
        showPopup();
        kit::ConsoleCapture console;
        // Counted before tapping because the analytics file keeps growing across passes.
        const size_t before = countContaining(records("analytics.jsonl"), "campaign_3x_tap_velmora");
        for (int i = 0; i < 2; ++i) {
            window->tap(centerInWindow(*popup->imageView));
            settle();
        }
        EXPECT_EQ(countContaining(records("analytics.jsonl"), "\"item_id\":\"campaign_3x_tap_velmora\""), before + 2);
        std::vector<std::string> expected;
        if (c.opened) expected = {*c.opened, *c.opened};
        EXPECT_EQ(kit::SystemSettings::shared().openedURLs(), expected);
        // value_or gives an empty suffix when there is no remote value; those cases expect zero
        // matching lines.
        EXPECT_EQ(console.count("Error: Cannot open the URL: " + c.remote.value_or("")), c.cannotOpenLine ? 2u : 0u);
        // Opening leaves the pop-up presented, so it is dismissed by hand before the next pass
        // presents a new one.
        EXPECT_EQ(base->presentedViewController(), popup) << "the pop-up stays";
        popup->dismiss(false);
        settle();
    }
    // Four records, from two taps in each of the two cases that opened something.
    EXPECT_EQ(countContaining(records("opened-urls.jsonl"), "\"via\":\"open\""), 4u) << "headless: recorded only";
}

// Parsing and openability are separate. A relative path parses with empty scheme and host but
// cannot be opened, and an unknown scheme parses but cannot be opened. Spaces, malformed or short
// percent escapes, a control character and raw non-ASCII bytes all fail parsing. absoluteString
// returns the text unchanged, even though scheme() comes back lower-cased while host() keeps its
// case.
TEST(URLOpening, WhatMakesAURLAndWhatTheSystemCanOpen) {
    struct Case {
        const char* text;
        bool url;
        const char* scheme;
        const char* host;
        bool openable;
    };
    const std::vector<Case> cases = {
        {"https://www.example.com/a?b=c#d", true, "https", "www.example.com", true},
        {"HTTP://user@Example.com:8080/x", true, "http", "Example.com", true},
        {"mailto:someone@example.com", true, "mailto", "", true},
        {"app-settings:", true, "app-settings", "", true},
        {"shop-app://deal", true, "shop-app", "deal", false},
        {"/relative/path", true, "", "", false},
        {"https://example.com/%E2%9C%93", true, "https", "example.com", true},
        {"", false, "", "", false},
        {"https://exa mple.com", false, "", "", false},
        {"https://example.com/%G1", false, "", "", false},
        {"https://example.com/%4", false, "", "", false},
        {"https://example.com/\n", false, "", "", false},
        {"https://example.com/\xC3\xA9", false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = kit::URL::make(c.text);
        ASSERT_EQ(url.has_value(), c.url);
        if (url) {
            EXPECT_EQ(url->scheme(), c.scheme);
            EXPECT_EQ(url->host(), c.host);
            EXPECT_EQ(url->absoluteString(), c.text);
        }
        // Checked for every text, including ones that do not parse; those are never openable.
        EXPECT_EQ(kit::canOpenURL(c.text), c.openable);
    }
}

// With system settings installed, openURL for a web address presents a browser page over the root
// and reports success. The page's open button hands the address to desktopOpener, which is
// replaced here to collect it. A scheme with no handler reports false and presents nothing.
TEST_F(PopupTest, InTheWindowOpeningShowsTheBrowserPageWhoseOpenButtonHandsTheAddressOver) {
    kit::SystemSettings::shared().install(true);
    std::vector<std::string> handedOver;
    auto saved = kit::SafariViewController::desktopOpener();
    // Assigning through desktopOpener() replaces the shared opener; saved keeps the previous one
    // so the end of the test can put it back.
    kit::SafariViewController::desktopOpener() = [&](const std::string& url) { handedOver.push_back(url); };
    window = kit::Window::make();
    window->setRootViewController(base);
    window->makeKeyAndVisible();
    settle();

    std::optional<bool> opened;
    kit::openURL("https://example.com/page", {}, [&](bool ok) { opened = ok; });
    settle();
    EXPECT_EQ(opened, true);
    auto page = std::dynamic_pointer_cast<kit::SafariViewController>(base->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->addressLabel()->text(), "https://example.com/page");
    window->tap(centerInWindow(*page->openButton()));
    settle();
    EXPECT_EQ(handedOver, (std::vector<std::string>{"https://example.com/page"}));
    // The hand-over is also recorded once in the opened-URLs file.
    EXPECT_EQ(countContaining(records("opened-urls.jsonl"), "https://example.com/page"), 1u);
    window->tap(centerInWindow(*page->doneButton()));
    settle();
    EXPECT_FALSE(base->presentedViewController());

    kit::openURL("shop-app://deal", {}, [&](bool ok) { opened = ok; });
    settle();
    EXPECT_EQ(opened, false);
    EXPECT_FALSE(base->presentedViewController());
    kit::SafariViewController::desktopOpener() = saved;
}
