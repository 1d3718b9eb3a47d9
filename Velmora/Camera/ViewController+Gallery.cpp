// The camera screen: the way into the gallery from the thumbnail.
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Gallery/GalleryEntry.h"
#include "kit/ui/Device.h"

namespace velmora {

// The thumbnail's tap lands here, and it only forwards to presentGallery.
void ViewController::showCameraRollVC() { presentGallery(); }

void ViewController::presentGallery() {
    // Without a current app delegate, the orientation lock stays as it is and the gallery is still
    // presented.
    if (auto* appDelegate = AppDelegate::current())
        appDelegate->restrictOrientation = kit::InterfaceOrientationMask::allButUpsideDown;
    auto navigation = makeGalleryStack(assetManager);
    // The screen becomes the stack's transitioning delegate, so animationControllerForPresented
    // supplies the zoom from the thumbnail.
    navigation->transitioningDelegate = std::static_pointer_cast<kit::ViewControllerTransitioningDelegate>(
        std::static_pointer_cast<ViewController>(shared_from_this()));
    present(navigation, true);
}

}  // namespace velmora
