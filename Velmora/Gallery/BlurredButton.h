#pragma once
#include <memory>

#include "kit/ui/Button.h"
#include "kit/ui/VisualEffectView.h"

namespace kit {
class Coder;
}

namespace velmora {

// A title button on a blurred, rounded background that grows with its title.
class BlurredButton : public kit::Button {
public:
    static std::shared_ptr<BlurredButton> make();
    BlurredButton();
    explicit BlurredButton(const kit::Coder& coder);  // stops the app: built in code only

    std::shared_ptr<kit::VisualEffectView> backgroundView;

    void setTitle(std::optional<std::string> title, unsigned state = kit::ControlState::normal);
    void layoutSubviews() override;
};

}  // namespace velmora
