#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/graphics/Geometry.h"
#include "kit/ui/Touch.h"

namespace kit {

class GestureRecognizer;
class View;

enum class GestureRecognizerState { possible, began, changed, ended, cancelled, failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) {
        return false;
    }
    virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) { return true; }
};

// The gesture recogniser role. Attached to a view, it sees every touch that starts in that view or
// its descendants (Window delivers them) and moves through its states; its actions run on every
// state change to began, changed, ended (recognised) and cancelled. When it recognises and
// `cancelsTouchesInView` is set, the views get touchesCancelled for its touches; recognisers that
// share the touches and are still possible fail unless a delegate allows both. A tap ending on a
// lift does not fail a multi-tap recogniser that still waits for its later taps (a single tap and
// a double tap both fire on a double tap, as on the platform); `requireGestureRecognizerToFail`
// makes one wait for the other instead.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    using State = GestureRecognizerState;

    virtual ~GestureRecognizer() = default;

    void addTarget(Action action) { actions_.push_back(std::move(action)); }
    State state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate;
    // A condition of the recogniser's owner, checked with the delegate before it leaves
    // `possible` (scroll views refuse pans along an axis they cannot scroll).
    std::function<bool()> beginCondition;

    // The platform's "require to fail": this recogniser recognises only after `other` has failed
    // (or ended its sequence without recognising), and fails when `other` recognises. Until then
    // it waits in `possible` and takes no new touches: a single tap that requires a double tap to
    // fail fires when the double tap's wait for a second tap runs out. `other` is held weakly.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the current touches in `view`'s coordinates (nullptr: the window's); after
    // the touches have lifted, where they were when the recogniser last had them.
    Point locationIn(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // --- For subclasses and the window ---
    virtual void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches);
    virtual void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) {}
    virtual void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches);
    virtual void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches);
    // Back to `possible` after a gesture ends, fails or is cancelled.
    virtual void reset();
    // Discrete recognisers (tap) go from possible straight to ended.
    virtual bool isDiscrete() const { return false; }
    // Whether this recogniser keeps waiting after all its touches have lifted (a multi-tap).
    virtual bool isWaitingForMoreTouches() const { return false; }
    // Whether, at a lift that ends tap number `tapCount` of a sequence, this recogniser still
    // needs later taps (a double tap at the first lift). Such a recogniser is not failed by
    // another that recognises on that lift.
    virtual bool needsMoreTaps(int tapCount) const { return false; }
    // Whether it has recognised but waits for a recogniser it requires to fail.
    bool isAwaitingFailureRequirement() const { return deferred_.has_value(); }
    const std::vector<std::shared_ptr<Touch>>& touches() const { return touches_; }

protected:
    // Moves to `state` and runs the actions. A move out of `possible` asks the delegate and the
    // touched views first and fails when either refuses.
    void setState(State state);

private:
    friend class View;
    friend class Window;
    bool mayBegin();
    // Forced to fail (by the window's arbitration or a recogniser it requires to fail).
    void fail();
    // Whether a recogniser it requires to fail may still recognise in this sequence.
    bool hasPendingFailureRequirement() const;
    // A recogniser it requires to fail has failed (true) or recognised (false).
    void failureRequirementResolved(bool failed);
    void notifyDependents(bool failed);
    std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    std::optional<State> deferred_;
    Point lastLocation_;  // window coordinates
    View* view_ = nullptr;
    State state_ = State::possible;
    bool enabled_ = true;
    std::vector<Action> actions_;
    std::vector<std::shared_ptr<Touch>> touches_;
};

}  // namespace kit
