/*
 * Tests the constraint layout engine through views, guides, scroll views and controllers. It
 * covers solved frames for concrete screens, inequalities and priorities, intrinsic sizes with
 * hugging and compression resistance, and views that keep their frames through autoresizing
 * translation. It also checks the console warnings for conflicts, ambiguity and failed activation.
 * Other tests read LayoutEngine::statistics to confirm that passes reuse the solver and leave
 * nothing behind, and a randomized test compares the kept engine against one rebuilt from scratch.
 * The fixture resets the run loop with a manual clock, gives each test a 390 by 844 root outside
 * any window, and captures console output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "kit/foundation/Console.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutEngine.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace kit {
// Found by argument-dependent lookup in namespace kit, so failed expectations print rectangles and
// sizes as plain numbers.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}
void PrintTo(const Size& s, std::ostream* os) { *os << "(" << s.width << " x " << s.height << ")"; }
}  // namespace kit

namespace {

using Constraints = std::vector<std::shared_ptr<LayoutConstraint>>;

// A view with a fixed intrinsic content size, as a label or an image view has.
class SizedView : public View {
public:
    explicit SizedView(Size size) : size_(size) {}
    Size intrinsicContentSize() const override { return size_; }
    // Without invalidateIntrinsicContentSize, the next pass would not pick up the new size; the
    // intrinsic-size and solver-reuse tests rely on this.
    void setSize(Size s) {
        size_ = s;
        invalidateIntrinsicContentSize();
    }

private:
    Size size_;
};

// Prepares a view for constraint layout. It makes a plain view when none is given, turns off
// autoresizing translation, adds the view to parent and returns it so it can be used directly in
// declarations.
std::shared_ptr<View> constrained(const std::shared_ptr<View>& parent, std::shared_ptr<View> v = nullptr) {
    if (!v) v = View::make();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(v);
    return v;
}

// Climbs to the view with no superview, so two views share a tree exactly when their topmost views
// match.
View* topmostOf(View* v) {
    while (v->superview()) v = v->superview();
    return v;
}

// rfind starting at position 0 can only match at the front, so this is a prefix test.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Counts captured lines that begin with prefix, so tests can check that a warning was printed
// exactly once.
size_t countStartingWith(const ConsoleCapture& console, const std::string& prefix) {
    size_t n = 0;
    for (auto& l : console.lines()) n += startsWith(l, prefix);
    return n;
}

class LayoutTest : public ::testing::Test {
protected:
    // No window and no simulated device here: root is a bare 390 by 844 view, and layout runs only
    // when a test calls layoutIfNeeded.
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().adoptCurrentThread();
        RunLoop::main().setClock(std::make_shared<ManualClock>(1000.0));
        root = View::make(Rect(0, 0, 390, 844));
    }
    void TearDown() override { RunLoop::main().reset(); }
    // A member so it can use root, console and HasFailure.
    void randomEdits(unsigned seed);
    std::shared_ptr<View> root;
    // A fixture member, so it captures output for the whole test; tests that expect no warnings
    // check that its lines are empty.
    ConsoleCapture console;
};

}  // namespace

// Centring a 100 by 50 view in 390 by 844 gives x = (390 - 100) / 2 = 145 and y = (844 - 50) / 2 =
// 397.
TEST_F(LayoutTest, CentresAView) {
    auto v = constrained(root);
    LayoutConstraint::activate({
        v->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        v->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        v->widthAnchor().constraintEqualToConstant(100),
        v->heightAnchor().constraintEqualToConstant(50),
    });
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(145, 397, 100, 50));
    EXPECT_TRUE(console.lines().empty());

    // A nested view is framed in its superview's coordinates.
    auto inner = constrained(v);
    LayoutConstraint::activate({
        inner->trailingAnchor().constraintEqualTo(v->trailingAnchor(), -10),
        inner->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -400),
        inner->widthAnchor().constraintEqualTo(v->widthAnchor(), 0.5, 0),
        inner->heightAnchor().constraintEqualTo(inner->widthAnchor(), 0.2, 0),
    });
    root->layoutIfNeeded();
    // inner is half of v's 100, so 50 wide, and 0.2 of that, so 10 high. Its trailing edge is 245
    // - 10 = 235 in root, giving x 185 - 145 = 40 in v. Its bottom is 844 - 400 = 444, giving y
    // 434 - 397 = 37.
    EXPECT_EQ(inner->frame(), Rect(40, 37, 50, 10));

    // A multiplied position counts from the holder's origin: a quarter of the way across v.
    auto marker = constrained(v);
    LayoutConstraint::activate({
        LayoutConstraint::make(marker->centerXAnchor(), LayoutRelation::equal, v->trailingAnchor(), 0.25, 0),
        marker->topAnchor().constraintEqualTo(v->topAnchor()),
        marker->widthAnchor().constraintEqualToConstant(10),
        marker->heightAnchor().constraintEqualToConstant(10),
    });
    root->layoutIfNeeded();
    // The centre is 0.25 of v's trailing edge measured in v's coordinates, 0.25 × 100 = 25, so the
    // 10-wide marker starts at 20.
    EXPECT_EQ(marker->frame(), Rect(20, 0, 10, 10));
}

// The camera screen's arrangement: pinned to the safe area, a 4:3 preview, spacing and centring.
TEST_F(LayoutTest, CameraScreenRectanglesOnBothScreenSizes) {
    // Take the 390 by 844 screen. The preview is 390 × 4 / 3 = 520 high from the safe top at 47.
    // The ruler starts 50 below it at 617 and is 390 - 200 = 190 wide. The shutter sits 40 below
    // the ruler at 697, centred at x (390 - 80) / 2 = 155. The thumbnail shares its centre y of
    // 737, and the 40-high camera control centred there starts at y 717 and x 320.
    struct Case {
        double width, height, safeTop, safeBottom;
        Rect preview, ruler, shutter, thumbnail, camera;
    } cases[] = {
        {390, 844, 47, 34, {0, 47, 390, 520}, {100, 617, 190, 40}, {155, 697, 80, 80}, {30, 697, 80, 80},
         {320, 717, 40, 40}},
        {375, 812, 44, 34, {0, 44, 375, 500}, {100, 594, 175, 40}, {147.5, 674, 80, 80}, {30, 674, 80, 80},
         {305, 694, 40, 40}},
    };
    for (const auto& c : cases) {
        // Each case builds its own window sized to the screen, with the safe-area insets set
        // directly.
        auto window = std::make_shared<Window>(Rect(0, 0, c.width, c.height));
        window->setWindowSafeAreaInsets(EdgeInsets{c.safeTop, 0, c.safeBottom, 0});
        auto view = View::make(window->bounds());  // a controller's root view: keeps its frame
        window->addSubview(view);
        auto preview = constrained(view), ruler = constrained(view), shutter = constrained(view);
        auto thumbnail = constrained(view), camera = constrained(view);
        LayoutConstraint::activate({
            preview->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
            preview->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
            preview->topAnchor().constraintEqualTo(view->safeAreaLayoutGuide()->topAnchor()),
            preview->heightAnchor().constraintEqualTo(view->widthAnchor(), 4.0 / 3.0, 0),
            ruler->heightAnchor().constraintEqualToConstant(40),
            ruler->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 100),
            ruler->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -100),
            ruler->topAnchor().constraintEqualTo(preview->bottomAnchor(), 50),
            shutter->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
            shutter->widthAnchor().constraintEqualToConstant(80),
            shutter->heightAnchor().constraintEqualToConstant(80),
            shutter->topAnchor().constraintEqualTo(ruler->bottomAnchor(), 40),
            thumbnail->centerYAnchor().constraintEqualTo(shutter->centerYAnchor()),
            thumbnail->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 30),
            thumbnail->widthAnchor().constraintEqualToConstant(80),
            thumbnail->heightAnchor().constraintEqualToConstant(80),
            camera->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -30),
            camera->widthAnchor().constraintEqualToConstant(40),
            camera->heightAnchor().constraintEqualToConstant(40),
            camera->centerYAnchor().constraintEqualTo(thumbnail->centerYAnchor()),
        });
        window->layoutIfNeeded();
        EXPECT_EQ(preview->frame(), c.preview) << c.width;
        EXPECT_EQ(ruler->frame(), c.ruler) << c.width;
        EXPECT_EQ(shutter->frame(), c.shutter) << c.width;
        EXPECT_EQ(thumbnail->frame(), c.thumbnail) << c.width;
        EXPECT_EQ(camera->frame(), c.camera) << c.width;
        // The safe-area guide spans the view minus the top and bottom insets.
        EXPECT_EQ(view->safeAreaLayoutGuide()->layoutFrame(),
                  Rect(0, c.safeTop, c.width, c.height - c.safeTop - c.safeBottom));

        // New insets (a rotation or another device) move what hangs on the safe area.
        window->setWindowSafeAreaInsets(EdgeInsets{20, 0, 0, 0});
        view->setNeedsLayout();
        window->layoutIfNeeded();
        // Everything hangs off the preview, so the whole column moves up by the change in the top
        // inset, safeTop - 20.
        EXPECT_EQ(preview->frame().minY(), 20);
        EXPECT_EQ(shutter->frame().minY(), c.shutter.minY() - (c.safeTop - 20));
    }
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(LayoutTest, GreaterOrEqualSpacingAndPriorities) {
    auto a = constrained(root), b = constrained(root);
    auto aWidth = a->widthAnchor().constraintEqualToConstant(100);
    auto preferred = b->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 50);
    // Priority 500 makes this preference optional, so the required rules below win wherever they
    // disagree.
    preferred->setPriority(500);
    LayoutConstraint::activate({
        a->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        a->topAnchor().constraintEqualTo(root->topAnchor()),
        a->heightAnchor().constraintEqualToConstant(10),
        aWidth,
        b->leadingAnchor().constraintGreaterThanOrEqualTo(a->trailingAnchor(), 8),
        b->topAnchor().constraintEqualTo(a->topAnchor()),
        b->trailingAnchor().constraintLessThanOrEqualTo(root->trailingAnchor(), -10),
        b->widthAnchor().constraintEqualToConstant(200),
        b->heightAnchor().constraintEqualToConstant(10),
        preferred,
    });
    root->layoutIfNeeded();
    // b wants x = 50 but must keep 8 from a.
    EXPECT_EQ(b->frame(), Rect(128, 0, 200, 10));

    // Incremental changes: constants and priorities.
    aWidth->setConstant(10);
    root->layoutIfNeeded();
    // With a only 10 wide, the lower limit falls to 38 and b reaches its preferred 50.
    EXPECT_EQ(b->frame(), Rect(50, 0, 200, 10));
    // The right edge limit holds against the preference.
    preferred->setConstant(250);
    root->layoutIfNeeded();
    // b is 200 wide and must end by 390 - 10 = 380, so it can start no later than 180, short of
    // the preferred 250.
    EXPECT_EQ(b->frame().minX(), 180);
    preferred->setPriority(1);
    // A new required equality at 70 now decides; 70 lies between the 38 and 180 limits, so nothing
    // conflicts.
    b->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 70)->setActive(true);
    root->layoutIfNeeded();
    EXPECT_EQ(b->frame().minX(), 70);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(LayoutTest, AutoresizingMaskViewsKeepTheirFrames) {
    // held keeps translation on, so its set frame becomes constraints of its own.
    auto held = View::make(Rect(10, 20, 30, 40));
    root->addSubview(held);
    auto below = constrained(root);
    LayoutConstraint::activate({
        below->topAnchor().constraintEqualTo(held->bottomAnchor(), 10),
        below->leadingAnchor().constraintEqualTo(held->leadingAnchor()),
        below->widthAnchor().constraintEqualTo(held->widthAnchor()),
        below->heightAnchor().constraintEqualToConstant(5),
    });
    root->layoutIfNeeded();
    EXPECT_EQ(held->frame(), Rect(10, 20, 30, 40));
    // below starts 10 under held's bottom, 20 + 40 + 10 = 70, with held's x and width.
    EXPECT_EQ(below->frame(), Rect(10, 70, 30, 5));

    held->setFrame(Rect(100, 0, 60, 10));
    // The root is marked so the pass picks up held's new frame; below's top is then 0 + 10 + 10 =
    // 20.
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(below->frame(), Rect(100, 20, 60, 5));

    // Constraints that fight the held frame lose, with the console warning; nothing crashes.
    auto fight = held->widthAnchor().constraintEqualToConstant(200);
    fight->setActive(true);
    root->layoutIfNeeded();
    // The required width of 200 conflicts with held's translated width of 60. The frame wins, one
    // warning names the conflict, and below still copies 60.
    EXPECT_EQ(held->frame(), Rect(100, 0, 60, 10));
    EXPECT_EQ(below->frame().width(), 60);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(startsWith(console.lines()[0], "Unable to simultaneously satisfy constraints.")) << console.lines()[0];

    // Switching translation off hands the frame to the constraints.
    held->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({held->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                held->topAnchor().constraintEqualTo(root->topAnchor()),
                                held->heightAnchor().constraintEqualToConstant(10)});
    fight->setConstant(201);  // a changed constant re-tries the broken constraint
    root->layoutIfNeeded();
    // With translation off, held is placed by its new constraints and the changed width of 201;
    // below follows at y 10 + 10 = 20 with width 201.
    EXPECT_EQ(held->frame(), Rect(0, 0, 201, 10));
    EXPECT_EQ(below->frame(), Rect(0, 20, 201, 5));
}

TEST_F(LayoutTest, IntrinsicSizeWithHuggingAndCompressionResistance) {
    auto container = View::make(Rect(0, 0, 300, 100));
    auto first = std::make_shared<SizedView>(Size{120, 30});
    auto second = std::make_shared<SizedView>(Size{120, 20});
    constrained(container, first);
    constrained(container, second);
    auto trailing = second->trailingAnchor().constraintEqualTo(container->trailingAnchor());
    LayoutConstraint::activate({
        first->leadingAnchor().constraintEqualTo(container->leadingAnchor()),
        first->topAnchor().constraintEqualTo(container->topAnchor()),
        second->leadingAnchor().constraintEqualTo(first->trailingAnchor()),
        second->topAnchor().constraintEqualTo(container->topAnchor()),
        trailing,
    });
    // Extra room: the view that hugs harder keeps its size, the other stretches.
    first->setContentHuggingPriority(251, LayoutAxis::horizontal);
    container->layoutIfNeeded();
    // 240 of intrinsic width in a 300 container leaves 60, all given to second: 120 + 60 = 180.
    EXPECT_EQ(first->frame(), Rect(0, 0, 120, 30));
    EXPECT_EQ(second->frame(), Rect(120, 0, 180, 20));

    // Too little room: the view that resists less gives way.
    container->setFrame(Rect(0, 0, 200, 100));
    second->setContentCompressionResistancePriority(749, LayoutAxis::horizontal);
    container->layoutIfNeeded();
    EXPECT_EQ(first->frame(), Rect(0, 0, 120, 30));
    // The 240 cannot fit in 200. second's resistance is lowered to 749, so it gives up the missing
    // 40 and ends up 80 wide.
    EXPECT_EQ(second->frame(), Rect(120, 0, 80, 20));

    // A new intrinsic size applies once invalidated.
    first->setSize({50, 40});
    container->layoutIfNeeded();
    EXPECT_EQ(first->frame(), Rect(0, 0, 50, 40));
    // first at 50 wide, with its new height of 40, leaves 150 for second up to the trailing edge.
    EXPECT_EQ(second->frame(), Rect(50, 0, 150, 20));

    // Measuring: the compressed size of a padded row of the two.
    trailing->setActive(false);
    auto row = View::make();
    auto a = constrained(row, std::make_shared<SizedView>(Size{40, 30}));
    auto b = constrained(row, std::make_shared<SizedView>(Size{60, 20}));
    LayoutConstraint::activate({
        a->leadingAnchor().constraintEqualTo(row->leadingAnchor(), 5),
        b->leadingAnchor().constraintEqualTo(a->trailingAnchor(), 8),
        row->trailingAnchor().constraintEqualTo(b->trailingAnchor(), 5),
        a->topAnchor().constraintEqualTo(row->topAnchor(), 2),
        row->bottomAnchor().constraintGreaterThanOrEqualTo(a->bottomAnchor(), 2),
        b->centerYAnchor().constraintEqualTo(row->centerYAnchor()),
    });
    // The compressed width is 5 + 40 + 8 + 60 + 5 = 118. The height is 2 + 30 + 2 = 34 from the
    // inequality, which also leaves room for b's 20 centred.
    EXPECT_EQ(LayoutEngine::systemLayoutSizeFitting(*row, LayoutEngine::layoutFittingCompressedSize), Size(118, 34));
    EXPECT_EQ(row->frame(), Rect());  // measuring moves nothing

    // A cell's content measured at a fixed width: its height follows.
    auto content = View::make();
    auto picture = constrained(content);
    LayoutConstraint::activate({
        picture->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 10),
        picture->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -10),
        picture->topAnchor().constraintEqualTo(content->topAnchor()),
        picture->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        picture->heightAnchor().constraintEqualTo(picture->widthAnchor(), 0.5, 0),
    });
    // The width is held at 300 at required priority and the height is left free at fitting-size
    // level. The picture is then 300 - 20 = 280 wide and 0.5 of that, 140, high, so the content
    // measures 300 by 140.
    EXPECT_EQ(LayoutEngine::systemLayoutSizeFitting(*content, Size{300, 0}, LayoutPriority::required,
                                                    LayoutPriority::fittingSizeLevel),
              Size(300, 140));
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(LayoutTest, RequiredConflictWarnsOnceAndBreaksOneConstraint) {
    auto v = constrained(root);
    LayoutConstraint::activate({
        v->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 10),
        v->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -10),
        v->topAnchor().constraintEqualTo(root->topAnchor()),
        v->heightAnchor().constraintEqualToConstant(20),
        v->widthAnchor().constraintEqualToConstant(500),  // contradicts the two edges
    });
    // Two passes, so the check below shows that the warning does not repeat on the second.
    root->layoutIfNeeded();
    root->setNeedsLayout();
    root->layoutIfNeeded();
    // The 500 width is the constraint that breaks; the two edges give 390 - 10 - 10 = 370.
    EXPECT_EQ(v->frame(), Rect(10, 0, 370, 20));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(startsWith(console.lines()[0], "Unable to simultaneously satisfy constraints."));
    // The message names the broken constraint in the form ".width == 500".
    EXPECT_NE(console.lines()[0].find(".width == 500"), std::string::npos) << console.lines()[0];
}

TEST_F(LayoutTest, AmbiguousLayoutWarnsAndStaysDeterministic) {
    auto parent = constrained(root);
    auto v = constrained(parent);
    LayoutConstraint::activate({
        parent->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 10),
        parent->topAnchor().constraintEqualTo(root->topAnchor(), 20),
        parent->widthAnchor().constraintEqualToConstant(100),
        parent->heightAnchor().constraintEqualToConstant(100),
        v->widthAnchor().constraintGreaterThanOrEqualToConstant(30),
        v->heightAnchor().constraintEqualToConstant(40),
    });
    root->layoutIfNeeded();
    EXPECT_EQ(parent->frame(), Rect(10, 20, 100, 100));
    // v has no position and only a minimum width, so it settles at (0, 0) with width 30, the
    // minimum.
    EXPECT_EQ(v->frame(), Rect(0, 0, 30, 40));
    EXPECT_FALSE(LayoutEngine::hasAmbiguousLayout(*parent));
    // Ambiguity is reported for v itself, not for its fully constrained parent.
    EXPECT_TRUE(LayoutEngine::hasAmbiguousLayout(*v));
    EXPECT_EQ(countStartingWith(console, "Layout is ambiguous for <View: "), 1u);
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(console.lines().size(), 1u);  // once per view
}

// A frame that code changes (as a scroll view does with the view it zooms) stays until the
// constraints give that view a new frame; changes elsewhere leave it alone.
TEST_F(LayoutTest, FramesMovedInCodeStayUntilTheirSolutionChanges) {
    auto zoomed = constrained(root), other = constrained(root);
    auto otherWidth = other->widthAnchor().constraintEqualToConstant(10);
    LayoutConstraint::activate({
        zoomed->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        zoomed->topAnchor().constraintEqualTo(root->topAnchor()),
        zoomed->widthAnchor().constraintEqualTo(root->widthAnchor()),
        zoomed->heightAnchor().constraintEqualToConstant(100),
        other->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        other->topAnchor().constraintEqualTo(zoomed->bottomAnchor()),
        otherWidth,
        other->heightAnchor().constraintEqualToConstant(10),
    });
    root->layoutIfNeeded();
    // Changes the transform and centre in code, as a scroll view does when it zooms.
    zoomed->setTransform(AffineTransform::scale(2, 2));
    zoomed->setCenter({390, 100});
    otherWidth->setConstant(20);
    root->layoutIfNeeded();
    // Changing other's width triggers a new solve. other still sits below zoomed's solved bottom
    // at 100, not below its scaled frame. zoomed's own solution is unchanged, so its code-set
    // centre is not overwritten.
    EXPECT_EQ(other->frame(), Rect(0, 100, 20, 10));
    EXPECT_EQ(zoomed->center(), Point(390, 100));
    // The transform leaves bounds alone, so they are still the solved 390 by 100.
    EXPECT_EQ(zoomed->bounds(), Rect(0, 0, 390, 100));
    root->setFrame(Rect(0, 0, 400, 844));  // now the constraints move it
    root->layoutIfNeeded();
    // A root width of 400 changes zoomed's solution, so the pass writes centre (200, 50) and
    // bounds 400 by 100, replacing the code-set centre.
    EXPECT_EQ(zoomed->center(), Point(200, 50));
    EXPECT_EQ(zoomed->bounds(), Rect(0, 0, 400, 100));
}

// Constraints between a scroll view's edges and its content place the content in the content
// area and size that area: the scroll view's content size.
TEST_F(LayoutTest, ScrollViewContentIsSizedByItsConstraints) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 300, 400));
    root->addSubview(scroll);
    auto content = constrained(scroll);
    auto height = content->heightAnchor().constraintEqualToConstant(1000);
    // The edges against the scroll view define the content area, while the width against its width
    // anchor ties the content to the visible width.
    LayoutConstraint::activate({
        content->topAnchor().constraintEqualTo(scroll->topAnchor()),
        content->leadingAnchor().constraintEqualTo(scroll->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(scroll->trailingAnchor()),
        content->bottomAnchor().constraintEqualTo(scroll->bottomAnchor(), -20),
        content->widthAnchor().constraintEqualTo(scroll->widthAnchor()),  // the visible width
        height,
    });
    root->layoutIfNeeded();
    EXPECT_EQ(content->frame(), Rect(0, 0, 300, 1000));
    // The bottom constraint puts the content 20 above the area's bottom, so the area is 1000 + 20
    // = 1020 high.
    EXPECT_EQ(scroll->contentSize(), Size(300, 1020));
    scroll->setContentOffset({0, 200});
    height->setConstant(1500);
    root->layoutIfNeeded();
    EXPECT_EQ(content->frame(), Rect(0, 0, 300, 1500));  // in content coordinates, scrolled or not
    EXPECT_EQ(scroll->contentSize(), Size(300, 1520));
    EXPECT_TRUE(console.lines().empty());
}

// The zoomable photo page's arrangement: a container pinned to the scroll view and as large as
// it. Zooming moves and scales the container and sets the content size; layout passes that
// follow leave that alone.
TEST_F(LayoutTest, ZoomingAConstrainedContainerSurvivesLayoutPasses) {
    // Gives the scroll view the view to zoom, which is the constrained container.
    struct Zoom : ScrollViewDelegate {
        View* target = nullptr;
        View* viewForZooming(ScrollView&) override { return target; }
    };
    auto zoom = std::make_shared<Zoom>();
    auto scroll = std::make_shared<ScrollView>();
    constrained(root, scroll);
    auto container = constrained(scroll);
    LayoutConstraint::activate({
        scroll->topAnchor().constraintEqualTo(root->topAnchor()),
        scroll->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scroll->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scroll->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        container->topAnchor().constraintEqualTo(scroll->topAnchor()),
        container->bottomAnchor().constraintEqualTo(scroll->bottomAnchor()),
        container->leadingAnchor().constraintEqualTo(scroll->leadingAnchor()),
        container->trailingAnchor().constraintEqualTo(scroll->trailingAnchor()),
        container->widthAnchor().constraintEqualTo(scroll->widthAnchor()),
        container->heightAnchor().constraintEqualTo(scroll->heightAnchor()),
    });
    zoom->target = container.get();
    scroll->delegate = zoom;
    scroll->maximumZoomScale = 5;
    root->layoutIfNeeded();
    // The size constraints tie the container to the scroll view's frame, which fills the 390 by
    // 844 root; the edge constraints then make that the content size too.
    EXPECT_EQ(container->frame(), Rect(0, 0, 390, 844));
    EXPECT_EQ(scroll->contentSize(), Size(390, 844));

    scroll->setZoomScale(2);
    Rect zoomed = container->frame();
    Size zoomedContent = scroll->contentSize();
    // A zoom scale of 2 doubles the container to 780 by 1688.
    EXPECT_EQ(zoomed.size, Size(780, 1688));
    scroll->setContentOffset({100, 300});
    root->setNeedsLayout();
    root->layoutIfNeeded();
    // A forced pass after scrolling must keep the zoomed frame and content size rather than
    // restore the unzoomed 390 by 844.
    EXPECT_EQ(container->frame(), zoomed);
    EXPECT_EQ(scroll->contentSize(), zoomedContent);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(LayoutTest, CustomLayoutGuidesTakePartLikeViews) {
    // Two views centred in the space right of a 100-point column, through a guide.
    auto space = LayoutGuide::make();
    // The guide takes part in constraints without being a view, and root owns it.
    root->addLayoutGuide(space);
    auto a = constrained(root), b = constrained(root);
    LayoutConstraint::activate({
        a->leadingAnchor().constraintEqualTo(space->leadingAnchor()),
        space->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 100),
        space->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        space->topAnchor().constraintEqualTo(root->topAnchor(), 10),
        space->heightAnchor().constraintEqualToConstant(50),
        b->centerXAnchor().constraintEqualTo(space->centerXAnchor()),
        b->centerYAnchor().constraintEqualTo(space->centerYAnchor()),
        b->widthAnchor().constraintEqualToConstant(20),
        b->heightAnchor().constraintEqualTo(space->heightAnchor()),
        a->topAnchor().constraintEqualTo(b->bottomAnchor()),
        a->widthAnchor().constraintEqualTo(space->widthAnchor(), 0.5, 0),
        a->heightAnchor().constraintEqualToConstant(1),
    });
    root->layoutIfNeeded();
    EXPECT_EQ(space->owningView(), root.get());
    // The guide spans from 100 to the trailing edge, 290 wide, at y 10 with height 50.
    EXPECT_EQ(space->layoutFrame(), Rect(100, 10, 290, 50));
    // b is centred in the guide at x 100 + 145 - 10 = 235 and takes the guide's full height from y
    // 10.
    EXPECT_EQ(b->frame(), Rect(235, 10, 20, 50));
    // a starts at the guide's leading edge with half its width, 145, directly under b's bottom at
    // 60.
    EXPECT_EQ(a->frame(), Rect(100, 60, 145, 1));
    EXPECT_TRUE(console.lines().empty());
}

namespace {

// Builds and constrains its subviews in its constructor, before it is owned by a shared pointer.
class Panel : public View {
public:
    // Member initializers run before this body, so inner already exists here while the constraints
    // are made and activated on a View not yet owned by a shared pointer.
    Panel() {
        inner->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(inner);
        pin = inner->topAnchor().constraintEqualTo(topAnchor(), 4);
        LayoutConstraint::activate({pin, inner->leadingAnchor().constraintEqualTo(leadingAnchor(), 4),
                                    inner->trailingAnchor().constraintEqualTo(trailingAnchor(), -4),
                                    inner->heightAnchor().constraintEqualToConstant(10)});
    }
    std::shared_ptr<View> inner = View::make();
    // Kept so the test can toggle and edit it.
    std::shared_ptr<LayoutConstraint> pin;
};

}  // namespace

TEST_F(LayoutTest, ConstraintsMadeInAConstructorWork) {
    auto panel = std::make_shared<Panel>();
    panel->setFrame(Rect(0, 0, 100, 50));
    root->addSubview(panel);
    EXPECT_TRUE(panel->pin->isActive());
    root->layoutIfNeeded();
    // Pinned 4 in from each side of a 100-wide panel, inner is 92 wide at (4, 4).
    EXPECT_EQ(panel->inner->frame(), Rect(4, 4, 92, 10));
    panel->pin->setActive(false);
    EXPECT_FALSE(panel->pin->isActive());
    panel->pin->setConstant(8);
    // A constant changed while the constraint is inactive applies once it is reactivated, moving
    // inner to y 8.
    panel->pin->setActive(true);
    root->layoutIfNeeded();
    EXPECT_EQ(panel->inner->frame(), Rect(4, 8, 92, 10));

    auto pin = panel->pin;
    panel->removeFromSuperview();
    EXPECT_TRUE(pin->isActive());  // inside the panel: it goes with it
    panel.reset();  // the holder is gone; the constraint kept elsewhere is simply inactive
    EXPECT_FALSE(pin->isActive());
    pin->setActive(true);  // its items are gone too: nothing to relate
    EXPECT_FALSE(pin->isActive());
    // Only the failed reactivation is reported, and only once.
    EXPECT_EQ(countStartingWith(console, "Unable to activate constraint"), 1u);
}

TEST_F(LayoutTest, ActivationFollowsTheViewTree) {
    auto a = constrained(root), b = constrained(root);
    // Made but not active until asked.
    auto c = a->widthAnchor().constraintEqualTo(b->widthAnchor());
    EXPECT_FALSE(c->isActive());
    c->setActive(true);
    EXPECT_TRUE(c->isActive());
    // The holder is the nearest common ancestor of the two items, here root, and root's constraint
    // list holds the constraint while it is active.
    EXPECT_EQ(c->holder(), root.get());
    ASSERT_EQ(root->constraints().size(), 1u);
    LayoutConstraint::deactivate({c});
    EXPECT_FALSE(c->isActive());
    EXPECT_TRUE(root->constraints().empty());

    // Items in different trees cannot be related.
    auto stranger = View::make();
    auto d = a->topAnchor().constraintEqualTo(stranger->topAnchor());
    d->setActive(true);
    // The two items have no common ancestor, so activation is refused, the constraint stays
    // inactive and one warning is printed.
    EXPECT_FALSE(d->isActive());
    EXPECT_EQ(countStartingWith(console, "Unable to activate constraint with anchors"), 1u);

    // Leaving the superview removes the constraints that cross the boundary, not the inner ones.
    auto inner = constrained(a);
    auto crossing = inner->topAnchor().constraintEqualTo(b->topAnchor());
    auto inside = inner->widthAnchor().constraintEqualTo(a->widthAnchor());
    // c is reactivated here alongside the two new constraints.
    LayoutConstraint::activate({crossing, inside, c});
    root->layoutIfNeeded();
    a->removeFromSuperview();
    // crossing and c relate views on both sides of the cut, so they go; inside relates only views
    // within a, so it stays.
    EXPECT_FALSE(crossing->isActive());
    EXPECT_FALSE(c->isActive());
    EXPECT_TRUE(inside->isActive());
    root->layoutIfNeeded();  // the old tree lays out without the departed views
    b->setNeedsLayout();
    root->addSubview(a);
    // Re-adding a and laying out with b marked must run without failing; nothing is asserted about
    // the departed constraints.
    root->layoutIfNeeded();
}

TEST_F(LayoutTest, PassesReuseTheSolverUntilSomethingChanges) {
    auto v = constrained(root);
    auto w = v->widthAnchor().constraintEqualTo(root->widthAnchor(), 0.5, 0);
    LayoutConstraint::activate({w, v->heightAnchor().constraintEqualToConstant(10),
                                v->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                v->topAnchor().constraintEqualTo(root->topAnchor())});
    root->layoutIfNeeded();
    auto s0 = LayoutEngine::statistics(*root);
    // The first pass solves once.
    EXPECT_EQ(s0.solves, 1u);
    root->setNeedsLayout();
    root->layoutIfNeeded();
    auto s1 = LayoutEngine::statistics(*root);
    EXPECT_EQ(s1.reconciles, s0.reconciles);
    // A forced pass with nothing changed neither reconciles nor solves again.
    EXPECT_EQ(s1.solves, s0.solves);
    // A new root size only moves a constant.
    root->setFrame(Rect(0, 0, 800, 600));
    root->layoutIfNeeded();
    auto s2 = LayoutEngine::statistics(*root);
    EXPECT_EQ(s2.reconciles, s0.reconciles);
    // The 0.5 width multiplier follows the root's new width of 800. That costs one more solve and
    // no reconcile, and v becomes 400 wide.
    EXPECT_EQ(s2.solves, s0.solves + 1);
    EXPECT_EQ(v->frame(), Rect(0, 0, 400, 10));

    // A new intrinsic size only moves the constants that follow it, too.
    auto sized = std::make_shared<SizedView>(Size{30, 30});
    constrained(root, sized);
    LayoutConstraint::activate({sized->leadingAnchor().constraintEqualTo(v->trailingAnchor()),
                                sized->topAnchor().constraintEqualTo(v->bottomAnchor())});
    root->layoutIfNeeded();
    auto s3 = LayoutEngine::statistics(*root);
    sized->setSize({50, 20});
    root->layoutIfNeeded();
    auto s4 = LayoutEngine::statistics(*root);
    EXPECT_EQ(s4.reconciles, s3.reconciles);
    EXPECT_EQ(s4.solves, s3.solves + 1);
    // sized follows v's trailing edge at 400 and its bottom at 10, with its new size of 50 by 20.
    EXPECT_EQ(sized->frame(), Rect(400, 10, 50, 20));

    // Views that come and go leave nothing behind in the solver.
    auto before = LayoutEngine::statistics(*root);
    for (int round = 0; round < 20; ++round) {
        auto transient = constrained(root);
        LayoutConstraint::activate({transient->leadingAnchor().constraintEqualTo(v->leadingAnchor(), round),
                                    transient->topAnchor().constraintEqualTo(sized->bottomAnchor()),
                                    transient->widthAnchor().constraintEqualTo(v->widthAnchor()),
                                    transient->heightAnchor().constraintEqualToConstant(5)});
        root->layoutIfNeeded();
        // Each transient view starts round points from v's leading edge, sits under sized's bottom
        // at 10 + 20 = 30, and is as wide as v.
        EXPECT_EQ(transient->frame(), Rect(round, 30, 400, 5));
        transient->removeFromSuperview();
        root->layoutIfNeeded();
    }
    auto after = LayoutEngine::statistics(*root);
    // After twenty add-and-remove rounds, the solver is back to the same constraint and variable
    // counts.
    EXPECT_EQ(after.solverConstraints, before.solverConstraints);
    EXPECT_EQ(after.solverVariables, before.solverVariables);
}

namespace {

class ScreenController : public ViewController {
public:
    std::shared_ptr<Label> label = Label::make();
    std::shared_ptr<View> bar = View::make();

protected:
    // The constraints are made in viewDidLoad, once the controller's view exists, against its
    // safe-area guide.
    void viewDidLoad() override {
        auto& root = view();
        label->setText("1s");
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(bar);
        root->addSubview(label);
        LayoutConstraint::activate({
            bar->leadingAnchor().constraintEqualTo(root->safeAreaLayoutGuide()->leadingAnchor(), 16),
            bar->trailingAnchor().constraintEqualTo(root->safeAreaLayoutGuide()->trailingAnchor(), -16),
            bar->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide()->bottomAnchor()),
            bar->heightAnchor().constraintEqualToConstant(44),
            label->centerXAnchor().constraintEqualTo(bar->centerXAnchor()),
            label->bottomAnchor().constraintEqualTo(bar->topAnchor(), -5),
        });
    }
};

}  // namespace

// A controller's view in a window: the window's layout pass runs the engine; the label takes its
// intrinsic size from its text and follows it when the text changes.
TEST_F(LayoutTest, ControllerViewInAWindowWithALabel) {
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    auto controller = std::make_shared<ScreenController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    window->layoutAndDisplayIfNeeded();
    EXPECT_EQ(controller->view()->frame(), Rect(0, 0, 390, 844));
    // The safe area ends at 844 - 34 = 810, so the 44-high bar starts at 766; it is 390 - 32 = 358
    // wide from x 16.
    EXPECT_EQ(controller->bar->frame(), Rect(16, 766, 358, 44));
    Size text = controller->label->intrinsicContentSize();
    ASSERT_GT(text.width, 0);
    Rect label = controller->label->frame();
    EXPECT_DOUBLE_EQ(label.width(), text.width);
    EXPECT_DOUBLE_EQ(label.height(), text.height);
    EXPECT_DOUBLE_EQ(label.midX(), 195);
    // The label is centred on the bar at 195 and ends 5 above the bar's top, at 761, at its
    // intrinsic size.
    EXPECT_DOUBLE_EQ(label.maxY(), 761);

    controller->label->setText("30s and more");
    window->layoutAndDisplayIfNeeded();
    Size wider = controller->label->intrinsicContentSize();
    EXPECT_GT(wider.width, text.width);
    // The new text gives a wider intrinsic size, and the frame follows it while staying centred.
    EXPECT_DOUBLE_EQ(controller->label->frame().width(), wider.width);
    EXPECT_DOUBLE_EQ(controller->label->frame().midX(), 195);
    EXPECT_TRUE(console.lines().empty());
}

// Random edits of a view tree and its constraints. After each edit the incrementally kept engine
// must give the frames a freshly built engine gives (where the layout is unambiguous and no
// required constraint had to be broken), and never crash.
TEST_F(LayoutTest, IncrementalPassesMatchAFreshEngine) {
    // Six fixed seeds keep runs repeatable. Each seed gets a fresh root, and the loop stops at the
    // first seed that fails.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        root = View::make(Rect(0, 0, 390, 844));
        randomEdits(seed);
        if (HasFailure()) return;
    }
}

void LayoutTest::randomEdits(unsigned seed) {
    std::mt19937 rng(seed);
    // Returns a value in [0, n) from the seeded generator; n must be above zero.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<std::shared_ptr<View>> views{root};
    for (int i = 0; i < 12; ++i) {
        auto v = View::make(Rect(10.0 * i, 5.0 * i, 40, 30));
        // Each new view goes under the root or an earlier view, so all twelve form one tree.
        views[pick(views.size())]->addSubview(v);
        // About seven views in ten get constraint layout; the rest keep translating their frames.
        v->setTranslatesAutoresizingMaskIntoConstraints(pick(10) < 7 ? false : true);
        views.push_back(v);
    }
    const LayoutAttribute xs[] = {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::centerX};
    const LayoutAttribute ys[] = {LayoutAttribute::top, LayoutAttribute::bottom, LayoutAttribute::centerY};
    // Each view is pinned weakly (its own low priorities), so the random constraints above decide
    // where they can and the layout stays unambiguous.
    Constraints made;
    // Every constraint takes the next priority, so no two optional constraints share one and the
    // solution never depends on ties.
    float nextPriority = 20;
    for (size_t i = 1; i < views.size(); ++i) {
        auto& v = views[i];
        View* parent = v->superview();
        Constraints base{v->leadingAnchor().constraintEqualTo(parent->leadingAnchor(), static_cast<double>(pick(40))),
                         v->topAnchor().constraintEqualTo(parent->topAnchor(), static_cast<double>(pick(40))),
                         v->widthAnchor().constraintEqualToConstant(static_cast<double>(10 + pick(40))),
                         v->heightAnchor().constraintEqualToConstant(static_cast<double>(10 + pick(40)))};
        // The four base constraints per view count up from 20, so twelve views use priorities 20
        // to 67.
        for (auto& c : base) c->setPriority(nextPriority++);
        LayoutConstraint::activate(base);
    }
    auto makeOne = [&]() -> std::shared_ptr<LayoutConstraint> {
        // a is never the root; b may be.
        auto& a = views[1 + pick(views.size() - 1)];
        auto& b = views[pick(views.size())];
        // Views in different trees cannot be related, so no constraint is made for them.
        if (a->superview() == nullptr || topmostOf(a.get()) != topmostOf(b.get())) return nullptr;
        std::shared_ptr<LayoutConstraint> c;
        // The constant ranges from -20 to 39.
        double k = static_cast<double>(pick(60)) - 20;
        switch (pick(4)) {
        case 0: c = LayoutConstraint::make({LayoutItem(*a), xs[pick(3)]}, LayoutRelation::equal,
                                           LayoutAnchor{LayoutItem(*b), xs[pick(3)]}, 1, k); break;
        // The relation is built from the value -1, 0 or 1.
        case 1: c = LayoutConstraint::make({LayoutItem(*a), ys[pick(3)]}, LayoutRelation(static_cast<int>(pick(3)) - 1),
                                           LayoutAnchor{LayoutItem(*b), ys[pick(3)]}, 1, k); break;
        // The multiplier is 0.5, 0.75 or 1.
        case 2: c = a->widthAnchor().constraintEqualTo(b->widthAnchor(), 0.5 + 0.25 * static_cast<double>(pick(3)), k); break;
        // Heights range from 10 to 69.
        default: c = a->heightAnchor().constraintEqualToConstant(10 + k + 20); break;
        }
        // One random constraint in eight is required; the rest continue the distinct priority
        // sequence.
        c->setPriority(pick(8) == 0 ? 1000 : nextPriority++);
        return c;
    };
    for (int i = 0; i < 40; ++i)
        if (auto c = makeOne()) {
            c->setActive(true);
            made.push_back(c);
        }
    // Two hundred steps, each a random edit followed by the comparison below.
    for (int step = 0; step < 200; ++step) {
        switch (pick(7)) {
        case 0:
            if (auto c = makeOne()) {
                c->setActive(true);
                made.push_back(c);
            }
            break;
        // Cases 1 and 2 switch an existing constraint off or on, and case 3 gives it a constant
        // from -30 to 49.
        case 1: made[pick(made.size())]->setActive(false); break;
        case 2: made[pick(made.size())]->setActive(true); break;
        case 3: made[pick(made.size())]->setConstant(static_cast<double>(pick(80)) - 30); break;
        case 4: {
            auto& v = views[1 + pick(views.size() - 1)];
            // Flipping translation adds or removes the constraints that come from the view's
            // frame.
            v->setTranslatesAutoresizingMaskIntoConstraints(!v->translatesAutoresizingMaskIntoConstraints());
            break;
        }
        case 5: {
            // Move a view elsewhere (not into its own subtree); crossing constraints go.
            auto& v = views[1 + pick(views.size() - 1)];
            auto& to = views[pick(views.size())];
            // A move into the view itself or into its own subtree is skipped.
            if (to != v && !to->isDescendantOf(v.get())) to->addSubview(v);
            break;
        }
        default: {
            // Frames set in code stay only on views that translate their mask.
            auto& v = views[1 + pick(views.size() - 1)];
            if (v->translatesAutoresizingMaskIntoConstraints())
                v->setFrame(Rect(static_cast<double>(pick(50)), static_cast<double>(pick(50)), 20, 20));
            break;
        }
        }
        // Cleared so that only this step's warnings decide whether a required constraint broke.
        console.clear();
        root->setNeedsLayout();
        root->layoutIfNeeded();
        // Compared in the root's coordinates: a determined view may sit in an undetermined one.
        auto placed = [&](const std::shared_ptr<View>& v) { return v->convertRectTo(v->bounds(), root.get()); };
        std::vector<Rect> incremental;
        // Frames from the incrementally kept engine, taken before that engine is discarded.
        for (auto& v : views) incremental.push_back(placed(v));
        // Where a view is: its own solution, or for a view that keeps its frame, its superview's.
        std::function<bool(View*)> determined = [&](View* v) -> bool {
            if (v == root.get()) return true;
            if (LayoutEngine::hasAmbiguousLayout(*v)) return false;
            // A view that translates its mask is only as determined as its superview, since its
            // frame is relative to it.
            return !v->translatesAutoresizingMaskIntoConstraints() || determined(v->superview());
        };
        std::vector<bool> ambiguous;
        // Recorded from the kept engine, before the reset.
        for (auto& v : views) ambiguous.push_back(!determined(v.get()));

        root->layoutEngineData.reset();  // a fresh engine for the same tree
        root->setNeedsLayout();
        root->layoutIfNeeded();
        // A break makes the step's frames incomparable, but the finiteness check below still runs.
        bool broke = countStartingWith(console, "Unable to simultaneously satisfy constraints.") > 0;
        for (size_t i = 0; i < views.size(); ++i) {
            Rect f = placed(views[i]);
            // Checked for every view, broken or ambiguous alike: no pass may produce non-finite
            // positions or widths.
            ASSERT_TRUE(std::isfinite(f.origin.x) && std::isfinite(f.size.width)) << step;
            // A view is compared only when no required constraint broke and neither engine finds
            // it undetermined.
            if (broke || ambiguous[i] || !determined(views[i].get())) continue;
            EXPECT_NEAR(f.origin.x, incremental[i].origin.x, 1e-6) << "step " << step << " view " << i;
            EXPECT_NEAR(f.origin.y, incremental[i].origin.y, 1e-6) << "step " << step << " view " << i;
            EXPECT_NEAR(f.size.width, incremental[i].size.width, 1e-6) << "step " << step << " view " << i;
            EXPECT_NEAR(f.size.height, incremental[i].size.height, 1e-6) << "step " << step << " view " << i;
        }
        // Stops at the first mismatching step so the output shows where the two engines first
        // diverge.
        if (HasFailure()) return;
    }
}
