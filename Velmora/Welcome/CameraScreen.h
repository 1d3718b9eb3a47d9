#pragma once
#include <memory>

#include "kit/ui/ViewController.h"

namespace velmora {

// A new camera screen (the app's `ViewController`), which the onboarding and the permission screen
// lead into once both accesses are granted. The camera screen stands above this area (it presents
// the settings, which push the sign-up page), so the welcome screens do not include it: the launch
// code, which stands above both, defines this function beside the scene delegate's choice of the
// first screen, which makes the same screen. Main thread.
std::shared_ptr<kit::ViewController> makeCameraScreen();

}  // namespace velmora
