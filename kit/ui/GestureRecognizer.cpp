#include "kit/ui/GestureRecognizer.h"

#include <algorithm>

#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled && (state_ == State::began || state_ == State::changed)) setState(State::cancelled);
}

Point GestureRecognizer::locationIn(const View* view) const {
    if (touches_.empty()) return {};
    Point sum;
    for (auto& t : touches_) {
        Point p = t->locationIn(view);
        sum.x += p.x;
        sum.y += p.y;
    }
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
    state_ = State::possible;
    touches_.clear();
}

bool GestureRecognizer::mayBegin() {
    if (beginCondition && !beginCondition()) return false;
    if (auto d = delegate.lock())
        if (!d->gestureRecognizerShouldBegin(*this)) return false;
    // Views between the touched view and this recogniser's view may refuse (controls do).
    for (auto& t : touches_) {
        for (View* v = t->view(); v && v != view_; v = v->superview())
            if (!v->gestureRecognizerShouldBegin(*this)) return false;
    }
    return true;
}

void GestureRecognizer::setState(State state) {
    if (state == state_ && state != State::changed) return;
    if (state_ == State::possible && (state == State::began || state == State::ended)) {
        if (!mayBegin()) {
            state_ = State::failed;
            return;
        }
    }
    if (state_ == State::failed || state_ == State::ended || state_ == State::cancelled) {
        if (state != State::possible) return;
    }
    State previous = state_;
    state_ = state;
    auto keep = shared_from_this();
    if (previous == State::possible && (state == State::began || state == State::ended)) {
        if (view_)
            if (Window* w = view_->window()) w->gestureRecognizerDidRecognize(*this);
    }
    if (state == State::began || state == State::changed || state == State::ended || state == State::cancelled) {
        for (auto& a : std::vector<Action>(actions_)) a(*this);
    }
}

}  // namespace kit
