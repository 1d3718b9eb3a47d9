#pragma once
#include <memory>

#include "kit/ui/ImageView.h"

namespace velmora {

// What a screen offers the zoom transition: the image view that shows the photograph on this
// screen, and hiding and showing it while a stand-in flies. A screen with nothing on screen to
// offer returns a new empty image view (which has no superview, so the flight starts or ends at
// the zero rectangle).
class TransitionProtocol {
public:
    virtual ~TransitionProtocol() = default;
    virtual std::shared_ptr<kit::ImageView> transitionImageView() = 0;
    virtual void hideTransitionImageView() = 0;
    virtual void showTransitionImageView() = 0;
};

}  // namespace velmora
