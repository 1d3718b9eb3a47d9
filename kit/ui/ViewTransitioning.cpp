/*
 * Implements the transition context's constructor, a completion that fires at most once, and the
 * frame queries, which give the container's bounds to the controller on screen and the zero
 * rectangle otherwise.
 */
#include "kit/ui/ViewTransitioning.h"

#include "kit/ui/ViewController.h"

namespace kit {

ViewControllerContextTransitioning::ViewControllerContextTransitioning(
    std::shared_ptr<View> container, std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
    std::shared_ptr<View> fromView, std::shared_ptr<View> toView, bool animated, bool interactive, Completion completion)
    : container_(std::move(container)), from_(std::move(from)), to_(std::move(to)), fromView_(std::move(fromView)),
      toView_(std::move(toView)), animated_(animated), interactive_(interactive), completion_(std::move(completion)) {}

void ViewControllerContextTransitioning::completeTransition(bool didComplete) {
    // Later calls are ignored, so a second completeTransition can neither flip cancelled_ nor run
    // the completion again.
    if (completed_) return;
    completed_ = true;
    if (!didComplete) cancelled_ = true;
    // The completion is taken out of the member before it is called, so once it has run the
    // context no longer holds it or anything it captured.
    auto done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(didComplete);
}

Rect ViewControllerContextTransitioning::initialFrameFor(const ViewController& controller) const {
    if (from_.get() == &controller && container_) return container_->bounds();
    return Rect();
}

Rect ViewControllerContextTransitioning::finalFrameFor(const ViewController& controller) const {
    if (to_.get() == &controller && container_) return container_->bounds();
    return Rect();
}

}  // namespace kit
