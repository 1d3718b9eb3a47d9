// The pager: its part in the zoom transitions and the pan-to-dismiss.
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/StaticTransitionAnimator.h"
#include "kit/foundation/Console.h"

namespace velmora {

std::shared_ptr<kit::ImageView> PagerViewController::transitionImageView() {
    // With no visible page or image view a fresh empty image view is returned, so callers always
    // get a view.
    if (auto page = visiblePage(); page && page->imgView) return page->imgView;
    return kit::ImageView::make();
}

void PagerViewController::hideTransitionImageView() {
    // These do nothing when the visible page has no image view.
    if (auto page = visiblePage(); page && page->imgView) page->imgView->setHidden(true);
}

void PagerViewController::showTransitionImageView() {
    if (auto page = visiblePage(); page && page->imgView) page->imgView->setHidden(false);
}

std::shared_ptr<kit::ViewControllerAnimatedTransitioning> PagerViewController::makeDismissAnimator() {
    auto page = visiblePage();
    // A null return means no custom dismiss animator is given, which happens whenever the visible
    // page shows no image.
    if (!page || !page->imgView || !page->imgView->image()) return nullptr;
    kit::print("returning the static transition!");
    // The dismiss type that treats the navigation controller as the destination, carrying the
    // visible page's image.
    return StaticTransitionAnimator::make(TransitionType::dismissWithNavControllerAsTo, page->imgView->image(), nullptr);
}

std::shared_ptr<kit::ViewControllerAnimatedTransitioning> PagerViewController::makePopAnimator(kit::NavigationOperation operation) {
    // Pushes and any operation other than pop get no custom animator; only a pop animates from the
    // visible image.
    if (operation == kit::NavigationOperation::push) {
        kit::print("Push operation triggered!");
        return nullptr;
    }
    if (operation != kit::NavigationOperation::pop) return nullptr;
    kit::print("Pop operation triggered!");
    auto page = visiblePage();
    if (!page || !page->imgView || !page->imgView->image()) return nullptr;
    return StaticTransitionAnimator::make(TransitionType::dismiss, page->imgView->image(), nullptr);
}

std::shared_ptr<kit::ViewControllerAnimatedTransitioning> PagerViewController::animationControllerForDismissed(kit::ViewController&) {
    return makeDismissAnimator();
}

std::shared_ptr<kit::ViewControllerInteractiveTransitioning> PagerViewController::interactionControllerForDismissal(
    kit::ViewControllerAnimatedTransitioning&) {
    // The interactive manager is handed out only while its pan-driven transition is in progress,
    // so any other dismissal gets no interaction controller.
    if (interactiveDismissManager && interactiveDismissManager->isTransitionInProgress) return interactiveDismissManager;
    return nullptr;
}

std::shared_ptr<kit::ViewControllerAnimatedTransitioning> PagerViewController::animationControllerFor(
    kit::NavigationController&, kit::NavigationOperation operation, kit::ViewController&, kit::ViewController&) {
    return makePopAnimator(operation);
}

}  // namespace velmora
