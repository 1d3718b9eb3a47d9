#pragma once
#include <functional>
#include <vector>

namespace kit {

// What a size transition (the interface turning) offers the controllers that it reaches before it
// starts: animations to run alongside it and work to run once it has ended. Each block runs once,
// in the order given. Main thread only.
class ViewControllerTransitionCoordinator {
public:
    explicit ViewControllerTransitionCoordinator(double duration) : duration_(duration) {}

    double transitionDuration() const { return duration_; }
    bool isAnimated() const { return duration_ > 0; }
    // `animation` runs inside the transition's animation block, once the new size has applied and
    // the views have been laid out for it; `completion` runs after the animation has ended.
    // Returns true: a size transition always takes them.
    bool animateAlongsideTransition(std::function<void()> animation, std::function<void()> completion = {});

    // --- Used by whoever runs the transition ---
    void runAlongsideAnimations();
    void runCompletions();

private:
    double duration_;
    std::vector<std::function<void()>> animations_;
    std::vector<std::function<void()>> completions_;
};

}  // namespace kit
