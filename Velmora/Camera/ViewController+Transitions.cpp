// The camera screen: its part in the zoom transition between the thumbnail and the gallery.
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/StaticTransitionAnimator.h"

namespace velmora {

// Falls back to a fresh, empty image view when there is no thumbnail, so callers always get a
// view.
std::shared_ptr<kit::ImageView> ViewController::transitionImageView() {
    return thumbnail ? thumbnail : kit::ImageView::make();
}

void ViewController::hideTransitionImageView() {
    if (thumbnail) thumbnail->setHidden(true);
}

void ViewController::showTransitionImageView() {
    if (thumbnail) thumbnail->setHidden(false);
}

// Needs a thumbnail with a picture, an asset manager and at least one asset. The zoom runs from
// the thumbnail's picture to the first entry of internalAssets.
std::shared_ptr<kit::ViewControllerAnimatedTransitioning> ViewController::makePresentAnimator() {
    if (!thumbnail || !thumbnail->image() || !assetManager) return nullptr;
    auto assets = assetManager->internalAssets();
    if (assets.empty()) return nullptr;
    return StaticTransitionAnimator::make(TransitionType::presentWithNavControllerAsFrom, thumbnail->image(), assets[0]);
}

// The presented, presenting and source screens are ignored, so every presentation with this
// delegate gets the same animator.
std::shared_ptr<kit::ViewControllerAnimatedTransitioning> ViewController::animationControllerForPresented(
    kit::ViewController&, kit::ViewController&, kit::ViewController&) {
    return makePresentAnimator();
}

std::shared_ptr<kit::ViewControllerAnimatedTransitioning> ViewController::animationControllerForDismissed(kit::ViewController&) {
    return nullptr;
}

}  // namespace velmora
