#include "kit/ui/ViewPropertyAnimator.h"

namespace kit {

void ViewPropertyAnimator::startAnimation(double delay) {
    if (running_) return;
    running_ = true;
    state_ = ViewAnimatingState::active;
    auto self = shared_from_this();
    auto blocks = std::move(animations_);
    animations_.clear();
    auto body = [&blocks] {
        for (auto& b : blocks)
            if (b) b();
    };
    // The animator keeps itself alive until its animation has ended, as the platform's does.
    auto done = [self](bool finished) {
        self->running_ = false;
        self->state_ = ViewAnimatingState::inactive;
        auto completions = std::move(self->completions_);
        self->completions_.clear();
        for (auto& c : completions) c(finished ? ViewAnimatingPosition::end : ViewAnimatingPosition::current);
    };
    AnimationOptions options = curve_;
    if (isUserInteractionEnabled) options.bits |= AnimationOptions::allowUserInteraction;
    if (isSpring_) View::animate(duration_, delay, spring_.dampingRatio, spring_.initialVelocity, options, body, done);
    else View::animate(duration_, delay, options, body, done);
}

}  // namespace kit
