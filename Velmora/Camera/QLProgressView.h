#pragma once
#include <memory>

#include "Velmora/Camera/AnimationFireDelegate.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Coder.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/View.h"

namespace velmora {

// The progress ring around the shutter: a rounded-rectangle stroke that fills once over the
// exposure time. The ring's own stroke end stays 0; only its animation fills it, so the ring is
// empty again as soon as the animation stops, whether it ran out or was removed. Either way the
// view tells `animationDelegate`. Main thread only.
class QLProgressView : public kit::View, public kit::AnimationDelegate {
public:
    static std::shared_ptr<QLProgressView> make(kit::Rect frame = {}) { return std::make_shared<QLProgressView>(frame); }
    // Unlike the other exposure controls, the ring may also be unarchived.
    static std::shared_ptr<QLProgressView> make(const kit::Coder& coder) { return make(); }
    explicit QLProgressView(kit::Rect frame = {});

    // The ring. Made with the view; re-added to the view's layer by every reset.
    std::shared_ptr<kit::ShapeLayer> movingLayer = kit::ShapeLayer::make();
    // Told when the ring's animation stops (held strongly; the camera screen sets itself).
    std::shared_ptr<AnimationFireDelegate> animationDelegate;

    // Logs "Start animation" and fills the ring from its current stroke end (0 after a reset) to
    // the full path over `duration` seconds, under the key "basicAnim".
    void startProgressAnimation(double duration);
    // Rebuilds the empty ring for the current bounds: a rounded rectangle (0, 0, w − 2, h − 2),
    // corner radius 19, accent stroke 5 wide with round caps, no fill, drawn from 4 % of the path.
    void resetProgressLayer();

    // Animation delegate: forwards every stop, finished or removed, as animationFired().
    void animationDidStop(kit::Animation& animation, bool finished) override;
};

}  // namespace velmora
