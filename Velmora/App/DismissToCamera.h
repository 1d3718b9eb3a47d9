#pragma once

namespace kit {
class ViewController;
}

namespace velmora {

// Closes the presented stack that `controller` belongs to and returns to the camera screen in
// portrait: the app-wide orientation lock becomes 2 (portrait) when the application's delegate is
// the app's AppDelegate (otherwise the lock is left alone), then `controller` is asked to dismiss,
// animated, without completion. Run from a screen that is the root of, or pushed inside, a
// presented navigation controller, this closes that navigation controller entirely. Main thread.
void dismissToCamera(kit::ViewController& controller);

}  // namespace velmora
