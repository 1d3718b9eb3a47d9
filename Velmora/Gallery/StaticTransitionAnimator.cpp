/*
 * Animates a zoom between two screens that each offer an image view. A snapshot image view flies
 * from the source image's frame to the destination's while the two screens cross-fade. resolve
 * finds the two TransitionProtocol screens for the transition type, looking inside a navigation
 * controller in the nav cases. interruptibleAnimator prepares everything once and hands back the
 * same property animator on later calls, and animateTransition simply starts it. When an asset is
 * given, a sharper 1080-point image is fetched and swapped into the snapshot mid-flight. The
 * completion puts the real image views back, cancels that request and completes the transition.
 */
#include "Velmora/Gallery/StaticTransitionAnimator.h"

#include "Velmora/Gallery/AIPhotoManager.h"
#include "Velmora/Gallery/NumberText.h"
#include "Velmora/Gallery/TransitionProtocol.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"

namespace velmora {

// The image is only measured, for the aspect-fit frames; the asset is only used to fetch the
// sharper snapshot picture.
StaticTransitionAnimator::StaticTransitionAnimator(TransitionType type, std::shared_ptr<kit::Image> image, kit::AssetPtr asset)
    : transitionType(type), transitionedImage(std::move(image)), assetTransitioned(std::move(asset)) {}

// Computes where an aspect-fitted image sits. Example: view 390 by 844 (ratio 0.46) and image 4000
// by 3000 (ratio 1.33). The image is wider, so height = 390 / 1.33 = 292.5 and y = minY + (844 -
// 292.5) / 2 = minY + 275.75.
kit::Rect aspectFitFrame(const kit::Image& image, const kit::View& view) {
    kit::Rect bounds = view.bounds();
    kit::Rect frame = view.frame();
    kit::Size size = image.size();
    double viewRatio = bounds.width() / bounds.height();
    double imageRatio = size.width / size.height;
    kit::print("view ratio is " + doubleText(viewRatio));
    kit::print("image ratio is " + doubleText(imageRatio));
    if (viewRatio < imageRatio) {
        double height = frame.width() / imageRatio;
        return kit::Rect(0, frame.minY() + (frame.height() - height) * 0.5, frame.width(), height);
    }
    // Otherwise the image is taller than the view: it fills the height and is centred
    // horizontally.
    double width = imageRatio * frame.height();
    return kit::Rect(frame.minX() + (frame.width() - width) * 0.5, 0, width, frame.height());
}

kit::Rect transitionFrame(const kit::ImageView& imageView, const kit::Image* image, const kit::View& container) {
    kit::View* superview = imageView.superview();
    // An image view that is not in a hierarchy gives a zero rect.
    if (!superview) return kit::Rect();
    // The fitted rect is used only for aspect-fit views with a known image; otherwise the view's
    // own frame is used. The result is converted so both ends share the container's coordinates.
    kit::Rect rect = imageView.contentMode() == kit::ContentMode::scaleAspectFit && image ? aspectFitFrame(*image, *superview)
                                                                                         : imageView.frame();
    return superview->convertRectTo(rect, &container);
}

namespace {

// The two screens of a move, each offering its image view.
struct Participants {
    std::shared_ptr<kit::ViewController> from, to;
    TransitionProtocol* fromScreen = nullptr;
    TransitionProtocol* toScreen = nullptr;
};

TransitionProtocol* offering(const std::shared_ptr<kit::ViewController>& controller) {
    return dynamic_cast<TransitionProtocol*>(controller.get());
}

std::optional<Participants> resolve(TransitionType type, kit::ViewControllerContextTransitioning& context) {
    auto fromVC = context.viewControllerForKey(kit::TransitionKey::from);
    auto toVC = context.viewControllerForKey(kit::TransitionKey::to);
    Participants p;
    switch (type) {
        case TransitionType::presentWithNavControllerAsFrom: {
            // In this case the "to" controller must be a navigation controller, and its visible
            // controller is the destination screen.
            auto nav = std::dynamic_pointer_cast<kit::NavigationController>(toVC);
            if (!nav) {
                kit::print("failed to retrieve nvc from context");
                return std::nullopt;
            }
            p.to = nav->visibleViewController();
            p.toScreen = offering(p.to);
            if (!p.toScreen) {
                kit::print("failed to retrieve visibleVC from nvc, ERROR");
                return std::nullopt;
            }
            p.from = fromVC;
            p.fromScreen = offering(fromVC);
            if (!p.fromScreen) {
                kit::print("failed to retrieve to from context, ERROR");
                return std::nullopt;
            }
            return p;
        }
        case TransitionType::dismissWithNavControllerAsTo: {
            // In this case the "from" controller is unwrapped to its visible controller; a
            // non-navigation "from" leaves no source screen and fails below.
            auto nav = std::dynamic_pointer_cast<kit::NavigationController>(fromVC);
            p.from = nav ? nav->visibleViewController() : nullptr;
            p.fromScreen = offering(p.from);
            p.to = toVC;
            p.toScreen = offering(toVC);
            if (!p.fromScreen || !p.toScreen) {
                kit::print("dismiss with nav controller as to case, ERROR");
                return std::nullopt;
            }
            return p;
        }
        case TransitionType::present:
        case TransitionType::dismiss:
            p.from = fromVC;
            p.to = toVC;
            p.fromScreen = offering(fromVC);
            p.toScreen = offering(toVC);
            if (!p.fromScreen || !p.toScreen) {
                kit::print("present case, either no or from found!");
                return std::nullopt;
            }
            return p;
    }
    // Reached only for a type value outside the listed cases.
    return std::nullopt;
}

}  // namespace

void StaticTransitionAnimator::animateTransition(kit::ViewControllerContextTransitioning& context) {
    if (auto animator = interruptibleAnimator(context)) animator->startAnimation();
}

std::shared_ptr<kit::ViewPropertyAnimator> StaticTransitionAnimator::interruptibleAnimator(
    kit::ViewControllerContextTransitioning& context) {
    // Later calls return the animator already built, or null when preparation ended without one,
    // so the animation is never set up twice.
    if (prepared_) return propertyAnimator;
    prepared_ = true;
    kit::print("animations started");
    auto toView = context.viewForKey(kit::TransitionKey::to);
    if (!toView) {
        // Without a destination view the transition is reported as failed.
        context.completeTransition(false);
        return nullptr;
    }
    kit::View* container = context.containerView();
    auto participants = resolve(transitionType, context);
    // A move that cannot be animated still takes place, at once, so that nothing stays blocked.
    auto endWithoutAnimation = [&] {
        toView->setFrame(container->bounds());
        container->addSubview(toView);
        context.completeTransition(true);
        return nullptr;
    };
    // The lambda returns null, so animateTransition has nothing to start.
    if (!participants) return endWithoutAnimation();
    auto fromView = participants->from ? participants->from->view() : nullptr;
    if (!fromView) return endWithoutAnimation();
    TransitionProtocol* fromScreen = participants->fromScreen;
    TransitionProtocol* toScreen = participants->toScreen;
    // The screens stay alive for the move: the context holds the controllers.
    auto keepFrom = participants->from;
    auto keepTo = participants->to;

    auto fromImageView = fromScreen->transitionImageView();
    // The snapshot starts with the source's current, possibly low-resolution, image.
    auto snapshot = kit::ImageView::make(fromImageView->image());

    if (assetTransitioned) {
        std::weak_ptr<kit::ImageView> weakSnapshot = snapshot;
        auto& photos = AIPhotoManager::shared();
        // The result hops to the main queue and is dropped if the snapshot has already been
        // released. The request ID is kept so the completion can cancel it.
        requestID_ = photos.imageManager.requestImage(
            assetTransitioned, kit::Size{1080, 1080}, kit::ImageContentMode::aspectFit, photos.requestOptions,
            [weakSnapshot](kit::ImagePtr bitmap, const kit::ImageResultInfo&) {
                kit::DispatchQueue::main().async([weakSnapshot, bitmap] {
                    auto image = imageFromResult(bitmap);
                    if (!image) return;  // a missing sharper picture changes nothing
                    if (auto s = weakSnapshot.lock()) s->setImage(image);
                });
            });
    }

    toView->setFrame(container->bounds());
    container->addSubview(toView);
    // Lays out the destination first, so its image view has its final frame before endFrame is
    // measured.
    toView->layoutIfNeeded();

    auto toImageView = toScreen->transitionImageView();
    kit::Rect startFrame = transitionFrame(*fromImageView, transitionedImage.get(), *container);
    kit::Rect endFrame = transitionFrame(*toImageView, transitionedImage.get(), *container);

    // Aspect-fill with clipping lets the snapshot fill both frames even when their shapes differ.
    snapshot->setContentMode(kit::ContentMode::scaleAspectFill);
    snapshot->setClipsToBounds(true);
    snapshot->setFrame(startFrame);
    container->addSubview(snapshot);

    // Both real image views are hidden so only the snapshot is seen moving; the destination fades
    // in from fully transparent.
    fromScreen->hideTransitionImageView();
    toScreen->hideTransitionImageView();
    toView->setAlpha(0);
    fromView->setAlpha(1);

    auto targetLayer = toImageView->layer();
    propertyAnimator = kit::ViewPropertyAnimator::make(0.35, kit::SpringTimingParameters{0.85, 0});
    // Besides the frame, the corner radius and border move to the destination layer's values, so
    // the snapshot lands looking like the view it uncovers.
    propertyAnimator->addAnimations([snapshot, endFrame, targetLayer, toView, fromView] {
        snapshot->setFrame(endFrame);
        snapshot->layer()->setCornerRadius(targetLayer->cornerRadius());
        snapshot->layer()->setBorderWidth(targetLayer->borderWidth());
        snapshot->layer()->setBorderColor(targetLayer->borderColor());
        toView->setAlpha(1);
        fromView->setAlpha(0);
    });
    // The completion holds the animator and the context weakly: the context owns the animator,
    // and the animator's property animator owns this completion until it has run.
    std::weak_ptr<StaticTransitionAnimator> weak = weak_from_this();
    // Copied so the completion does not need the animator itself to cancel the request.
    auto requestID = requestID_;
    auto* ctx = &context;
    auto weakContext = context.weak_from_this();
    // When the context is not owned by a shared_ptr, the weak pointer is empty from the start, and
    // the completion falls back to the raw pointer.
    bool sharedContext = !weakContext.expired();
    // Capturing keepFrom and keepTo keeps fromScreen and toScreen valid until the completion runs.
    propertyAnimator->addCompletion([weak, requestID, fromView, snapshot, fromScreen, toScreen, keepFrom, keepTo, ctx,
                                     weakContext, sharedContext](kit::ViewAnimatingPosition) {
        if (requestID) AIPhotoManager::shared().imageManager.cancelImageRequest(*requestID);
        // The source view's alpha is restored so it is visible again, whether it stays on screen
        // after a cancel or is shown later.
        fromView->setAlpha(1);
        snapshot->removeFromSuperview();
        fromScreen->showTransitionImageView();
        toScreen->showTransitionImageView();
        if (auto s = weak.lock()) s->propertyAnimator.reset();
        // Completes with success unless the interactive transition was cancelled.
        if (!sharedContext) ctx->completeTransition(!ctx->transitionWasCancelled());
        else if (auto c = weakContext.lock()) c->completeTransition(!c->transitionWasCancelled());
    });
    return propertyAnimator;
}

}  // namespace velmora
