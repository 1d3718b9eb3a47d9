#include <cmath>
#include <memory>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PercentDrivenInteractiveTransition.h"
#include "kit/ui/Scene.h"
#include "kit/ui/ViewPropertyAnimator.h"
#include "kit/ui/ViewSnapshot.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

double opacityOnScreen(const View& v) { return std::get<double>(*v.layer()->presentationValue("opacity")); }
Point positionOnScreen(const View& v) { return std::get<Point>(*v.layer()->presentationValue("position")); }
AffineTransform transformOnScreen(const View& v) { return std::get<AffineTransform>(*v.layer()->presentationValue("transform")); }

// Cross-fades the two views with an interruptible spring animator, as the app's zoom animator does.
struct CrossFade : ViewControllerAnimatedTransitioning {
    std::shared_ptr<ViewPropertyAnimator> animator;
    int built = 0;
    double transitionDuration(ViewControllerContextTransitioning*) override { return 0.35; }
    std::shared_ptr<ViewPropertyAnimator> interruptibleAnimator(ViewControllerContextTransitioning& context) override {
        if (animator) return animator;
        ++built;
        auto* ctx = &context;
        auto container = context.containerView();
        auto from = context.viewForKey(TransitionKey::from);
        auto to = context.viewForKey(TransitionKey::to);
        if (to) {
            to->setFrame(container->bounds());
            container->addSubview(to);
            to->setAlpha(0);
        }
        animator = ViewPropertyAnimator::make(0.35, SpringTimingParameters{1, 0});
        animator->addAnimations([from, to] {
            if (to) to->setAlpha(1);
            if (from) from->setAlpha(0);
        });
        animator->addCompletion([this, ctx, from](ViewAnimatingPosition) {
            if (from) from->setAlpha(1);
            animator.reset();
            ctx->completeTransition(!ctx->transitionWasCancelled());
        });
        return animator;
    }
    void animateTransition(ViewControllerContextTransitioning& context) override {
        interruptibleAnimator(context)->startAnimation();
    }
};

// Hands out the animators the test sets (nullptr: the built-in animations).
struct Supplier : ViewControllerTransitioningDelegate, NavigationControllerDelegate {
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    std::shared_ptr<ViewControllerInteractiveTransitioning> interaction;
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresented(ViewController&, ViewController&,
                                                                                        ViewController&) override {
        return animator;
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissed(ViewController&) override {
        return animator;
    }
    std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        ViewControllerAnimatedTransitioning&) override {
        return interaction;
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerFor(NavigationController&, NavigationOperation,
                                                                               ViewController&, ViewController&) override {
        return animator;
    }
};

}  // namespace

class InteractiveTransitionTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        idle();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(InteractiveTransitionTest, PropertyAnimatorScrubsContinuesAndReverses) {
    auto v = View::make(Rect(0, 0, 10, 10));
    window->addSubview(v);
    auto animator = ViewPropertyAnimator::make(1.0, AnimationOptions{AnimationOptions::curveLinear});
    std::vector<ViewAnimatingPosition> ends;
    animator->addAnimations([&] {
        v->setAlpha(0);
        v->setCenter({105, 5});
    });
    animator->addCompletion([&](ViewAnimatingPosition p) { ends.push_back(p); });

    // Paused before it starts: held at the start, then scrubbed; model and screen agree.
    animator->pauseAnimation();
    EXPECT_EQ(animator->state(), ViewAnimatingState::active);
    EXPECT_FALSE(animator->isRunning());
    EXPECT_DOUBLE_EQ(v->alpha(), 1);
    animator->setFractionComplete(0.25);
    EXPECT_DOUBLE_EQ(v->alpha(), 0.75);
    EXPECT_DOUBLE_EQ(opacityOnScreen(*v), 0.75);
    EXPECT_DOUBLE_EQ(positionOnScreen(*v).x, 30);
    advance(5);  // paused: the clock does not move it
    EXPECT_DOUBLE_EQ(opacityOnScreen(*v), 0.75);

    // Continued: the remaining three quarters take three quarters of the duration.
    animator->continueAnimation();
    EXPECT_TRUE(animator->isRunning());
    EXPECT_DOUBLE_EQ(v->alpha(), 0);  // the model is at the end at once
    advance(0.375);
    EXPECT_NEAR(opacityOnScreen(*v), 0.375, 1e-9);
    EXPECT_NEAR(animator->fractionComplete(), 0.625, 1e-9);

    // Paused while running: it stays where it is on screen, without a jump.
    animator->pauseAnimation();
    EXPECT_NEAR(opacityOnScreen(*v), 0.375, 1e-9);
    EXPECT_NEAR(v->alpha(), 0.375, 1e-9);
    EXPECT_TRUE(ends.empty());

    // Reversed: back to the start over the time that way takes, ending at `start`.
    animator->setReversed(true);
    animator->continueAnimation();
    advance(0.6);
    EXPECT_TRUE(ends.empty());
    advance(0.1);
    EXPECT_EQ(ends, std::vector<ViewAnimatingPosition>{ViewAnimatingPosition::start});
    EXPECT_DOUBLE_EQ(v->alpha(), 1);
    EXPECT_DOUBLE_EQ(opacityOnScreen(*v), 1);
    EXPECT_DOUBLE_EQ(v->center().x, 5);
    EXPECT_EQ(animator->state(), ViewAnimatingState::inactive);
}

TEST_F(InteractiveTransitionTest, StoppedAnimatorsFinishWhereTheyAreToldOrDropTheirCompletions) {
    auto v = View::make(Rect(0, 0, 10, 10));
    window->addSubview(v);
    std::vector<ViewAnimatingPosition> ends;
    auto a = ViewPropertyAnimator::make(1.0, AnimationOptions{AnimationOptions::curveLinear});
    a->addAnimations([&] { v->setAlpha(0); });
    a->addCompletion([&](ViewAnimatingPosition p) { ends.push_back(p); });
    a->startAnimation();
    advance(0.5);
    a->stopAnimation(false);
    EXPECT_EQ(a->state(), ViewAnimatingState::stopped);
    EXPECT_NEAR(v->alpha(), 0.5, 1e-9);
    advance(1);
    EXPECT_TRUE(ends.empty());
    a->finishAnimation(ViewAnimatingPosition::end);
    EXPECT_EQ(ends, std::vector<ViewAnimatingPosition>{ViewAnimatingPosition::end});
    EXPECT_DOUBLE_EQ(v->alpha(), 0);

    auto b = ViewPropertyAnimator::make(1.0);
    b->addAnimations([&] { v->setAlpha(1); });
    b->addCompletion([&](ViewAnimatingPosition p) { ends.push_back(p); });
    b->startAnimation();
    advance(0.5);
    b->stopAnimation(true);
    advance(2);
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(b->state(), ViewAnimatingState::inactive);
}

TEST_F(InteractiveTransitionTest, PercentDrivenDismissalFollowsUpdatesAndSpringsBackOrFinishes) {
    auto supplier = std::make_shared<Supplier>();
    auto fade = std::make_shared<CrossFade>();
    supplier->animator = fade;
    auto presented = std::make_shared<ViewController>();
    presented->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    presented->transitioningDelegate = supplier;
    root->present(presented, true);
    advance(0.5);
    ASSERT_EQ(root->presentedViewController(), presented);
    EXPECT_EQ(root->view()->window(), nullptr);
    EXPECT_EQ(fade->built, 1);  // the presentation ran through the same animator

    // The driver pauses the animator and follows the finger; the context hears the percentage.
    auto driver = PercentDrivenInteractiveTransition::make();
    supplier->interaction = driver;
    presented->dismiss(true);
    ASSERT_TRUE(driver->isDriving());
    EXPECT_DOUBLE_EQ(driver->duration(), 0.35);
    auto pv = presented->view();
    auto rv = root->view();
    EXPECT_DOUBLE_EQ(opacityOnScreen(*pv), 1);
    driver->updateInteractiveTransition(0.5);
    EXPECT_NEAR(opacityOnScreen(*pv), 0.5, 0.05);
    EXPECT_NEAR(opacityOnScreen(*rv), 0.5, 0.05);
    driver->updateInteractiveTransition(1.7);  // clamped
    EXPECT_DOUBLE_EQ(driver->percentComplete(), 1);
    driver->updateInteractiveTransition(0.3);

    // Cancelled: back to the start; the gallery-like screen stays.
    driver->cancelInteractiveTransition();
    advance(0.5);
    EXPECT_EQ(root->presentedViewController(), presented);
    EXPECT_EQ(rv->window(), nullptr);
    EXPECT_DOUBLE_EQ(opacityOnScreen(*pv), 1);
    EXPECT_FALSE(driver->isDriving());

    // Finished from half way: the presenter is back.
    presented->dismiss(true);
    driver->updateInteractiveTransition(0.5);
    driver->finishInteractiveTransition();
    advance(0.1);
    EXPECT_EQ(root->presentedViewController(), presented);  // still running
    advance(0.3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(rv->superview(), window.get());
    EXPECT_DOUBLE_EQ(rv->alpha(), 1);
    EXPECT_EQ(fade->built, 3);
}

TEST_F(InteractiveTransitionTest, DismissedWhileMovingInItsViewDoesNotComeBack) {
    auto supplier = std::make_shared<Supplier>();
    supplier->animator = std::make_shared<CrossFade>();
    auto presented = std::make_shared<ViewController>();
    presented->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    presented->transitioningDelegate = supplier;
    root->present(presented, true);
    advance(0.1);
    ASSERT_NE(presented->view()->window(), nullptr);  // on its way in

    presented->dismiss(false);
    advance(0.5);  // the animator runs out after the dismissal
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(presented->view()->window(), nullptr);
    ASSERT_EQ(window->subviews().size(), 1u);  // no transition container left behind either
    EXPECT_EQ(window->subviews().front(), root->view());

    // The next presentation runs as usual.
    root->present(presented, true);
    advance(0.5);
    EXPECT_EQ(root->presentedViewController(), presented);
    EXPECT_EQ(presented->view()->superview(), window.get());
}

TEST_F(InteractiveTransitionTest, WithoutAnAnimatorEveryMoveTakesTheBuiltInAnimation) {
    // A delegate that hands out nothing, for presentation, push, pop and dismissal alike.
    auto supplier = std::make_shared<Supplier>();
    auto grid = std::make_shared<ViewController>();
    auto nav = NavigationController::make(grid);
    nav->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    nav->transitioningDelegate = supplier;
    nav->delegate = supplier;
    root->present(nav, true);
    advance(0.1);
    EXPECT_GT(nav->view()->layer()->animationKeys().size(), 0u);  // the slide up
    advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nav);

    auto pager = std::make_shared<ViewController>();
    nav->pushViewController(pager, true);
    advance(0.1);
    EXPECT_GT(transformOnScreen(*pager->view()).tx, 10);  // sliding in from the right
    advance(0.4);
    EXPECT_EQ(nav->topViewController(), pager);
    nav->popViewController(true);
    advance(0.5);
    EXPECT_EQ(nav->topViewController(), grid);

    nav->dismiss(true);
    advance(0.1);
    EXPECT_GT(transformOnScreen(*nav->view()).ty, 10);  // sliding down
    advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // The delegates are held weakly: once gone, nothing is asked.
    auto second = NavigationController::make(std::make_shared<ViewController>());
    second->transitioningDelegate = supplier;
    supplier.reset();
    root->present(second, true);
    advance(0.5);
    EXPECT_EQ(root->presentedViewController(), second);
}

TEST_F(InteractiveTransitionTest, ContextReportsTheParticipantsFrames) {
    auto from = std::make_shared<ViewController>();
    auto to = std::make_shared<ViewController>();
    auto container = View::make(Rect(0, 0, 390, 844));
    ViewControllerContextTransitioning context(container, from, to, from->view(), to->view(), true, false, {});
    EXPECT_EQ(context.initialFrameFor(*from), Rect(0, 0, 390, 844));
    EXPECT_EQ(context.initialFrameFor(*to), Rect());
    EXPECT_EQ(context.finalFrameFor(*to), Rect(0, 0, 390, 844));
    EXPECT_EQ(context.finalFrameFor(*from), Rect());
}

TEST_F(InteractiveTransitionTest, SnapshotShowsTheViewAsItIsAndDoesNotFollowIt) {
    auto card = View::make(Rect(50, 60, 40, 20));
    card->setBackgroundColor(Color::rgba(1, 0, 0));
    auto inner = View::make(Rect(20, 0, 20, 20));
    inner->setBackgroundColor(Color::rgba(0, 0, 1));
    card->addSubview(inner);
    card->setTransform(AffineTransform::scale(2, 2));  // its placement is not part of the picture
    window->addSubview(card);
    auto snapshot = snapshotView(*card);
    ASSERT_TRUE(snapshot->image());
    double s = snapshot->image()->scale();
    Bitmap b = snapshot->image()->rasterize(s);
    EXPECT_EQ(b.width, static_cast<int>(std::lround(40 * s)));
    EXPECT_EQ(b.height, static_cast<int>(std::lround(20 * s)));
    EXPECT_EQ(snapshot->image()->size(), (Size{40, 20}));
    auto left = b.pixel(static_cast<int>(10 * s), static_cast<int>(10 * s));
    auto right = b.pixel(static_cast<int>(30 * s), static_cast<int>(10 * s));
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[2], 255);
    EXPECT_EQ(snapshot->frame(), card->frame());
    inner->setBackgroundColor(Color::rgba(0, 1, 0));
    EXPECT_EQ(snapshot->image()->rasterize(s).pixel(static_cast<int>(30 * s), static_cast<int>(10 * s))[2], 255);
}

TEST_F(InteractiveTransitionTest, SceneInterfaceTurnsOnlyToSupportedOrientations) {
    struct Lock : ApplicationDelegate {
        int mask = InterfaceOrientationMask::portrait;
        int supportedInterfaceOrientationsForWindow(Application&, Window*) override { return mask; }
    };
    auto lock = std::make_shared<Lock>();
    auto previous = Application::shared().delegate();
    Application::shared().setDelegate(lock);
    WindowScene scene(std::make_shared<SceneSession>(WindowSceneSessionRoleApplication));
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::portrait);
    Device::current().setOrientation(DeviceOrientation::landscapeLeft);
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::portrait);
    lock->mask = InterfaceOrientationMask::allButUpsideDown;
    Device::current().setOrientation(DeviceOrientation::landscapeLeft);
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::landscapeRight);
    Device::current().setOrientation(DeviceOrientation::faceUp);  // leaves it as it is
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::landscapeRight);
    Device::current().setOrientation(DeviceOrientation::landscapeRight);
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::landscapeLeft);
    // A lock written while the interface is turned does not turn it by itself.
    lock->mask = InterfaceOrientationMask::portrait;
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::landscapeLeft);
    Device::current().setOrientation(DeviceOrientation::portrait);
    EXPECT_EQ(scene.interfaceOrientation(), InterfaceOrientation::portrait);
    Application::shared().setDelegate(previous);
}
