/*
 * Implements tap, pan and pinch on the base recogniser: each overrides the touch callbacks and
 * turns geometry into setState calls. The tap recogniser counts the fingers of each tap and the
 * taps themselves, and a main run-loop timer fails it when the next tap comes late. The pan
 * recogniser records timestamped centroids, from which translation and velocity are read. The
 * pinch recogniser takes the distance between the first two touches as its scale. Each reset
 * override calls the base reset first, then clears its own counters.
 */
#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/View.h"

namespace kit {

// --- Tap ---

TapGestureRecognizer::~TapGestureRecognizer() { cancelTimer(); }

void TapGestureRecognizer::cancelTimer() {
    if (timer_) RunLoop::main().removeTimer(timer_);
    // A timer_ of zero means no wait is pending.
    timer_ = 0;
}

void TapGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) {
    // A new touch ends any wait for this tap.
    cancelTimer();
    for (auto& t : touches) {
        Point p = t->locationIn(nullptr);
        // The first finger of the first tap sets the anchor that later taps and moves are measured
        // from.
        if (fingersThisTap_ == 0 && taps_ == 0) firstTapPoint_ = p;
        // A later tap must land within 45 points of the anchor, e.g. anchor (100,100) and a touch
        // at (140,130) is 50 away and fails.
        if (taps_ > 0 && std::hypot(p.x - firstTapPoint_.x, p.y - firstTapPoint_.y) > 45) {
            setState(State::failed);
            return;
        }
        ++fingersDown_;
        ++fingersThisTap_;
    }
    if (fingersDown_ > numberOfTouchesRequired) setState(State::failed);
}

void TapGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) {
    for (auto& t : touches) {
        Point p = t->locationIn(nullptr);
        // Later taps of a multi-tap may land a little apart from the first.
        double allowed = allowableMovement + (taps_ > 0 ? 35 : 0);
        if (std::hypot(p.x - firstTapPoint_.x, p.y - firstTapPoint_.y) > allowed) {
            setState(State::failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    fingersDown_ -= static_cast<int>(touches.size());
    // A tap completes only when every finger has lifted; the count is clamped at zero.
    if (fingersDown_ > 0) return;
    fingersDown_ = 0;
    // fingersThisTap_ counts every finger that touched during this tap, so two fingers on a
    // one-finger tap fail.
    if (fingersThisTap_ != numberOfTouchesRequired) {
        setState(State::failed);
        return;
    }
    fingersThisTap_ = 0;
    ++taps_;
    if (taps_ >= numberOfTapsRequired) {
        setState(State::ended);
        return;
    }
    // Wait for the next tap; fail when it does not come in time.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The timer is one-shot and holds the recogniser only weakly; on expiry it fails and resets,
    // so the tap count starts over.
    timer_ = RunLoop::main().addTimer(RunLoop::main().now() + maximumTapInterval, 0, false, [weak] {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (!self) return;
        self->timer_ = 0;
        if (self->state() == State::possible) {
            self->setState(State::failed);
            self->reset();
        }
    });
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    cancelTimer();
    taps_ = 0;
    fingersDown_ = 0;
    fingersThisTap_ = 0;
}

// --- Pan ---

Point PanGestureRecognizer::centroid() const { return locationIn(nullptr); }

void PanGestureRecognizer::sample() {
    double now = RunLoop::main().now();
    samples_.push_back({now, centroid()});
    while (samples_.size() > 2 && samples_[1].time < now - 0.1) samples_.pop_front();
}

void PanGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>&) {
    // Too many fingers fail a possible pan; an active pan ignores the extra touch.
    if (static_cast<int>(numberOfTouches()) > maximumNumberOfTouches) {
        if (state() == State::possible) setState(State::failed);
        return;
    }
    // A finger joining or leaving moves the centroid: keep the translation continuous.
    Point c = centroid();
    // The start point is set only before the pan begins.
    if (state() == State::possible) start_ = c;
    samples_.clear();
    samples_.push_back({RunLoop::main().now(), c});
}

void PanGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>&) {
    if (static_cast<int>(numberOfTouches()) < minimumNumberOfTouches) return;
    sample();
    Point c = centroid();
    if (state() == State::possible) {
        // The pan begins once the centroid has moved hysteresis points from the start.
        if (std::hypot(c.x - start_.x, c.y - start_.y) >= hysteresis) setState(State::began);
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    // The lifted touches are still counted here; the gesture ends when the last one lifts.
    if (numberOfTouches() > touches.size()) return;
    sample();
    if (state() == State::began || state() == State::changed) setState(State::ended);
    else if (state() == State::possible) setState(State::failed);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    samples_.clear();
}

namespace {
Point vectorIn(const View* view, Point from, Point to) {
    if (!view) return Point{to.x - from.x, to.y - from.y};
    // Both ends are converted so that the view's own transform applies to the vector.
    Point a = view->convertPointFrom(from, nullptr), b = view->convertPointFrom(to, nullptr);
    return Point{b.x - a.x, b.y - a.y};
}
}  // namespace

Point PanGestureRecognizer::translationIn(const View* view) const {
    Point current = samples_.empty() ? start_ : samples_.back().point;
    return vectorIn(view, start_, current);
}

void PanGestureRecognizer::setTranslation(Point t, const View* view) {
    Point current = samples_.empty() ? start_ : samples_.back().point;
    // Find the window-space vector equal to `t` in the view's space.
    Point origin = view ? view->convertPointTo(Point{0, 0}, nullptr) : Point{0, 0};
    Point end = view ? view->convertPointTo(t, nullptr) : t;
    // start_ is moved so that the current point lies `t` away, e.g. t=(0,0) makes the translation
    // zero.
    start_ = Point{current.x - (end.x - origin.x), current.y - (end.y - origin.y)};
}

Point PanGestureRecognizer::velocityIn(const View* view) const {
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    double refTime = last.time - 0.1;
    // The position at refTime, interpolated between samples (or the oldest sample if later).
    Point ref = samples_.front().point;
    double t0 = samples_.front().time;
    for (size_t i = 1; i < samples_.size(); ++i) {
        const Sample& a = samples_[i - 1];
        const Sample& b = samples_[i];
        // Finds the segment spanning refTime, e.g. samples x=0 at 0 s and x=100 at 0.2 s give ref
        // x=50 at 0.1 s and a velocity of 500 points per second.
        if (b.time >= refTime && a.time <= refTime) {
            double f = b.time > a.time ? (refTime - a.time) / (b.time - a.time) : 1;
            ref = Point{a.point.x + (b.point.x - a.point.x) * f, a.point.y + (b.point.y - a.point.y) * f};
            t0 = refTime;
            break;
        }
    }
    double dt = last.time - t0;
    // Samples sharing one timestamp give zero velocity.
    if (dt <= 0) return {};
    Point d = vectorIn(view, ref, last.point);
    return Point{d.x / dt, d.y / dt};
}

// --- Pinch ---

double PinchGestureRecognizer::distance() const {
    auto& t = touches();
    // Only the first two touches count; with fewer, the distance is zero.
    if (t.size() < 2) return 0;
    Point a = t[0]->locationIn(nullptr), b = t[1]->locationIn(nullptr);
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(double scale) {
    scale_ = scale;
    double d = distance();
    // The start distance is rebased so that the current spread gives `scale`, e.g. d=200 and scale
    // 2 give 100.
    if (d > 0 && scale > 0) startDistance_ = d / scale;
}

void PinchGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>&) {
    // The start distance is captured when the second finger arrives, while still possible.
    if (touches().size() == 2 && state() == State::possible) {
        startDistance_ = distance();
        lastTime_ = RunLoop::main().now();
    }
}

void PinchGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>&) {
    // A zero start distance is skipped, which also prevents a division by zero.
    if (touches().size() < 2 || startDistance_ <= 0) return;
    double d = distance();
    double scale = d / startDistance_;
    double now = RunLoop::main().now();
    // Velocity is the change in scale per second, measured against the previous scale_.
    if (now > lastTime_) velocity_ = (scale - scale_) / (now - lastTime_);
    lastTime_ = now;
    if (state() == State::possible) {
        // The spread must change by 5 points before the pinch begins.
        if (std::fabs(d - startDistance_) < 5) return;
        scale_ = scale;
        setState(State::began);
    } else if (state() == State::began || state() == State::changed) {
        scale_ = scale;
        setState(State::changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>&) {
    // Any lift ends an active pinch.
    if (state() == State::began || state() == State::changed) setState(State::ended);
    else if (state() == State::possible) setState(State::failed);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    startDistance_ = 0;
    scale_ = 1;
    velocity_ = 0;
}

}  // namespace kit
