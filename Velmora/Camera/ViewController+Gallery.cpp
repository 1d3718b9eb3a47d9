// The camera screen: the way into the gallery from the thumbnail.
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationController.h"

namespace velmora {

void ViewController::showCameraRollVC() { presentGallery(); }

void ViewController::presentGallery() {
    if (auto* appDelegate = AppDelegate::current())
        appDelegate->restrictOrientation = kit::InterfaceOrientationMask::allButUpsideDown;
    auto pager = PagerViewController::make(assetManager, 0);
    auto grid = GalleryViewController::make(assetManager);
    pager->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    grid->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    pager->pagerDelegate = std::static_pointer_cast<PagerScrollDelegate>(grid);

    std::shared_ptr<kit::NavigationController> navigation;
    if (isSystem26OrLater()) {
        navigation = kit::NavigationController::make(grid);
    } else {
        navigation = std::make_shared<kit::NavigationController>(nullptr, PassthroughToolbar::make());
        navigation->setViewControllers({grid}, false);
    }
    navigation->navigationBar()->setPrefersLargeTitles(true);
    navigation->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    applyTransparentNavigationBar(*navigation);
    navigation->pushViewController(pager, false);
    navigation->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
    grid->navigationItem().setBackButtonTitle(kit::NSLocalizedString("Photos"));
    navigation->transitioningDelegate = std::static_pointer_cast<kit::ViewControllerTransitioningDelegate>(
        std::static_pointer_cast<ViewController>(shared_from_this()));
    present(navigation, true);
}

void ViewController::applyTransparentNavigationBar(kit::NavigationController& navigationController) {
    auto& bar = navigationController.navigationBar();
    bar->setTintColor(kit::Color::whiteColor());
    kit::BarAppearance clear{kit::BarAppearance::Background::transparent, kit::Color::clear()};
    bar->standardAppearance = clear;
    bar->compactAppearance = clear;
    bar->scrollEdgeAppearance = clear;
}

}  // namespace velmora
