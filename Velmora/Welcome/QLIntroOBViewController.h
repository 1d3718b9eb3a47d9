#pragma once
#include <memory>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace velmora {

// One introduction page of the onboarding: a full-screen picture, an icon above a title and a
// short text. The onboarding fills the views before the page loads.
class QLIntroOBViewController : public kit::ViewController {
public:
    static std::shared_ptr<QLIntroOBViewController> make() { return std::make_shared<QLIntroOBViewController>(); }
    QLIntroOBViewController();

    const std::shared_ptr<kit::ImageView> imageBackground;
    // 100 × 100 points above the title.
    const std::shared_ptr<kit::ImageView> iconView;
    const std::shared_ptr<kit::Label> OBTitle;
    const std::shared_ptr<kit::Label> OBSubtitle;

    virtual void setupBackground();
    virtual void setupTitle();
    virtual void setupIcon();
    virtual void setupSubtitle();

    void viewDidLoad() override;
};

}  // namespace velmora
