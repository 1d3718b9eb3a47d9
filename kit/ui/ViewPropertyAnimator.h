#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

enum class ViewAnimatingPosition { end, start, current };
enum class ViewAnimatingState { inactive, active, stopped };

// Spring pacing for a property animator (damping ratio 1: no overshoot).
struct SpringTimingParameters {
    double dampingRatio = 1;
    double initialVelocity = 0;
};

// The property animator role: collects animation blocks and completions and runs them as one
// block animation when started, on the main run loop's clock.
class ViewPropertyAnimator : public std::enable_shared_from_this<ViewPropertyAnimator> {
public:
    static std::shared_ptr<ViewPropertyAnimator> make(double duration, AnimationOptions curve = AnimationOptions::curveEaseInOut) {
        auto a = std::make_shared<ViewPropertyAnimator>();
        a->duration_ = duration;
        a->curve_ = curve;
        return a;
    }
    static std::shared_ptr<ViewPropertyAnimator> make(double duration, SpringTimingParameters spring) {
        auto a = std::make_shared<ViewPropertyAnimator>();
        a->duration_ = duration;
        a->spring_ = spring;
        a->isSpring_ = true;
        return a;
    }
    static std::shared_ptr<ViewPropertyAnimator> make(double duration, double dampingRatio) {
        return make(duration, SpringTimingParameters{dampingRatio, 0});
    }

    double duration() const { return duration_; }
    ViewAnimatingState state() const { return state_; }
    bool isRunning() const { return state_ == ViewAnimatingState::active && running_; }
    bool isUserInteractionEnabled = true;

    void addAnimations(std::function<void()> animations) { animations_.push_back(std::move(animations)); }
    void addCompletion(std::function<void(ViewAnimatingPosition)> completion) { completions_.push_back(std::move(completion)); }
    void startAnimation(double delay = 0);

private:
    double duration_ = 0;
    AnimationOptions curve_;
    SpringTimingParameters spring_;
    bool isSpring_ = false;
    bool running_ = false;
    ViewAnimatingState state_ = ViewAnimatingState::inactive;
    std::vector<std::function<void()>> animations_;
    std::vector<std::function<void(ViewAnimatingPosition)>> completions_;
};

}  // namespace kit
