/*
 * Tests paging: drags that turn a page or fall back, replacing the page from code, and the page
 * indicator. Pages supplies pages 0 to 4 on demand as each neighbour is asked for. As the
 * delegate, it records the index of each pending page and the completion flag of each finished
 * animation. PagerTest starts every test on page 2 with no animation. shownIndex reads the index
 * of the first visible controller.
 */
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/PageViewController.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct Page : ViewController {
    explicit Page(int i) : index(i) {}
    int index;
    int appeared = 0, disappeared = 0;
    void viewDidAppear(bool) override { ++appeared; }
    void viewDidDisappear(bool) override { ++disappeared; }
};

struct Pages : PageViewControllerDataSource, PageViewControllerDelegate {
    std::vector<int> pending;
    std::vector<bool> completions;
    // Returns nullptr outside 0 to 4, which is how the pager learns there is no neighbour past
    // page 4 or before page 0.
    std::shared_ptr<ViewController> make(int i) { return i >= 0 && i < 5 ? std::make_shared<Page>(i) : nullptr; }
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& c) override {
        // The static_cast holds because only Page objects are ever handed to the pager.
        return make(static_cast<Page&>(c).index - 1);
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& c) override {
        return make(static_cast<Page&>(c).index + 1);
    }
    void willTransitionTo(PageViewController&, const std::vector<std::shared_ptr<ViewController>>& p) override {
        pending.push_back(static_cast<Page&>(*p.front()).index);
    }
    void didFinishAnimating(PageViewController&, bool, const std::vector<std::shared_ptr<ViewController>>&, bool completed) override {
        completions.push_back(completed);
    }
};

int shownIndex(const PageViewController& p) { return static_cast<Page&>(*p.viewControllers().front()).index; }
}  // namespace

class PagerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        pager = PageViewController::make();
        pages = std::make_shared<Pages>();
        pager->dataSource = pages;
        pager->delegate = pages;
        first = std::make_shared<Page>(2);
        pager->setViewControllers({first}, PageNavigationDirection::forward, false);
        window->setRootViewController(pager);
        window->makeKeyAndVisible();
        idle();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<PageViewController> pager;
    std::shared_ptr<Pages> pages;
    std::shared_ptr<Page> first;
};

TEST_F(PagerTest, DragsTurnPagesOrFallBack) {
    EXPECT_EQ(first->appeared, 1);
    // A drag to the left past half the width brings in the page after.
    window->drag({300, 400}, {50, 400}, 10, 0.5, false);
    advance(0.3);
    window->touchUp({50, 400});
    advance(0.5);
    // willTransitionTo ran once with page 3 and the animation completed. Page 2 got didDisappear
    // and left the children, leaving one child.
    EXPECT_EQ(pages->pending, std::vector<int>{3});
    EXPECT_EQ(pages->completions, std::vector<bool>{true});
    EXPECT_EQ(shownIndex(*pager), 3);
    EXPECT_EQ(first->disappeared, 1);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(pager->children().size(), 1u);
    auto& shown = static_cast<Page&>(*pager->viewControllers().front());
    EXPECT_EQ(shown.appeared, 1);
    EXPECT_EQ(shown.view()->frame(), window->bounds());

    // A short slow drag to the right falls back.
    window->drag({100, 400}, {160, 400}, 10, 0.5, false);
    advance(0.3);
    window->touchUp({160, 400});
    advance(0.5);
    EXPECT_EQ(pages->completions, (std::vector<bool>{true, false}));
    EXPECT_EQ(shownIndex(*pager), 3);

    // A quick flick to the right turns back to page 2; vertical drags do nothing.
    window->drag({100, 400}, {160, 400}, 3, 0.03);
    advance(0.5);
    EXPECT_EQ(shownIndex(*pager), 2);
    window->drag({200, 200}, {200, 600}, 10, 0.2);
    advance(0.5);
    EXPECT_EQ(shownIndex(*pager), 2);
    EXPECT_EQ(pages->completions.size(), 3u);
}

TEST_F(PagerTest, NoNeighbourRubberBandsBackAndCodeReplacesThePage) {
    pager->setViewControllers({std::make_shared<Page>(4)}, PageNavigationDirection::forward, false);
    // The data source gives nullptr after page 4, so the page stays and the delegate records no
    // completion.
    window->drag({300, 400}, {50, 400}, 10, 0.5);  // nothing after page 4
    advance(0.5);
    EXPECT_EQ(shownIndex(*pager), 4);
    EXPECT_TRUE(pages->completions.empty());

    bool done = false;
    auto next = std::make_shared<Page>(0);
    // Reverse with animation: 0.1 s in, the new page's presentation layer is more than 10 points
    // left of its place. By 0.4 s the completion has reported finished and the page has appeared.
    pager->setViewControllers({next}, PageNavigationDirection::reverse, true, [&](bool finished) { done = finished; });
    advance(0.1);
    EXPECT_LT(next->view()->layer()->presentationLayer()->transform().tx, -10);  // coming in from the left
    advance(0.3);
    EXPECT_TRUE(done);
    EXPECT_EQ(shownIndex(*pager), 0);
    EXPECT_EQ(next->appeared, 1);
}

namespace {
// The same pages, counted for the indicator.
struct CountedPages : Pages {
    // A count of 5 turns the indicator on, and presentationIndex reports the shown page as the
    // current dot.
    int presentationCount(PageViewController&) override { return 5; }
    int presentationIndex(PageViewController& p) override { return shownIndex(p); }
};
}  // namespace

TEST_F(PagerTest, AnIndicatorOnlyForCountedPagesFollowingTheTurnsAndAboveThePages) {
    // Pages does not override presentationCount, so the indicator stays hidden.
    EXPECT_TRUE(pager->pageControl()->isHidden()) << "the data source counts no pages";

    auto counted = std::make_shared<CountedPages>();
    pager->dataSource = counted;
    auto overlay = View::make(Rect(0, 0, 10, 10));
    pager->view()->addSubview(overlay);
    pager->setViewControllers({std::make_shared<Page>(0)}, PageNavigationDirection::forward, true);
    advance(0.5);
    const auto& dots = pager->pageControl();
    EXPECT_FALSE(dots->isHidden());
    EXPECT_EQ(dots->numberOfPages(), 5);
    EXPECT_EQ(dots->currentPage(), 0);
    // The indicator spans the 390-point width, with its bottom 34 points above the 844-point
    // window's bottom.
    EXPECT_EQ(dots->frame(), Rect(0, 844 - 34 - PageControl::height, 390, PageControl::height));
    window->drag({300, 400}, {50, 400}, 10, 0.5);
    advance(0.5);
    // After the drag turns from page 0 to 1, the indicator follows.
    EXPECT_EQ(dots->currentPage(), 1);
    // Pages lie beneath the indicator and the views the controller's owner added.
    const auto& subviews = pager->view()->subviews();
    // The new page's view goes to the bottom even though the overlay was added before it, and the
    // indicator stays on top.
    EXPECT_EQ(subviews.front(), pager->viewControllers().front()->view());
    EXPECT_EQ(subviews.back(), dots);
}
