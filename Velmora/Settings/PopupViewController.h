#pragma once
#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ViewController.h"

namespace velmora {

// The one-time campaign pop-up: a full-screen campaign picture with a close button. A tap on the
// picture opens the campaign's page (the remote configuration's "three_x_url", else the built-in
// address) and leaves the pop-up on screen; only the close button closes it. It logs
// "campaign_3x_appear_velmora" once its view has loaded and "campaign_3x_tap_velmora" at every
// tap. The pop-up keeps no state: the camera screen remembers that it has been shown.
class PopupViewController : public kit::ViewController {
public:
    static std::shared_ptr<PopupViewController> make() { return std::make_shared<PopupViewController>(); }
    PopupViewController();

    // The address used when the remote configuration has no value for the campaign key.
    static constexpr const char* builtInCampaignURL = "https://www.velmora.app/campaign/3x";

    // The campaign picture "3x_popup", edge to edge, taking taps.
    const std::shared_ptr<kit::ImageView> imageView;
    // The close button (made on first use), top right inside the safe area.
    const std::shared_ptr<kit::Button>& closeButton();

    // The picture's tap: opens the campaign page when the system can.
    void tap();
    void closeTapped();

    void viewDidLoad() override;

private:
    std::shared_ptr<kit::Button> closeButton_;
};

}  // namespace velmora
