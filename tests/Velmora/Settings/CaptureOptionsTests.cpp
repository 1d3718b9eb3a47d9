// The capture-options screen in a navigation stack presented over a stand-in camera screen, driven
// through the window with injected touches, on a manual clock with queues that run when drained.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Settings/CustomOptionsController.h"
#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;
using velmora::CustomOptionsController;

namespace {

class CaptureOptionsTest : public ::testing::Test {
protected:
    // Clears the shared system settings and any custom access-prompt handler a previous test
    // installed, so prompts here are not answered by leftover code.
    void SetUp() override {
        kit::SystemSettings::shared().reset();
        kit::AccessPrompt::setHandler({});
        // The standard defaults outlive a test's home folder: start from no values.
        for (const char* key : {"indicatorVisible", "locationOn2"}) kit::UserDefaults::standard().removeObject(key);
    }
    // Mirrors SetUp and also drops the application delegate, because one test installs a delegate
    // whose orientation lock it changes.
    void TearDown() override {
        kit::AccessPrompt::setHandler({});
        kit::SystemSettings::shared().reset();
        kit::Application::shared().setDelegate(nullptr);
    }
    void show() {
        window = kit::Window::make();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        // Zero-length advance of the manual clock, so work already queued by showing the window
        // runs before anything is presented over the root.
        env.advance(0);
        screen = CustomOptionsController::make(kit::TableViewStyle::insetGrouped);
        navigation = kit::NavigationController::make(screen);
        camera->present(navigation, false);
        settle();
    }
    void settle() { testing_support::settle(env, *window); }
    // Returns the accessory view of row 0 in the given section as a switch. It is null when the
    // table has no cell there or the accessory is not a switch; callers that dereference it rely
    // on show() having loaded the table.
    std::shared_ptr<kit::Switch> toggle(int section) {
        auto cell = screen->tableView()->cellForRowAt({section, 0});
        return cell ? std::dynamic_pointer_cast<kit::Switch>(cell->accessoryView()) : nullptr;
    }
    // Taps through the window at the switch's centre, so hit testing and the control's own change
    // path run as for a user, rather than calling setOn. settle() then lets any asynchronous
    // permission answer or alert arrive.
    void tapSwitch(int section) {
        window->tap(centerInWindow(*toggle(section)));
        settle();
    }
    // Null when nothing is presented or what is presented is not an alert.
    std::shared_ptr<kit::AlertController> alert() {
        // Presented from the outermost container, the navigation controller.
        return std::dynamic_pointer_cast<kit::AlertController>(navigation->presentedViewController());
    }
    // Writes two values on the shared simulated device: the current location authorisation status,
    // and the answer a system prompt would give. The answer defaults to 4, the status the loop
    // test calls "when in use".
    static void setLocation(int status, int answer = 4) {
        kit::SimulatedDevice::shared().set("locationStatus", status);
        kit::SimulatedDevice::shared().set("locationAnswer", answer);
    }
    // Goes through boolForKey, so a missing key and a stored false both read false; checks that
    // must tell them apart use objectForKey.
    static bool stored(const char* key) { return kit::UserDefaults::standard().boolForKey(key); }

    // Manual clock and run-when-drained queues, stepped together with the window's layout by
    // settle().
    AppEnvironment env;
    std::shared_ptr<kit::Window> window;
    // Replaced after each case of the loop test so every show() presents over a fresh root.
    std::shared_ptr<kit::ViewController> camera = std::make_shared<kit::ViewController>();
    std::shared_ptr<CustomOptionsController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
};

}  // namespace

// Only locationOn2 is seeded before showing, so section 1 must come up on while section 0, whose
// key SetUp removed, comes up off.
TEST_F(CaptureOptionsTest, TwoSectionsShowTheirTextsAndTheStoredValues) {
    kit::UserDefaults::standard().setBool("locationOn2", true);
    show();
    auto& table = *screen->tableView();
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(0), 1);
    EXPECT_EQ(table.numberOfRowsInSection(1), 1);
    EXPECT_EQ(screen->titleForHeaderInSection(table, 0), "Smart Indicator");
    EXPECT_EQ(screen->titleForFooterInSection(table, 0),
              "While capturing, a small reticle will indicate camera movement. Try to keep the green cross centered "
              "for the sharpest results.");
    EXPECT_EQ(screen->titleForHeaderInSection(table, 1), "GPS Location");
    EXPECT_EQ(screen->titleForFooterInSection(table, 1), "If enabled, your location will be saved in the photo's metadata.");
    // Section 7 does not exist, yet it still gets the location header: the screen's header choice
    // treats every section other than 0 as section 1.
    EXPECT_EQ(screen->titleForHeaderInSection(table, 7), "GPS Location") << "any other section reads as section 1";
    EXPECT_EQ(table.cellForRowAt({0, 0})->textLabel()->text(), "Activate Indicator");
    EXPECT_EQ(table.cellForRowAt({1, 0})->textLabel()->text(), "Activate Location");
    EXPECT_EQ(table.cellForRowAt({0, 0})->selectionStyle, kit::TableViewCellSelectionStyle::none);
    EXPECT_EQ(toggle(0)->tag(), 0);
    EXPECT_EQ(toggle(1)->tag(), 1);
    EXPECT_FALSE(toggle(0)->isOn()) << "a key never written shows its switch off";
    EXPECT_TRUE(toggle(1)->isOn());
    EXPECT_EQ(screen->title, "Custom Options");
    EXPECT_EQ(screen->overrideUserInterfaceStyle(), kit::UserInterfaceStyle::dark);
    EXPECT_EQ(navigation->navigationBar()->tintColor(), kit::Color::whiteColor());
    // Exactly one right bar button; its image is only checked for presence.
    ASSERT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItems()[0]->image) << "camera.fill";

    // The indicator needs no permission and is stored at once, both ways.
    tapSwitch(0);
    EXPECT_TRUE(stored("indicatorVisible"));
    tapSwitch(0);
    EXPECT_FALSE(stored("indicatorVisible"));
    // The status is still 4 after both indicator taps, so toggling the indicator made no location
    // request that could have changed it.
    EXPECT_EQ(kit::SimulatedDevice::shared().number("locationStatus"), 4) << "no location request for the indicator";
}

// Each case sets the starting status and the prompt's answer, taps the location switch once, then
// checks switch, stored key, alert and the resulting status. Worked case "not determined,
// refused": status 0 with answer 2 gives the switch back off, the key stored as false so it
// exists, no alert, and final status 2.
TEST_F(CaptureOptionsTest, LocationSwitchThroughEveryAuthorisation) {
    struct Case {
        const char* name;
        int status, answer;
        bool on, key, alert;
        int finalStatus;
    };
    const std::vector<Case> cases = {
        {"not determined, granted", 0, 4, true, true, false, 4},
        {"not determined, granted always", 0, 3, true, true, false, 3},
        {"not determined, refused", 0, 2, false, false, false, 2},
        {"when in use", 4, 4, true, true, false, 4},
        {"always", 3, 3, true, true, false, 3},
        {"denied", 2, 4, false, false, true, 2},
        {"restricted", 1, 4, false, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the key at the top of each pass lets the has_value check tell "stored false"
        // from "never written" for this case alone.
        kit::UserDefaults::standard().removeObject("locationOn2");
        setLocation(c.status, c.answer);
        show();
        tapSwitch(1);
        EXPECT_EQ(toggle(1)->isOn(), c.on);
        EXPECT_EQ(stored("locationOn2"), c.key);
        EXPECT_EQ(kit::UserDefaults::standard().objectForKey("locationOn2").has_value(), c.status != 1 && c.status != 2)
            << "denied and restricted leave the key unwritten";
        EXPECT_EQ(alert() != nullptr, c.alert);
        EXPECT_EQ(static_cast<int>(kit::SimulatedDevice::shared().number("locationStatus")), c.finalStatus);
        if (c.on) {  // and back off again, stored at once
            tapSwitch(1);
            EXPECT_FALSE(toggle(1)->isOn());
            EXPECT_FALSE(stored("locationOn2"));
            EXPECT_TRUE(kit::UserDefaults::standard().objectForKey("locationOn2").has_value());
        }
        // An open denied alert is closed through action 0, its Cancel action, and settle lets the
        // dismissal finish before the objects are dropped below.
        if (auto a = alert()) a->tapAction(0);
        settle();
        // Dropping the stack and making a new camera gives show() a clean presentation for the
        // next case; stored defaults other than the location key carry over between passes.
        window.reset();
        screen.reset();
        navigation.reset();
        camera = std::make_shared<kit::ViewController>();
    }
}

// The handler keeps the answer callback instead of calling it, holding the request open so the
// in-between state can be checked. Calling pending(2) later delivers a refusal.
TEST_F(CaptureOptionsTest, AskingWaitsForTheAnswerWithTheSwitchOn) {
    setLocation(0);
    kit::AccessPrompt::Answer pending;
    kit::AccessPrompt::setHandler([&](const std::string&, kit::AccessPrompt::Answer answer) { pending = std::move(answer); });
    show();
    tapSwitch(1);
    ASSERT_TRUE(pending) << "the system asks";
    EXPECT_TRUE(toggle(1)->isOn()) << "stays as the user set it";
    EXPECT_FALSE(kit::UserDefaults::standard().objectForKey("locationOn2")) << "not written before the answer";
    // A refusal given to a pending request turns the switch off and stores false. This differs
    // from starting out denied, which leaves the key unwritten.
    pending(2);
    settle();
    EXPECT_FALSE(toggle(1)->isOn());
    EXPECT_FALSE(stored("locationOn2"));
    EXPECT_TRUE(kit::UserDefaults::standard().objectForKey("locationOn2")) << "a refusal stores false";
}

// Starts denied, so the tap goes straight to the alert. Cancel only closes it and opens nothing.
// The second tap brings the alert back, and its Settings action asks the shared system settings to
// open, counted by openCount.
TEST_F(CaptureOptionsTest, DeniedAlertLeadsToTheSystemSettingsOrOnlyCloses) {
    setLocation(2);
    show();
    tapSwitch(1);
    auto a = alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title, "Location Access Denied");
    EXPECT_EQ(a->message, "To save location data, please grant permission in your device Settings.");
    ASSERT_EQ(a->actions().size(), 2u);
    EXPECT_EQ(a->actions()[0]->title, "Cancel");
    EXPECT_EQ(a->actions()[0]->style, kit::AlertActionStyle::defaultStyle);
    EXPECT_EQ(a->actions()[1]->title, "Settings");
    EXPECT_EQ(a->actions()[1]->style, kit::AlertActionStyle::cancel);
    a->tapAction("Cancel");
    settle();
    EXPECT_FALSE(alert());
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 0);

    tapSwitch(1);
    ASSERT_TRUE(alert());
    alert()->tapAction("Settings");
    settle();
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 1);
    // The switch is still off after the Settings action; nothing turns it on until the status
    // changes.
    EXPECT_FALSE(toggle(1)->isOn());
}

// Models the user changing the permission on the system's settings page while the screen is up.
// install(true) makes that page available, and each choose() sets a new location status that the
// screen picks up after settle().
TEST_F(CaptureOptionsTest, TheSwitchFollowsChangesMadeInTheSystemSettings) {
    setLocation(4);
    kit::UserDefaults::standard().setBool("locationOn2", true);
    show();
    kit::SystemSettings::shared().install(true);
    auto page = std::make_shared<kit::SystemSettingsViewController>("Velmora");
    page->loadViewIfNeeded();

    // Allowed again while the switch is on: kept on and stored.
    page->choose(kit::SystemSettingsViewController::location, 3);
    settle();
    EXPECT_TRUE(toggle(1)->isOn());
    EXPECT_TRUE(stored("locationOn2"));

    // Both refused values, 2 and 0, are tried from a switch that is on and a stored true, re-armed
    // on each pass, so each value alone must turn both off.
    for (int refused : {2, 0}) {
        kit::UserDefaults::standard().setBool("locationOn2", true);
        toggle(1)->setOn(true);
        page->choose(kit::SystemSettingsViewController::location, refused);
        settle();
        EXPECT_FALSE(toggle(1)->isOn()) << refused;
        EXPECT_FALSE(stored("locationOn2")) << refused;
    }
}

// The lock is set to 26 first, so the 2 seen afterwards can only come from the camera button's
// action. The same action dismisses the stack presented over the camera.
TEST_F(CaptureOptionsTest, CameraButtonClosesTheWholeStackInPortrait) {
    auto delegate = std::make_shared<velmora::AppDelegate>();
    delegate->restrictOrientation = 26;
    kit::Application::shared().setDelegate(delegate);
    show();
    auto item = screen->navigationItem().rightBarButtonItems().at(0);
    ASSERT_TRUE(item->action);
    item->action();
    settle();
    EXPECT_EQ(delegate->restrictOrientation, 2);
    EXPECT_FALSE(camera->presentedViewController());
}
