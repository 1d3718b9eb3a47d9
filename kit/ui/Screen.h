#pragma once
#include "kit/graphics/Geometry.h"

namespace kit {

// The simulated phone's screen, in points, from kit::SimulatedDevice.
class Screen {
public:
    static Screen& main();
    Rect bounds() const;
    double scale() const;
    EdgeInsets safeAreaInsets() const;
};

}  // namespace kit
