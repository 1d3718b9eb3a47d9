/*
 * Builds the Options menu and carries out its choices against the gallery grid. Filter actions
 * recover their option from the chosen title and call selectFilter, which edits the view model's
 * filter set, runs applyFilters and rebuilds the menu for the host button and bar item.
 * applyFilters keeps the assets that every active option accepts, compares them by local
 * identifier with the grid's current list and hands the deletions and insertions to one batch
 * update. Layout actions change the inverted layout's column count inside an empty batch update.
 */
#include "Velmora/Gallery/MenuManager.h"

#include <string_view>
#include <unordered_map>

#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/InvertedCollectionViewLayout.h"
#include "kit/photos/PhotosTypes.h"

namespace velmora {

namespace {
// Asset equality is identity in the library: the local identifier. Keys view the identifiers of
// the list they were made from, which must outlive the index.
using PositionIndex = std::unordered_map<std::string_view, int>;

PositionIndex firstPositions(const std::vector<kit::AssetPtr>& list) {
    PositionIndex index;
    index.reserve(list.size());
    // try_emplace keeps the first position of a repeated identifier, so duplicates map to their
    // earliest index.
    for (size_t i = 0; i < list.size(); ++i) index.try_emplace(list[i]->localIdentifier, static_cast<int>(i));
    return index;
}

// The assets of `from` (in its order) that `in` does not hold.
std::vector<kit::AssetPtr> missingFrom(const std::vector<kit::AssetPtr>& from, const PositionIndex& in) {
    std::vector<kit::AssetPtr> out;
    for (const auto& a : from)
        if (!in.count(a->localIdentifier)) out.push_back(a);
    return out;
}

// Assets whose identifier is missing from the index are dropped, so the result can be shorter than
// `assets`.
std::vector<kit::IndexPath> positionsIn(const std::vector<kit::AssetPtr>& assets, const PositionIndex& list) {
    std::vector<kit::IndexPath> out;
    out.reserve(assets.size());
    for (const auto& a : assets)
        if (auto it = list.find(a->localIdentifier); it != list.end()) out.push_back(kit::IndexPath{0, it->second});
    return out;
}
}  // namespace

MenuManager::MenuManager(std::weak_ptr<GalleryViewController> g, std::shared_ptr<AssetManagerViewModel> m, std::weak_ptr<kit::Button> b)
    : galleryVC(std::move(g)), assetManager(std::move(m)), button(std::move(b)) {}

std::shared_ptr<kit::Menu> MenuManager::makeFilterMenu() {
    auto active = assetManager->activeFilter();
    std::weak_ptr<MenuManager> weak = weak_from_this();
    // It runs only while the menu is built below, so the reference capture is enough; each handler
    // holds only the weak pointer, so the menu does not keep the manager alive.
    auto action = [&](FilterOption option) {
        auto a = kit::MenuAction::make(rawValue(option), nullptr, [weak](kit::MenuAction& chosen) {
            auto self = weak.lock();
            if (!self) return;
            // The option is read back from the action's title; a title that does not parse does
            // nothing.
            if (auto chosenOption = filterOptionFromRawValue(chosen.title)) self->selectFilter(*chosenOption);
        });
        a->state = active.count(option) ? kit::MenuElementState::on : kit::MenuElementState::off;
        return a;
    };
    // "All items" has its own inline section, apart from the two options that combine.
    auto section1 = kit::Menu::make("", nullptr, true, {action(FilterOption::all)});
    auto section2 = kit::Menu::make("", nullptr, true, {action(FilterOption::favourites), action(FilterOption::screenshots)});
    return kit::Menu::make("Filter", kit::Image::systemNamed("line.3.horizontal.decrease.circle"), false, {section1, section2});
}

std::shared_ptr<kit::Menu> MenuManager::makeOptionsMenu() {
    // The layout actions hold the manager (strongly, as the menu's owner expects).
    auto self = shared_from_this();
    auto layout = kit::Menu::make(
        "Layout", kit::Image::systemNamed("arrow.up.and.down.and.arrow.left.and.right"), false,
        {kit::MenuAction::make("3 cells", kit::Image::systemNamed("square.grid.2x2"), [self](kit::MenuAction&) { self->setCellsPerRow(3); }),
         kit::MenuAction::make("5 cells", kit::Image::systemNamed("list.bullet"), [self](kit::MenuAction&) { self->setCellsPerRow(5); })});
    return kit::Menu::make("Options", nullptr, false, {makeFilterMenu(), layout});
}

void MenuManager::selectFilter(FilterOption option) {
    auto active = assetManager->activeFilter();
    if (option == FilterOption::all) {
        active = {FilterOption::all};
    } else {
        // From {Favourites}, choosing Screenshots gives {Favourites, Screenshots}, while choosing
        // Favourites again empties the set, which falls back to {All}.
        active.erase(FilterOption::all);
        if (active.count(option)) active.erase(option);
        else active.insert(option);
        if (active.empty()) active = {FilterOption::all};
    }
    assetManager->setActiveFilter(active);
    applyFilters();
    auto b = button.lock();
    auto item = barItem.lock();
    // With neither host alive the filter is still applied; only the menu rebuild is skipped.
    if (!b && !item) return;
    auto menu = makeOptionsMenu();
    if (b) b->menu = menu;
    // Both hosts get the same menu object, so their check marks agree.
    if (item) item->menu = menu;
}

bool MenuManager::accepts(FilterOption option, const kit::Asset& asset) {
    switch (option) {
    case FilterOption::all: return true;
    case FilterOption::favourites: return asset.isFavorite;
    case FilterOption::screenshots: return asset.mediaSubtypes == kit::AssetMediaSubtypePhotoScreenshot;
    }
    // Reached only for a value outside the listed cases.
    return false;
}

std::vector<kit::AssetPtr> MenuManager::keptByEveryOption(const std::vector<kit::AssetPtr>& assets,
                                                          const std::unordered_set<FilterOption>& activeFilter) {
    std::vector<kit::AssetPtr> out;
    out.reserve(assets.size());
    for (const auto& a : assets) {
        bool keep = true;
        // An empty set keeps every asset, and "All items" next to another option changes nothing,
        // since it accepts all.
        for (FilterOption option : activeFilter) keep = keep && accepts(option, *a);
        if (keep) out.push_back(a);
    }
    return out;
}

std::vector<kit::IndexPath> MenuManager::indexPathsOfAssets(const std::vector<kit::AssetPtr>& assets,
                                                            const std::vector<kit::AssetPtr>& list) {
    return positionsIn(assets, firstPositions(list));
}

void MenuManager::applyFilters() {
    // Without the grid the filter set has changed and there is nothing to show it in.
    auto grid = galleryVC.lock();
    if (!grid) return;
    // The unfiltered assets come from the grid's asset model, while the filter set comes from this
    // manager's model.
    std::vector<kit::AssetPtr> updated = keptByEveryOption(grid->assetManager->internalAssets(), assetManager->activeFilter());
    auto difference = differenceOf(grid->localAssets, updated);
    animateDifference(*grid, std::move(updated), difference.deletions, difference.insertions);
}

MenuManager::Difference MenuManager::differenceOf(const std::vector<kit::AssetPtr>& old, const std::vector<kit::AssetPtr>& updated) {
    PositionIndex inOld = firstPositions(old), inUpdated = firstPositions(updated);
    // Old [A, B, C] and updated [B, C, D] give one deletion, A at 0 in old, and one insertion, D
    // at 2 in updated.
    return {positionsIn(missingFrom(old, inUpdated), inOld), positionsIn(missingFrom(updated, inOld), inUpdated)};
}

void MenuManager::animateDifference(GalleryViewController& grid, std::vector<kit::AssetPtr> updated,
                                    const std::vector<kit::IndexPath>& deletions, const std::vector<kit::IndexPath>& insertions) {
    auto cv = grid.collectionView();
    cv->performBatchUpdates([&] {
        // The grid's list is replaced in the same batch as the item changes; deletions use
        // positions in the old list and insertions positions in the new one.
        grid.localAssets = std::move(updated);
        if (!deletions.empty()) cv->deleteItems(deletions);
        if (!insertions.empty()) cv->insertItems(insertions);
    });
}

void MenuManager::setCellsPerRow(int count) {
    auto grid = galleryVC.lock();
    if (!grid) return;
    auto cv = grid->collectionView();
    // Only the inverted layout has a column count, so under any other layout the choice does
    // nothing.
    auto layout = std::dynamic_pointer_cast<InvertedCollectionViewLayout>(cv->collectionViewLayout());
    if (!layout) return;
    // An empty batch: it invalidates the layout itself and slides the cells from their places
    // under the old column count, which the layout still holds until then, to the new ones.
    cv->performBatchUpdates([&] { layout->nCellsPerRow = count; });
}

}  // namespace velmora
