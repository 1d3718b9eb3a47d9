#pragma once
#include <memory>
#include <vector>

#include "Velmora/Welcome/LoginDelegate.h"
#include "Velmora/Welcome/LoginViewController2.h"
#include "kit/ui/Button.h"
#include "kit/ui/Coder.h"
#include "kit/ui/PageViewController.h"

namespace velmora {

// The app's introduction: four introduction pages and, as the fifth and last page, the sign-up
// screen, paged horizontally with a page indicator. Continue, over the pages near the bottom,
// moves one page forward; on the last page it leaves for the camera screen, or for the
// permission screen while photo-library or camera access is missing. A completed sign-in on the
// last page leaves the same way. Leaving pushes the next screen onto the onboarding's navigation
// controller (whose bar is hidden): without one the onboarding cannot be left.
//
// The pages, the sign-up page included, are made once and kept for the onboarding's life. The
// onboarding records nothing; the scene delegate remembers that it has been shown.
class OBMainViewController : public kit::PageViewController,
                             public kit::PageViewControllerDataSource,
                             public kit::PageViewControllerDelegate,
                             public LoginDelegate {
public:
    static std::shared_ptr<OBMainViewController> make() { return std::make_shared<OBMainViewController>(); }
    OBMainViewController();
    // Built in code only: unarchiving one stops the app.
    static std::shared_ptr<OBMainViewController> make(const kit::Coder& coder);

    const std::shared_ptr<kit::Button> continueButton;
    // The sign-up screen, the last page.
    const std::shared_ptr<LoginViewController2> loginVC;
    // The five pages in order, made on first use.
    const std::vector<std::shared_ptr<kit::ViewController>>& pages();

    virtual void setupContinueButton();
    // Forward one page, or leave from the last one.
    virtual void showNextPage();
    // Pushes the camera screen when both accesses are authorised, else a new permission screen.
    virtual void showCameraOrPermissions();
    void didTapMainButton();

    void loginDidComplete() override;

    void viewDidLoad() override;

    std::shared_ptr<kit::ViewController> viewControllerBefore(kit::PageViewController& pager, kit::ViewController& controller) override;
    std::shared_ptr<kit::ViewController> viewControllerAfter(kit::PageViewController& pager, kit::ViewController& controller) override;
    int presentationCount(kit::PageViewController& pager) override;
    int presentationIndex(kit::PageViewController& pager) override;

private:
    // The page's position in pages(), or -1.
    int indexOf(const kit::ViewController& controller);
    std::vector<std::shared_ptr<kit::ViewController>> pages_;
};

}  // namespace velmora
