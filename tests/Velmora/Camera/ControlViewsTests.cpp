// The ruler view and the self-timer overlay laid out on their own.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Velmora/App/Colors.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLIndicatorView.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/Image.h"

using testing_support::AppEnvironment;

// Each fade is 105 wide on the 240 strip, which leaves a 30-point gap from 105 to 135 around the
// centre line at x = 120.
TEST(IndicatorView, StripFillsTheWidthUnderTwoEdgeFadesAndACentreLine) {
    AppEnvironment env;
    auto ruler = velmora::QLIndicatorView::make(kit::Rect(0, 0, 240, 40));
    ruler->layoutIfNeeded();
    ruler->displayIfNeeded();

    EXPECT_EQ(ruler->scrollerIndicator->frame(), kit::Rect(0, 0, 240, 40));
    EXPECT_EQ(ruler->overlaySx->frame(), kit::Rect(0, 0, 105, 40));
    EXPECT_EQ(ruler->overlayDx->frame(), kit::Rect(135, 0, 105, 40));
    EXPECT_EQ(ruler->overlaySx->image(), kit::Image::named("overlaySx"));
    EXPECT_EQ(ruler->overlayDx->image(), kit::Image::named("overlayDx"));
    EXPECT_EQ(ruler->overlayDx->contentMode(), kit::ContentMode::scaleAspectFill);
    // The fades lie above the strip, the left one first.
    ASSERT_EQ(ruler->subviews().size(), 3u);
    EXPECT_EQ(ruler->subviews()[0], ruler->scrollerIndicator);
    EXPECT_EQ(ruler->subviews()[1], ruler->overlaySx);
    EXPECT_EQ(ruler->subviews()[2], ruler->overlayDx);

    auto line = ruler->centerLine();
    ASSERT_TRUE(line && line->path);
    EXPECT_EQ(line->superlayer(), ruler->layer().get());
    kit::BezierPath expected;
    // The line runs from the bottom, y = 40, up to one fifth of the height: 40 / 5 = 8.
    expected.moveTo({120, 40});
    expected.addLineTo({120, 8});
    EXPECT_EQ(*line->path, expected);
    EXPECT_EQ(line->strokeColor, velmora::paletteAccent());
    EXPECT_EQ(line->lineWidth, 3);
    EXPECT_EQ(line->lineCap, kit::LineCap::round);

    // Drawn again (a tint or style change redraws) at a new size, the line moves instead of
    // piling up.
    ruler->setFrame(kit::Rect(0, 0, 100, 50));
    ruler->setNeedsDisplay();
    ruler->layoutIfNeeded();
    ruler->displayIfNeeded();
    size_t lines = 0;
    for (auto& sublayer : ruler->layer()->sublayers()) lines += sublayer == ruler->centerLine();
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(ruler->centerLine()->path->bounds(), kit::Rect(50, 10, 0, 40));
    EXPECT_EQ(line->superlayer(), nullptr);
}

TEST(DelayTimerView, TitleAtTheTopAndDigitBelowTheCentre) {
    AppEnvironment env;
    auto overlay = velmora::QLDelayTimerView::make(kit::Rect(0, 0, 200, 150));
    overlay->timer->setText("3");
    overlay->layoutIfNeeded();

    EXPECT_EQ(overlay->backgroundColor(), kit::Color::black().withAlpha(0.9));
    auto title = overlay->title->frame();
    EXPECT_EQ(overlay->title->text(), "Keep Steady!");
    EXPECT_EQ(overlay->title->font(), kit::Font::systemFont(24));
    EXPECT_EQ(overlay->title->textColor(), velmora::paletteAccent());
    EXPECT_DOUBLE_EQ(title.midX(), 100);
    EXPECT_DOUBLE_EQ(title.minY(), 10);

    auto digit = overlay->timer->frame();
    EXPECT_EQ(overlay->timer->font(), kit::Font::systemFont(50));
    EXPECT_EQ(overlay->timer->textColor(), kit::Color::whiteColor());
    EXPECT_DOUBLE_EQ(digit.midX(), 100);
    // The digit is centred 20 below the overlay's middle: 150 / 2 + 20 = 95.
    EXPECT_DOUBLE_EQ(digit.midY(), 95);
}

TEST(ExposureControls, OnlyTheRingCanBeUnarchived) {
    kit::FatalTrap trap;
    // Each maker must end in a fatal stop carrying this message; returning normally fails the
    // test.
    auto expectFatal = [](auto make) {
        try {
            make();
            ADD_FAILURE() << "expected a fatal stop";
        } catch (const kit::FatalError& e) {
            EXPECT_STREQ(e.what(), "init(coder:) has not been implemented");
        }
    };
    // Both views stop when made from a coder.
    expectFatal([] { velmora::QLIndicatorView::make(kit::Coder{}); });
    expectFatal([] { velmora::QLDelayTimerView::make(kit::Coder{}); });
}
