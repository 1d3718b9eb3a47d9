#pragma once
#include "kit/graphics/Geometry.h"

namespace kit {

class WindowScene;

// The simulated phone's screen, in points, from kit::SimulatedDevice.
//
// Like the platform's, the screen's bounds and safe area follow the interface: while the scene
// shows its interface turned on its side they are the landscape ones (width and height swapped,
// and the insets of a phone lying on its side, below). The device's own keys always describe the
// phone held upright.
class Screen {
public:
    static Screen& main();
    Rect bounds() const;
    double scale() const;
    EdgeInsets safeAreaInsets() const;
    // The screen held upright, whatever the interface shows.
    Rect portraitBounds() const;
    bool isInterfaceLandscape() const { return landscape_; }
    // The insets of the upright phone's safe area once it lies on its side: the sensor housing
    // (an upright top inset beyond a plain 20-point status bar) insets both long edges, the home
    // indicator (an upright bottom inset) keeps 21 points at the bottom, and no status bar shows.
    static EdgeInsets landscapeInsets(EdgeInsets portrait);

private:
    friend class WindowScene;  // turns the interface
    bool landscape_ = false;
};

}  // namespace kit
