/*
 * Tests controls and widgets inside a key, visible window: switch taps and their valueChanged
 * events, stack view sizing and arrangement, and stacks placed by constraints. It also tests a
 * property animator driven by the manual clock and a button's menu opened and navigated by taps.
 * Input goes through Window::tap with points in window coordinates, and time moves only when a
 * test advances the clock.
 */
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/foundation/Console.h"
#include "kit/ui/Button.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/Menu.h"
#include "kit/ui/StackView.h"
#include "kit/ui/Switch.h"
#include "kit/ui/ViewPropertyAnimator.h"
#include "kit/ui/Window.h"

using namespace kit;

class WidgetTest : public UITest {
protected:
    // Each test gets its own key window, after the base fixture has reset the run loop and the
    // simulated device.
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window;
};

TEST_F(WidgetTest, SwitchFlipsOnTapOnlyAndReportsValueChanges) {
    auto toggle = Switch::make();
    toggle->setCenter({100, 100});
    window->addSubview(toggle);
    int changes = 0;
    toggle->addTarget([&] { ++changes; }, ControlEvent::valueChanged);
    // Setting the value in code sends no valueChanged. Only the tap below does, which both flips
    // the switch and reports the change once.
    toggle->setOn(true);
    EXPECT_EQ(changes, 0);
    window->tap({100, 100});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
    // A disabled switch ignores the tap: the value and the change count stay as they were.
    toggle->setEnabled(false);
    advance(1);
    window->tap({100, 100});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
}

TEST_F(WidgetTest, StackLinesUpItsViewsWithSpacing) {
    auto a = Button::make(), b = Button::make();
    a->setTitle("JPEG");
    b->setTitle("RAW");
    auto stack = StackView::make({a, b});
    stack->setSpacing(6);
    Size wa = a->intrinsicContentSize(), wb = b->intrinsicContentSize();
    // Two views need one gap, so the width is both widths plus 6 and the height is the taller of
    // the two.
    EXPECT_EQ(stack->intrinsicContentSize(), (Size{wa.width + wb.width + 6, std::max(wa.height, wb.height)}));
    stack->setFrame(Rect(0, 0, stack->intrinsicContentSize().width, 24));
    stack->layoutIfNeeded();
    // Each arranged view keeps its intrinsic width along the axis and is stretched to the stack's
    // 24 across it; b starts after a and the 6-point gap.
    EXPECT_EQ(a->frame(), Rect(0, 0, wa.width, 24));
    EXPECT_EQ(b->frame(), Rect(wa.width + 6, 0, wb.width, 24));
    b->setHidden(true);
    // A hidden view drops out together with its gap, leaving only a's width.
    EXPECT_EQ(stack->intrinsicContentSize().width, wa.width);

    auto column = StackView::make({View::make(Rect(0, 0, 10, 10)), View::make(Rect(0, 0, 10, 10))});
    column->setAxis(StackAxis::vertical);
    column->setDistribution(StackDistribution::fillEqually);
    column->setAlignment(StackAlignment::center);
    column->setFrame(Rect(0, 0, 100, 100));
    column->layoutIfNeeded();
    // fillEqually splits the 100 height into two 50s, so the second view starts at y 50. Centre
    // alignment keeps its width of 10 and centres it at (100 - 10) / 2 = 45.
    EXPECT_EQ(column->arrangedSubviews()[1]->frame(), Rect(45, 50, 10, 50));
}

// Arranged views that size themselves by constraints (capsules 50 and 40 wide, 24 high) in a
// stack placed by constraints in a window: they keep their sizes, line up with the spacing and
// nothing clashes, also after the stack moves and after one is hidden.
TEST_F(WidgetTest, StackPlacesArrangedViewsByConstraintsWithoutConflicts) {
    // Collects console output so the end of the test can check that no conflict warning, a line
    // starting with "Unable", was printed.
    ConsoleCapture console;
    auto stackWindow = Window::make();
    stackWindow->makeKeyAndVisible();
    auto holder = View::make();
    stackWindow->addSubview(holder);
    std::vector<std::shared_ptr<View>> capsules;
    for (double width : {50.0, 40.0}) {
        // The 10 by 10 frame is only a starting value; with translation off, the two constraints
        // decide the size.
        auto c = View::make(Rect(0, 0, 10, 10));
        c->setTranslatesAutoresizingMaskIntoConstraints(false);
        LayoutConstraint::activate({c->widthAnchor().constraintEqualToConstant(width),
                                    c->heightAnchor().constraintEqualToConstant(24)});
        capsules.push_back(c);
    }
    auto stack = StackView::make(capsules);
    stack->setSpacing(8);
    holder->addSubview(stack);
    holder->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Kept so the test can move the holder later by changing its constant.
    auto trailing = holder->trailingAnchor().constraintEqualTo(stackWindow->trailingAnchor(), -20);
    LayoutConstraint::activate({
        trailing,
        holder->bottomAnchor().constraintEqualTo(stackWindow->bottomAnchor(), -20),
        holder->heightAnchor().constraintEqualToConstant(24),
        stack->topAnchor().constraintEqualTo(holder->topAnchor()),
        stack->bottomAnchor().constraintEqualTo(holder->bottomAnchor()),
        stack->leadingAnchor().constraintEqualTo(holder->leadingAnchor()),
        stack->trailingAnchor().constraintEqualTo(holder->trailingAnchor()),
    });
    stackWindow->layoutAndDisplayIfNeeded();
    EXPECT_FALSE(capsules[0]->translatesAutoresizingMaskIntoConstraints());
    // The holder has no width of its own: it takes the stack's 50 + 8 + 40 = 98 and sits 20 from
    // the trailing and bottom edges, at x 272 and y 800.
    EXPECT_EQ(holder->frame(), Rect(390 - 20 - 98, 844 - 20 - 24, 98, 24));
    EXPECT_EQ(capsules[0]->frame(), Rect(0, 0, 50, 24));
    // Arranged frames are in the stack's coordinates, so the second starts at 50 + 8 = 58.
    EXPECT_EQ(capsules[1]->frame(), Rect(58, 0, 40, 24));
    trailing->setConstant(-100);
    stackWindow->layoutAndDisplayIfNeeded();
    // Moving the holder changes only its x, to 390 - 100 - 98 = 192; the arranged frames inside it
    // stay the same.
    EXPECT_EQ(holder->frame().minX(), 390 - 100 - 98);
    EXPECT_EQ(capsules[1]->frame(), Rect(58, 0, 40, 24));
    capsules[0]->setHidden(true);
    stack->setNeedsLayout();
    stackWindow->layoutAndDisplayIfNeeded();
    // With the first capsule hidden, the second moves to 0 and the holder shrinks to its width of
    // 40.
    EXPECT_EQ(capsules[1]->frame(), Rect(0, 0, 40, 24));
    EXPECT_EQ(holder->frame().width(), 40);
    for (auto& line : console.lines()) EXPECT_EQ(line.rfind("Unable", 0), std::string::npos) << line;
}

TEST_F(WidgetTest, PropertyAnimatorRunsItsBlocksAndCompletions) {
    auto v = View::make(Rect(0, 0, 10, 10));
    // A 0.35-second animation with spring timing.
    auto animator = ViewPropertyAnimator::make(0.35, SpringTimingParameters{0.85, 0});
    std::vector<ViewAnimatingPosition> ends;
    animator->addAnimations([&] { v->setFrame(Rect(100, 100, 50, 50)); });
    animator->addAnimations([&] { v->setAlpha(0.5); });
    animator->addCompletion([&](ViewAnimatingPosition p) { ends.push_back(p); });
    animator->startAnimation();
    EXPECT_TRUE(animator->isRunning());
    advance(0.2);
    // At 0.2 seconds the animation is still running and no completion has run.
    EXPECT_TRUE(ends.empty());
    advance(0.2);
    // By 0.4 seconds, past 0.35, the completion has run exactly once with the end position, and
    // the frame holds its final value.
    EXPECT_EQ(ends, std::vector<ViewAnimatingPosition>{ViewAnimatingPosition::end});
    EXPECT_FALSE(animator->isRunning());
    EXPECT_EQ(v->frame(), Rect(100, 100, 50, 50));
}

TEST_F(WidgetTest, ButtonMenusOpenOnTapAndRunTheChosenAction) {
    std::vector<std::string> chosen;
    auto record = [&](MenuAction& a) { chosen.push_back(a.title); };
    auto all = MenuAction::make("All items", nullptr, record);
    all->state = MenuElementState::on;
    // Filter is a submenu whose two untitled children, made with true, are the groups the test
    // expects to be shown inline. The first of them holds the already checked All items.
    auto filter = Menu::make("Filter", Image::systemNamed("line.3.horizontal.decrease"), false,
                             {Menu::make("", nullptr, true, {all}),
                              Menu::make("", nullptr, true, {MenuAction::make("Favourites", nullptr, record),
                                                             MenuAction::make("Screenshots", nullptr, record)})});
    auto layout = Menu::make("Layout", nullptr, false, {MenuAction::make("3 cells", Image::systemNamed("square.grid.2x2"), record)});
    auto button = Button::make();
    // The centre of this frame, (326, 726), is where the test taps to open the menu.
    button->setFrame(Rect(300, 700, 52, 52));
    button->menu = Menu::make("Options", nullptr, false, {filter, layout});
    button->showsMenuAsPrimaryAction = true;
    window->addSubview(button);
    idle();

    // Finds the row by title in the open menu and converts its bounds to window coordinates with a
    // null target. It then taps the row's centre and advances the clock a second. The ASSERT
    // macros return from this lambda only, not from the test.
    auto tapRow = [&](const std::string& title) {
        MenuView* open = MenuView::openIn(*window);
        ASSERT_TRUE(open);
        auto row = open->rowForTitle(title);
        ASSERT_TRUE(row) << title;
        Rect r = row->convertRectTo(row->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
        advance(1);
    };
    window->tap({326, 726});
    advance(1);
    // Choosing a submenu changes what the open menu shows rather than opening a second menu.
    tapRow("Filter");  // opens the submenu in place
    ASSERT_TRUE(MenuView::openIn(*window));
    EXPECT_EQ(MenuView::openIn(*window)->shownMenu(), filter);
    EXPECT_TRUE(MenuView::openIn(*window)->rowForTitle("Screenshots"));  // inline groups are flattened
    tapRow("Favourites");
    EXPECT_EQ(chosen, std::vector<std::string>{"Favourites"});
    // Choosing an action runs it once and closes the menu.
    EXPECT_EQ(MenuView::openIn(*window), nullptr);

    // A tap outside closes the menu and chooses nothing.
    window->tap({326, 726});
    advance(1);
    ASSERT_TRUE(MenuView::openIn(*window));
    // (20, 100) lies outside the open menu.
    window->tap({20, 100});
    EXPECT_EQ(MenuView::openIn(*window), nullptr);
    EXPECT_EQ(chosen.size(), 1u);
}
