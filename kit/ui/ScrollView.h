#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // Every change of the content offset: dragging, deceleration, animation and code.
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    // When the finger lifts. `velocity` is in points per millisecond (positive: the offset grows);
    // `targetContentOffset` is where deceleration would stop, and the delegate may change it.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    // After an animated setContentOffset / zoom in code has finished.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
    virtual View* viewForZooming(ScrollView& scrollView) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {}
    virtual void scrollViewDidZoom(ScrollView& scrollView) {}
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {}
};

enum class ContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };

// The scroll view role: its bounds origin is the content offset. Dragging (its own pan
// recogniser) moves the offset; on lift the content decelerates on the main run loop's clock
// (deterministic on a manual clock) toward a target the delegate may change; animated offsets and
// zooms run on the same clock. Without bouncing the offset stays within
// [-inset, contentSize - bounds + inset].
class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> make(Rect frame = {}) { return std::make_shared<ScrollView>(frame); }
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated: moves over 0.3 s, reporting didScroll on the way and didEndScrollingAnimation at the end.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets);
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustment_; }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior);
    // The content inset plus the safe-area part the adjustment behaviour adds: scrollableAxes adds
    // the safe area along the axes that scroll, always along both, automatic like scrollableAxes
    // but top and bottom always for a controller's root view, never nothing.
    EdgeInsets adjustedContentInset() const;
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool isPagingEnabled = false;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool bouncesZoom = true;
    // Velocity kept per millisecond of deceleration.
    double decelerationRate = 0.998;
    static constexpr double decelerationRateNormal = 0.998;
    static constexpr double decelerationRateFast = 0.99;
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }

    std::weak_ptr<ScrollViewDelegate> delegate;
    // Told after every change of the content offset, besides the delegate: for containers that
    // follow the content (a navigation bar collapsing its large title). One observer per owner;
    // the owner removes it before it goes.
    void addScrollObserver(const void* owner, std::function<void(ScrollView&)> observer);
    void removeScrollObserver(const void* owner);
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // Created on first use, or by the first layout pass once the zoom scales allow zooming.
    std::shared_ptr<PinchGestureRecognizer> pinchGestureRecognizer();

    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale = 1;
    double maximumZoomScale = 1;
    // Zooms so that `rect` (in the zoomed view's coordinates) fills the bounds.
    void zoomToRect(const Rect& rect, bool animated);

    // Stops deceleration and scroll animations where they are.
    void stopScrolling();

    // --- Desktop scrolling: a mouse wheel or a touchpad under the window's pointer ---
    // The distance one wheel notch moves the content, in points (a touchpad's fractions of a
    // notch move that fraction of it). Content that moves in fixed steps sets its step here, so
    // that one notch is one step.
    double wheelNotchDistance = 48;
    // How long the wheel must rest before its scroll counts as ended (the finger lifted).
    static constexpr double wheelRestInterval = 0.15;
    // Scrolls by `notches` (positive: the offset grows; fractional from a touchpad) as a slow drag
    // by hand would: the first scroll begins dragging (willBeginDragging), each one moves the
    // offset at once, held within the edges (no rubber band), and once the wheel has rested for
    // wheelRestInterval the drag ends with no velocity (willEndDragging may move the target, and
    // the content settles there as after a lift at rest). No momentum follows. A vertical wheel
    // over a view that scrolls only sideways (and does not page) scrolls it sideways. Returns
    // false, changing nothing, when this view cannot scroll along the wheel's axis (the window
    // then offers the scroll to the scroll views around it).
    bool scrollWheel(Point notches);

    void layoutSubviews() override;
    // Scroll indicators while the content moves (and for a moment after).
    bool hasOverlay() const override;
    void drawOverlay(GraphicsContext& context) const override;

protected:
    // `offset` moved into the range the content can scroll (its insets included).
    Point clamp(Point offset) const;

private:
    struct Motion;
    void handlePan();
    // The finger (or the wheel) has left: reports the end of the drag and settles or decelerates
    // toward the target from `velocity` (points per millisecond along the offset).
    void endDragging(Point velocity);
    void endWheelScroll();
    void handlePinch();
    void beginDeceleration(Point target, double rate);
    void startMotion(Point target, double zoomTarget, double duration, bool decelerating, double rate);
    void tick();
    void finishMotion(bool completed);
    void applyZoom(double scale, Point anchorInBounds);
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    void notifyScroll();

    Size contentSize_;
    EdgeInsets contentInset_;
    ContentInsetAdjustmentBehavior adjustment_ = ContentInsetAdjustmentBehavior::automatic;
    bool scrollEnabled_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    Point dragStartOffset_;
    double zoomScale_ = 1;
    double pinchStartZoom_ = 1;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::unique_ptr<Motion> motion_;
    uint64_t timer_ = 0;
    uint64_t wheelTimer_ = 0;  // ends the wheel's drag once the wheel rests
    double lastScrollTime_ = -1;
    double lastAdjustedTop_ = 0;  // the adjusted top inset at the last layout
    std::vector<std::pair<const void*, std::function<void(ScrollView&)>>> scrollObservers_;
};

}  // namespace kit
