#include <cmath>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/FeedbackGenerator.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/Window.h"

using namespace kit;

class GestureTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        target = View::make(Rect(50, 100, 200, 200));
        window->addSubview(target);
        idle();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> target;
};

TEST_F(GestureTest, TapsCountTapsAndFailOnMovementOrDelay) {
    int single = 0, doubles = 0;
    auto tap = TapGestureRecognizer::make([&](GestureRecognizer& g) {
        EXPECT_EQ(g.state(), GestureRecognizerState::ended);
        ++single;
    });
    auto doubleTap = TapGestureRecognizer::make([&](GestureRecognizer&) { ++doubles; });
    doubleTap->numberOfTapsRequired = 2;
    target->addGestureRecognizer(doubleTap);
    window->tap({100, 150});
    advance(0.1);
    window->tap({102, 151});
    EXPECT_EQ(doubles, 1);
    advance(1);
    window->tap({100, 150});
    advance(0.5);  // too slow for a second tap
    window->tap({100, 150});
    EXPECT_EQ(doubles, 0 + 1);
    advance(1);

    target->removeGestureRecognizer(doubleTap.get());
    target->addGestureRecognizer(tap);
    window->tap({100, 150});
    EXPECT_EQ(single, 1);
    advance(1);
    window->drag({100, 150}, {100, 190}, 4, 0.1);  // moved too far: not a tap
    EXPECT_EQ(single, 1);
    advance(1);
    window->tap({10, 10});  // outside the view
    EXPECT_EQ(single, 1);
    // Location of the recognised tap in the view's coordinates.
    Point where;
    auto locating = TapGestureRecognizer::make([&](GestureRecognizer& g) { where = g.locationIn(target.get()); });
    target->removeGestureRecognizer(tap.get());  // two single-tap recognisers would compete
    target->addGestureRecognizer(locating);
    advance(1);
    window->tap({60, 130});
    EXPECT_EQ(where, (Point{10, 30}));
}

// A single tap on a view and a double tap on a view inside it, as a pager's tap that toggles its
// bars and a page's double tap that zooms: a double tap fires both (the single on the first lift,
// the double on the second, which fails the single's second try), unless the single requires the
// double to fail; then a lone tap fires the single once the double has stopped waiting, at the
// point tapped, and a double tap fires only the double.
TEST_F(GestureTest, ADoubleTapInsideASingleTapsViewIsNotFailedByTheSingle) {
    for (bool requireFailure : {false, true}) {
        SCOPED_TRACE(requireFailure ? "single requires the double to fail" : "no requirement");
        auto inner = View::make(Rect(20, 20, 100, 100));
        target->addSubview(inner);
        int singles = 0, doubles = 0;
        Point singleAt, doubleAt;
        auto single = TapGestureRecognizer::make([&](GestureRecognizer& g) {
            ++singles;
            singleAt = g.locationIn(target.get());
        });
        auto doubleTap = TapGestureRecognizer::make([&](GestureRecognizer& g) {
            ++doubles;
            doubleAt = g.locationIn(inner.get());
        });
        doubleTap->numberOfTapsRequired = 2;
        target->addGestureRecognizer(single);
        inner->addGestureRecognizer(doubleTap);
        if (requireFailure) single->requireGestureRecognizerToFail(doubleTap);

        window->tap({100, 150});
        advance(0.1);
        window->tap({102, 151});
        EXPECT_EQ(doubles, 1);
        EXPECT_EQ(doubleAt, (Point{32, 31}));
        EXPECT_EQ(singles, requireFailure ? 0 : 1);
        advance(1);
        EXPECT_EQ(singles, requireFailure ? 0 : 1);

        singles = doubles = 0;
        window->tap({90, 140});
        EXPECT_EQ(singles, requireFailure ? 0 : 1);
        advance(0.2);
        EXPECT_EQ(singles, requireFailure ? 0 : 1);  // the double still waits for its second tap
        advance(0.3);
        EXPECT_EQ(singles, 1);
        EXPECT_EQ(doubles, 0);
        EXPECT_EQ(singleAt, (Point{40, 40}));

        // Both are ready for the next gesture: three taps a second apart are three single taps.
        singles = 0;
        for (int i = 0; i < 3; ++i) {
            window->tap({90, 140});
            advance(1);
        }
        EXPECT_EQ(singles, 3);
        EXPECT_EQ(doubles, 0);
        inner->removeFromSuperview();
        target->removeGestureRecognizer(single.get());
    }
}

TEST_F(GestureTest, PanReportsStatesTranslationAndVelocity) {
    std::vector<GestureRecognizerState> states;
    Point lastTranslation, endVelocity;
    auto pan = PanGestureRecognizer::make();
    pan->addTarget([&](GestureRecognizer& g) {
        states.push_back(g.state());
        auto& p = static_cast<PanGestureRecognizer&>(g);
        lastTranslation = p.translationIn(target.get());
        if (g.state() == GestureRecognizerState::ended) endVelocity = p.velocityIn(target.get());
    });
    target->addGestureRecognizer(pan);
    window->touchDown({100, 150});
    window->touchMove({105, 150});  // within the hysteresis
    EXPECT_TRUE(states.empty());
    for (int i = 1; i <= 10; ++i) {
        advance(0.02);
        window->touchMove({100 + 10.0 * i, 150});
    }
    window->touchUp({200, 150});
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureRecognizerState::began);
    EXPECT_EQ(states[1], GestureRecognizerState::changed);
    EXPECT_EQ(states.back(), GestureRecognizerState::ended);
    EXPECT_EQ(lastTranslation, (Point{100, 0}));
    EXPECT_NEAR(endVelocity.x, 500, 1);  // 10 points per 20 ms
    EXPECT_NEAR(endVelocity.y, 0, 1e-9);

    // Held still before lifting: no velocity.
    states.clear();
    window->drag({100, 150}, {160, 150}, 6, 0.1, false);
    advance(0.3);
    window->touchUp({160, 150});
    EXPECT_EQ(states.back(), GestureRecognizerState::ended);
    EXPECT_NEAR(endVelocity.x, 0, 1e-9);
}

TEST_F(GestureTest, PinchScalesWithTheDistanceBetweenTwoFingers) {
    double scale = 0;
    std::vector<GestureRecognizerState> states;
    auto pinch = PinchGestureRecognizer::make([&](GestureRecognizer& g) {
        states.push_back(g.state());
        scale = static_cast<PinchGestureRecognizer&>(g).scale();
    });
    target->addGestureRecognizer(pinch);
    window->touchDown({130, 200}, 0);
    window->touchDown({170, 200}, 1);  // 40 apart
    advance(0.05);
    window->touchMove({110, 200}, 0);
    window->touchMove({190, 200}, 1);  // 80 apart
    EXPECT_NEAR(scale, 2, 1e-9);
    window->touchUp({110, 200}, 0);
    window->touchUp({190, 200}, 1);
    EXPECT_EQ(states.front(), GestureRecognizerState::began);
    EXPECT_EQ(states.back(), GestureRecognizerState::ended);
}

// A horizontal ruler like the camera's exposure control: ticks 12 points apart, one step per tick,
// a selection haptic per step change, snapping to the nearest tick.
namespace {
struct Ruler : ScrollViewDelegate {
    SelectionFeedbackGenerator haptic;
    double step = 0;
    int scrolls = 0, endedDecelerating = 0;
    std::vector<bool> endDragging;
    void scrollViewDidScroll(ScrollView& s) override {
        ++scrolls;
        double newStep = std::round(std::fabs(s.contentOffset().x / 12));
        if (newStep != step) haptic.selectionChanged();
        step = newStep;
    }
    void scrollViewWillEndDragging(ScrollView& s, Point velocity, Point&) override {
        if (velocity.x == 0) s.setContentOffset(Point{step * 12, 0}, true);
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override { endDragging.push_back(decelerate); }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        ++endedDecelerating;
        s.setContentOffset(Point{step * 12, 0}, true);
    }
};
}  // namespace

class ScrollTest : public GestureTest {
protected:
    void SetUp() override {
        GestureTest::SetUp();
        Haptics::reset();
        scroll = ScrollView::make(Rect(75, 400, 240, 40));
        scroll->bounces = false;
        scroll->setContentSize({29 * 12 + 240, 40});
        ruler = std::make_shared<Ruler>();
        scroll->delegate = ruler;
        window->addSubview(scroll);
        idle();
    }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Ruler> ruler;
};

TEST_F(ScrollTest, OffsetsInCodeReportScrollsAndStayInRangeWhenDragged) {
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{348, 0}));
    scroll->setContentOffset({30, 0});
    EXPECT_EQ(ruler->scrolls, 1);
    EXPECT_EQ(Haptics::selectionCount(), 1);  // 0 -> step 3 (one change)
    scroll->setContentOffset({30, 0});
    EXPECT_EQ(ruler->scrolls, 1);  // no change, no report
    scroll->setContentOffset({0, 0});
    Haptics::reset();
    // Drag the content left by 29 points (offset 0 -> 29) slowly: steps 1 and 2, two haptics. The
    // content follows the finger from where it went down.
    window->drag({300, 420}, {271, 420}, 29, 3.0, false);
    EXPECT_NEAR(scroll->contentOffset().x, 29, 1e-9);
    EXPECT_EQ(Haptics::selectionCount(), 2);
    EXPECT_TRUE(scroll->isDragging());
    // Without bouncing the offset stops at the ends.
    window->touchMove({600, 420});
    EXPECT_EQ(scroll->contentOffset().x, 0);
    window->touchMove({-400, 420});
    EXPECT_EQ(scroll->contentOffset().x, 348);
    advance(0.5);
    window->touchUp({-400, 420});
    EXPECT_FALSE(scroll->isDragging());
}

TEST_F(ScrollTest, LiftingAtRestSnapsAnimatedAndAFlingDeceleratesThenSnaps) {
    // Move to offset 40 and hold still: the ruler snaps to 36 over the animation.
    window->drag({300, 420}, {260, 420}, 10, 0.2, false);
    EXPECT_NEAR(scroll->contentOffset().x, 40, 1e-9);
    advance(0.5);
    window->touchUp({260, 420});
    EXPECT_EQ(ruler->endDragging, std::vector<bool>{false});
    EXPECT_NEAR(scroll->contentOffset().x, 40, 1e-9);  // animated, not at once
    advance(0.15);
    EXPECT_GT(scroll->contentOffset().x, 36);
    EXPECT_LT(scroll->contentOffset().x, 40);
    advance(0.2);
    EXPECT_EQ(scroll->contentOffset().x, 36);
    EXPECT_EQ(ruler->step, 3);

    // A fling decelerates on the clock, stays in range, reports the end, then snaps to a tick.
    window->drag({300, 420}, {200, 420}, 5, 0.05);
    EXPECT_EQ(ruler->endDragging.back(), true);
    EXPECT_TRUE(scroll->isDecelerating());
    double before = scroll->contentOffset().x;
    advance(0.1);
    EXPECT_GT(scroll->contentOffset().x, before);
    advance(10);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(ruler->endedDecelerating, 1);
    double x = scroll->contentOffset().x;
    EXPECT_LE(x, 348);
    EXPECT_EQ(std::fmod(x, 12), 0);
}

TEST_F(ScrollTest, PagingAndContentInsetBoundTheTargets) {
    auto pager = ScrollView::make(Rect(0, 0, 390, 300));
    pager->isPagingEnabled = true;
    pager->setContentSize({390 * 3, 300});
    pager->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    window->addSubview(pager);
    idle();
    window->drag({300, 150}, {200, 150}, 5, 0.05);  // a quick flick to the left
    advance(2);
    EXPECT_EQ(pager->contentOffset().x, 390);
    window->drag({300, 150}, {250, 150}, 10, 0.2, false);  // slow, less than half a page
    advance(0.5);
    window->touchUp({250, 150});
    advance(2);
    EXPECT_EQ(pager->contentOffset().x, 390);
    pager->setContentInset(EdgeInsets{0, 20, 0, 20});
    EXPECT_EQ(pager->minimumContentOffset(), (Point{-20, 0}));
    EXPECT_EQ(pager->maximumContentOffset(), (Point{390 * 2 + 20, 0}));
}

namespace {
struct Zoomer : ScrollViewDelegate {
    std::shared_ptr<View> content;
    int zooms = 0;
    View* viewForZooming(ScrollView&) override { return content.get(); }
    void scrollViewDidZoom(ScrollView&) override { ++zooms; }
};
}  // namespace

TEST_F(GestureTest, ScrollViewZoomsItsContentByPinchAndInCode) {
    auto scroll = ScrollView::make(Rect(0, 0, 390, 844));
    scroll->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    auto zoomer = std::make_shared<Zoomer>();
    zoomer->content = View::make(Rect(0, 0, 390, 844));
    scroll->addSubview(zoomer->content);
    scroll->delegate = zoomer;
    scroll->minimumZoomScale = 1;
    scroll->maximumZoomScale = 5;
    window->addSubview(scroll);
    idle();
    ASSERT_TRUE(scroll->pinchGestureRecognizer());

    scroll->zoomToRect(Rect(100, 200, 78, 168.8), true);
    advance(0.5);
    EXPECT_NEAR(scroll->zoomScale(), 5, 1e-9);
    EXPECT_NEAR(scroll->contentSize().width, 390 * 5, 1e-6);
    // The zoomed rectangle fills the bounds.
    EXPECT_NEAR(scroll->contentOffset().x, 100 * 5, 1e-6);
    EXPECT_NEAR(scroll->contentOffset().y, 200 * 5, 1e-6);
    EXPECT_GT(zoomer->zooms, 1);
    scroll->setZoomScale(1, false);
    EXPECT_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // Two fingers moving apart zoom in around them; beyond the maximum it settles back.
    window->touchDown({180, 400}, 0);
    window->touchDown({210, 400}, 1);
    advance(0.05);
    window->touchMove({165, 400}, 0);
    window->touchMove({225, 400}, 1);
    EXPECT_NEAR(scroll->zoomScale(), 2, 1e-9);
    window->touchMove({0, 400}, 0);
    window->touchMove({390, 400}, 1);
    window->touchUp({0, 400}, 0);
    window->touchUp({390, 400}, 1);
    EXPECT_EQ(scroll->zoomScale(), 5);
    EXPECT_FALSE(scroll->isZooming());
}

// The desktop wheel: a bounded scroll of the scroll view under the pointer, ended like a slow drag
// lifted at rest. Nothing is touched, so a pan over the same views never sees it.
TEST_F(ScrollTest, WheelNotchesScrollTheViewUnderThePointerWithoutMomentumOrTouches) {
    auto list = ScrollView::make(Rect(0, 0, 390, 300));
    list->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    list->setContentSize({390, 10000});
    window->addSubview(list);
    int pans = 0;
    window->addGestureRecognizer(PanGestureRecognizer::make([&](GestureRecognizer&) { ++pans; }));
    idle();

    struct Case {
        Point notches;
        double expectedY;
    };
    // Down three notches, a touchpad's quarter notch, then up past the top: the edge holds.
    for (auto c : {Case{{0, 3}, 144}, Case{{0, 0.25}, 156}, Case{{0, -10}, 0}, Case{{0, 1}, 48}}) {
        SCOPED_TRACE(c.expectedY);
        EXPECT_TRUE(window->scrollWheel({200, 150}, c.notches));
        EXPECT_EQ(list->contentOffset().y, c.expectedY);
        EXPECT_TRUE(list->isDragging());
        advance(ScrollView::wheelRestInterval + 0.05);
        EXPECT_FALSE(list->isDragging());
        advance(2);
        EXPECT_EQ(list->contentOffset().y, c.expectedY);  // no momentum
    }
    EXPECT_EQ(pans, 0);
    // A sideways wheel over content that only scrolls up and down is not this view's.
    EXPECT_FALSE(window->scrollWheel({200, 150}, {2, 0}));
    EXPECT_FALSE(window->scrollWheel({200, 350}, {0, 1}));  // no scroll view under the point

    // A pager left and right only: an upright wheel is not turned into a page turn.
    auto pager = ScrollView::make(Rect(0, 600, 390, 200));
    pager->isPagingEnabled = true;
    pager->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    pager->setContentSize({390 * 3, 200});
    window->addSubview(pager);
    idle();
    EXPECT_FALSE(window->scrollWheel({200, 700}, {0, 1}));
    EXPECT_EQ(pager->contentOffset().x, 0);
}

// The ruler moves one tick a notch, up and down wheels turned sideways; notches in quick
// succession are one drag that snaps once, at rest.
TEST_F(ScrollTest, WheelMovesASteppedRulerOneStepANotch) {
    scroll->wheelNotchDistance = 12;
    window->scrollWheel({200, 420}, {0, 1});
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 12);
    EXPECT_EQ(ruler->step, 1);
    EXPECT_EQ(ruler->endDragging, std::vector<bool>{false});
    for (int i = 0; i < 3; ++i) {
        window->scrollWheel({200, 420}, {0, 1});
        advance(0.05);
    }
    EXPECT_EQ(ruler->endDragging.size(), 1u);  // still the one drag
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 48);
    EXPECT_EQ(ruler->step, 4);
    // A touchpad's small deltas add up and snap to the nearest tick when it rests.
    for (int i = 0; i < 7; ++i) window->scrollWheel({200, 420}, {-0.1, 0});
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 36);
    // A finger taking over ends the wheel's drag, then drags on its own.
    window->scrollWheel({200, 420}, {0, 1});
    window->drag({300, 420}, {288, 420}, 4, 0.5, false);
    EXPECT_EQ(ruler->endDragging.size(), 4u);
    EXPECT_TRUE(scroll->isDragging());
    advance(0.5);
    window->touchUp({288, 420});
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 60);
}
