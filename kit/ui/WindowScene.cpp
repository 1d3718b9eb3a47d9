#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Publisher.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/Scene.h"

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
}  // namespace

WindowScene::WindowScene(std::shared_ptr<SceneSession> session) : Scene(std::move(session)) {
    auto observation = std::make_shared<AnyCancellable>(NotificationCenter::defaultCenter().addObserver(
        DeviceOrientationDidChangeNotification, nullptr, [this](const Notification&) {
            auto [orientation, bit] = interfaceFor(Device::current().orientation());
            if (bit && (Application::shared().supportedInterfaceOrientations(nullptr) & bit)) interfaceOrientation_ = orientation;
        }));
    orientationObservation_ = observation;
}

WindowScene::~WindowScene() = default;

}  // namespace kit
