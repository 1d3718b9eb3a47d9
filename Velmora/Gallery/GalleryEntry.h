#pragma once
#include <memory>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "kit/ui/NavigationController.h"

namespace velmora {

// The gallery's navigation stack as the camera screen presents it: the grid at its root (a
// pass-through toolbar before system version 26), large titles, a transparent bar, and a pager
// at the newest photograph pushed on top without animation, full screen. The grid's back button
// reads "Photos".
std::shared_ptr<kit::NavigationController> makeGalleryStack(const std::shared_ptr<AssetManagerViewModel>& assetManager);

// Gives the stack's navigation bar a transparent look with white items.
void applyTransparentNavigationBar(kit::NavigationController& navigationController);

}  // namespace velmora
