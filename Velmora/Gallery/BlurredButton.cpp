#include "Velmora/Gallery/BlurredButton.h"

#include "kit/foundation/Fatal.h"

namespace velmora {

std::shared_ptr<BlurredButton> BlurredButton::make() { return std::make_shared<BlurredButton>(); }

BlurredButton::BlurredButton()
    : kit::Button(kit::ButtonType::system),
      backgroundView(kit::VisualEffectView::make(kit::BlurEffect{kit::BlurEffectStyle::systemThinMaterialDark})) {
    layer()->setCornerRadius(12);
    setClipsToBounds(true);
    backgroundView->setUserInteractionEnabled(false);
    insertSubview(backgroundView, 0);
}

BlurredButton::BlurredButton(const kit::Coder&) : kit::Button(kit::ButtonType::system) {
    kit::fatal("init(coder:) has not been implemented");
}

void BlurredButton::setTitle(std::optional<std::string> title, unsigned state) {
    kit::Button::setTitle(std::move(title), state);
    invalidateIntrinsicContentSize();
    // A button placed by its frame (a bar's custom view) takes its new title's size at once, its
    // origin kept, and its bar places it again.
    if (translatesAutoresizingMaskIntoConstraints() && frame().width() > 0) {
        setFrame(kit::Rect(frame().origin, intrinsicContentSize()));
        if (auto* bar = superview()) bar->setNeedsLayout();
    }
}

void BlurredButton::layoutSubviews() {
    kit::Button::layoutSubviews();
    // The blurred background stays pinned to the button's edges and under its title.
    backgroundView->setFrame(bounds());
    if (!subviews().empty() && subviews().front() != backgroundView) sendSubviewToBack(backgroundView.get());
}

}  // namespace velmora
