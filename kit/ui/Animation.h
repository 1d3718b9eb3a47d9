#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Layer.h"

namespace kit {

class Animation;

// Told when an animation starts and stops. `finished` is true when it ran to its end, false when
// it was removed (removeAnimation, removeAllAnimations, or replaced under the same key).
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation& animation) {}
    virtual void animationDidStop(Animation& animation, bool finished) {}
};

// The pacing of an animation.
struct TimingFunction {
    enum class Kind { linear, easeIn, easeOut, easeInEaseOut, spring };
    Kind kind = Kind::linear;
    // Spring parameters (kind == spring): damping ratio (1 = critically damped) and the initial
    // velocity in units of the whole distance per second.
    double dampingRatio = 1;
    double initialVelocity = 0;

    static TimingFunction linear() { return {Kind::linear}; }
    static TimingFunction easeIn() { return {Kind::easeIn}; }
    static TimingFunction easeOut() { return {Kind::easeOut}; }
    static TimingFunction easeInEaseOut() { return {Kind::easeInEaseOut}; }
    static TimingFunction spring(double damping, double velocity) { return {Kind::spring, damping, velocity}; }
    // Maps linear progress 0…1 to eased progress.
    double apply(double t) const;
};

// What an animation shows outside its active time: `forwards` keeps its end value after it ends
// (while it stays on the layer), `backwards` shows its start value before it begins.
enum class FillMode { removed, forwards, backwards, both };

// The abstract animation role (Core Animation). Timing is in seconds of the main run loop's clock.
class Animation : public std::enable_shared_from_this<Animation> {
public:
    virtual ~Animation() = default;

    double duration = 0.25;
    // Absolute start time on the run loop's clock; 0 means "when added".
    double beginTime = 0;
    TimingFunction timingFunction;
    FillMode fillMode = FillMode::removed;
    bool isRemovedOnCompletion = true;
    // Held strongly, as the platform holds an animation's delegate.
    std::shared_ptr<AnimationDelegate> delegate;
    // Called with the same flag as the delegate (used by block animations).
    std::function<void(bool finished)> completion;
    // While it runs, the view it animates takes no touches (block animations without the
    // allowUserInteraction option).
    bool blocksInteraction = false;

    // The keys this animation changes.
    virtual std::vector<std::string> animatedKeys() const = 0;
    // The value this animation gives `key` at local time `t` (0 … duration). `start` is the key's
    // on-screen value when the animation was added, `model` the layer's own value now.
    virtual AnimatableValue valueAt(const std::string& key, double t, const AnimatableValue& start,
                                    const AnimatableValue& model) const = 0;
};

// Animates one key path from `fromValue` to `toValue`. A missing `fromValue` is the on-screen value
// when the animation is added; a missing `toValue` is the layer's model value.
class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> make(std::string keyPath) {
        auto a = std::make_shared<BasicAnimation>();
        a->keyPath = std::move(keyPath);
        return a;
    }
    std::string keyPath;
    std::optional<AnimatableValue> fromValue;
    std::optional<AnimatableValue> toValue;

    std::vector<std::string> animatedKeys() const override { return {keyPath}; }
    AnimatableValue valueAt(const std::string& key, double t, const AnimatableValue& start,
                            const AnimatableValue& model) const override;
};

}  // namespace kit
