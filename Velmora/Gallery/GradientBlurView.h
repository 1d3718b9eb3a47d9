#pragma once
#include <memory>

#include "kit/ui/ShapeLayer.h"
#include "kit/ui/VisualEffectView.h"

namespace kit {
class Coder;
}

namespace velmora {

// The blur below the grid's title: full at the top edge, fading out to nothing at the bottom.
// Takes no touches.
class GradientBlurView : public kit::View {
public:
    static std::shared_ptr<GradientBlurView> make() { return std::make_shared<GradientBlurView>(); }
    GradientBlurView();
    explicit GradientBlurView(const kit::Coder& coder);  // stops the app: built in code only

    std::shared_ptr<kit::VisualEffectView> visualEffectView;
    std::shared_ptr<kit::GradientLayer> maskingGradientLayer;

    void layoutSubviews() override;
};

}  // namespace velmora
