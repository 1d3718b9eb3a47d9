#pragma once
#include <memory>

#include "kit/graphics/Geometry.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/ViewTransitioning.h"

namespace velmora {

// Pan-to-dismiss of the gallery: a pan on the pager closes the whole gallery, the photograph
// following the finger (shrinking to 0.8 of its size over 300 points downwards) while the camera
// screen fades in. Released past 45 % of the way or faster than 500 points per second downwards,
// it springs into the camera's thumbnail; otherwise back to full size and the gallery stays. In
// landscape the pan starts the same dismissal without interaction (the zoom animation plays it).
//
// The orientation lock is written here: portrait (2) when a pan asks for the dismissal and when
// a released pan finishes it; all but upside down (26) when a pan is cancelled or released short.
class CustomInteractiveTransitionManager : public kit::ViewControllerInteractiveTransitioning,
                                           public std::enable_shared_from_this<CustomInteractiveTransitionManager> {
public:
    // Attaches the pan recogniser to the controller's view.
    static std::shared_ptr<CustomInteractiveTransitionManager> make(const std::shared_ptr<kit::ViewController>& viewController);
    explicit CustomInteractiveTransitionManager(const std::shared_ptr<kit::ViewController>& viewController);

    // True while an interactive dismissal is wanted or running: the pager hands the manager out
    // as interaction controller only then.
    bool isTransitionInProgress = false;
    std::shared_ptr<kit::ViewControllerContextTransitioning> transitionContext;
    std::shared_ptr<kit::ImageView> snapshotImageView;
    std::weak_ptr<kit::ViewController> viewController;
    kit::Rect initialFrame;
    // A pan has asked for the dismissal and it has not been resolved yet.
    bool didStartDismissal = false;

    void startInteractiveTransition(kit::ViewControllerContextTransitioning& context) override;
    // The pan's action, for every state. The pan's translation is read in its view's superview,
    // its velocity in its view.
    void handlePanGesture(kit::PanGestureRecognizer& pan);
    void finishDismissal();
    void cancelDismissal();

    // The recogniser attached to the view (for tests and the window's arbitration).
    const std::shared_ptr<kit::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    // How far a downward translation of `dy` points has come: dy / 300, at most 1, 0 below 0 and
    // for a value that is not a number.
    static double progressFor(double dy);
    // Whether a release at `progress` with downward velocity `velocity` finishes the dismissal.
    static bool shouldFinish(double progress, double velocity) { return progress > 0.45 || velocity > 500; }
    // The image fitted and centred in `bounds` (the zero rectangle for an empty height or image).
    static kit::Rect fittedFrame(kit::Size image, kit::Rect bounds);

private:
    void springTo(bool finishing);
    std::shared_ptr<kit::PanGestureRecognizer> pan_;
};

}  // namespace velmora
