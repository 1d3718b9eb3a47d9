#include "Velmora/App/DismissToCamera.h"

#include "Velmora/App/AppDelegate.h"
#include "kit/ui/Device.h"
#include "kit/ui/ViewController.h"

namespace velmora {

void dismissToCamera(kit::ViewController& controller) {
    if (auto* appDelegate = AppDelegate::current()) {
        appDelegate->restrictOrientation = kit::InterfaceOrientationMask::portrait;
    }
    controller.dismiss(true);
}

}  // namespace velmora
