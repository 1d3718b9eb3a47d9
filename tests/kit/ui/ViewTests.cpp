/*
 * Tests View geometry and tree behaviour. It covers how frame, bounds, centre and transform derive
 * from one another, and coordinate conversion through nesting, scrolling and transforms. It also
 * covers hit testing, subview and layer order, inherited tint and interface style, safe-area
 * insets, and when layout and drawing passes run. Views are built standalone or inside a Window
 * from Window::make, and passes run either through the fixture's idle or through the explicit
 * layout calls.
 */
#include <cmath>

#include "UITestSupport.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// Compares within 1e-9 because transformed conversions come out as floating-point results rather
// than exact values.
void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}
}  // namespace

class ViewTest : public UITest {};

// From frame (10, 20, 100, 50), the bounds keep the size at origin zero and the centre is (10 +
// 50, 20 + 25). Setting the centre to (100, 100) then moves the origin to (50, 75).
TEST_F(ViewTest, FrameBoundsAndCenterStayConsistent) {
    auto v = View::make(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    expectPoint(v->center(), {60, 45});
    v->setCenter({100, 100});
    EXPECT_EQ(v->frame(), Rect(50, 75, 100, 50));
    // New bounds keep the centre, so a 40 by 40 box around (100, 100) starts at 80.
    v->setBounds(Rect(0, 0, 40, 40));
    EXPECT_EQ(v->frame(), Rect(80, 80, 40, 40));
    // A transform turns the frame into the bounding box of the turned bounds.
    v->setTransform(AffineTransform::rotation(M_PI / 2));
    Rect f = v->frame();
    EXPECT_NEAR(f.minX(), 80, 1e-9);
    EXPECT_NEAR(f.width(), 40, 1e-9);
    // The scale replaces the rotation rather than adding to it: 40 by 40 doubled around the centre
    // (100, 100) gives 80 by 80 starting at 60.
    v->setTransform(AffineTransform::scale(2, 2));
    EXPECT_EQ(v->frame(), Rect(60, 60, 80, 80));
}

TEST_F(ViewTest, ConvertsPointsAndRectsThroughOffsetsScrollAndTransforms) {
    auto root = View::make(Rect(0, 0, 400, 800));
    auto a = View::make(Rect(10, 20, 200, 200));
    auto b = View::make(Rect(5, 5, 50, 50));
    root->addSubview(a);
    a->addSubview(b);
    // b at (5, 5) inside a at (10, 20) puts b's origin at (15, 25) in root. The next two lines
    // check the inverse in both call forms.
    expectPoint(b->convertPointTo({0, 0}, root.get()), {15, 25});
    expectPoint(root->convertPointTo({15, 25}, b.get()), {0, 0});
    expectPoint(b->convertPointFrom({15, 25}, root.get()), {0, 0});
    // A scrolled superview (bounds origin) shifts its content.
    a->setBounds(Rect(0, 100, 200, 200));
    // A bounds origin of y 100 moves a's content up by 100: 25 - 100 = -75.
    expectPoint(b->convertPointTo({0, 0}, root.get()), {15, -75});
    a->setBounds(Rect(0, 0, 200, 200));
    // A scale about the centre of `a` (centre at 110, 120 in root).
    a->setTransform(AffineTransform::scale(2, 2));
    // a's local (0, 0) is (-100, -100) from its bounds centre. Doubled, that is (-200, -200), and
    // added to the centre (110, 120) it gives (-90, -80).
    expectPoint(a->convertPointTo({0, 0}, root.get()), {-90, -80});
    Rect r = b->convertRectTo(b->bounds(), root.get());
    // b spans 5 to 55 in a, which is -95 to -45 from a's centre. Doubled and shifted by 110, that
    // becomes -80 to 20, 100 wide.
    EXPECT_NEAR(r.minX(), -80, 1e-9);
    EXPECT_NEAR(r.width(), 100, 1e-9);
    Rect back = b->convertRectFrom(r, root.get());
    EXPECT_NEAR(back.minX(), 0, 1e-9);
    EXPECT_NEAR(back.width(), 50, 1e-9);
}

TEST_F(ViewTest, HitTestingHonoursOrderVisibilityInteractionAndBounds) {
    auto root = View::make(Rect(0, 0, 300, 300));
    auto back = View::make(Rect(0, 0, 100, 100));
    auto front = View::make(Rect(50, 50, 100, 100));
    // child covers 140 to 180 in root, while front covers 50 to 150.
    auto child = View::make(Rect(90, 90, 40, 40));  // sticks out of `front`'s bounds
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(child);
    struct Case {
        Point p;
        View* expected;
    };
    // (10, 10) is only in back. (60, 60) is in both, and front, added later, is on top. (145, 145)
    // lands in child, which is deeper than front. (170, 170) is inside child but outside front, so
    // child is not reached and root takes it. (400, 10) is outside root.
    for (auto [p, expected] : {Case{{10, 10}, back.get()}, Case{{60, 60}, front.get()}, Case{{145, 145}, child.get()},
                               Case{{170, 170}, root.get()}, Case{{400, 10}, nullptr}})
        EXPECT_EQ(root->hitTest(p), expected) << p.x << "," << p.y;
    // Hidden, interaction off and alpha 0 each make front pass the point down to back; each
    // setting is undone before the next is tried.
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
    front->setHidden(false);
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
    front->setUserInteractionEnabled(true);
    front->setAlpha(0);
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
    front->setAlpha(1);
    // back is now above front in the order, so it wins at (60, 60).
    root->sendSubviewToBack(front.get());
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
    // A transformed view is hit where it is drawn.
    back->setTransform(AffineTransform::translation(200, 0));
    // The translation draws back over x 200 to 300, so (210, 10) finds it.
    EXPECT_EQ(root->hitTest({210, 10}), back.get());
}

TEST_F(ViewTest, SubviewOrderingKeepsLayersInStep) {
    auto root = View::make();
    auto a = View::make(), b = View::make(), c = View::make();
    root->addSubview(a);
    root->addSubview(c);
    // The order becomes a, b, c.
    root->insertSubviewBelow(b, c.get());
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[1], b);
    // a is already a subview, so it moves above c instead of being added twice, giving b, c, a,
    // still three.
    root->insertSubviewAbove(a, c.get());
    EXPECT_EQ(root->subviews().back(), a);
    auto& layers = root->layer()->sublayers();
    ASSERT_EQ(layers.size(), 3u);
    // Layers must follow the subview order index for index.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(layers[i], root->subviews()[i]->layer());
    // Moving a view to another superview takes it out of the first.
    auto other = View::make();
    other->addSubview(b);
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(b->superview(), other.get());
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(b->layer()->superlayer(), nullptr);
}

TEST_F(ViewTest, TintAndInterfaceStyleAreInherited) {
    auto root = View::make(), mid = View::make(), leaf = View::make();
    root->addSubview(mid);
    mid->addSubview(leaf);
    // With nothing set along the chain the default is systemBlue. After that the nearest ancestor
    // that sets a tint wins, here mid over root.
    EXPECT_EQ(leaf->tintColor(), Color::systemBlue());
    root->setTintColor(Color::systemRed());
    EXPECT_EQ(leaf->tintColor(), Color::systemRed());
    mid->setTintColor(Color::whiteColor());
    EXPECT_EQ(leaf->tintColor(), Color::whiteColor());
    EXPECT_EQ(leaf->effectiveUserInterfaceStyle(), UserInterfaceStyle::light);
    root->setOverrideUserInterfaceStyle(UserInterfaceStyle::dark);
    EXPECT_EQ(leaf->effectiveUserInterfaceStyle(), UserInterfaceStyle::dark);
}

TEST_F(ViewTest, SafeAreaIsTheOverlapWithTheWindowInsets) {
    auto window = Window::make();  // 390 x 844, insets top 47, bottom 34
    auto full = View::make(window->bounds());
    auto middle = View::make(Rect(0, 100, 390, 100));
    auto top = View::make(Rect(0, 20, 100, 100));
    window->addSubview(full);
    window->addSubview(middle);
    window->addSubview(top);
    // The window's top inset covers y 0 to 47 and the bottom inset 810 to 844. full overlaps both,
    // middle at 100 to 200 overlaps neither, and top at 20 to 120 overlaps the top band by 47 - 20
    // = 27.
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{0, 0, 0, 0}));
    EXPECT_EQ(top->safeAreaInsets(), (EdgeInsets{27, 0, 0, 0}));
    // A view outside any window has zero insets.
    EXPECT_EQ(View::make()->safeAreaInsets(), (EdgeInsets{}));
}

TEST_F(ViewTest, LayoutPassRunsOnceForViewsThatNeedIt) {
    struct Counting : View {
        int passes = 0;
        void layoutSubviews() override {
            View::layoutSubviews();
            ++passes;
        }
    };
    auto window = Window::make();
    auto v = std::make_shared<Counting>();
    window->addSubview(v);
    window->makeKeyAndVisible();
    idle();
    // The first pass after the window shows runs layoutSubviews once; a second idle with nothing
    // changed runs none.
    EXPECT_EQ(v->passes, 1);
    idle();
    EXPECT_EQ(v->passes, 1);
    v->setFrame(Rect(0, 0, 10, 10));  // a size change asks for layout
    idle();
    EXPECT_EQ(v->passes, 2);
    v->setCenter({50, 50});  // a move does not
    idle();
    EXPECT_EQ(v->passes, 2);
    v->setNeedsLayout();
    // setNeedsLayout followed by layoutIfNeeded runs the pass at once, without the run loop.
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 3);
}

TEST_F(ViewTest, DrawRectRunsOnceTheViewHasASizeAndAgainOnlyWhenAsked) {
    struct Drawing : View {
        int draws = 0;
        void drawRect(const Rect&) override { ++draws; }
    };
    auto window = Window::make();
    auto v = std::make_shared<Drawing>();
    window->addSubview(v);
    window->makeKeyAndVisible();
    idle();
    // The view still has the zero-size frame it was made with, so nothing is drawn.
    EXPECT_EQ(v->draws, 0);  // still empty
    v->setFrame(Rect(0, 0, 100, 40));
    idle();
    EXPECT_EQ(v->draws, 1);
    v->setFrame(Rect(0, 0, 200, 40));
    idle();
    // With the default content mode a size change does not redraw.
    EXPECT_EQ(v->draws, 1);
    v->setNeedsDisplay();
    window->layoutAndDisplayIfNeeded();
    EXPECT_EQ(v->draws, 2);
    v->setContentMode(ContentMode::redraw);
    window->layoutAndDisplayIfNeeded();
    v->setFrame(Rect(0, 0, 100, 40));
    window->layoutAndDisplayIfNeeded();
    // With ContentMode::redraw, the count goes from 2 to 4 across the two passes that follow, the
    // second of which comes after a size change.
    EXPECT_EQ(v->draws, 4);
}
