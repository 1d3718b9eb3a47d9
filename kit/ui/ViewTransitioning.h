#pragma once
#include <functional>
#include <memory>

#include "kit/ui/View.h"

namespace kit {

class ViewController;
class ViewControllerAnimatedTransitioning;
class ViewPropertyAnimator;

enum class TransitionKey { from, to };

// What a running transition offers its animator: the container view in which the move happens,
// the two controllers and their views. The animator must call completeTransition exactly once,
// with whether the move took place (false when an interactive transition was cancelled).
class ViewControllerContextTransitioning : public std::enable_shared_from_this<ViewControllerContextTransitioning> {
public:
    using Completion = std::function<void(bool didComplete)>;
    ViewControllerContextTransitioning(std::shared_ptr<View> container, std::shared_ptr<ViewController> from,
                                       std::shared_ptr<ViewController> to, std::shared_ptr<View> fromView,
                                       std::shared_ptr<View> toView, bool animated, bool interactive, Completion completion);

    View* containerView() const { return container_.get(); }
    std::shared_ptr<ViewController> viewControllerForKey(TransitionKey key) const { return key == TransitionKey::from ? from_ : to_; }
    // The views that move: the "to" view is not yet in the container; the animator adds it.
    std::shared_ptr<View> viewForKey(TransitionKey key) const { return key == TransitionKey::from ? fromView_ : toView_; }
    bool isAnimated() const { return animated_; }
    bool isInteractive() const { return interactive_; }
    bool transitionWasCancelled() const { return cancelled_; }
    double percentComplete() const { return percent_; }
    // Where a participant's view stands before and after the move: the container's bounds for the
    // controller that is on screen at that moment, the zero rectangle for the other.
    Rect initialFrameFor(const ViewController& controller) const;
    Rect finalFrameFor(const ViewController& controller) const;
    // The animator that performs this move (set by the controller that runs the transition), so
    // that an interaction controller can drive it.
    const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator() const { return animator_; }
    void setAnimator(std::shared_ptr<ViewControllerAnimatedTransitioning> animator) { animator_ = std::move(animator); }

    void updateInteractiveTransition(double percentComplete) { percent_ = percentComplete; }
    void finishInteractiveTransition() { cancelled_ = false; }
    void cancelInteractiveTransition() { cancelled_ = true; }
    void completeTransition(bool didComplete);

private:
    std::shared_ptr<View> container_;
    std::shared_ptr<ViewController> from_, to_;
    std::shared_ptr<View> fromView_, toView_;
    bool animated_, interactive_;
    bool cancelled_ = false;
    bool completed_ = false;
    double percent_ = 0;
    Completion completion_;
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator_;
};

// Performs a transition's animation.
class ViewControllerAnimatedTransitioning {
public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(ViewControllerContextTransitioning* context) = 0;
    virtual void animateTransition(ViewControllerContextTransitioning& context) = 0;
    virtual void animationEnded(bool transitionCompleted) {}
    // A property animator for the move that an interaction controller may pause, scrub, reverse
    // and continue (nullptr: the animator only runs straight through). Must return the same
    // animator for the same transition.
    virtual std::shared_ptr<ViewPropertyAnimator> interruptibleAnimator(ViewControllerContextTransitioning& context) {
        return nullptr;
    }
};

// Drives a transition from user input (a pan): receives the context instead of the animator.
class ViewControllerInteractiveTransitioning {
public:
    virtual ~ViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(ViewControllerContextTransitioning& context) = 0;
};

// Hands out the animators of a presented controller's presentation and dismissal. A nullptr
// animator means the built-in slide.
class ViewControllerTransitioningDelegate {
public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresented(
        ViewController& presented, ViewController& presenting, ViewController& source) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissed(ViewController& dismissed) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        ViewControllerAnimatedTransitioning& animator) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        ViewControllerAnimatedTransitioning& animator) {
        return nullptr;
    }
};

}  // namespace kit
