#include <memory>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/Scene.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TransitionCoordinator.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

std::string sizeText(Size s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }

// Writes down what a turn tells it, with the size its view has at that moment.
struct Recorder : ViewController {
    Recorder(std::string n, std::vector<std::string>& log) : name(std::move(n)), events(log) {}
    void willTransitionToTraitCollection(const TraitCollection& next,
                                         const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) override {
        ViewController::willTransitionToTraitCollection(next, coordinator);
        bool compact = next.verticalSizeClass == UserInterfaceSizeClass::compact;
        bool wasCompact = traitCollection().verticalSizeClass == UserInterfaceSizeClass::compact;
        events.push_back(name + " traits " + (wasCompact ? "compact" : "regular") + " -> " + (compact ? "compact" : "regular"));
    }
    void viewWillTransitionToSize(Size size, const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) override {
        ViewController::viewWillTransitionToSize(size, coordinator);
        events.push_back(name + " size " + sizeText(size) + " from " + sizeText(view()->bounds().size));
        coordinator->animateAlongsideTransition([this] { events.push_back(name + " alongside at " + sizeText(view()->bounds().size)); },
                                               [this] { events.push_back(name + " done"); });
    }
    std::string name;
    std::vector<std::string>& events;
};

struct Lock : ApplicationDelegate {
    int mask = InterfaceOrientationMask::allButUpsideDown;
    int supportedInterfaceOrientationsForWindow(Application&, Window*) override { return mask; }
};

class InterfaceTurnTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        previous = Application::shared().delegate();
        Application::shared().setDelegate(lock);
        scene = std::make_shared<WindowScene>(std::make_shared<SceneSession>(WindowSceneSessionRoleApplication));
        window = Window::make(scene);
        root = std::make_shared<Recorder>("root", events);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        idle();
    }
    void TearDown() override {
        window.reset();
        scene.reset();
        Application::shared().setDelegate(previous);
        UITest::TearDown();
    }
    std::shared_ptr<Recorder> presentOnTop(bool animated) {
        auto top = std::make_shared<Recorder>("top", events);
        top->modalPresentationStyle = ModalPresentationStyle::fullScreen;
        root->present(top, animated);
        return top;
    }
    void settle() {
        advance(1);
        idle();
    }
    std::vector<std::string> events;
    std::shared_ptr<Lock> lock = std::make_shared<Lock>();
    std::shared_ptr<ApplicationDelegate> previous;
    std::shared_ptr<WindowScene> scene;
    std::shared_ptr<Window> window;
    std::shared_ptr<Recorder> root;
};

}  // namespace

TEST_F(InterfaceTurnTest, TheWindowTakesTheLandscapeScreenAndTellsEveryControllerOfThePresentationChain) {
    auto top = presentOnTop(false);
    settle();
    Device::current().setOrientation(DeviceOrientation::landscapeLeft);
    // Before the change each hears of it with its old size; alongside, the new size is laid out.
    EXPECT_EQ(events, (std::vector<std::string>{"root traits regular -> compact", "top traits regular -> compact",
                                                "root size 844x390 from 390x844", "top size 844x390 from 390x844",
                                                "root alongside at 844x390", "top alongside at 844x390"}));
    EXPECT_EQ(scene->interfaceOrientation(), InterfaceOrientation::landscapeRight);
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(Screen::main().bounds().size, (Size{844, 390}));
    // The phone on its side: the sensor housing's inset on both long edges, the home indicator's below.
    EXPECT_EQ(window->windowSafeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
    EXPECT_EQ(top->view()->safeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
    EXPECT_EQ(top->traitCollection().verticalSizeClass, UserInterfaceSizeClass::compact);
    settle();
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), (std::vector<std::string>{"root done", "top done"}));

    // Flat, upside down (not in the mask) and the other landscape leave the size as it is.
    events.clear();
    for (auto o : {DeviceOrientation::faceUp, DeviceOrientation::portraitUpsideDown, DeviceOrientation::landscapeRight})
        Device::current().setOrientation(o);
    settle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(scene->interfaceOrientation(), InterfaceOrientation::landscapeLeft);

    Device::current().setOrientation(DeviceOrientation::portrait);
    settle();
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(window->windowSafeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    EXPECT_EQ(events.at(2), "root size 390x844 from 844x390");
}

TEST_F(InterfaceTurnTest, ADismissalOntoAnUprightOnlyAppTurnsUprightFirstAndATurnWaitsForAPresentation) {
    auto top = presentOnTop(false);
    settle();
    Device::current().setOrientation(DeviceOrientation::landscapeLeft);
    settle();
    ASSERT_EQ(window->bounds().size, (Size{844, 390}));

    // The lock goes back to upright before the dismissal: the interface turns as it begins.
    lock->mask = InterfaceOrientationMask::portrait;
    top->dismiss(true);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(root->view()->bounds().size, (Size{390, 844}));
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(scene->interfaceOrientation(), InterfaceOrientation::portrait);

    // Turned while a presentation moves in: the interface turns once it has arrived.
    lock->mask = InterfaceOrientationMask::allButUpsideDown;
    events.clear();
    top = presentOnTop(true);
    Device::current().setOrientation(DeviceOrientation::landscapeRight);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_TRUE(events.empty());
    settle();
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(scene->interfaceOrientation(), InterfaceOrientation::landscapeLeft);
    EXPECT_EQ(top->view()->frame(), (Rect{0, 0, 844, 390}));
}
