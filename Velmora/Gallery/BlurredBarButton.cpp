/*
 * Builds a bar button item whose custom view is a 52-point circular container, with a dark thin
 * blur under a system-symbol button; the caller gets both the item and the inner button to wire
 * up.
 */
#include "Velmora/Gallery/BlurredBarButton.h"

#include "Velmora/Gallery/CircularContainerView.h"
#include "kit/ui/EdgeConstraints.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/VisualEffectView.h"

namespace velmora {

std::pair<std::shared_ptr<kit::BarButtonItem>, std::shared_ptr<kit::Button>> makeBlurredBarButton(const std::string& symbol,
                                                                                              kit::Color tint) {
    auto button = kit::Button::make(kit::ButtonType::system);
    button->setImage(kit::Image::systemNamed(symbol, kit::SymbolConfiguration{16.5, kit::FontWeight::medium}));
    button->setTintColor(tint);
    auto blur = kit::VisualEffectView::make(kit::BlurEffect{kit::BlurEffectStyle::systemThinMaterialDark});
    // The blur is added first, so it sits under the button, and with interaction off, touches on
    // its area do not stop at it.
    blur->setUserInteractionEnabled(false);
    blur->setClipsToBounds(true);
    auto container = CircularContainerView::make(kit::Rect(0, 0, 52, 52));
    container->setClipsToBounds(true);
    container->addSubview(blur);
    container->addSubview(button);
    // Both subviews are placed by the constraints below, so their autoresizing masks must not add
    // constraints that compete.
    for (auto& v : {std::static_pointer_cast<kit::View>(blur), std::static_pointer_cast<kit::View>(button)})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate(kit::constraintsPinningEdges(*blur, *container));
    // The fixed 52 × 52 size keeps the container at its starting frame when the bar lays it out,
    // so its radius comes to 26.
    kit::LayoutConstraint::activate({
        button->centerXAnchor().constraintEqualTo(container->centerXAnchor()),
        button->centerYAnchor().constraintEqualTo(container->centerYAnchor()),
        container->widthAnchor().constraintEqualToConstant(52),
        container->heightAnchor().constraintEqualToConstant(52),
    });
    return {kit::BarButtonItem::withCustomView(container), button};
}

}  // namespace velmora
