#pragma once
#include <memory>
#include <vector>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "kit/ui/Button.h"
#include "kit/ui/Menu.h"
#include "kit/ui/TableView.h"

namespace velmora {

class GalleryViewController;

// The grid's Options menu: "Filter" (All items / Favourites / Screenshots, check marks from the
// model's active filters) and "Layout" (3 or 5 cells a row). A filter choice edits the model's
// filter set, recomputes the grid's list and animates the difference into the grid.
class MenuManager : public std::enable_shared_from_this<MenuManager> {
public:
    MenuManager(std::weak_ptr<GalleryViewController> galleryVC, std::shared_ptr<AssetManagerViewModel> assetManager,
                std::weak_ptr<kit::Button> button);

    std::weak_ptr<GalleryViewController> galleryVC;
    std::shared_ptr<AssetManagerViewModel> assetManager;
    std::weak_ptr<kit::Button> button;

    std::shared_ptr<kit::Menu> makeFilterMenu();
    // The whole Options menu: Filter, then Layout.
    std::shared_ptr<kit::Menu> makeOptionsMenu();
    void applyFilters();
    void selectFilter(FilterOption option);
    void setCellsPerRow(int count);
    static std::vector<kit::IndexPath> indexPathsOfAssets(const std::vector<kit::AssetPtr>& assets,
                                                          const std::vector<kit::AssetPtr>& list);
};

}  // namespace velmora
