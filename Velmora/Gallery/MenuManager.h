#pragma once
#include <memory>
#include <unordered_set>
#include <vector>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "kit/ui/Button.h"
#include "kit/ui/Menu.h"
#include "kit/ui/NavigationItem.h"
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
    // The control that shows the menu; it gets the rebuilt menu after each filter choice.
    std::weak_ptr<kit::Button> button;
    // The toolbar item that shows the menu (system version 26 and later, where `button` is one that
    // nothing shows): it too gets the rebuilt menu, so its check marks follow the choice.
    std::weak_ptr<kit::BarButtonItem> barItem;

    // The Filter submenu, ticked from the model's filter set as it is now.
    std::shared_ptr<kit::Menu> makeFilterMenu();
    // The whole Options menu: Filter, then Layout.
    std::shared_ptr<kit::Menu> makeOptionsMenu();
    // Recomputes the grid's list under the model's filter set and animates the difference in.
    void applyFilters();
    // Edits the filter set ("All items" exclusive; the others toggle; an empty set falls back to
    // "All items"), applies it and gives the host control a menu with the new check marks.
    void selectFilter(FilterOption option);
    // 3 or 5 columns, animated in place; nothing happens without a grid or its inverted layout.
    void setCellsPerRow(int count);
    // For each asset of `assets`, in order, the first position of an equal asset in `list` (item of
    // section 0); assets not in `list` are skipped.
    static std::vector<kit::IndexPath> indexPathsOfAssets(const std::vector<kit::AssetPtr>& assets,
                                                          const std::vector<kit::AssetPtr>& list);

    // The menu's own rule (the grid's change handling has another, see filteredAssets): an asset
    // stays only when every option of the set accepts it. "All items" accepts every asset,
    // "Favourites" a favourite, "Screenshots" one whose media subtypes are the screenshot subtype
    // alone (an equality, not a bit test).
    static bool accepts(FilterOption option, const kit::Asset& asset);
    static std::vector<kit::AssetPtr> keptByEveryOption(const std::vector<kit::AssetPtr>& assets,
                                                        const std::unordered_set<FilterOption>& activeFilter);

    // What turns the grid's list `old` into `updated`: the positions in `old` of the assets that
    // `updated` lacks, and the positions in `updated` of the assets that `old` lacks.
    struct Difference {
        std::vector<kit::IndexPath> deletions, insertions;
    };
    static Difference differenceOf(const std::vector<kit::AssetPtr>& old, const std::vector<kit::AssetPtr>& updated);

private:
    // The one place that shows a filtered list in the grid: one animated batch update that swaps
    // the grid's list and deletes and inserts the given items.
    void animateDifference(GalleryViewController& grid, std::vector<kit::AssetPtr> updated,
                           const std::vector<kit::IndexPath>& deletions, const std::vector<kit::IndexPath>& insertions);
};

}  // namespace velmora
