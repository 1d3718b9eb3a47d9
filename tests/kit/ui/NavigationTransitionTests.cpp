/*
 * Tests navigation: pushes and pops, bar and toolbar layout, custom and interactive transitions, a
 * caller-supplied toolbar, and large titles collapsing as content scrolls. Each Page appends its
 * appearance callbacks to the shared journal, and tests compare the journal against the exact
 * order expected. Transitions is both the transitioning delegate and the navigation delegate. It
 * hands the same Fade to presentation, dismissal and push, and hands its Interactive controller to
 * dismissal. Tests step animations forward with advance and idle, then check state at chosen
 * moments. Because NavigationTest clears the journal after the root page is shown, each test sees
 * only its own events.
 */
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// Shared by every Page. The fixture clears it, and tests clear it again right before the steps
// whose order they check.
std::vector<std::string> journal;

// Logs each appearance callback as the page name plus the event. The title is set to the name so
// the bar title and the back button show it.
struct Page : ViewController {
    explicit Page(std::string n) : name(std::move(n)) { title = name; }
    std::string name;
    void viewWillAppear(bool) override { journal.push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name + ".didDisappear"); }
};

// Fades the "to" view in over 0.35 s.
struct Fade : ViewControllerAnimatedTransitioning {
    int ended = 0;
    bool lastCompleted = false;
    double transitionDuration(ViewControllerContextTransitioning*) override { return 0.35; }
    // With a "to" view, as in presentation or push, the view is sized to the container, added to
    // it and faded from alpha 0 to 1 over 0.35 s. The transition then completes unless it was
    // cancelled. Without one, the "from" view is faded out instead.
    void animateTransition(ViewControllerContextTransitioning& context) override {
        auto to = context.viewForKey(TransitionKey::to);
        // The completion blocks run after this method returns, so they capture this pointer by
        // value rather than the reference parameter.
        auto ctx = &context;
        if (to) {
            to->setFrame(context.containerView()->bounds());
            context.containerView()->addSubview(to);
            to->setAlpha(0);
            View::animate(0.35, [&] { to->setAlpha(1); }, [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
        } else {
            auto from = context.viewForKey(TransitionKey::from);
            View::animate(0.35, [&] { from->setAlpha(0); }, [ctx, from](bool) {
                // Puts the alpha back so the view is not left invisible if it is shown again.
                from->setAlpha(1);
                ctx->completeTransition(true);
            });
        }
    }
    // Tests read ended as a running count of finished transitions: 1 after the presentation, 2
    // after the push.
    void animationEnded(bool completed) override {
        ++ended;
        lastCompleted = completed;
    }
};

// Leaves the context to the test, as a pan-driven dismissal would.
struct Interactive : ViewControllerInteractiveTransitioning {
    ViewControllerContextTransitioning* context = nullptr;
    // Only stores the context; the test reads it after dismiss returns and drives update, cancel,
    // finish and complete itself.
    void startInteractiveTransition(ViewControllerContextTransitioning& c) override { context = &c; }
};

struct Transitions : ViewControllerTransitioningDelegate, NavigationControllerDelegate {
    std::shared_ptr<Fade> fade = std::make_shared<Fade>();
    // Stays null until the interactive part of the test assigns it.
    std::shared_ptr<Interactive> interactive;
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresented(ViewController&, ViewController&,
                                                                                        ViewController&) override {
        return fade;
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissed(ViewController&) override { return fade; }
    std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        ViewControllerAnimatedTransitioning&) override {
        return interactive;
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerFor(NavigationController&, NavigationOperation op,
                                                                               ViewController&, ViewController&) override {
        // Pops get nullptr, so of navigation operations only pushes go through Fade.
        return op == NavigationOperation::push ? fade : nullptr;
    }
};
}  // namespace

// Shows the "camera" page as the window's root. idle lets its first appearance finish, and the
// journal is then cleared so it holds only the test's own events.
class NavigationTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        journal.clear();
        window = Window::make();
        root = std::make_shared<Page>("camera");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        idle();
        journal.clear();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Page> root;
};

TEST_F(NavigationTest, PushAndPopSlideAndReportAppearance) {
    auto grid = std::make_shared<Page>("grid");
    auto nav = NavigationController::make(grid);
    nav->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    root->present(nav, false);
    // Presenting without animation still pairs the calls: both will-callbacks come before both
    // did-callbacks.
    EXPECT_EQ(journal, (std::vector<std::string>{"grid.willAppear", "camera.willDisappear", "grid.didAppear", "camera.didDisappear"}));
    EXPECT_EQ(grid->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "grid");
    // The child's safe area includes the bar.
    EXPECT_EQ(grid->view()->safeAreaInsets().top, 47 + NavigationBar::height);
    EXPECT_EQ(nav->navigationBar()->frame(), Rect(0, 0, 390, 47 + NavigationBar::height));

    journal.clear();
    auto pager = std::make_shared<Page>("pager");
    nav->pushViewController(pager, true);
    EXPECT_EQ(nav->topViewController(), pager);
    // Two steps of 0.2 s: partway through, the pushed view is already inside the navigation view.
    // After 0.4 s the push has finished, grid's view has been removed, and grid's didDisappear
    // came before pager's didAppear.
    advance(0.2);
    EXPECT_EQ(pager->view()->superview(), nav->view().get());
    advance(0.2);
    EXPECT_EQ(journal, (std::vector<std::string>{"grid.willDisappear", "pager.willAppear", "grid.didDisappear", "pager.didAppear"}));
    EXPECT_EQ(grid->view()->superview(), nullptr);
    auto back = nav->navigationBar()->backButton();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->currentTitle(), "grid");

    journal.clear();
    // Taps the back button at its centre in window coordinates, which pops with animation. 0.4 s
    // lets the pop finish.
    Rect r = back->convertRectTo(back->bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    advance(0.4);
    EXPECT_EQ(journal, (std::vector<std::string>{"pager.willDisappear", "grid.willAppear", "pager.didDisappear", "grid.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(pager->parent(), nullptr);
    // With one controller left, popping returns nullptr and the stack is kept, so no back button
    // shows.
    EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
    EXPECT_FALSE(nav->navigationBar()->backButton());
}

TEST_F(NavigationTest, BarShowsTheTopItemsAndTheirActionsRun) {
    auto settings = std::make_shared<Page>("settings");
    int closes = 0;
    settings->navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonItem::SystemItem::close, [&] { ++closes; }));
    auto nav = NavigationController::make(settings);
    root->present(nav, false);
    idle();
    auto& views = nav->navigationBar()->itemViews();
    ASSERT_EQ(views.size(), 1u);
    // The right bar item lies at the right edge, beyond x 300 in the 390-point-wide window.
    Rect r = views[0]->convertRectTo(views[0]->bounds(), nullptr);
    EXPECT_GT(r.minX(), 300);
    window->tap({r.midX(), r.midY()});
    EXPECT_EQ(closes, 1);
    settings->navigationItem().setTitle("Settings");
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Settings");
    // Large titles take a row of their own, and the content's safe area follows (a sheet lies
    // below the status bar, so only the bar counts).
    nav->navigationBar()->setPrefersLargeTitles(true);
    idle();
    EXPECT_EQ(settings->view()->safeAreaInsets().top, NavigationBar::height + NavigationBar::largeTitleHeight);
    EXPECT_EQ(nav->navigationBar()->frame().height(), 96);
    // The item's never mode drops the large row even though the bar still prefers large titles, so
    // the inset falls back to the bar height.
    settings->navigationItem().setLargeTitleDisplayMode(NavigationItem::LargeTitleDisplayMode::never);
    idle();
    EXPECT_EQ(settings->view()->safeAreaInsets().top, NavigationBar::height);

    // Toolbar: delete, flexible space, heart, flexible space, share, spread across the bar.
    int hearts = 0;
    using Item = BarButtonItem::SystemItem;
    settings->setToolbarItems({BarButtonItem::withSystemItem(Item::trash), BarButtonItem::withSystemItem(Item::flexibleSpace),
                               BarButtonItem::withImage(Image::systemNamed("heart"), [&] { ++hearts; }),
                               BarButtonItem::withSystemItem(Item::flexibleSpace), BarButtonItem::withSystemItem(Item::action)});
    // The toolbar starts hidden, so the bottom inset is only 34. Showing it adds Toolbar::height.
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_EQ(settings->view()->safeAreaInsets().bottom, 34);
    nav->setToolbarHidden(false);
    idle();
    EXPECT_EQ(settings->view()->safeAreaInsets().bottom, 34 + Toolbar::height);
    auto& tools = nav->toolbar()->itemViews();
    ASSERT_EQ(tools.size(), 5u);
    // The two flexible spaces spread the fixed items. Trash starts 16 from the left, share ends 16
    // from the right, and heart is centred at 390 / 2 = 195. The toolbar's bottom sits at 844 - 34
    // = 810.
    Rect trash = tools[0]->convertRectTo(tools[0]->bounds(), nullptr);
    Rect heart = tools[2]->convertRectTo(tools[2]->bounds(), nullptr);
    Rect share = tools[4]->convertRectTo(tools[4]->bounds(), nullptr);
    EXPECT_EQ(trash.minX(), 16);
    EXPECT_EQ(share.maxX(), 390 - 16);
    EXPECT_NEAR(heart.midX(), 195, 0.5);
    EXPECT_EQ(heart.maxY(), 844 - 34);
    window->tap({heart.midX(), heart.midY()});
    EXPECT_EQ(hearts, 1);
}

TEST_F(NavigationTest, CustomAnimatorsRunForPresentationDismissalAndPush) {
    auto transitions = std::make_shared<Transitions>();
    auto grid = std::make_shared<Page>("grid");
    auto nav = NavigationController::make(grid);
    nav->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    nav->transitioningDelegate = transitions;
    nav->delegate = transitions;
    bool presented = false;
    root->present(nav, true, [&] { presented = true; });
    // At 0.2 s into the 0.35 s fade, the completion has not run and the opacity is strictly
    // between 0 and 1. By 0.4 s the fade has ended, the navigation view is the window's last
    // subview and, being full screen, it has taken root's view off the window.
    advance(0.2);
    EXPECT_FALSE(presented);
    // Reads the in-flight opacity from the layer's presentation values.
    double shown = std::get<double>(*nav->view()->layer()->presentationValue("opacity"));
    EXPECT_GT(shown, 0.05);
    EXPECT_LT(shown, 0.95);
    advance(0.2);
    EXPECT_TRUE(presented);
    EXPECT_EQ(transitions->fade->ended, 1);
    EXPECT_EQ(nav->view()->superview(), window.get());  // out of the transition container
    EXPECT_EQ(window->subviews().back(), nav->view());
    EXPECT_EQ(root->view()->window(), nullptr);

    // Push through the navigation delegate's animator.
    auto pager = std::make_shared<Page>("pager");
    // The push gets Fade from animationControllerFor, so ended reaches 2.
    nav->pushViewController(pager, true);
    advance(0.4);
    EXPECT_EQ(transitions->fade->ended, 2);
    EXPECT_EQ(pager->view()->superview(), nav->view().get());
    EXPECT_EQ(grid->view()->superview(), nullptr);

    // An interactive dismissal that is cancelled leaves everything as it was.
    transitions->interactive = std::make_shared<Interactive>();
    journal.clear();
    pager->dismiss(true);  // from a child: the navigation controller is dismissed
    ASSERT_TRUE(transitions->interactive->context);
    // The test adds root's view to the container itself, moves the transition to 30 %, cancels it
    // and then completes it with false.
    auto* ctx = transitions->interactive->context;
    EXPECT_TRUE(ctx->isInteractive());
    EXPECT_EQ(ctx->viewControllerForKey(TransitionKey::to), root);
    auto toView = ctx->viewForKey(TransitionKey::to);
    ctx->containerView()->addSubview(toView);
    ctx->updateInteractiveTransition(0.3);
    ctx->cancelInteractiveTransition();
    ctx->completeTransition(false);
    // After the cancel the navigation controller stays presented and root's view is off the window
    // again. The journal shows the appearance calls already begun being undone: pager reappears
    // and camera disappears.
    EXPECT_EQ(root->presentedViewController(), nav);
    EXPECT_EQ(root->view()->window(), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"pager.willDisappear", "camera.willAppear", "pager.willAppear", "pager.didAppear",
                                                 "camera.willDisappear", "camera.didDisappear"}));

    // Finished this time.
    journal.clear();
    pager->dismiss(true);
    // Read again because startInteractiveTransition stored the context of this new dismissal.
    ctx = transitions->interactive->context;
    ctx->containerView()->addSubview(ctx->viewForKey(TransitionKey::to));
    ctx->finishInteractiveTransition();
    ctx->completeTransition(true);
    // Finished and completed with true, the dismissal removes the presentation: root's view is
    // back in the window and the navigation view is out.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(root->view()->superview(), window.get());
    EXPECT_EQ(nav->view()->window(), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"pager.willDisappear", "camera.willAppear", "pager.didDisappear", "camera.didAppear"}));
}

// A Toolbar subclass passed to the NavigationController constructor is the one used. While
// passthrough is set, its hitTest returns nullptr, so the same tap reaches the page's view
// underneath.
TEST_F(NavigationTest, AToolbarOfTheCallersClassCanLetTouchesThrough) {
    struct Passthrough : Toolbar {
        bool passthrough = false;
        View* hitTest(Point p) override { return passthrough ? nullptr : Toolbar::hitTest(p); }
    };
    auto grid = std::make_shared<Page>("grid");
    int taps = 0;
    grid->setToolbarItems({BarButtonItem::withTitle("Select", [&] { ++taps; })});
    auto toolbar = std::make_shared<Passthrough>();
    auto nav = std::make_shared<NavigationController>(grid, toolbar);
    nav->setToolbarHidden(false);
    root->present(nav, false);
    idle();
    EXPECT_EQ(nav->toolbar(), toolbar);
    auto item = toolbar->itemViews().front();
    Rect r = item->convertRectTo(item->bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    EXPECT_EQ(taps, 1);
    toolbar->passthrough = true;
    advance(1);
    window->tap({r.midX(), r.midY()});
    EXPECT_EQ(taps, 1);
    // With the toolbar out of hit testing, the window finds grid's view at the item's centre.
    EXPECT_EQ(window->hitTest({r.midX(), r.midY()}), grid->view().get());
}

namespace {
// A controller whose root view is a scroll view with content much taller than the screen.
struct Scrolling : ViewController {
    std::shared_ptr<ScrollView> scroll;
    // The root view is the scroll view itself, with content 3000 points tall so it can scroll far
    // past the bar.
    void loadView() override {
        scroll = ScrollView::make();
        scroll->setContentSize({390, 3000});
        setView(scroll);
    }
};
}  // namespace

TEST_F(NavigationTest, ALargeTitleCollapsesToTheInlineOneAsTheContentScrollsUnderTheBar) {
    auto list = std::make_shared<Scrolling>();
    list->title = "Settings";
    auto nav = NavigationController::make(list);
    nav->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    nav->navigationBar()->setPrefersLargeTitles(true);
    root->present(nav, false);
    idle();
    auto& bar = *nav->navigationBar();
    // rest is the offset at which the content sits at its top, under the status area and the full
    // bar: -(47 + 96) = -143.
    const double rest = -list->scroll->adjustedContentInset().top;
    ASSERT_EQ(rest, -(47 + 96)) << "the content starts under the full bar";
    struct Case {
        double scrolled;  // points the content has moved up from its resting place
        double barHeight;
        bool inline_;
    };
    // barHeight is 96 minus the scroll distance, kept between 44 and 96: 20 gives 76, 51 gives 45,
    // and 52 reaches 44, where the inline title shows. Pulling down by 30 keeps 96, and scrolling
    // back to 10 gives 86.
    for (const Case& c : {Case{0, 96, false}, Case{20, 76, false}, Case{51, 45, false}, Case{52, 44, true},
                          Case{400, 44, true}, Case{-30, 96, false}, Case{10, 86, false}}) {
        SCOPED_TRACE(c.scrolled);
        list->scroll->setContentOffset({0, rest + c.scrolled});
        idle();
        EXPECT_EQ(bar.frame().height(), 47 + c.barHeight);
        EXPECT_EQ(bar.titleLabel()->isHidden(), !c.inline_);
        // The large title goes up with its row and is clipped by it: it never shows inside the
        // inline row, where the rows of the list pass under the bar.
        Rect large = bar.largeTitleLabel()->convertRectTo(bar.largeTitleLabel()->bounds(), nullptr);
        Rect area = bar.largeTitleLabel()->superview()->convertRectTo(bar.largeTitleLabel()->superview()->bounds(), nullptr);
        // The large-title area begins below the inline row and is barHeight minus the bar height
        // tall. Unless it has collapsed to zero, the label's bottom sits 8 points above the area's
        // bottom.
        EXPECT_EQ(area.minY(), 47 + NavigationBar::height);
        EXPECT_EQ(area.height(), c.barHeight - NavigationBar::height);
        EXPECT_TRUE(area.height() == 0 || large.maxY() == area.maxY() - 8);
        // The children's safe area stays that of the full bar, so the content does not jump.
        EXPECT_EQ(list->view()->safeAreaInsets().top, 47 + 96);
    }
}
