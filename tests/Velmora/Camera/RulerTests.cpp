/*
 * Tests the horizontal tick ruler. setup(n) sizes the scrollable content, turns off bouncing and
 * both scroll indicators, and draws n + 1 tick lines as sublayers of one shape layer, starting at
 * the horizontal centre of the bounds. A second setup must detach the old shape layer and build
 * ticks for the new bounds. The free functions turn a scroll offset into a step and a step into a
 * seconds label.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Velmora/App/Colors.h"
#include "Velmora/Camera/QLScrollingIndicator.h"
#include "kit/foundation/Fatal.h"

using testing_support::AppEnvironment;

TEST(ScrollingIndicator, SetupLaysThirtyTicksFromTheCentreLine) {
    AppEnvironment env;
    auto ruler = velmora::QLScrollingIndicator::make(kit::Rect(0, 0, 240, 40));
    ruler->setup(29);

    // With a width of 240 and 29 steps 12 points apart, 29 * 12 + 240 = 588. The maximum offset
    // 588 - 240 = 348 puts the last tick on the centre line.
    EXPECT_EQ(ruler->contentSize(), (kit::Size{588, 40}));
    EXPECT_EQ(ruler->maximumContentOffset().x, 348);
    EXPECT_EQ(ruler->minimumContentOffset().x, 0);
    EXPECT_FALSE(ruler->bounces);
    EXPECT_FALSE(ruler->showsHorizontalScrollIndicator);
    EXPECT_FALSE(ruler->showsVerticalScrollIndicator);

    ASSERT_EQ(ruler->shapeLayer->superlayer(), ruler->layer().get());
    auto& ticks = ruler->shapeLayer->sublayers();
    ASSERT_EQ(ticks.size(), 30u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        auto tick = std::dynamic_pointer_cast<kit::ShapeLayer>(ticks[i]);
        ASSERT_TRUE(tick && tick->path);
        // Starting with the first, every fourth tick is long: it is white and reaches y 15. The
        // others stop at y 25 and use the dim colour.
        const bool isLong = i % 4 == 0;
        const double x = 120 + 12.0 * i;
        kit::BezierPath expected;
        expected.moveTo({x, 40});
        expected.addLineTo({x, isLong ? 15.0 : 25.0});
        EXPECT_EQ(*tick->path, expected);
        EXPECT_EQ(tick->strokeColor, isLong ? kit::Color::whiteColor() : velmora::paletteWhiteDim());
        EXPECT_EQ(tick->lineWidth, 2);
        EXPECT_EQ(tick->lineCap, kit::LineCap::round);
    }
}

TEST(ScrollingIndicator, SetupAgainReplacesTheTicksForTheNewBounds) {
    AppEnvironment env;
    auto ruler = velmora::QLScrollingIndicator::make(kit::Rect(0, 0, 240, 40));
    ruler->setup(29);
    auto first = ruler->shapeLayer;
    ruler->setFrame(kit::Rect(0, 0, 100, 30));
    ruler->setup(0);

    EXPECT_EQ(first->superlayer(), nullptr);
    EXPECT_EQ(ruler->layer()->sublayers().size(), 1u);
    ASSERT_EQ(ruler->shapeLayer->sublayers().size(), 1u);
    EXPECT_EQ(ruler->contentSize(), (kit::Size{100, 30}));
    // With a width of 100 and a height of 30, the single tick sits at x 50 and rises from y 30 to
    // y 5, so its bounds have zero width.
    EXPECT_EQ(std::dynamic_pointer_cast<kit::ShapeLayer>(ruler->shapeLayer->sublayers()[0])->path->bounds(),
              kit::Rect(50, 5, 0, 25));
}

TEST(ScrollingIndicator, StepsRoundHalvesAwayFromZero) {
    struct Case { double offset; double step; };
    // The offset is divided by the 12-point spacing: 5.9 / 12 ≈ 0.49 gives 0, 6 / 12 = 0.5 gives
    // 1, 17.9 / 12 ≈ 1.49 gives 1 and 348 / 12 gives 29. An offset of -6 is expected to give 1,
    // not -1.
    for (auto c : {Case{0, 0}, Case{5.9, 0}, Case{6, 1}, Case{17.9, 1}, Case{18, 2}, Case{348, 29}, Case{-6, 1}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(velmora::ruler::stepForOffset(c.offset), c.step);
    }
    EXPECT_EQ(velmora::ruler::timeText(1), "1s");
    EXPECT_EQ(velmora::ruler::timeText(30), "30s");
}

TEST(ScrollingIndicator, CannotBeUnarchived) {
    // The test expects a fatal stop to arrive as kit::FatalError while the trap exists.
    kit::FatalTrap trap;
    try {
        velmora::QLScrollingIndicator::make(kit::Coder{});
        FAIL() << "expected a fatal stop";
    } catch (const kit::FatalError& e) {
        EXPECT_STREQ(e.what(), "init(coder:) has not been implemented");
    }
}
