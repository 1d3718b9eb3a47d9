/*
 * Styles a caller's button as the Continue button and pins it into root with auto layout; colours
 * and actions stay with the calling screen.
 */
#include "Velmora/Welcome/ContinueButton.h"

#include "kit/foundation/Bundle.h"
#include "kit/ui/Button.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"

namespace velmora {

void placeContinueButton(kit::Button& button, kit::View& root) {
    // Without this, autoresizing constraints would clash with the ones below.
    button.setTranslatesAutoresizingMaskIntoConstraints(false);
    button.setTitle(kit::NSLocalizedString("Continue"), kit::ControlState::normal);
    button.titleLabel()->setFont(kit::Font::monospacedSystemFont(20, kit::FontWeight::semibold));
    button.setTitleColor(kit::Color::whiteColor(), kit::ControlState::normal);
    button.layer()->setCornerRadius(15);
    // Needs the button to be owned by a shared pointer already; it is added before activation
    // because the constraints need a shared ancestor.
    root.addSubview(button.shared_from_this());
    kit::LayoutConstraint::activate({
        button.centerXAnchor().constraintEqualTo(root.centerXAnchor()),
        button.bottomAnchor().constraintEqualTo(root.safeAreaLayoutGuide()->bottomAnchor(), -50),
        button.heightAnchor().constraintEqualToConstant(55),
        button.widthAnchor().constraintEqualToConstant(360),
    });
}

}  // namespace velmora
