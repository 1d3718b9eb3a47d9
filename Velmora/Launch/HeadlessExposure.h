#pragma once
#include <functional>

namespace velmora {

// Takes one exposure without a person: waits for the camera screen and its live preview, sets the
// exposure time, presses the shutter, lets the ring run out and waits for the photograph to reach
// the library. Prints the saved asset's identifier and file, then calls `finished` with the exit
// status (0 saved, 1 not). Main thread.
void runHeadlessExposure(int seconds, std::function<void(int status)> finished);

}  // namespace velmora
