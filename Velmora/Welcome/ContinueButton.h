#pragma once

namespace kit {
class Button;
class View;
}  // namespace kit

namespace velmora {

// The Continue button of the permission screen and the onboarding: title "Continue" (localised)
// in white, monospaced 20 semibold, corner radius 15, 360 × 55 points, centred, its bottom 50
// points above the bottom of `root`'s safe area. Each screen adds its own colours and actions.
void placeContinueButton(kit::Button& button, kit::View& root);

}  // namespace velmora
