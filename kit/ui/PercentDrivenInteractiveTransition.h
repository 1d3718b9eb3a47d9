#pragma once
#include <memory>

#include "kit/ui/ViewTransitioning.h"

namespace kit {

// An interaction controller that drives the transition's own animator by a percentage (a pan, for
// example): when the transition starts it takes the animator's interruptible property animator,
// pauses it at the current percentage, then follows update; finish runs it on to the end and
// cancel runs it back to the start, each over the time that the rest of the way takes. The
// animator's completion reports the outcome to the context (completeTransition with
// !transitionWasCancelled).
//
// An animator without an interruptible property animator cannot be scrubbed: the transition then
// runs straight through as a non-interactive one.
class PercentDrivenInteractiveTransition : public ViewControllerInteractiveTransitioning,
                                           public std::enable_shared_from_this<PercentDrivenInteractiveTransition> {
public:
    static std::shared_ptr<PercentDrivenInteractiveTransition> make() {
        return std::make_shared<PercentDrivenInteractiveTransition>();
    }

    double percentComplete() const { return percent_; }
    // The animator's duration (0 before the transition starts).
    double duration() const;
    // Whether a transition is being driven now.
    bool isDriving() const { return !context_.expired() && animator_ != nullptr; }

    void startInteractiveTransition(ViewControllerContextTransitioning& context) override;
    // Moves the transition to `percent` (clamped to 0 … 1).
    void updateInteractiveTransition(double percent);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();

private:
    std::weak_ptr<ViewControllerContextTransitioning> context_;
    std::shared_ptr<ViewPropertyAnimator> animator_;
    double percent_ = 0;
};

}  // namespace kit
