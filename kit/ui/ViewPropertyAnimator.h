#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/Animation.h"
#include "kit/ui/View.h"

namespace kit {

enum class ViewAnimatingPosition { end, start, current };
enum class ViewAnimatingState { inactive, active, stopped };

// Spring pacing for a property animator (damping ratio 1: no overshoot).
struct SpringTimingParameters {
    double dampingRatio = 1;
    double initialVelocity = 0;
};

// The property animator role: collects animation blocks and completions and runs them on the main
// run loop's clock. Besides running straight through (startAnimation), it can be paused and
// scrubbed (fractionComplete), reversed and continued, which is what interactive transitions need.
//
// The blocks run once, when the animator first starts or pauses: their changes are recorded per
// (layer, key) with the value on screen before and the model value after, and the animator then
// moves between the two. While paused, the model values sit at the current fraction, so what is
// drawn and what is read back agree. Completions run once, with the position where it came to
// rest: end, or start when it was reversed back.
class ViewPropertyAnimator : public std::enable_shared_from_this<ViewPropertyAnimator> {
public:
    static std::shared_ptr<ViewPropertyAnimator> make(double duration, AnimationOptions curve = AnimationOptions::curveEaseInOut);
    static std::shared_ptr<ViewPropertyAnimator> make(double duration, SpringTimingParameters spring);
    // Named apart from make: a curve constant (an unsigned flag) would otherwise pick a double.
    static std::shared_ptr<ViewPropertyAnimator> withDampingRatio(double duration, double dampingRatio) {
        return make(duration, SpringTimingParameters{dampingRatio, 0});
    }

    double duration() const { return duration_; }
    const TimingFunction& timing() const { return timing_; }
    ViewAnimatingState state() const { return state_; }
    // Moving on the clock now (not paused, not finished).
    bool isRunning() const { return state_ == ViewAnimatingState::active && running_; }
    bool isUserInteractionEnabled = true;

    void addAnimations(std::function<void()> animations) { animations_.push_back(std::move(animations)); }
    void addCompletion(std::function<void(ViewAnimatingPosition)> completion) { completions_.push_back(std::move(completion)); }

    // Runs from where it stands (the start, or the paused fraction) to the end (or, reversed, back
    // to the start) after `delay` seconds.
    void startAnimation(double delay = 0);
    // Stops on the clock and holds the current fraction. Pausing an animator that has not started
    // records its blocks and holds it at the start.
    void pauseAnimation();
    // Resumes a paused animator over the time that its remaining distance takes.
    void continueAnimation() { startAnimation(0); }
    // How far the values are from start (0) to end (1). While paused it maps linearly to the
    // values (scrubbing is linear); a run from there follows the curve to its target.
    double fractionComplete() const;
    void setFractionComplete(double fraction);
    // A reversed animator runs back towards the start.
    bool isReversed() const { return reversed_; }
    void setReversed(bool reversed) { reversed_ = reversed; }
    // Stops where it is. Without finishing, the animator becomes inactive and drops its
    // completions; otherwise it is stopped and waits for finishAnimation.
    void stopAnimation(bool withoutFinishing);
    // Ends a stopped animator: the values jump to `position` and the completions run with it.
    void finishAnimation(ViewAnimatingPosition position);

private:
    void record();
    void apply(double fraction);
    void removeRunningAnimations();
    void complete(ViewAnimatingPosition position);

    double duration_ = 0;
    TimingFunction timing_ = TimingFunction::easeInEaseOut();
    ViewAnimatingState state_ = ViewAnimatingState::inactive;
    bool running_ = false;
    bool recorded_ = false;
    bool reversed_ = false;
    double fraction_ = 0;  // where the animator stands while not running
    // The run in progress: from fraction `runFrom_` to `runTo_` along the curve, starting at
    // `runStart_` on the clock (after its delay), taking `runDuration_` seconds.
    double runFrom_ = 0, runTo_ = 1, runStart_ = 0, runDuration_ = 0;
    uint64_t generation_ = 0;  // bumps whenever a run is abandoned, so its callbacks do nothing
    std::vector<View::RecordedChange> changes_;
    std::vector<std::function<void()>> animations_;
    std::vector<std::function<void(ViewAnimatingPosition)>> completions_;
};

}  // namespace kit
