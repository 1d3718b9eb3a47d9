#include "Velmora/Camera/QLProgressView.h"

#include "Velmora/App/Colors.h"
#include "kit/foundation/Console.h"

namespace velmora {

QLProgressView::QLProgressView(kit::Rect frame) : kit::View(frame) {}

void QLProgressView::resetProgressLayer() {
    movingLayer->removeFromSuperlayer();
    auto size = bounds().size;
    movingLayer->path = kit::BezierPath::roundedRect(kit::Rect(0, 0, size.width - 2, size.height - 2), 19);
    movingLayer->strokeColor = paletteAccent();
    movingLayer->fillColor = std::nullopt;
    movingLayer->lineWidth = 5;
    movingLayer->lineCap = kit::LineCap::round;
    movingLayer->strokeStart = 0.04;
    movingLayer->strokeEnd = 0;
    layer()->addSublayer(movingLayer);
}

void QLProgressView::startProgressAnimation(double duration) {
    kit::print("Start animation");
    auto animation = kit::BasicAnimation::make("strokeEnd");
    animation->toValue = 1.0;
    animation->duration = duration;
    animation->fillMode = kit::FillMode::forwards;
    animation->isRemovedOnCompletion = true;
    // The animation holds its delegate strongly (as the platform does) until it has stopped.
    animation->delegate = std::dynamic_pointer_cast<QLProgressView>(shared_from_this());
    movingLayer->addAnimation(animation, "basicAnim");
}

void QLProgressView::animationDidStop(kit::Animation& animation, bool finished) {
    // The finished flag is deliberately ignored: the receiver tells a run-out from a removal by
    // its own state.
    if (animationDelegate) animationDelegate->animationFired();
}

}  // namespace velmora
