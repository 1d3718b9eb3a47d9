/*
 * Tests velmora::dismissToCamera. Called from a presented screen, or from deep inside a presented
 * navigation stack, it closes everything the camera screen presents. When the shared application
 * delegate is a velmora::AppDelegate it also sets that delegate's restrictOrientation to 2, while
 * a delegate of another type keeps answering with its own orientations.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/App/DismissToCamera.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;

namespace {

// A stand-in camera screen presenting one screen, in a visible window.
struct PresentedScreen : ::testing::Test {
    // Declared first, so the environment (home folder, manual clock, main run loop) is set up
    // before the screens and window are made, and destroyed after them.
    AppEnvironment env;
    std::shared_ptr<kit::ViewController> camera = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::ViewController> presented = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::Window> window = kit::Window::make();

    void SetUp() override {
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        // advance(0) lets the window finish showing before anything is presented; advance(1) then
        // gives the presentation time to complete.
        env.advance(0);
        camera->present(presented, false);
        env.advance(1);
        ASSERT_EQ(camera->presentedViewController(), presented);
    }
    // Clears the shared delegate that the tests set, so it does not outlive the fixture.
    void TearDown() override { kit::Application::shared().setDelegate(nullptr); }
};

}  // namespace

TEST_F(PresentedScreen, DismissToCameraLocksPortraitAndClosesThePresentedScreen) {
    auto delegate = std::make_shared<velmora::AppDelegate>();
    delegate->restrictOrientation = 26;
    kit::Application::shared().setDelegate(delegate);

    velmora::dismissToCamera(*presented);
    // The lock changes at once, before the dismissal has finished.
    EXPECT_EQ(delegate->restrictOrientation, 2);
    EXPECT_TRUE(presented->isBeingDismissed());  // animated: still on its way out
    env.advance(1);
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    // The window's orientations now come from the delegate's new restrictOrientation.
    EXPECT_EQ(kit::Application::shared().supportedInterfaceOrientations(window.get()), 2);
}

TEST_F(PresentedScreen, AForeignApplicationDelegateKeepsItsLockButTheScreenStillCloses) {
    struct OtherDelegate : kit::ApplicationDelegate {
        int supportedInterfaceOrientationsForWindow(kit::Application&, kit::Window*) override { return 26; }
    };
    kit::Application::shared().setDelegate(std::make_shared<OtherDelegate>());

    velmora::dismissToCamera(*presented);
    env.advance(1);
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    // The screen closes all the same, and the answer is still the foreign delegate's 26.
    EXPECT_EQ(kit::Application::shared().supportedInterfaceOrientations(window.get()), 26);
}

TEST(DismissToCamera, FromTwoLevelsDeepInAPresentedNavigationStackClosesTheWholeStack) {
    AppEnvironment env;
    auto delegate = std::make_shared<velmora::AppDelegate>();
    kit::Application::shared().setDelegate(delegate);
    auto camera = std::make_shared<kit::ViewController>();
    auto window = kit::Window::make();
    window->setRootViewController(camera);
    window->makeKeyAndVisible();
    env.advance(0);

    auto settings = std::make_shared<kit::ViewController>();
    auto navigation = kit::NavigationController::make(settings);
    camera->present(navigation, true);
    env.advance(1);
    delegate->restrictOrientation = 26;  // as the settings set it when they open
    auto options = std::make_shared<kit::ViewController>();
    auto deeper = std::make_shared<kit::ViewController>();
    navigation->pushViewController(options, false);
    navigation->pushViewController(deeper, false);
    env.advance(1);
    ASSERT_EQ(navigation->topViewController(), deeper);

    // Called on the top screen of the stack, two pushes above the navigation controller's root;
    // the whole presented stack goes, not only the top screen.
    velmora::dismissToCamera(*deeper);
    env.advance(1);
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->restrictOrientation, 2);
    kit::Application::shared().setDelegate(nullptr);
}
