#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Publisher.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/Scene.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
// The interface orientation that a device orientation asks for, with its mask bit (none for face
// up, face down and unknown, which leave the interface as it is).
std::pair<InterfaceOrientation, int> interfaceFor(DeviceOrientation device) {
    switch (device) {
        case DeviceOrientation::portrait: return {InterfaceOrientation::portrait, InterfaceOrientationMask::portrait};
        case DeviceOrientation::portraitUpsideDown:
            return {InterfaceOrientation::portraitUpsideDown, InterfaceOrientationMask::portraitUpsideDown};
        case DeviceOrientation::landscapeLeft:
            return {InterfaceOrientation::landscapeRight, InterfaceOrientationMask::landscapeRight};
        case DeviceOrientation::landscapeRight:
            return {InterfaceOrientation::landscapeLeft, InterfaceOrientationMask::landscapeLeft};
        default: return {InterfaceOrientation::unknown, 0};
    }
}

int maskBit(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::portrait: return InterfaceOrientationMask::portrait;
        case InterfaceOrientation::portraitUpsideDown: return InterfaceOrientationMask::portraitUpsideDown;
        case InterfaceOrientation::landscapeRight: return InterfaceOrientationMask::landscapeRight;
        case InterfaceOrientation::landscapeLeft: return InterfaceOrientationMask::landscapeLeft;
        default: return 0;
    }
}

bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight;
}
}  // namespace

WindowScene::WindowScene(std::shared_ptr<SceneSession> session) : Scene(std::move(session)) {
    auto observation = std::make_shared<AnyCancellable>(NotificationCenter::defaultCenter().addObserver(
        DeviceOrientationDidChangeNotification, nullptr, [this](const Notification&) { updateInterfaceOrientation(); }));
    orientationObservation_ = observation;
}

// The screen is the process's one: a scene that goes leaves it upright.
WindowScene::~WindowScene() { Screen::main().landscape_ = false; }

void WindowScene::updateInterfaceOrientation(ViewController* top) {
    std::vector<std::shared_ptr<Window>> shown;
    for (auto& weak : windows)
        if (auto w = weak.lock()) shown.push_back(std::move(w));
    // The app's mask, narrowed by what the controllers on top support.
    int mask = Application::shared().supportedInterfaceOrientations(shown.empty() ? nullptr : shown.front().get());
    if (top) mask &= top->supportedInterfaceOrientations();
    for (auto& w : shown) {
        if (w->isPresentationTransitioning()) return;  // its end asks again
        if (!top)
            if (auto* c = w->topViewController()) mask &= c->supportedInterfaceOrientations();
    }
    auto [wanted, bit] = interfaceFor(Device::current().orientation());
    InterfaceOrientation target = interfaceOrientation_;
    if (bit && (mask & bit)) {
        target = wanted;
    } else if (!(mask & maskBit(interfaceOrientation_))) {
        for (auto o : {InterfaceOrientation::portrait, InterfaceOrientation::landscapeRight, InterfaceOrientation::landscapeLeft,
                       InterfaceOrientation::portraitUpsideDown})
            if (mask & maskBit(o)) {
                target = o;
                break;
            }
    }
    if (target != interfaceOrientation_) turnInterface(target);
}

void WindowScene::turnInterface(InterfaceOrientation orientation) {
    const bool landscape = isLandscape(orientation);
    auto change = [this, orientation, landscape] {
        interfaceOrientation_ = orientation;
        Screen::main().landscape_ = landscape;
    };
    // Between the two landscapes, or the two uprights, the size stays: nothing to lay out again.
    if (landscape == isLandscape(interfaceOrientation_)) {
        change();
        return;
    }
    Rect upright = Screen::main().portraitBounds();
    Size size = landscape ? Size{upright.height(), upright.width()} : upright.size;
    bool turned = false;
    for (auto& weak : windows)
        if (auto w = weak.lock()) {
            w->transitionToSize(size, rotationDuration, turned ? std::function<void()>{} : std::function<void()>(change));
            turned = true;
        }
    if (!turned) change();
}

}  // namespace kit
