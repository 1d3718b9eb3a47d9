/*
 * Builds the self-timer overlay in code: the constructor darkens the panel, then each setup step
 * turns off autoresizing-mask translation on one label, styles it, adds it and pins it to the
 * view's horizontal centre with Auto Layout.
 */
#include "Velmora/Camera/QLDelayTimerView.h"

#include "Velmora/App/Colors.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/LayoutConstraint.h"

namespace velmora {

QLDelayTimerView::QLDelayTimerView(kit::Rect frame) : kit::View(frame) {
    // Black at 90% opacity, so whatever lies behind the panel still shows through slightly.
    setBackgroundColor(kit::Color::black().withAlpha(0.9));
    setupTitleLabel();
    setupTimerLabel();
}

std::shared_ptr<QLDelayTimerView> QLDelayTimerView::make(const kit::Coder&) {
    kit::fatal("init(coder:) has not been implemented");
}

void QLDelayTimerView::setupTitleLabel() {
    // Without this the label's autoresizing mask would add constraints of its own that clash with
    // the ones activated below.
    title->setTranslatesAutoresizingMaskIntoConstraints(false);
    title->setFont(kit::Font::systemFont(24));
    title->setTextColor(paletteAccent());
    title->setText("Keep Steady!");
    addSubview(title);
    // The title sits 10 points below the view's top edge.
    kit::LayoutConstraint::activate({
        title->centerXAnchor().constraintEqualTo(centerXAnchor()),
        title->topAnchor().constraintEqualTo(topAnchor(), 10),
    });
}

void QLDelayTimerView::setupTimerLabel() {
    timer->setTranslatesAutoresizingMaskIntoConstraints(false);
    timer->setFont(kit::Font::systemFont(50));
    timer->setTextColor(kit::Color::whiteColor());
    addSubview(timer);
    // The countdown is centred 20 points below the view's vertical centre; its text stays empty
    // until the camera screen sets it.
    kit::LayoutConstraint::activate({
        timer->centerXAnchor().constraintEqualTo(centerXAnchor()),
        timer->centerYAnchor().constraintEqualTo(centerYAnchor(), 20),
    });
}

}  // namespace velmora
