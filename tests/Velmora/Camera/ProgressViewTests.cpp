/*
 * Tests the ring progress view. The fixture builds an 80-point view, gives it a counting delegate
 * and resets its progress layer before each test. Each test then moves simulated time forward
 * through the environment and reads the moving layer's presentation value to see how far the
 * stroke has filled. Together they check the layer's geometry and style, a timed fill that reports
 * to the delegate once, whether it runs out or is removed, and a run with no delegate.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Velmora/App/Colors.h"
#include "Velmora/Camera/QLProgressView.h"
#include "kit/foundation/Console.h"

using testing_support::AppEnvironment;

namespace {

struct CountingDelegate : velmora::AnimationFireDelegate {
    int fired = 0;
    void animationFired() override { ++fired; }
};

// Reads the strokeEnd the layer shows right now, which follows any running animation; std::get
// throws if the stored value is not a double.
double shownStrokeEnd(const velmora::QLProgressView& ring) {
    return std::get<double>(*ring.movingLayer->presentationValue("strokeEnd"));
}

struct ProgressRing : ::testing::Test {
    AppEnvironment env;
    std::shared_ptr<velmora::QLProgressView> ring = velmora::QLProgressView::make(kit::Rect(0, 0, 80, 80));
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    void SetUp() override {
        ring->animationDelegate = delegate;
        ring->resetProgressLayer();
    }
};

}  // namespace

TEST_F(ProgressRing, ResetBuildsAnEmptyAccentRingInsideTheBounds) {
    auto& layer = *ring->movingLayer;
    ASSERT_EQ(layer.superlayer(), ring->layer().get());
    // For the 80-point bounds the path is a 78-point rounded rectangle with corner radius 19.
    EXPECT_EQ(layer.path, kit::BezierPath::roundedRect(kit::Rect(0, 0, 78, 78), 19));
    EXPECT_EQ(layer.strokeColor, velmora::paletteAccent());
    EXPECT_FALSE(layer.fillColor.has_value());
    EXPECT_EQ(layer.lineWidth, 5);
    EXPECT_EQ(layer.lineCap, kit::LineCap::round);
    EXPECT_DOUBLE_EQ(layer.strokeStart, 0.04);
    EXPECT_DOUBLE_EQ(layer.strokeEnd, 0);

    // A second reset re-adds the same layer once, not a copy.
    ring->resetProgressLayer();
    EXPECT_EQ(ring->layer()->sublayers().size(), 1u);
}

TEST_F(ProgressRing, FillsOverTheDurationAndReportsOnceWhenItRunsOut) {
    kit::ConsoleCapture console;
    ring->startProgressAnimation(3);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Start animation"});
    EXPECT_EQ(ring->movingLayer->animationKeys(), std::vector<std::string>{"basicAnim"});

    env.advance(1.5);
    // Halfway through the 3-second duration the stroke is half filled: 1.5 / 3 = 0.5.
    EXPECT_NEAR(shownStrokeEnd(*ring), 0.5, 1e-9);
    EXPECT_EQ(delegate->fired, 0);

    // 1.5 + 1.6 = 3.1 seconds, just past the 3-second end.
    env.advance(1.6);
    EXPECT_EQ(delegate->fired, 1);
    EXPECT_TRUE(ring->movingLayer->animationKeys().empty());
    EXPECT_DOUBLE_EQ(shownStrokeEnd(*ring), 0);  // empty again once the animation is gone

    // Ten more seconds show that the single report is not repeated.
    env.advance(10);
    EXPECT_EQ(delegate->fired, 1);
}

TEST_F(ProgressRing, RemovingTheAnimationEmptiesTheRingAtOnceAndReportsOnce) {
    ring->startProgressAnimation(3);
    env.advance(1);
    EXPECT_GT(shownStrokeEnd(*ring), 0.3);

    ring->movingLayer->removeAllAnimations();
    // Removing the animation drops the shown value straight back to the model's strokeEnd of 0.
    EXPECT_DOUBLE_EQ(shownStrokeEnd(*ring), 0);
    env.advance(0.01);
    EXPECT_EQ(delegate->fired, 1);

    env.advance(5);  // the original end time passes without a second report
    EXPECT_EQ(delegate->fired, 1);
}

TEST_F(ProgressRing, StopsQuietlyWithoutADelegate) {
    ring->animationDelegate = nullptr;
    ring->startProgressAnimation(1);
    env.advance(2);
    EXPECT_TRUE(ring->movingLayer->animationKeys().empty());
}
