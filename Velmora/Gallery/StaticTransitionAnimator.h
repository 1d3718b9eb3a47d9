#pragma once
#include <memory>
#include <optional>

#include "kit/photos/Asset.h"
#include "kit/photos/ImageManager.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ViewPropertyAnimator.h"
#include "kit/ui/ViewTransitioning.h"

namespace velmora {

class TransitionProtocol;

// The four moves between the camera's thumbnail, the grid and the pager.
enum class TransitionType {
    presentWithNavControllerAsFrom,  // the camera screen presents the gallery stack
    dismissWithNavControllerAsTo,    // the gallery stack is dismissed back to the camera screen
    present,                         // the grid pushes a pager
    dismiss,                         // the pager is popped back to the grid
};

// The zoom transition: a stand-in image view starts where the photograph is shown on the screen
// that is left, springs (0.35 s, damping 0.85) to where it will be shown on the screen that comes
// and takes on that image view's corner radius and border, while the new screen fades in and the
// old one out. Both screens hide their own image view meanwhile. With an asset, a sharper picture
// of it replaces the stand-in's image while it flies. One animator serves one move.
class StaticTransitionAnimator : public kit::ViewControllerAnimatedTransitioning,
                                 public std::enable_shared_from_this<StaticTransitionAnimator> {
public:
    static std::shared_ptr<StaticTransitionAnimator> make(TransitionType transitionType, std::shared_ptr<kit::Image> image,
                                                          kit::AssetPtr asset) {
        return std::make_shared<StaticTransitionAnimator>(transitionType, std::move(image), std::move(asset));
    }
    StaticTransitionAnimator(TransitionType transitionType, std::shared_ptr<kit::Image> image, kit::AssetPtr asset);

    const TransitionType transitionType;
    // Its proportions place the aspect-fitted frames.
    std::shared_ptr<kit::Image> transitionedImage;
    const kit::AssetPtr assetTransitioned;
    // The running animator, kept for the duration of the move.
    std::shared_ptr<kit::ViewPropertyAnimator> propertyAnimator;

    double transitionDuration(kit::ViewControllerContextTransitioning* context) override { return 0.35; }
    void animateTransition(kit::ViewControllerContextTransitioning& context) override;
    // Sets the move up (stand-in placed, both image views hidden, the new screen transparent) and
    // returns its animator without starting it; nullptr when the move cannot be animated, in which
    // case the transition has already been ended.
    std::shared_ptr<kit::ViewPropertyAnimator> interruptibleAnimator(kit::ViewControllerContextTransitioning& context) override;

private:
    bool prepared_ = false;
    std::optional<kit::ImageRequestID> requestID_;
};

// Places an image of `image`'s proportions inside `view`: the view's bounds give the proportions,
// its frame the position. A relatively wider image takes the frame's width at x = 0, centred
// vertically; otherwise (equal proportions included) the frame's height at y = 0, centred
// horizontally. Logs "view ratio is …" and "image ratio is …".
kit::Rect aspectFitFrame(const kit::Image& image, const kit::View& view);

// Where a participant's image view shows the photograph, in `container`'s coordinates: the
// aspect-fitted rectangle of `image` in its superview when the view fits its image, else its
// frame; the zero rectangle when it has no superview.
kit::Rect transitionFrame(const kit::ImageView& imageView, const kit::Image* image, const kit::View& container);

}  // namespace velmora
