/*
 * Implements a scrolling view whose bounds origin is the content offset. A pan recogniser drags
 * the offset and a wheel moves it in steps; both end in endDragging, which picks a target and
 * hands it to the shared Motion clock. startMotion keeps one Motion at a time, and a repeating
 * main-run-loop timer calls tick about 60 times a second to interpolate offset and zoom until
 * finishMotion clears it and tells the delegate. Every offset change goes through
 * setContentOffset, which requests layout and notifies the delegate and the scroll observers.
 * Zooming scales the delegate's viewForZooming and resizes the content to match.
 */
#include "kit/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Animation.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/PanGestureRecognizer.h"

namespace kit {

namespace {
// Tick period of the motion timer: one sixtieth of a second, so a 0.3 s animation takes about 18
// ticks.
constexpr double frameInterval = 1.0 / 60;
constexpr double animationDuration = 0.3;
// Share of the overscroll that a drag past an edge actually shows: 100 points beyond the minimum
// moves the content 55.
constexpr double rubberBand = 0.55;
}  // namespace

// A running offset (and zoom) change: deceleration or an animation.
struct ScrollView::Motion {
    // Offsets at the start and at the end; tick interpolates between them by a fraction f.
    Point from, to;
    double zoomFrom = 1, zoomTo = 1;
    // Run-loop time at which the motion began; tick measures elapsed time from it.
    double start = 0;
    double duration = 0;  // animations
    double rate = 0;      // deceleration: fraction of the remaining distance kept per millisecond
    bool decelerating = false;
};

// Clipping keeps content outside the bounds, the visible window onto the content, from drawing.
ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = PanGestureRecognizer::make();
    // The recogniser belongs to this view; its action must not keep the view alive.
    pan_->addTarget([this](GestureRecognizer&) { handlePan(); });
    // A drag along an axis this view cannot scroll is left to the views around it (a pager).
    pan_->beginCondition = [this] {
        Point t = pan_->translationIn(this);
        // The drag's larger component decides the axis; equal magnitudes count as horizontal.
        bool horizontal = std::fabs(t.x) >= std::fabs(t.y);
        return horizontal ? scrollsHorizontally() : scrollsVertically();
    };
    addGestureRecognizer(pan_);
}

// Both timers are removed so neither callback fires after destruction.
ScrollView::~ScrollView() {
    if (timer_) RunLoop::main().removeTimer(timer_);
    if (wheelTimer_) RunLoop::main().removeTimer(wheelTimer_);
}

std::shared_ptr<PinchGestureRecognizer> ScrollView::pinchGestureRecognizer() {
    if (!pinch_) {
        pinch_ = PinchGestureRecognizer::make();
        pinch_->addTarget([this](GestureRecognizer&) { handlePinch(); });
        addGestureRecognizer(pinch_);
    }
    return pinch_;
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    // Zoom scales set with the maximum above the minimum get a pinch recogniser at the first
    // layout, with no explicit pinchGestureRecognizer() call.
    if (!pinch_ && maximumZoomScale > minimumZoomScale) pinchGestureRecognizer();
    // Content resting at the top stays at the top when the adjusted inset changes (bars arrive,
    // the view enters a window): the offset follows the new minimum, as the platform does.
    double top = adjustedContentInset().top;
    // Example: top was 0, offset y is 0, and bars arrive making top 44: the offset becomes -44, so
    // the content still starts just below the bars. Skipped during a drag, deceleration or
    // animation so the move does not fight them.
    if (top != lastAdjustedTop_ && !dragging_ && !decelerating_ && !motion_ && contentOffset().y == -lastAdjustedTop_)
        setContentOffset(Point{contentOffset().x, -top});
    lastAdjustedTop_ = top;
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

bool ScrollView::hasOverlay() const {
    if (!showsHorizontalScrollIndicator && !showsVerticalScrollIndicator) return false;
    // Indicators show while dragging or decelerating and for 0.5 s after the last offset change
    // that notifyScroll recorded; -1 means no scroll yet.
    return dragging_ || decelerating_ || (lastScrollTime_ >= 0 && RunLoop::main().now() - lastScrollTime_ < 0.5);
}

void ScrollView::drawOverlay(GraphicsContext& ctx) const {
    Rect b = bounds();
    Size content = contentSize_;
    bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::dark;
    ctx.setColor(dark ? Color::white(1, 0.35) : Color::white(0, 0.35));
    // Fills a rounded bar whose corner radius is half its thinner side, which gives fully round
    // ends.
    auto bar = [&](double x, double y, double w, double h) {
        double r = std::min(w, h) / 2;
        cairo_new_sub_path(ctx.cr);
        cairo_arc(ctx.cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(ctx.cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(ctx.cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(ctx.cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(ctx.cr);
        cairo_fill(ctx.cr);
    };
    const double thickness = 3, inset = 3;
    if (showsVerticalScrollIndicator && content.height > b.height() && b.height() > 0) {
        double track = b.height() - 2 * inset;
        // Bar length is the visible share of the track and never less than 36 points. Example:
        // bounds 600 high and content 1800 give a track of 594 and a length of 198.
        double length = std::max(36.0, track * b.height() / content.height);
        double range = content.height - b.height();
        // f is the scroll fraction 0…1. With bounds minY 600 and range 1200 it is 0.5, which puts
        // the bar halfway along the free track. Rubber-banded offsets are clamped so the bar stays
        // inside the track.
        double f = range > 0 ? std::clamp(b.minY() / range, 0.0, 1.0) : 0;
        bar(b.maxX() - inset - thickness, b.minY() + inset + (track - length) * f, thickness, length);
    }
    if (showsHorizontalScrollIndicator && content.width > b.width() && b.width() > 0) {
        double track = b.width() - 2 * inset;
        double length = std::max(36.0, track * b.width() / content.width);
        double range = content.width - b.width();
        double f = range > 0 ? std::clamp(b.minX() / range, 0.0, 1.0) : 0;
        bar(b.minX() + inset + (track - length) * f, b.maxY() - inset - thickness, length, thickness);
    }
}

void ScrollView::notifyScroll() {
    lastScrollTime_ = RunLoop::main().now();
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
    if (scrollObservers_.empty()) return;
    auto observers = scrollObservers_;  // an observer may remove itself
    for (auto& o : observers) o.second(*this);
}

void ScrollView::addScrollObserver(const void* owner, std::function<void(ScrollView&)> observer) {
    // Replacing first keeps at most one observer per owner.
    removeScrollObserver(owner);
    scrollObservers_.emplace_back(owner, std::move(observer));
}

void ScrollView::removeScrollObserver(const void* owner) {
    std::erase_if(scrollObservers_, [owner](const auto& o) { return o.first == owner; });
}

void ScrollView::setContentOffset(Point offset) {
    Rect b = bounds();
    // An unchanged origin returns early, with no layout and no scroll notification.
    if (b.origin == offset) return;
    setBounds(Rect(offset, b.size));
    // Content that depends on the visible part (table rows) is laid out again.
    setNeedsLayout();
    notifyScroll();
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        // Without animation, any running deceleration or animation stops where it is, without its
        // end callback.
        stopScrolling();
        setContentOffset(offset);
        return;
    }
    // Animated: a 0.3 s eased motion at the current zoom, so only the offset moves.
    startMotion(offset, zoomScale_, animationDuration, false, 0);
}

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets insets) {
    contentInset_ = insets;
    setNeedsLayout();
}

void ScrollView::setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior) {
    adjustment_ = behavior;
    setNeedsLayout();
}

EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets e = contentInset_;
    if (adjustment_ == ContentInsetAdjustmentBehavior::never) return e;
    EdgeInsets safe = safeAreaInsets();
    // An axis gets the safe area when it scrolls (scrollableAxes, automatic) or unconditionally
    // (always).
    bool vertical = adjustment_ == ContentInsetAdjustmentBehavior::always || scrollsVertically();
    bool horizontal = adjustment_ == ContentInsetAdjustmentBehavior::always || scrollsHorizontally();
    // Automatic: as scrollableAxes, except that a controller's root scroll view always keeps its
    // content clear of the bars at top and bottom.
    if (adjustment_ == ContentInsetAdjustmentBehavior::automatic && owningViewController()) vertical = true;
    if (vertical) {
        e.top += safe.top;
        e.bottom += safe.bottom;
    }
    if (horizontal) {
        e.left += safe.left;
        e.right += safe.right;
    }
    return e;
}

// The lowest offset lets the top and left insets show: a 44-point top inset gives y = -44.
Point ScrollView::minimumContentOffset() const {
    EdgeInsets e = adjustedContentInset();
    return Point{-e.left, -e.top};
}

Point ScrollView::maximumContentOffset() const {
    EdgeInsets e = adjustedContentInset();
    Size b = bounds().size;
    Point min = minimumContentOffset();
    // Example: content 1000 high, bottom inset 34 and bounds 600 high give a maximum y of 434.
    // Content shorter than the bounds falls back to the minimum, so the range never inverts.
    return Point{std::max(min.x, contentSize_.width + e.right - b.width), std::max(min.y, contentSize_.height + e.bottom - b.height)};
}

Point ScrollView::clamp(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return Point{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::scrollsHorizontally() const {
    EdgeInsets e = contentInset_;
    // Uses the raw insets. adjustedContentInset calls these methods, so using it here would
    // recurse.
    return alwaysBounceHorizontal || contentSize_.width + e.left + e.right > bounds().size.width;
}

bool ScrollView::scrollsVertically() const {
    EdgeInsets e = contentInset_;
    return alwaysBounceVertical || contentSize_.height + e.top + e.bottom > bounds().size.height;
}

// --- Dragging ---

void ScrollView::handlePan() {
    // Keeps the view alive while delegate callbacks run, in case one of them drops the last
    // reference.
    auto keep = shared_from_this();
    auto state = pan_->state();
    if (state == GestureRecognizerState::began) {
        // A finger taking over from the wheel ends the wheel's drag first.
        if (wheelTimer_) endWheelScroll();
        // A finger stops any deceleration or animation where it is, without its end callback.
        stopScrolling();
        dragging_ = true;
        // Each change recomputes the offset from this start and the total translation, so nothing
        // accumulates.
        dragStartOffset_ = contentOffset();
        if (auto d = delegate.lock()) d->scrollViewWillBeginDragging(*this);
    }
    // Later states of a pan that did not begin a drag here are ignored.
    if (!dragging_) return;
    if (state == GestureRecognizerState::began || state == GestureRecognizerState::changed) {
        Point t = pan_->translationIn(this);
        Point p = dragStartOffset_;
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        auto axis = [&](double start, double delta, double min, double max, bool scrolls) {
            // An axis that cannot scroll keeps its start offset.
            if (!scrolls) return start;
            double v = start - delta;
            // Past an edge with bounces, the excess is scaled by rubberBand: 100 points beyond min
            // gives min - 55. Without bounces the offset stops at the edge.
            if (v < min) v = bounces ? min - (min - v) * rubberBand : min;
            if (v > max) v = bounces ? max + (v - max) * rubberBand : max;
            return v;
        };
        p.x = axis(p.x, t.x, lo.x, hi.x, scrollsHorizontally());
        p.y = axis(p.y, t.y, lo.y, hi.y, scrollsVertically());
        setContentOffset(p);
        return;
    }
    // Ended or cancelled: the finger has lifted.
    Point v{};
    // Only a normal end carries velocity; a cancelled pan ends at rest.
    if (state == GestureRecognizerState::ended) {
        Point pv = pan_->velocityIn(this);
        // Velocity arrives in points per second of finger motion. Negating it gives the offset
        // direction, and dividing by 1000 gives points per millisecond: a finger moving up at 1000
        // pt/s gives +1.
        v = Point{scrollsHorizontally() ? -pv.x / 1000 : 0, scrollsVertically() ? -pv.y / 1000 : 0};
    }
    endDragging(v);
}

void ScrollView::endDragging(Point v) {
    dragging_ = false;
    Point offset = contentOffset();
    double rate = decelerationRate;
    // Projected stop: the sum of v·rate^t over the milliseconds is v·rate/(1-rate). With rate
    // 0.998 and v = 1 pt/ms, that is 499 points ahead.
    Point target{offset.x + v.x * rate / (1 - rate), offset.y + v.y * rate / (1 - rate)};
    if (isPagingEnabled) {
        Size page = bounds().size;
        auto snap = [](double start, double velocity, double size) {
            // Zero-sized pages leave the offset alone.
            if (size <= 0) return start;
            // Slow lifts round to the nearest page; faster than 0.2 pt/ms moves one page the way
            // the content travels. Example: page 400, offset 520 and v 0.5 give floor(1.3)+1 = 2,
            // a target of 800.
            double index = std::round(start / size);
            if (velocity > 0.2) index = std::floor(start / size) + 1;
            else if (velocity < -0.2) index = std::ceil(start / size) - 1;
            return index * size;
        };
        target = Point{snap(offset.x, v.x, page.width), snap(offset.y, v.y, page.height)};
    }
    target = clamp(target);
    // The delegate may rewrite target here.
    if (auto d = delegate.lock()) d->scrollViewWillEndDragging(*this, v, target);
    // If a delegate callback has started an animation, such as an animated setContentOffset, that
    // animation is kept and no deceleration starts over it.
    bool animationStarted = motion_ && !motion_->decelerating;
    bool decelerate = false;
    if (!animationStarted) {
        target = clamp(target);
        // Less than half a point from the target counts as already there, with no deceleration and
        // no decelerating callbacks.
        decelerate = std::hypot(target.x - offset.x, target.y - offset.y) >= 0.5;
    }
    if (auto d = delegate.lock()) d->scrollViewDidEndDragging(*this, decelerate);
    if (decelerate) {
        if (auto d = delegate.lock()) d->scrollViewWillBeginDecelerating(*this);
        // Settling back from a rubber band (or onto a page) is quicker than a fling.
        bool fling = std::hypot(v.x, v.y) > 0 && !isPagingEnabled;
        beginDeceleration(target, fling ? rate : decelerationRateFast);
    }
}

// --- Wheel ---

bool ScrollView::scrollWheel(Point notches) {
    // Zero notches or disabled scrolling return false and leave the scroll to other views.
    if (!scrollEnabled_ || (notches.x == 0 && notches.y == 0)) return false;
    Point delta = notches;
    // The larger component picks the axis and the other is dropped; a tie counts as vertical.
    if (std::fabs(delta.y) >= std::fabs(delta.x)) {
        if (!scrollsVertically()) {
            // Sideways content under an upright wheel (most mice have no other).
            if (!scrollsHorizontally() || isPagingEnabled) return false;
            // The vertical amount moves to the x axis.
            delta = Point{delta.y, 0};
        } else {
            delta.x = 0;
        }
    } else {
        if (!scrollsHorizontally()) return false;
        delta.y = 0;
    }
    auto keep = shared_from_this();
    if (!wheelTimer_) {
        if (dragging_) return true;  // a finger is on the content: it leads
        stopScrolling();
        dragging_ = true;
        if (auto d = delegate.lock()) d->scrollViewWillBeginDragging(*this);
    } else {
        // A later notch in the same scroll restarts the rest timer instead of beginning another
        // drag.
        RunLoop::main().removeTimer(wheelTimer_);
    }
    Point offset = contentOffset();
    // Example: 1.5 notches at a wheelNotchDistance of 48 move 72 points. The result is clamped, so
    // the wheel never rubber-bands.
    setContentOffset(clamp(Point{offset.x + delta.x * wheelNotchDistance, offset.y + delta.y * wheelNotchDistance}));
    std::weak_ptr<View> weak = weak_from_this();
    // One-shot timer whose weak capture lets the view be destroyed before it fires.
    wheelTimer_ = RunLoop::main().addTimer(RunLoop::main().now() + wheelRestInterval, 0, false, [weak] {
        if (auto self = weak.lock()) static_cast<ScrollView*>(self.get())->endWheelScroll();
    });
    return true;
}

void ScrollView::endWheelScroll() {
    // Also reached when a pan begins, so the timer is removed here in case it has not fired.
    if (wheelTimer_) RunLoop::main().removeTimer(wheelTimer_);
    wheelTimer_ = 0;
    if (!dragging_) return;
    auto keep = shared_from_this();
    // With zero velocity the target is the current offset, unless paging or the delegate moves it.
    endDragging(Point{});
}

// Deceleration has no fixed duration; tick ends it once less than half a point remains.
void ScrollView::beginDeceleration(Point target, double rate) { startMotion(target, zoomScale_, 0, true, rate); }

// --- Motion on the clock ---

void ScrollView::startMotion(Point target, double zoomTarget, double duration, bool decelerating, double rate) {
    // Only one motion runs: a new one replaces the old, and the old gets no end callback.
    if (timer_) RunLoop::main().removeTimer(timer_);
    timer_ = 0;
    motion_ = std::make_unique<Motion>();
    motion_->from = contentOffset();
    motion_->to = target;
    motion_->zoomFrom = zoomScale_;
    motion_->zoomTo = zoomTarget;
    motion_->start = RunLoop::main().now();
    motion_->duration = duration;
    motion_->rate = rate;
    motion_->decelerating = decelerating;
    decelerating_ = decelerating;
    std::weak_ptr<View> weak = weak_from_this();
    // Repeating timer whose first tick is one frame from now.
    timer_ = RunLoop::main().addTimer(RunLoop::main().now() + frameInterval, frameInterval, true, [weak] {
        if (auto self = weak.lock()) static_cast<ScrollView*>(self.get())->tick();
    });
}

void ScrollView::tick() {
    if (!motion_) return;
    auto keep = shared_from_this();
    Motion& m = *motion_;
    double elapsed = RunLoop::main().now() - m.start;
    double f;
    bool done;
    if (m.decelerating) {
        // Deceleration is exponential: after t ms the remaining fraction is rate^t. With rate
        // 0.998, after 0.3 s about 0.55 remains, so f is about 0.45.
        double remaining = std::pow(m.rate, elapsed * 1000);
        double distance = std::hypot(m.to.x - m.from.x, m.to.y - m.from.y);
        f = 1 - remaining;
        // Done once the unfinished distance is below half a point: 499 points at 0.998 take
        // roughly 3.5 s.
        done = distance * remaining < 0.5;
    } else {
        // Animations ease in and out over their duration; a zero duration jumps straight to the
        // end.
        f = m.duration > 0 ? TimingFunction::easeInEaseOut().apply(elapsed / m.duration) : 1;
        done = elapsed >= m.duration;
    }
    // The last frame lands exactly on the target offset and zoom.
    if (done) f = 1;
    if (m.zoomTo != m.zoomFrom) {
        double z = m.zoomFrom + (m.zoomTo - m.zoomFrom) * f;
        zoomScale_ = z;
        if (auto d = delegate.lock())
            if (View* zv = d->viewForZooming(*this)) {
                zv->setTransform(AffineTransform::scale(z, z));
                Rect fr = zv->frame();
                // Shifts the view so its scaled frame starts at the content origin.
                zv->setCenter(Point{zv->center().x - fr.minX(), zv->center().y - fr.minY()});
                Size base = zv->bounds().size;
                // Content size follows the scaled view, so the offset range grows and shrinks with
                // the zoom.
                contentSize_ = Size{base.width * z, base.height * z};
            }
        if (auto d = delegate.lock()) d->scrollViewDidZoom(*this);
    }
    Point p{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f};
    // While zooming the content size changes and the delegate may move the insets (centring the
    // content): the offset keeps within the range they leave, so zooming back out ends with the
    // content in place.
    if (m.zoomTo != m.zoomFrom) p = clamp(p);
    setContentOffset(p);
    // finishMotion runs after the last offset change, so the end callback sees the final offset.
    if (done) finishMotion(true);
}

void ScrollView::finishMotion(bool completed) {
    if (timer_) RunLoop::main().removeTimer(timer_);
    timer_ = 0;
    if (!motion_) return;
    bool wasDecelerating = motion_->decelerating;
    // Cleared before the delegate is told, so a callback that starts a new motion keeps it.
    motion_.reset();
    decelerating_ = false;
    // Stopped early by stopScrolling or a new motion: no end callback.
    if (!completed) return;
    if (auto d = delegate.lock()) {
        if (wasDecelerating) d->scrollViewDidEndDecelerating(*this);
        else d->scrollViewDidEndScrollingAnimation(*this);
    }
}

void ScrollView::stopScrolling() { finishMotion(false); }

// --- Zooming ---

void ScrollView::applyZoom(double scale, Point anchor) {
    auto d = delegate.lock();
    View* zv = d ? d->viewForZooming(*this) : nullptr;
    // Without a zoom view from the delegate, nothing zooms.
    if (!zv) return;
    // Keep the content point under `anchor` (bounds coordinates) in place.
    Point offset = contentOffset();
    // The new offset keeps the content under the anchor at the same place on screen. Example:
    // offset 0, anchor (100,100) and a zoom from 1 to 2 (k = 2) give offset (100,100), so content
    // point 200 sits at view position 100.
    double k = scale / zoomScale_;
    Point contentPoint{anchor.x, anchor.y};
    zoomScale_ = scale;
    zv->setTransform(AffineTransform::scale(scale, scale));
    Rect fr = zv->frame();
    zv->setCenter(Point{zv->center().x - fr.minX(), zv->center().y - fr.minY()});
    Size base = zv->bounds().size;
    contentSize_ = Size{base.width * scale, base.height * scale};
    Point viewAnchor{anchor.x - offset.x, anchor.y - offset.y};
    setContentOffset(Point{contentPoint.x * k - viewAnchor.x, contentPoint.y * k - viewAnchor.y});
    d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    // Requests outside the zoom limits are clamped first.
    scale = std::clamp(scale, minimumZoomScale, maximumZoomScale);
    auto d = delegate.lock();
    if (!d || !d->viewForZooming(*this)) return;
    if (!animated) {
        stopScrolling();
        Rect b = bounds();
        // An immediate zoom anchors on the bounds centre, then the offset is pulled into the range
        // of the new content size.
        applyZoom(scale, Point{b.midX(), b.midY()});
        setContentOffset(clamp(contentOffset()));
        return;
    }
    Rect b = bounds();
    double k = scale / zoomScale_;
    // The target keeps the bounds centre in place: bounds 0,0 400x400 and k 2 give (200,200).
    Point target = clamp(Point{(b.midX()) * k - b.width() / 2, (b.midY()) * k - b.height() / 2});
    startMotion(target, scale, animationDuration, false, 0);
    // The clamp above used the old content size; recompute the target's bounds with the new scale.
    Size base = contentSize_;
    Size newSize{base.width * k, base.height * k};
    EdgeInsets e = adjustedContentInset();
    motion_->to = Point{std::clamp(motion_->to.x, -e.left, std::max(-e.left, newSize.width + e.right - b.width())),
                        std::clamp(motion_->to.y, -e.top, std::max(-e.top, newSize.height + e.bottom - b.height()))};
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    Rect b = bounds();
    // An empty or negative rect yields no scale and is ignored.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // The rect's tighter axis sets the scale so the whole rect fits: 200x100 in 400x400 bounds
    // gives min(2,4) = 2, then clamped to the zoom limits.
    double scale = std::clamp(std::min(b.width() / rect.width(), b.height() / rect.height()), minimumZoomScale, maximumZoomScale);
    // The offset that centres the rect in the bounds at the new scale.
    Point target{rect.midX() * scale - b.width() / 2, rect.midY() * scale - b.height() / 2};
    auto d = delegate.lock();
    View* zv = d ? d->viewForZooming(*this) : nullptr;
    if (!zv) return;
    Size base = zv->bounds().size;
    EdgeInsets e = adjustedContentInset();
    Size newSize{base.width * scale, base.height * scale};
    // Clamped against the content size the new scale will give, because contentSize_ still holds
    // the old one.
    target = Point{std::clamp(target.x, -e.left, std::max(-e.left, newSize.width + e.right - b.width())),
                   std::clamp(target.y, -e.top, std::max(-e.top, newSize.height + e.bottom - b.height()))};
    if (!animated) {
        stopScrolling();
        applyZoom(scale, Point{b.midX(), b.midY()});
        // The computed target replaces the offset that applyZoom's centre anchoring produced.
        setContentOffset(target);
        return;
    }
    startMotion(target, scale, animationDuration, false, 0);
}

void ScrollView::handlePinch() {
    auto d = delegate.lock();
    View* zv = d ? d->viewForZooming(*this) : nullptr;
    if (!zv || !pinch_) return;
    auto state = pinch_->state();
    Point anchor = pinch_->locationIn(this);
    if (state == GestureRecognizerState::began) {
        stopScrolling();
        zooming_ = true;
        // The pinch's scale is relative to the gesture's start, so the starting zoom is stored.
        pinchStartZoom_ = zoomScale_;
        d->scrollViewWillBeginZooming(*this, zv);
    }
    if (state == GestureRecognizerState::began || state == GestureRecognizerState::changed) {
        double s = pinchStartZoom_ * pinch_->scale();
        // With bouncesZoom, a pinch may overshoot to 80% of the minimum and 125% of the maximum:
        // limits 1…4 allow 0.8…5 while the fingers are down.
        double lo = bouncesZoom ? minimumZoomScale * 0.8 : minimumZoomScale;
        double hi = bouncesZoom ? maximumZoomScale * 1.25 : maximumZoomScale;
        applyZoom(std::clamp(s, lo, hi), anchor);
        return;
    }
    // On end or cancel, an overshoot jumps back to the limits and the offset is clamped into the
    // new range.
    zooming_ = false;
    double settled = std::clamp(zoomScale_, minimumZoomScale, maximumZoomScale);
    if (settled != zoomScale_) applyZoom(settled, anchor);
    setContentOffset(clamp(contentOffset()));
    d->scrollViewDidEndZooming(*this, zv, zoomScale_);
}

}  // namespace kit
