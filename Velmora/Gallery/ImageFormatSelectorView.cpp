/*
 * Builds the two-button format selector. make() constructs the view and runs setupView once, which
 * wraps each button in a fixed-size frosted capsule, lays the capsules out in a centred horizontal
 * stack 24 points high and wires the taps. Each capsule's width is measured once, with its title
 * at the semibold weight, and stored in capsuleWidths_, which fittingWidth and
 * intrinsicContentSize add up. Taps go through formatButtonTapped to setSelectedFormatButton,
 * which restyles both capsules and passes the chosen title to onFormatSelected only when asked to
 * notify.
 */
#include "Velmora/Gallery/ImageFormatSelectorView.h"

#include <cmath>

#include "kit/ui/EdgeConstraints.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/VisualEffectView.h"

namespace velmora {

namespace {
// A frosted capsule as wide as its button's title at the highlighted weight.
class FormatCapsule : public kit::VisualEffectView {
public:
    // The capsule's intrinsic size is whatever `size` holds; makeFormatCapsule sets it after
    // measuring the button, and until then it keeps its default-constructed value.
    FormatCapsule() : kit::VisualEffectView(kit::BlurEffect{kit::BlurEffectStyle::systemThinMaterial}) {}
    kit::Size size;
    kit::Size intrinsicContentSize() const override { return size; }
};

// Tag 0 is JPEG and tag 1 is RAW; the 12-point side insets pad the title inside its capsule.
std::shared_ptr<kit::Button> formatButton(const std::string& title, int tag) {
    auto b = kit::Button::make(kit::ButtonType::system);
    b->setTitle(title);
    b->setTag(tag);
    b->setContentEdgeInsets(kit::EdgeInsets{0, 12, 0, 12});
    return b;
}
}  // namespace

// make() is the path that runs setupView, and it must run after make_shared because weak_from_this
// in setupView is empty until a shared_ptr owns the view.
std::shared_ptr<ImageFormatSelectorView> ImageFormatSelectorView::make() {
    auto v = std::make_shared<ImageFormatSelectorView>();
    v->setupView();
    return v;
}

ImageFormatSelectorView::ImageFormatSelectorView() : jpegButton(formatButton("JPEG", 0)), rawButton(formatButton("RAW", 1)) {}

// The coder is ignored; a decoded view starts as a plain one and still needs setupView before it
// has any subviews.
ImageFormatSelectorView::ImageFormatSelectorView(const kit::Coder&) : ImageFormatSelectorView() {}

void ImageFormatSelectorView::setupView() {
    // The guard stops a second call from adding another stack and pushing a second pair of widths,
    // which would double fittingWidth.
    if (isSetUp_) return;
    isSetUp_ = true;
    // Both capsules are made and measured before the stack exists, JPEG first, so capsuleWidths_
    // holds JPEG then RAW.
    buttonStackView = kit::StackView::make({makeFormatCapsule(jpegButton), makeFormatCapsule(rawButton)});
    buttonStackView->setAxis(kit::StackAxis::horizontal);
    buttonStackView->setSpacing(8);
    buttonStackView->setDistribution(kit::StackDistribution::fill);
    addSubview(buttonStackView);
    buttonStackView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Only top, bottom, centre X and a fixed 24-point height are constrained; the width comes from
    // the stack's content, centred in the selector.
    kit::LayoutConstraint::activate({
        buttonStackView->topAnchor().constraintEqualTo(topAnchor()),
        buttonStackView->bottomAnchor().constraintEqualTo(bottomAnchor()),
        buttonStackView->centerXAnchor().constraintEqualTo(centerXAnchor()),
        heightAnchor().constraintEqualToConstant(24),
    });
    // The handlers hold only weak pointers to the selector and to the button, so the targets keep
    // neither alive; a tap after either is gone does nothing.
    std::weak_ptr<kit::View> weak = weak_from_this();
    for (auto& button : {jpegButton, rawButton}) {
        std::weak_ptr<kit::Button> weakButton = button;
        button->addTarget([weak, weakButton] {
            auto self = std::static_pointer_cast<ImageFormatSelectorView>(weak.lock());
            if (auto b = weakButton.lock(); self && b) self->formatButtonTapped(b);
        }, kit::ControlEvent::touchUpInside);
    }
    // JPEG starts highlighted without a report, so onFormatSelected hears only about choices the
    // user makes.
    setSelectedFormatButton(jpegButton, false);
}

std::shared_ptr<kit::View> ImageFormatSelectorView::makeFormatCapsule(const std::shared_ptr<kit::Button>& button) {
    auto capsule = std::make_shared<FormatCapsule>();
    // Only the border width is set here; setSelectedFormatButton sets its colour.
    capsule->layer()->setCornerRadius(8);
    capsule->layer()->setMasksToBounds(true);
    capsule->layer()->setBorderWidth(1);
    capsule->contentView()->addSubview(button);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate(kit::constraintsPinningEdges(*button, *capsule->contentView()));
    // The capsule fits its button's title at the highlighted (wider) weight, so the highlight
    // moving does not change the selector's width.
    button->titleLabel()->setFont(kit::Font::systemFont(10, kit::FontWeight::semibold));
    button->invalidateIntrinsicContentSize();
    // Rounding up keeps the text from being clipped: a semibold title measuring 39.4 points gets a
    // 40-point capsule.
    double width = std::ceil(button->intrinsicContentSize().width);
    capsuleWidths_.push_back(width);
    capsule->size = kit::Size{width, 24};
    capsule->invalidateIntrinsicContentSize();
    kit::LayoutConstraint::activate({capsule->widthAnchor().constraintEqualToConstant(width),
                                     capsule->heightAnchor().constraintEqualToConstant(24)});
    return capsule;
}

void ImageFormatSelectorView::formatButtonTapped(const std::shared_ptr<kit::Button>& sender) {
    // Shared pointers are compared, so a repeat tap on the highlighted button neither restyles nor
    // reports.
    if (sender == selectedButton) return;
    setSelectedFormatButton(sender, true);
}

void ImageFormatSelectorView::setSelectedFormatButton(const std::shared_ptr<kit::Button>& button, bool notify) {
    selectedButton = button;
    for (auto& b : {jpegButton, rawButton}) {
        // The capsule is the button's content view's superview.
        kit::View* content = b->superview();
        auto* capsule = content ? dynamic_cast<kit::VisualEffectView*>(content->superview()) : nullptr;
        // A button not yet inside a capsule is skipped rather than styled.
        if (!capsule) continue;
        bool selected = b == button;
        capsule->layer()->setBorderColor(selected ? kit::Color::whiteColor() : kit::Color::systemGray().withAlpha(0.5));
        b->setTintColor(selected ? kit::Color::whiteColor() : kit::Color::systemGray());
        // Only the selected button gets the semibold weight its capsule was measured at; the
        // regular weight is narrower, so it fits too.
        b->titleLabel()->setFont(kit::Font::systemFont(10, selected ? kit::FontWeight::semibold : kit::FontWeight::regular));
        b->invalidateIntrinsicContentSize();
    }
    if (notify && button)
        if (auto title = button->titleForState(kit::ControlState::normal); title && onFormatSelected) onFormatSelected(*title);
}

double ImageFormatSelectorView::fittingWidth() const {
    double width = 0;
    for (double w : capsuleWidths_) width += w;
    // Capsule widths 40 and 36 give 40 + 36 + 8 = 84; with no capsules, before setup, the result
    // is 0 rather than −8.
    return capsuleWidths_.empty() ? 0 : width + 8 * static_cast<double>(capsuleWidths_.size() - 1);
}

kit::Size ImageFormatSelectorView::intrinsicContentSize() const { return {fittingWidth(), 24}; }

}  // namespace velmora
