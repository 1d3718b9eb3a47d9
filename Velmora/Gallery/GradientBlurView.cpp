#include "Velmora/Gallery/GradientBlurView.h"

#include "kit/foundation/Fatal.h"
#include "kit/ui/EdgeConstraints.h"

namespace velmora {

GradientBlurView::GradientBlurView()
    : visualEffectView(kit::VisualEffectView::make(kit::BlurEffect{kit::BlurEffectStyle::dark})),
      maskingGradientLayer(kit::GradientLayer::make()) {
    setUserInteractionEnabled(false);
    addSubview(visualEffectView);
    visualEffectView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate(kit::constraintsPinningEdges(*visualEffectView, *this));
    maskingGradientLayer->colors = {kit::Color::black(), kit::Color::black().withAlpha(0)};
    maskingGradientLayer->locations = {0, 1};
    visualEffectView->layer()->setMask(maskingGradientLayer);
}

GradientBlurView::GradientBlurView(const kit::Coder&) { kit::fatal("init(coder:) has not been implemented"); }

void GradientBlurView::layoutSubviews() {
    kit::View::layoutSubviews();
    maskingGradientLayer->setFrame(bounds());
}

}  // namespace velmora
