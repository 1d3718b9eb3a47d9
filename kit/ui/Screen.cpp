#include "kit/ui/Screen.h"

#include "kit/foundation/SimulatedDevice.h"

namespace kit {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::portraitBounds() const {
    auto& d = SimulatedDevice::shared();
    return Rect(0, 0, d.number("screenWidth"), d.number("screenHeight"));
}

Rect Screen::bounds() const {
    Rect upright = portraitBounds();
    return landscape_ ? Rect(0, 0, upright.height(), upright.width()) : upright;
}

double Screen::scale() const {
    double s = SimulatedDevice::shared().number("screenScale");
    return s > 0 ? s : 1;
}

EdgeInsets Screen::safeAreaInsets() const {
    auto& d = SimulatedDevice::shared();
    EdgeInsets upright{d.number("safeTop"), d.number("safeLeft"), d.number("safeBottom"), d.number("safeRight")};
    return landscape_ ? landscapeInsets(upright) : upright;
}

EdgeInsets Screen::landscapeInsets(EdgeInsets portrait) {
    constexpr double statusBar = 20, homeIndicator = 21;
    double side = portrait.top > statusBar ? portrait.top : 0;
    return EdgeInsets{0, side, portrait.bottom > 0 ? homeIndicator : 0, side};
}

}  // namespace kit
