#include "kit/ui/Screen.h"

#include "kit/foundation/SimulatedDevice.h"

namespace kit {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    auto& d = SimulatedDevice::shared();
    return Rect(0, 0, d.number("screenWidth"), d.number("screenHeight"));
}

double Screen::scale() const {
    double s = SimulatedDevice::shared().number("screenScale");
    return s > 0 ? s : 1;
}

EdgeInsets Screen::safeAreaInsets() const {
    auto& d = SimulatedDevice::shared();
    return EdgeInsets{d.number("safeTop"), d.number("safeLeft"), d.number("safeBottom"), d.number("safeRight")};
}

}  // namespace kit
