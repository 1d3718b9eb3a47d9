// The onboarding: four introduction pages and the sign-up page in a page view, Continue through
// them, and leaving for the camera or the permission screen; shown at an installation's first
// launch only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "Velmora/Launch/SceneDelegate.h"
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Welcome/OBMainViewController.h"
#include "Velmora/Welcome/PermissionViewController2.h"
#include "Velmora/Welcome/QLIntroOBViewController.h"
#include "kit/capture/CaptureSession.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;
using velmora::OBMainViewController;
using velmora::QLIntroOBViewController;

namespace {

// Each test builds its own window and onboarding through show(). TearDown detaches the root and
// drains the environment so that controllers do not outlive the test.
class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting before configuring gives every test a fresh backend configuration.
        kit::BackendConfiguration::reset();
        kit::BackendConfiguration::configure();
        // Camera screens pushed here get no frames: nothing to start.
        kit::SimulatedDevice::shared().set("cameraStatus", 2);
    }
    void TearDown() override {
        // The window stays null in tests that never call show().
        if (window) window->setRootViewController(nullptr);
        env.drain();
    }
    // The onboarding as the app shows it (in a navigation controller), or bare.
    void show(bool inNavigation = true) {
        // A new onboarding is made on every call, so each case of the Continue test starts again
        // on page 0.
        onboarding = OBMainViewController::make();
        window = kit::Window::make();
        if (inNavigation) {
            navigation = kit::NavigationController::make(onboarding);
            navigation->setNavigationBarHidden(true, false);
            window->setRootViewController(navigation);
        } else {
            window->setRootViewController(onboarding);
        }
        window->makeKeyAndVisible();
        settle();
    }
    void settle() { testing_support::settle(env, *window); }
    // Returns the index in pages() of the controller the page view shows first, or −1 when nothing
    // is shown or the shown controller is not one of the pages.
    int shownPage() {
        auto& pages = onboarding->pages();
        for (size_t i = 0; i < pages.size(); ++i)
            if (!onboarding->viewControllers().empty() && onboarding->viewControllers().front() == pages[i]) return static_cast<int>(i);
        return -1;
    }
    void tapContinue() {
        // Settling after the tap lets the page change or push finish before the next assertion.
        window->tap(centerInWindow(*onboarding->continueButton));
        settle();
    }
    // Sets the device statuses that the onboarding reads when it leaves; the Continue test's table
    // pins down which screen each pair leads to.
    static void setAccess(int photos, int camera) {
        kit::SimulatedDevice::shared().set("photosStatus", photos);
        kit::SimulatedDevice::shared().set("cameraStatus", camera);
    }

    AppEnvironment env;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<OBMainViewController> onboarding;
    std::shared_ptr<kit::NavigationController> navigation;
};

}  // namespace

TEST_F(OnboardingTest, FivePagesWithTheirTextsAndTheSignUpPageLast) {
    show();
    const auto& pages = onboarding->pages();
    // The five pages are the four introduction pages plus the sign-up page.
    ASSERT_EQ(pages.size(), 5u);
    struct Expected {
        const char* title;
        const char* text;
        bool icon;
    };
    const Expected expected[] = {
        {"Hello, Velmora!", "Velmora is a revolutionary app that allows you to shoot long exposure photos completely handheld!", false},
        {"Forget your Tripod", "You can now shoot from 1 to 30 seconds, without the need for a tripod or ND filters!", true},
        {"AI-Powered", "Velmora uses the Neural Engine of your iPhone to neutralize camera shake, for sharp results in any condition!", true},
        {"Keep Steady!", "Our Smart Indicator will help you stay on track. Keep the green cross in the center for best results!", true},
    };
    for (int i = 0; i < 4; ++i) {
        auto page = std::dynamic_pointer_cast<QLIntroOBViewController>(pages[i]);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->OBTitle->text(), expected[i].title);
        EXPECT_EQ(page->OBSubtitle->text(), expected[i].text);
        EXPECT_TRUE(page->imageBackground->image()) << "page " << i + 1;
        // Only the first page hides its icon, so its icon image is not checked.
        EXPECT_EQ(page->iconView->isHidden(), !expected[i].icon);
        if (expected[i].icon) {
            EXPECT_TRUE(page->iconView->image()) << "page " << i + 1;
        }
    }
    EXPECT_EQ(pages[4], onboarding->loginVC);
    // The onboarding is the sign-up page's delegate through a weak pointer; lock() yields null
    // once the onboarding is gone.
    EXPECT_EQ(onboarding->loginVC->loginDelegate.lock().get(), static_cast<velmora::LoginDelegate*>(onboarding.get()));

    // The first page's layout.
    auto first = std::static_pointer_cast<QLIntroOBViewController>(pages[0]);
    // On the 390×844 window the title ends 250 above the bottom at 594, with width 350 = 390 −
    // 2×20. The icon is centred at x 145 = (390 − 100) / 2 and ends 30 above the title. The button
    // top is 844 − 34 − 50 − 55 = 705, with width 360 = 390 − 2×15.
    EXPECT_EQ(first->imageBackground->frame(), kit::Rect(0, 0, 390, 844));
    auto title = first->OBTitle->frame();
    EXPECT_EQ(title.maxY(), 844 - 250);
    EXPECT_EQ(title.minX(), 20);
    EXPECT_EQ(title.width(), 350);
    EXPECT_EQ(first->OBSubtitle->frame().minY(), title.maxY() + 20);
    EXPECT_EQ(first->iconView->frame(), kit::Rect(145, title.minY() - 30 - 100, 100, 100));
    EXPECT_EQ(onboarding->continueButton->frame(), kit::Rect(15, 844 - 34 - 50 - 55, 360, 55));
    // The button sits on the onboarding's own view, not on a page, so it stays in place through
    // page changes.
    EXPECT_EQ(onboarding->continueButton->superview(), onboarding->view().get());

    // The indicator counts five pages; the neighbours end at both ends.
    EXPECT_FALSE(onboarding->pageControl()->isHidden());
    EXPECT_EQ(onboarding->pageControl()->numberOfPages(), 5);
    // The data source returns null at both ends and for a controller that is not one of its pages.
    EXPECT_EQ(onboarding->viewControllerBefore(*onboarding, *pages[0]), nullptr);
    EXPECT_EQ(onboarding->viewControllerAfter(*onboarding, *pages[4]), nullptr);
    auto stranger = std::make_shared<kit::ViewController>();
    EXPECT_EQ(onboarding->viewControllerAfter(*onboarding, *stranger), nullptr);
}

TEST_F(OnboardingTest, ContinueWalksThePagesThenLeavesByTheAccesses) {
    struct Case {
        int photos, camera;
        bool camera_screen;
    };
    // The call without an access level reads a limited photo grant as authorised.
    for (const auto& c : std::vector<Case>{{3, 3, true}, {3, 2, false}, {0, 3, false}, {4, 3, true}}) {
        SCOPED_TRACE("photos " + std::to_string(c.photos) + ", camera " + std::to_string(c.camera));
        setAccess(c.photos, c.camera);
        show();
        for (int page = 0; page < 4; ++page) {
            EXPECT_EQ(shownPage(), page);
            // The page indicator tracks the shown page on every step.
            EXPECT_EQ(onboarding->pageControl()->currentPage(), page);
            tapContinue();
        }
        EXPECT_EQ(shownPage(), 4);
        // Before the last tap only the onboarding is on the stack, and Continue on the sign-up
        // page pushes exactly one controller on top of it.
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        tapContinue();
        ASSERT_EQ(navigation->viewControllers().size(), 2u);
        auto top = navigation->topViewController();
        EXPECT_EQ(dynamic_cast<velmora::ViewController*>(top.get()) != nullptr, c.camera_screen);
        EXPECT_EQ(dynamic_cast<velmora::PermissionViewController2*>(top.get()) != nullptr, !c.camera_screen);
        EXPECT_EQ(navigation->viewControllers().front(), onboarding) << "the onboarding stays beneath";
        if (auto camera = std::dynamic_pointer_cast<velmora::ViewController>(top)) {
            // Stops any running capture session before this case's window is torn down.
            if (camera->captureSession) camera->captureSession->stopRunning();
        }
        // Tears down inside the loop because the fixture's TearDown runs only once, after all
        // cases.
        window->setRootViewController(nullptr);
        env.drain();
    }
}

TEST_F(OnboardingTest, SwipingBackAndForthKeepsTheSameSignUpPage) {
    show();
    for (int i = 0; i < 4; ++i) tapContinue();
    auto signUp = onboarding->viewControllers().front();
    EXPECT_EQ(signUp, onboarding->loginVC);
    // Disabling the button marks this instance, so the last check shows the page view reused it
    // instead of making another.
    onboarding->loginVC->signInButton->setEnabled(false);  // some state of its own
    // Dragging right from x 50 to 380 moves back to page 3; the reverse drag returns to the
    // sign-up page.
    window->drag({50, 400}, {380, 400}, 10, 0.2);
    settle();
    EXPECT_EQ(shownPage(), 3);
    window->drag({380, 400}, {50, 400}, 10, 0.2);
    settle();
    EXPECT_EQ(onboarding->viewControllers().front(), signUp);
    EXPECT_FALSE(onboarding->loginVC->signInButton->isEnabled());
}

TEST_F(OnboardingTest, ACompletedSignInLeavesAsContinueDoes) {
    setAccess(3, 2);
    show();
    for (int i = 0; i < 4; ++i) tapContinue();
    kit::ConsoleCapture console;
    window->tap(centerInWindow(*onboarding->loginVC->signInButton));
    settle();
    // Sign-in goes through the delegate, which logs this line, and with access (3, 2) it pushes
    // the permission screen just as Continue would.
    EXPECT_TRUE(console.count("Triggering delegate!"));
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<velmora::PermissionViewController2>(navigation->topViewController()));
}

TEST_F(OnboardingTest, WithoutANavigationControllerItCannotBeLeft) {
    setAccess(3, 2);
    show(/*inNavigation=*/false);
    // The fifth tap lands on the sign-up page, and without a navigation controller nothing is
    // pushed, so page 4 stays.
    for (int i = 0; i < 5; ++i) tapContinue();
    EXPECT_EQ(shownPage(), 4);
    // Completing sign-in directly neither replaces the root nor presents anything modally.
    onboarding->loginDidComplete();
    settle();
    EXPECT_EQ(window->rootViewController(), onboarding);
    EXPECT_FALSE(onboarding->presentedViewController());
}

TEST_F(OnboardingTest, CannotBeUnarchived) {
    // The trap turns the fatal stop into a FatalError exception, so the message can be checked.
    kit::FatalTrap trap;
    try {
        OBMainViewController::make(kit::Coder());
        FAIL() << "unarchiving must stop the app";
    } catch (const kit::FatalError& e) {
        EXPECT_STREQ(e.what(), "init(coder:) has not been implemented");
    }
}

TEST_F(OnboardingTest, ShownAtTheFirstLaunchOfAnInstallationOnly) {
    auto& defaults = kit::UserDefaults::standard();
    // Removing the key simulates a fresh installation.
    defaults.removeObject(velmora::SceneDelegate::onboardingShownKey);
    velmora::SceneDelegate::skipsOnboarding = true;
    EXPECT_FALSE(velmora::SceneDelegate::showsOnboarding()) << "a scripted exposure skips it";
    velmora::SceneDelegate::skipsOnboarding = false;
    ASSERT_TRUE(velmora::SceneDelegate::showsOnboarding());
    auto root = std::dynamic_pointer_cast<kit::NavigationController>(velmora::SceneDelegate::makeOnboarding());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isNavigationBarHidden());
    EXPECT_TRUE(std::dynamic_pointer_cast<OBMainViewController>(root->viewControllers().front()));
    // makeOnboarding records the key itself, so every later showsOnboarding() call returns false.
    EXPECT_FALSE(velmora::SceneDelegate::showsOnboarding()) << "never again";
    EXPECT_TRUE(defaults.boolForKey(velmora::SceneDelegate::onboardingShownKey));
}
