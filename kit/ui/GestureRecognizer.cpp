/*
 * Runs the base recogniser's state machine and its require-to-fail links between recognisers.
 * setState is the one gate out of possible: it asks mayBegin, and while a required recogniser may
 * still recognise, it parks the outcome in deferred_ instead of applying it. notifyDependents
 * passes a failure (true) or a recognition (false) to each dependent. In
 * failureRequirementResolved, a dependent then fails, applies its parked state, or keeps waiting.
 * reset returns to possible and, when the sequence ended unrecognised, reports that as a failure
 * to the dependents.
 */
#include "kit/ui/GestureRecognizer.h"

#include <algorithm>

#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Only an active gesture is cancelled here; a recogniser still in possible keeps its state.
    if (!enabled && (state_ == State::began || state_ == State::changed)) setState(State::cancelled);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // A null or self requirement is ignored; naming the same recogniser twice records it twice on
    // both sides.
    if (!other || other.get() == this) return;
    failureRequirements_.push_back(other);
    // The link runs both ways, so the other can notify this recogniser when it resolves.
    other->dependents_.push_back(weak_from_this());
}

Point GestureRecognizer::locationIn(const View* view) const {
    // With no touches left, the stored window-space point stands in, converted into the view.
    if (touches_.empty()) return view ? view->convertPointFrom(lastLocation_, nullptr) : lastLocation_;
    Point sum;
    for (auto& t : touches_) {
        Point p = t->locationIn(view);
        sum.x += p.x;
        sum.y += p.y;
    }
    // The centroid is the plain mean, e.g. touches at (0,0) and (10,20) give (5,10).
    double n = static_cast<double>(touches_.size());
    return Point{sum.x / n, sum.y / n};
}

void GestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>&) {}
void GestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>&) {}

void GestureRecognizer::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&) {
    if (state_ == State::began || state_ == State::changed) setState(State::cancelled);
    else if (state_ == State::possible) setState(State::failed);
}

void GestureRecognizer::reset() {
    // A sequence that ends without this recogniser recognising counts as its failure for those
    // that require it to fail.
    bool endedUnrecognised = state_ == State::possible || state_ == State::failed;
    // State, touches and deferred_ are cleared before notifying, so dependents checking this
    // recogniser see it pending only if it still waits for more touches.
    state_ = State::possible;
    touches_.clear();
    deferred_.reset();
    if (endedUnrecognised) notifyDependents(true);
}

void GestureRecognizer::fail() {
    if (state_ != State::possible) return;
    deferred_.reset();
    state_ = State::failed;
    notifyDependents(true);
}

bool GestureRecognizer::hasPendingFailureRequirement() const {
    for (auto& weak : failureRequirements_) {
        auto other = weak.lock();
        // Requirements that are gone, disabled or already resolved do not hold this recogniser
        // back.
        if (!other || other->state_ != State::possible || !other->isEnabled()) continue;
        // Only a recogniser that takes part in this sequence can still recognise in it.
        if (!other->touches_.empty() || other->isWaitingForMoreTouches() || other->deferred_) return true;
    }
    return false;
}

void GestureRecognizer::notifyDependents(bool failed) {
    // Keeps this alive, and iterates a copy, because a dependent's callbacks may drop references
    // or add links.
    auto keep = shared_from_this();
    for (auto& weak : std::vector<std::weak_ptr<GestureRecognizer>>(dependents_))
        if (auto d = weak.lock()) d->failureRequirementResolved(failed);
}

void GestureRecognizer::failureRequirementResolved(bool failed) {
    if (state_ != State::possible) return;
    // A requirement that recognised forces this one to fail; one that failed releases the parked
    // state unless another requirement is still pending.
    if (!failed) {
        fail();
    } else if (deferred_ && !hasPendingFailureRequirement()) {
        State s = *deferred_;
        deferred_.reset();
        setState(s);
    } else {
        return;
    }
    // Resolved after its touches lifted: the window starts the next sequence afresh.
    if (touches_.empty() && view_)
        if (Window* w = view_->window()) w->finishSequenceIfIdle();
}

bool GestureRecognizer::mayBegin() {
    if (beginCondition && !beginCondition()) return false;
    if (auto d = delegate.lock())
        if (!d->gestureRecognizerShouldBegin(*this)) return false;
    // Views between the touched view and this recogniser's view may refuse (controls do).
    for (auto& t : touches_) {
        // Walks from each touched view up to, but excluding, this recogniser's view.
        for (View* v = t->view(); v && v != view_; v = v->superview())
            if (!v->gestureRecognizerShouldBegin(*this)) return false;
    }
    return true;
}

void GestureRecognizer::setState(State state) {
    // Repeating changed is allowed so that each move runs the actions again.
    if (state == state_ && state != State::changed) return;
    if (deferred_ && state_ == State::possible) {
        // Recognised, waiting for a recogniser it requires to fail: only the outcome is kept.
        if (state == State::failed || state == State::cancelled) fail();
        else if (state == State::ended) deferred_ = State::ended;
        return;
    }
    if (state_ == State::possible && (state == State::began || state == State::ended)) {
        if (!mayBegin()) {
            fail();
            return;
        }
        if (hasPendingFailureRequirement()) {
            deferred_ = state;
            // Saves the location so that locationIn still answers after the touches lift before
            // release.
            if (!touches_.empty()) lastLocation_ = locationIn(nullptr);
            return;
        }
    }
    // Terminal states leave only for possible.
    if (state_ == State::failed || state_ == State::ended || state_ == State::cancelled) {
        if (state != State::possible) return;
    }
    State previous = state_;
    state_ = state;
    auto keep = shared_from_this();
    if (!touches_.empty()) lastLocation_ = locationIn(nullptr);
    // The window is told first, then dependents are failed.
    if (previous == State::possible && (state == State::began || state == State::ended)) {
        if (view_)
            if (Window* w = view_->window()) w->gestureRecognizerDidRecognize(*this);
        notifyDependents(false);
    }
    if (previous == State::possible && state == State::failed) notifyDependents(true);
    if (state == State::began || state == State::changed || state == State::ended || state == State::cancelled) {
        // The actions are copied so that an action adding a target cannot break the loop; failed
        // and possible run none.
        for (auto& a : std::vector<Action>(actions_)) a(*this);
    }
}

}  // namespace kit
