/*
 * Builds the gallery's navigation stack and its bar look; the pager and the grid share one asset
 * manager, and the grid takes the pager's scroll callbacks.
 */
#include "Velmora/Gallery/GalleryEntry.h"

#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/Bundle.h"

namespace velmora {

std::shared_ptr<kit::NavigationController> makeGalleryStack(const std::shared_ptr<AssetManagerViewModel>& assetManager) {
    // The pager starts at index 0, and both screens are forced dark.
    auto pager = PagerViewController::make(assetManager, 0);
    auto grid = GalleryViewController::make(assetManager);
    pager->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    grid->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    pager->pagerDelegate = std::static_pointer_cast<PagerScrollDelegate>(grid);

    std::shared_ptr<kit::NavigationController> navigation;
    if (isSystem26OrLater()) {
        navigation = kit::NavigationController::make(grid);
    } else {
        // Before version 26, the stack is built from a pass-through toolbar with no bar class
        // given, so the root is set separately without animation.
        navigation = std::make_shared<kit::NavigationController>(nullptr, PassthroughToolbar::make());
        navigation->setViewControllers({grid}, false);
    }
    navigation->navigationBar()->setPrefersLargeTitles(true);
    navigation->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    applyTransparentNavigationBar(*navigation);
    // The pager is pushed after the bar is styled, so the stack opens on the pager with the grid
    // under it as the back destination.
    navigation->pushViewController(pager, false);
    navigation->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
    grid->navigationItem().setBackButtonTitle(kit::NSLocalizedString("Photos"));
    return navigation;
}

void applyTransparentNavigationBar(kit::NavigationController& navigationController) {
    auto& bar = navigationController.navigationBar();
    bar->setTintColor(kit::Color::whiteColor());
    // One transparent appearance with a clear colour goes to all three bar states, so the bar
    // looks the same whether standard, compact or at a scroll edge.
    kit::BarAppearance clear{kit::BarAppearance::Background::transparent, kit::Color::clear()};
    bar->standardAppearance = clear;
    bar->compactAppearance = clear;
    bar->scrollEdgeAppearance = clear;
}

}  // namespace velmora
