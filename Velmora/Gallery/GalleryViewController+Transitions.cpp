// The grid: its part in the zoom transitions to and from the pager.
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/StaticTransitionAnimator.h"
#include "kit/foundation/Console.h"

namespace velmora {

namespace {
// The grid cell at `index`, while the collection view has it on screen.
std::shared_ptr<HomeCollectionViewCell> loadedCell(const std::shared_ptr<kit::CollectionView>& collectionView, int index) {
    // A null collection view, a cell that is off screen or a cell of another class yields null.
    if (!collectionView) return nullptr;
    return std::dynamic_pointer_cast<HomeCollectionViewCell>(collectionView->cellForItemAt(kit::IndexPath{0, index}));
}
}  // namespace

std::shared_ptr<kit::ImageView> GalleryViewController::transitionImageView() {
    // With no loaded cell, a new empty image view is returned, so callers get an image view but
    // not the cell's.
    if (auto cell = loadedCell(collectionView(), indexToScrollTo); cell && cell->imageView) return cell->imageView;
    return kit::ImageView::make();
}

void GalleryViewController::hideTransitionImageView() {
    // Hiding and showing act on the cell at indexToScrollTo, the photograph the transitions
    // involve; a cell that is not loaded is left alone.
    if (auto cell = loadedCell(collectionView(), indexToScrollTo); cell && cell->imageView) cell->imageView->setHidden(true);
}

void GalleryViewController::showTransitionImageView() {
    if (auto cell = loadedCell(collectionView(), indexToScrollTo); cell && cell->imageView) cell->imageView->setHidden(false);
}

std::shared_ptr<kit::ViewControllerAnimatedTransitioning> GalleryViewController::makePushAnimator(kit::NavigationOperation operation) {
    kit::print("called at all?");
    // Only a push gets an animator; any other operation returns null, which leaves the animation
    // to the navigation controller.
    if (operation != kit::NavigationOperation::push) return nullptr;
    kit::print("push triggered!");
    auto cell = loadedCell(collectionView(), indexToScrollTo);
    // The zoom needs the cell's current image, and without it no custom animator is made.
    if (!cell || !cell->imageView || !cell->imageView->image()) return nullptr;
    // The animator receives the cell's image and asset, so it can zoom from that cell.
    return StaticTransitionAnimator::make(TransitionType::present, cell->imageView->image(), cell->asset());
}

// The navigation controller's delegate hook, where only the operation is consulted.
std::shared_ptr<kit::ViewControllerAnimatedTransitioning> GalleryViewController::animationControllerFor(
    kit::NavigationController&, kit::NavigationOperation operation, kit::ViewController&, kit::ViewController&) {
    return makePushAnimator(operation);
}

}  // namespace velmora
