#include "kit/ui/TransitionCoordinator.h"

namespace kit {

bool ViewControllerTransitionCoordinator::animateAlongsideTransition(std::function<void()> animation,
                                                                     std::function<void()> completion) {
    if (animation) animations_.push_back(std::move(animation));
    if (completion) completions_.push_back(std::move(completion));
    return true;
}

void ViewControllerTransitionCoordinator::runAlongsideAnimations() {
    // A block may add more (a controller that reacts to another's change): those run too.
    for (size_t i = 0; i < animations_.size(); ++i) {
        auto block = std::move(animations_[i]);
        block();
    }
    animations_.clear();
}

void ViewControllerTransitionCoordinator::runCompletions() {
    for (size_t i = 0; i < completions_.size(); ++i) {
        auto block = std::move(completions_[i]);
        block();
    }
    completions_.clear();
}

}  // namespace kit
