#include "kit/ui/ViewPropertyAnimator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {

// Shows one recorded change over a run of the animator: the run goes from one fraction of the
// change to another along the curve, so that a run that continues from a paused fraction, or goes
// back, starts exactly where the values stand.
class FractionAnimation : public Animation {
public:
    std::string key;
    AnimatableValue from, to;
    TimingFunction curve;
    double fractionFrom = 0, fractionTo = 1;

    std::vector<std::string> animatedKeys() const override { return {key}; }
    AnimatableValue valueAt(const std::string&, double t, const AnimatableValue&, const AnimatableValue&) const override {
        double u = duration > 0 ? std::clamp(t / duration, 0.0, 1.0) : 1.0;
        return interpolate(from, to, fractionFrom + (fractionTo - fractionFrom) * curve.apply(u));
    }
};

}  // namespace

std::shared_ptr<ViewPropertyAnimator> ViewPropertyAnimator::make(double duration, AnimationOptions curve) {
    auto a = std::make_shared<ViewPropertyAnimator>();
    a->duration_ = duration;
    a->timing_ = timingFunctionForCurve(curve);
    return a;
}

std::shared_ptr<ViewPropertyAnimator> ViewPropertyAnimator::make(double duration, SpringTimingParameters spring) {
    auto a = std::make_shared<ViewPropertyAnimator>();
    a->duration_ = duration;
    a->timing_ = TimingFunction::spring(spring.dampingRatio, spring.initialVelocity);
    return a;
}

void ViewPropertyAnimator::record() {
    if (recorded_) return;
    recorded_ = true;
    auto blocks = std::move(animations_);
    animations_.clear();
    changes_ = View::recordChanges([&blocks] {
        for (auto& b : blocks)
            if (b) b();
    });
}

void ViewPropertyAnimator::apply(double fraction) {
    View::performWithoutAnimation([&] {
        for (auto& c : changes_) c.layer->setValueForKey(c.key, interpolate(c.from, c.to, fraction));
    });
}

void ViewPropertyAnimator::removeRunningAnimations() {
    std::string prefix = "animator." + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".";
    for (auto& c : changes_) c.layer->removeAnimation(prefix + c.key);
}

double ViewPropertyAnimator::fractionComplete() const {
    if (!isRunning()) return fraction_;
    double u = runDuration_ > 0 ? std::clamp((RunLoop::main().now() - runStart_) / runDuration_, 0.0, 1.0) : 1.0;
    return runFrom_ + (runTo_ - runFrom_) * timing_.apply(u);
}

void ViewPropertyAnimator::setFractionComplete(double fraction) {
    if (state_ != ViewAnimatingState::active || running_) return;
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    apply(fraction_);
}

void ViewPropertyAnimator::pauseAnimation() {
    if (state_ == ViewAnimatingState::stopped) return;
    if (state_ == ViewAnimatingState::inactive) {
        record();
        fraction_ = 0;
        apply(0);
        state_ = ViewAnimatingState::active;
        running_ = false;
        return;
    }
    if (!running_) return;
    fraction_ = fractionComplete();
    ++generation_;
    removeRunningAnimations();
    apply(fraction_);
    running_ = false;
}

void ViewPropertyAnimator::startAnimation(double delay) {
    if (state_ == ViewAnimatingState::stopped || isRunning()) return;
    record();
    state_ = ViewAnimatingState::active;
    running_ = true;
    uint64_t generation = ++generation_;
    runFrom_ = fraction_;
    runTo_ = reversed_ ? 0.0 : 1.0;
    runDuration_ = std::fabs(runTo_ - runFrom_) * duration_;
    auto& loop = RunLoop::main();
    runStart_ = loop.now() + std::max(0.0, delay);
    auto position = reversed_ ? ViewAnimatingPosition::start : ViewAnimatingPosition::end;

    // The animator keeps itself alive until its run has ended, as the platform's does.
    auto self = shared_from_this();
    auto outstanding = std::make_shared<int>(0);
    auto finishOne = [self, generation, outstanding, position] {
        if (self->generation_ != generation) return;
        if (--*outstanding > 0) return;
        self->complete(position);
    };
    // The model goes to where the run ends; the animations show the way there.
    apply(runTo_);
    std::string prefix = "animator." + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".";
    std::vector<std::pair<std::shared_ptr<Layer>, std::shared_ptr<FractionAnimation>>> created;
    if (runDuration_ > 0) {
        for (auto& c : changes_) {
            auto a = std::make_shared<FractionAnimation>();
            a->key = c.key;
            a->from = c.from;
            a->to = c.to;
            a->curve = timing_;
            a->fractionFrom = runFrom_;
            a->fractionTo = runTo_;
            a->duration = runDuration_;
            a->fillMode = FillMode::backwards;
            a->blocksInteraction = !isUserInteractionEnabled;
            if (delay > 0) a->beginTime = runStart_;
            a->completion = [finishOne](bool) { finishOne(); };
            created.emplace_back(c.layer, a);
        }
    }
    *outstanding = static_cast<int>(created.size());
    for (auto& [layer, a] : created) layer->addAnimation(a, prefix + a->key);
    if (created.empty()) {
        *outstanding = 1;
        double wait = runStart_ + runDuration_ - loop.now();
        if (wait > 0) loop.addTimer(runStart_ + runDuration_, 0, false, finishOne);
        else loop.perform(finishOne);
    }
}

void ViewPropertyAnimator::stopAnimation(bool withoutFinishing) {
    if (state_ != ViewAnimatingState::active) return;
    fraction_ = fractionComplete();
    ++generation_;
    removeRunningAnimations();
    apply(fraction_);
    running_ = false;
    if (withoutFinishing) {
        state_ = ViewAnimatingState::inactive;
        completions_.clear();
        changes_.clear();
        recorded_ = false;
    } else {
        state_ = ViewAnimatingState::stopped;
    }
}

void ViewPropertyAnimator::finishAnimation(ViewAnimatingPosition position) {
    if (state_ != ViewAnimatingState::stopped) return;
    if (position == ViewAnimatingPosition::end) apply(1);
    else if (position == ViewAnimatingPosition::start) apply(0);
    complete(position);
}

void ViewPropertyAnimator::complete(ViewAnimatingPosition position) {
    auto keep = shared_from_this();
    state_ = ViewAnimatingState::inactive;
    running_ = false;
    fraction_ = position == ViewAnimatingPosition::start ? 0.0 : position == ViewAnimatingPosition::end ? 1.0 : fraction_;
    changes_.clear();
    recorded_ = false;
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& c : completions) c(position);
}

}  // namespace kit
