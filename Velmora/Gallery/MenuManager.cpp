#include "Velmora/Gallery/MenuManager.h"

#include <algorithm>

#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/InvertedCollectionViewLayout.h"

namespace velmora {

MenuManager::MenuManager(std::weak_ptr<GalleryViewController> g, std::shared_ptr<AssetManagerViewModel> m, std::weak_ptr<kit::Button> b)
    : galleryVC(std::move(g)), assetManager(std::move(m)), button(std::move(b)) {}

std::shared_ptr<kit::Menu> MenuManager::makeFilterMenu() {
    auto active = assetManager->activeFilter();
    std::weak_ptr<MenuManager> weak = weak_from_this();
    auto action = [&](FilterOption option) {
        auto a = kit::MenuAction::make(rawValue(option), nullptr, [weak](kit::MenuAction& chosen) {
            auto self = weak.lock();
            if (!self) return;
            if (auto option = filterOptionFromRawValue(chosen.title)) self->selectFilter(*option);
        });
        a->state = active.count(option) ? kit::MenuElementState::on : kit::MenuElementState::off;
        return a;
    };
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
        active.erase(FilterOption::all);
        if (active.count(option)) active.erase(option);
        else active.insert(option);
        if (active.empty()) active = {FilterOption::all};
    }
    assetManager->setActiveFilter(active);
    applyFilters();
    if (auto b = button.lock()) b->menu = makeOptionsMenu();
}

std::vector<kit::IndexPath> MenuManager::indexPathsOfAssets(const std::vector<kit::AssetPtr>& assets,
                                                            const std::vector<kit::AssetPtr>& list) {
    std::vector<kit::IndexPath> out;
    for (const auto& a : assets) {
        auto it = std::find_if(list.begin(), list.end(), [&](const kit::AssetPtr& b) { return b->isEqual(*a); });
        if (it != list.end()) out.push_back(kit::IndexPath{0, static_cast<int>(it - list.begin())});
    }
    return out;
}

void MenuManager::applyFilters() {
    auto grid = galleryVC.lock();
    std::vector<kit::AssetPtr> old = grid ? grid->localAssets : std::vector<kit::AssetPtr>{};
    std::vector<kit::AssetPtr> updated = grid ? grid->assetManager->internalAssets() : std::vector<kit::AssetPtr>{};
    // Every option of the set must accept an asset for it to stay (the screenshot test is an
    // equality with the screenshot subtype alone).
    for (FilterOption option : assetManager->activeFilter()) {
        std::vector<kit::AssetPtr> kept;
        for (const auto& a : updated) {
            bool accepts = option == FilterOption::all || (option == FilterOption::favourites && a->isFavorite) ||
                           (option == FilterOption::screenshots && a->mediaSubtypes == 4);
            if (accepts) kept.push_back(a);
        }
        updated = std::move(kept);
    }
    auto missingFrom = [](const std::vector<kit::AssetPtr>& from, const std::vector<kit::AssetPtr>& in) {
        std::vector<kit::AssetPtr> out;
        for (const auto& a : from)
            if (std::none_of(in.begin(), in.end(), [&](const kit::AssetPtr& b) { return b->isEqual(*a); })) out.push_back(a);
        return out;
    };
    auto deletions = indexPathsOfAssets(missingFrom(old, updated), old);
    auto insertions = indexPathsOfAssets(missingFrom(updated, old), updated);
    if (!grid) return;
    auto cv = grid->collectionView();
    cv->performBatchUpdates([&] {
        grid->localAssets = updated;
        if (!deletions.empty()) cv->deleteItems(deletions);
        if (!insertions.empty()) cv->insertItems(insertions);
    });
}

void MenuManager::setCellsPerRow(int count) {
    auto grid = galleryVC.lock();
    if (!grid) return;
    auto layout = std::dynamic_pointer_cast<InvertedCollectionViewLayout>(grid->collectionView()->collectionViewLayout());
    if (!layout) return;
    layout->nCellsPerRow = count;
    layout->invalidateLayout();
}

}  // namespace velmora
