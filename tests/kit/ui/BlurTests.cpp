// The visual-effect blur drawn by the renderer.
#include <algorithm>
#include <cmath>

#include "UITestSupport.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/VisualEffectView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
int red(const Bitmap& b, int x, int y) { return b.pixel(x, y)[0]; }
}  // namespace

class BlurTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->setFrame(Rect(0, 0, 200, 100));
        window->setBackgroundColor(Color::black());
        window->makeKeyAndVisible();
        // A hard edge: white on the left half, black on the right.
        auto white = View::make(Rect(0, 0, 100, 100));
        white->setBackgroundColor(Color::whiteColor());
        window->addSubview(white);
    }
    std::shared_ptr<Window> window;
};

TEST_F(BlurTest, EffectViewBlursTheEdgeBehindItAndNothingOutsideIt) {
    Bitmap plain = renderWindow(*window, 1);
    EXPECT_EQ(red(plain, 97, 50), 255);
    EXPECT_EQ(red(plain, 103, 50), 0);

    auto effect = VisualEffectView::make(BlurEffect{BlurEffectStyle::systemUltraThinMaterialDark});
    effect->setFrame(Rect(50, 0, 100, 100));
    window->addSubview(effect);
    Bitmap blurred = renderWindow(*window, 1);
    // Near the edge the two sides mix; the tint darkens a little but keeps the gradient.
    int left = red(blurred, 97, 50), right = red(blurred, 103, 50);
    EXPECT_LT(left, 230);
    EXPECT_GT(right, 40);
    EXPECT_GT(left, right);
    // Outside the effect view nothing changes.
    EXPECT_EQ(red(blurred, 20, 50), 255);
    EXPECT_EQ(red(blurred, 180, 50), 0);
}

TEST_F(BlurTest, MaskedEffectViewStillSeesWhatLiesBehindIt) {
    // A gradient mask (full at the top, none at the bottom) makes the effect view a group of its
    // own: the backdrop must come from beneath the group, not from the empty group.
    auto effect = VisualEffectView::make(BlurEffect{BlurEffectStyle::dark});
    effect->setFrame(Rect(50, 0, 100, 100));
    auto mask = GradientLayer::make();
    mask->colors = {Color::black(), Color::black().withAlpha(0)};
    mask->setFrame(effect->bounds());
    effect->layer()->setMask(mask);
    window->addSubview(effect);
    Bitmap b = renderWindow(*window, 1);
    // At the top, just right of the edge, the blurred white shows through.
    EXPECT_GT(red(b, 103, 2), 40);
    // At the bottom the mask removes the effect: the hard edge is back.
    EXPECT_EQ(red(b, 103, 99), 0);
}


TEST_F(BlurTest, ToolbarWithABackgroundEffectFrostsWhatLiesBehindIt) {
    auto bar = std::make_shared<Toolbar>();
    bar->setFrame(Rect(50, 0, 100, 49));
    bar->standardAppearance = BarAppearance{BarAppearance::Background::transparent, Color::clear(),
                                            BlurEffect{BlurEffectStyle::systemUltraThinMaterial}};
    bar->setItems({BarButtonItem::withTitle("Go")});
    window->addSubview(bar);
    window->layoutIfNeeded();
    Bitmap frosted = renderWindow(*window, 1);
    int left = red(frosted, 97, 25), right = red(frosted, 103, 25);
    EXPECT_LT(left, 250);
    EXPECT_GT(right, 5);
    // Without the effect the transparent bar shows the hard edge again.
    bar->standardAppearance = BarAppearance{BarAppearance::Background::transparent};
    bar->setNeedsLayout();
    window->layoutIfNeeded();
    Bitmap plain = renderWindow(*window, 1);
    EXPECT_EQ(red(plain, 97, 25), 255);
    EXPECT_EQ(red(plain, 103, 25), 0);
}

TEST_F(BlurTest, AShallowShadingStaysSmoothUnderTheFrost) {
    // A dark shading four levels deep over 200 rows: in 8 bits it is five flat bands. Blurred and
    // tinted, it must read as a slope, not as steps a level apart: the means of two neighbouring
    // blocks of 8 rows (a whole period of any dither) differ by little more than the slope itself.
    auto shaded = Window::make();
    shaded->setFrame(Rect(0, 0, 100, 200));
    shaded->makeKeyAndVisible();
    auto shading = GradientLayer::make();
    shading->colors = {Color::white(30 / 255.0), Color::white(34 / 255.0)};
    shading->setFrame(shaded->bounds());
    shaded->layer()->addSublayer(shading);
    auto effect = VisualEffectView::make(BlurEffect{BlurEffectStyle::dark});
    effect->setFrame(shaded->bounds());
    shaded->addSubview(effect);
    for (double scale : {1.0, 3.0}) {
        Bitmap b = renderWindow(*shaded, scale);
        auto block = [&](int top) {
            double sum = 0;
            for (int y = top; y < top + 8; ++y)
                for (int x = 8; x < b.width - 8; ++x) sum += b.pixel(x, y)[1];
            return sum / (8.0 * (b.width - 16));
        };
        double steepest = 0;
        for (int y = 0; y + 16 <= b.height; ++y) steepest = std::max(steepest, std::abs(block(y + 8) - block(y)));
        EXPECT_LT(steepest, 0.3) << "at scale " << scale;
        // And it still rises from top to bottom, as the shading under it does.
        EXPECT_GT(block(b.height - 8) - block(0), 1.0) << "at scale " << scale;
    }
}
