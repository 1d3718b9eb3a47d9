/*
 * Lets a pan or similar input scrub a transition: start takes the animator's interruptible
 * property animator and pauses it at the stored percentage, update moves both the context and the
 * animator, and finish or cancel tell the context and then run the animator on forward or back.
 */
#include "kit/ui/PercentDrivenInteractiveTransition.h"

#include <algorithm>

#include "kit/ui/ViewPropertyAnimator.h"

namespace kit {

double PercentDrivenInteractiveTransition::duration() const { return animator_ ? animator_->duration() : 0; }

void PercentDrivenInteractiveTransition::startInteractiveTransition(ViewControllerContextTransitioning& context) {
    context_ = context.weak_from_this();
    // Drops any animator left from an earlier drive, so duration() and isDriving() reflect this
    // transition only.
    animator_.reset();
    auto transitionAnimator = context.animator();
    if (!transitionAnimator) {
        context.completeTransition(false);
        return;
    }
    animator_ = transitionAnimator->interruptibleAnimator(context);
    // Without an interruptible animator the transition runs straight through; later update, finish
    // and cancel calls then only reach the context.
    if (!animator_) {
        transitionAnimator->animateTransition(context);
        return;
    }
    // The driver lets go of the property animator once it has come to rest.
    std::weak_ptr<PercentDrivenInteractiveTransition> weak = weak_from_this();
    auto driven = animator_;
    animator_->addCompletion([weak, driven](ViewAnimatingPosition) {
        // Compares with the captured animator so that a late completion from an earlier drive
        // cannot clear a newer one.
        if (auto s = weak.lock(); s && s->animator_ == driven) s->animator_.reset();
    });
    animator_->pauseAnimation();
    // A percentage set before start (say 0.4) is applied here.
    animator_->setFractionComplete(percent_);
    context.updateInteractiveTransition(percent_);
}

void PercentDrivenInteractiveTransition::updateInteractiveTransition(double percent) {
    // For example, 1.3 becomes 1 and -0.2 becomes 0.
    percent_ = std::clamp(percent, 0.0, 1.0);
    if (auto c = context_.lock()) c->updateInteractiveTransition(percent_);
    if (animator_) animator_->setFractionComplete(percent_);
}

void PercentDrivenInteractiveTransition::finishInteractiveTransition() {
    if (auto c = context_.lock()) c->finishInteractiveTransition();
    if (!animator_) return;
    animator_->setReversed(false);
    animator_->continueAnimation();
}

void PercentDrivenInteractiveTransition::cancelInteractiveTransition() {
    if (auto c = context_.lock()) c->cancelInteractiveTransition();
    if (!animator_) return;
    // Reversed, it runs back to the start from the current fraction.
    animator_->setReversed(true);
    animator_->continueAnimation();
}

}  // namespace kit
