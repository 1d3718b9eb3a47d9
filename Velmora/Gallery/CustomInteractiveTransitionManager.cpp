/*
 * Drives the gallery's pan-to-dismiss. The first pan event with no transition running locks
 * portrait, marks the dismissal as started and asks the controller to dismiss. The system then
 * calls startInteractiveTransition, which stores the context, lays the camera screen under a
 * snapshot of the photograph and hides both screens' real image views. Later pan events move and
 * scale the snapshot and crossfade the two views. Release or cancellation hands over to springTo,
 * which animates to the thumbnail or back, restores the image views, completes the transition and
 * drops the stored context and snapshot.
 */
#include "Velmora/Gallery/CustomInteractiveTransitionManager.h"

#include <algorithm>
#include <cmath>

#include "Velmora/App/AppDelegate.h"
#include "Velmora/Gallery/NumberText.h"
#include "Velmora/Gallery/StaticTransitionAnimator.h"
#include "Velmora/Gallery/TransitionProtocol.h"
#include "kit/foundation/Console.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

namespace velmora {

namespace {

// Writes the app delegate's orientation mask, and does nothing when there is no current delegate.
void setOrientationLock(int mask) {
    if (auto* appDelegate = AppDelegate::current()) appDelegate->restrictOrientation = mask;
}

// These render a rectangle and a size as text for the console trace in startInteractiveTransition.
std::string text(kit::Rect r) {
    return "(" + doubleText(r.minX()) + ", " + doubleText(r.minY()) + ", " + doubleText(r.width()) + ", " +
           doubleText(r.height()) + ")";
}

std::string text(kit::Size s) { return "(" + doubleText(s.width) + ", " + doubleText(s.height) + ")"; }

// The two screens of the dismissal: the one the navigation controller shows and the camera
// screen under it, each offering its image view.
struct Participants {
    std::shared_ptr<kit::ViewController> visible, to;
    TransitionProtocol* visibleScreen = nullptr;
    TransitionProtocol* toScreen = nullptr;
    std::shared_ptr<kit::View> fromView, toView;
};

// The from controller must be a navigation controller, its visible controller and the to
// controller must both implement TransitionProtocol, and both views must exist; any miss yields
// none, which both callers treat as nothing to animate.
std::optional<Participants> resolve(kit::ViewControllerContextTransitioning& context) {
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(context.viewControllerForKey(kit::TransitionKey::from));
    if (!nav) return std::nullopt;
    Participants p;
    p.visible = nav->visibleViewController();
    p.visibleScreen = dynamic_cast<TransitionProtocol*>(p.visible.get());
    p.to = context.viewControllerForKey(kit::TransitionKey::to);
    p.toScreen = dynamic_cast<TransitionProtocol*>(p.to.get());
    p.fromView = context.viewForKey(kit::TransitionKey::from);
    p.toView = context.viewForKey(kit::TransitionKey::to);
    if (!p.visibleScreen || !p.toScreen || !p.fromView || !p.toView) return std::nullopt;
    return p;
}

}  // namespace

std::shared_ptr<CustomInteractiveTransitionManager> CustomInteractiveTransitionManager::make(
    const std::shared_ptr<kit::ViewController>& viewController) {
    auto manager = std::make_shared<CustomInteractiveTransitionManager>(viewController);
    std::weak_ptr<CustomInteractiveTransitionManager> weak = manager;
    // The target holds the manager weakly, so the recogniser on the view does not keep it alive;
    // once the manager is gone, pan events do nothing.
    manager->pan_->addTarget([weak](kit::GestureRecognizer& recognizer) {
        if (auto s = weak.lock()) s->handlePanGesture(static_cast<kit::PanGestureRecognizer&>(recognizer));
    });
    return manager;
}

CustomInteractiveTransitionManager::CustomInteractiveTransitionManager(const std::shared_ptr<kit::ViewController>& controller)
    : viewController(controller), pan_(kit::PanGestureRecognizer::make()) {
    // With a null controller, the recogniser is made but never attached.
    if (controller) controller->view()->addGestureRecognizer(pan_);
}

double CustomInteractiveTransitionManager::progressFor(double dy) {
    // For example, dy = 150 gives 0.5, dy = 450 clamps to 1 and dy = -40 gives 0. A NaN passes
    // through std::min unchanged, so it is caught explicitly.
    double progress = std::min(dy / 300, 1.0);
    return std::isnan(progress) || progress < 0 ? 0 : progress;
}

kit::Rect CustomInteractiveTransitionManager::fittedFrame(kit::Size image, kit::Rect bounds) {
    double w = bounds.width(), h = bounds.height();
    if (h <= 0 || image.height <= 0) return kit::Rect();
    double r = image.width / image.height;
    // An image wider than the bounds takes the full width, otherwise the full height. For example,
    // a 4000 × 3000 image in 390 × 844 bounds has r ≈ 1.33 > 0.46, so its size is 390 × 292.5 at
    // origin (0, 275.75).
    kit::Size size = w / h < r ? kit::Size{w, w / r} : kit::Size{h * r, h};
    return kit::Rect((w - size.width) * 0.5, (h - size.height) * 0.5, size.width, size.height);
}

void CustomInteractiveTransitionManager::handlePanGesture(kit::PanGestureRecognizer& pan) {
    // A strong reference for the whole call, so that nothing set off below, such as the dismissal
    // or the spring, can free the manager partway through.
    auto keep = shared_from_this();
    auto context = transitionContext;
    // The transition counts as running only once startInteractiveTransition has stored a context
    // that still has both views.
    bool running = context && context->viewForKey(kit::TransitionKey::from) && context->viewForKey(kit::TransitionKey::to);
    if (!running) {
        // A pan asks for the dismissal once; its further events wait for the transition to start.
        if (didStartDismissal) return;
        setOrientationLock(kit::InterfaceOrientationMask::portrait);
        didStartDismissal = true;
        const auto& scenes = kit::Application::shared().connectedScenes();
        if (!scenes.empty())
            if (auto scene = std::dynamic_pointer_cast<kit::WindowScene>(scenes.front())) {
                // Only a first scene that is a window scene outside landscape sets this to true,
                // which makes the pager hand out this manager; otherwise the flag is left as it
                // was.
                auto orientation = scene->interfaceOrientation();
                isTransitionInProgress = orientation != kit::InterfaceOrientation::landscapeRight &&
                                         orientation != kit::InterfaceOrientation::landscapeLeft;
            }
        // This request leads the system to call startInteractiveTransition; the event itself moves
        // nothing.
        if (auto vc = viewController.lock()) vc->dismiss(true);
        return;
    }

    kit::View* panView = pan.view();
    kit::Point translation = pan.translationIn(panView ? panView->superview() : nullptr);
    double progress = progressFor(translation.y);
    switch (pan.state()) {
        case kit::GestureRecognizerState::cancelled:
            // Cancellation unlocks orientation and clears both flags before springing back, so the
            // next pan can ask for a new dismissal.
            setOrientationLock(kit::InterfaceOrientationMask::allButUpsideDown);
            isTransitionInProgress = false;
            didStartDismissal = false;
            cancelDismissal();
            break;
        case kit::GestureRecognizerState::ended: {
            isTransitionInProgress = false;
            didStartDismissal = false;
            double velocity = pan.velocityIn(panView).y;
            // For example, progress 0.3 at velocity 600 still finishes, while progress 0.3 at 200
            // springs back.
            if (shouldFinish(progress, velocity)) {
                setOrientationLock(kit::InterfaceOrientationMask::portrait);
                finishDismissal();
            } else {
                setOrientationLock(kit::InterfaceOrientationMask::allButUpsideDown);
                cancelDismissal();
            }
            break;
        }
        case kit::GestureRecognizerState::changed: {
            // For example, progress 0.5 scales the snapshot to 0.9 while the gallery and the
            // camera screen are both at alpha 0.5.
            double scale = 1 - 0.2 * progress;
            if (snapshotImageView)
                snapshotImageView->setTransform(kit::AffineTransform::translation(translation.x, translation.y)
                                                    .concatenating(kit::AffineTransform::scale(scale, scale)));
            // running was checked at the top of the call, so the context and both views are
            // present here.
            context->viewForKey(kit::TransitionKey::from)->setAlpha(1 - progress);
            context->viewForKey(kit::TransitionKey::to)->setAlpha(progress);
            context->updateInteractiveTransition(progress);
            break;
        }
        default: break;
    }
}

void CustomInteractiveTransitionManager::startInteractiveTransition(kit::ViewControllerContextTransitioning& context) {
    // The context is stored before anything else, so later pan events take the interactive branch.
    transitionContext = context.shared_from_this();
    auto p = resolve(context);
    auto image = p ? p->visibleScreen->transitionImageView()->image() : nullptr;
    // Without both screens, the camera screen's view or the photograph's image there is nothing to
    // animate, so the transition is completed as not finished at once.
    if (!p || !p->to->view() || !image) {
        context.completeTransition(false);
        return;
    }
    kit::View* container = context.containerView();
    kit::Rect bounds = container->bounds();
    // Both screens fill the container; the camera screen goes on top at alpha 0, with the snapshot
    // added above it.
    p->toView->setFrame(bounds);
    p->visible->view()->setFrame(bounds);
    container->addSubview(p->toView);

    auto imageView = p->visibleScreen->transitionImageView();
    kit::print("image view frame is " + text(imageView->frame()) + " ...");
    kit::print("image size is " + text(image->size()) + " ...");
    kit::print("container view frame is " + text(container->frame()) + " ...");
    // The start frame is the image aspect-fitted into the container, not the image view's own
    // frame.
    kit::Rect start = fittedFrame(image->size(), bounds);
    kit::print("✅ Correctly calculated start frame is " + text(start) + " ... ");
    initialFrame = start;

    // The real image views are hidden so only the snapshot is seen moving; springTo's completion
    // shows them again.
    p->visibleScreen->hideTransitionImageView();
    p->toScreen->hideTransitionImageView();

    snapshotImageView = kit::ImageView::make(image);
    // The start frame already matches the image's aspect, so aspect-fill with clipping crops only
    // once the snapshot lands in a thumbnail of another shape.
    snapshotImageView->setContentMode(kit::ContentMode::scaleAspectFill);
    snapshotImageView->setClipsToBounds(true);
    snapshotImageView->setFrame(start);
    container->addSubview(snapshotImageView);

    p->toView->setAlpha(0);
    if (auto* nav = p->visible->navigationController()) nav->view()->setAlpha(1);
}

void CustomInteractiveTransitionManager::finishDismissal() { springTo(true); }

void CustomInteractiveTransitionManager::cancelDismissal() { springTo(false); }

// Both ways to end spring alike (0.35 s, damping 0.8, ease-out): into the thumbnail, taking its
// corner radius and border, while the gallery fades out; or back to where the photograph started
// while the camera screen fades out again.
void CustomInteractiveTransitionManager::springTo(bool finishing) {
    auto context = transitionContext;
    // The screens are resolved again from the stored context; with no context, or one that cannot
    // be resolved, nothing animates.
    auto p = context ? resolve(*context) : std::nullopt;
    if (!p) return;
    kit::Rect target = initialFrame;
    std::shared_ptr<kit::Layer> look;
    if (finishing) {
        // Where the thumbnail shows its picture, in the container (both lie in the key window).
        auto thumbnail = p->toScreen->transitionImageView();
        // The zero rectangle is the target when the thumbnail has no image or there is no key
        // window.
        target = kit::Rect();
        if (thumbnail->image() && kit::Window::keyWindow())
            target = transitionFrame(*thumbnail, thumbnail->image().get(), *context->containerView());
        // The thumbnail's layer gives the border and corner radius the snapshot takes on as it
        // lands.
        look = thumbnail->layer();
    }
    // Local copies held by the completion block, independent of later changes to the manager's
    // members.
    auto snapshot = snapshotImageView;
    auto fromView = p->fromView;
    auto toView = p->toView;
    auto self = shared_from_this();
    kit::View::animate(
        0.35, 0, 0.8, 0, kit::AnimationOptions::curveEaseOut,
        [&] {
            if (snapshot) {
                // The pan's transform is cleared first so the target frame applies without it.
                snapshot->setTransform(kit::AffineTransform::identity());
                snapshot->setFrame(target);
                if (look) {
                    snapshot->layer()->setBorderColor(look->borderColor());
                    snapshot->layer()->setBorderWidth(look->borderWidth());
                    snapshot->layer()->setCornerRadius(look->cornerRadius());
                }
            }
            fromView->setAlpha(finishing ? 0 : 1);
            toView->setAlpha(finishing ? 1 : 0);
        },
        [self, context, snapshot, fromView, toView, p, finishing](bool) {
            // On finish, the gallery's view is made opaque again after it has faded out; on
            // cancel, the camera screen's view is made opaque and taken out of the container it
            // was added to.
            if (finishing) {
                fromView->setAlpha(1);
            } else {
                toView->setAlpha(1);
                toView->removeFromSuperview();
            }
            if (snapshot) snapshot->removeFromSuperview();
            p->visibleScreen->showTransitionImageView();
            p->toScreen->showTransitionImageView();
            // The interactive transition is finished or cancelled before completeTransition
            // reports the same outcome.
            if (finishing) context->finishInteractiveTransition();
            else context->cancelInteractiveTransition();
            context->completeTransition(finishing);
            // The members are cleared only if they still hold this transition's context and
            // snapshot, so a newer transition started meanwhile is kept.
            if (self->transitionContext == context) self->transitionContext.reset();
            if (self->snapshotImageView == snapshot) self->snapshotImageView.reset();
        });
}

}  // namespace velmora
