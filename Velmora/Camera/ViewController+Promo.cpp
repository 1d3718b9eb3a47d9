/*
 * Shows the campaign pop-up as a popover only when the stored flag is unset. The flag is written
 * before presenting, so any later call returns early.
 */
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Settings/PopupViewController.h"
#include "kit/foundation/UserDefaults.h"

namespace velmora {

void ViewController::showPromoPopupIfNeeded() {
    auto& defaults = kit::UserDefaults::standard();
    if (defaults.boolForKey("promoPopupShown")) return;
    defaults.setBool("promoPopupShown", true);
    auto popup = PopupViewController::make();
    popup->modalPresentationStyle = kit::ModalPresentationStyle::popover;
    present(popup, true);
}

}  // namespace velmora
