// The grid follows the photo library: each value of the model's change publisher becomes the
// grid's new list under the active filters and an update of the collection view.
#include "Velmora/Gallery/AssetFilter.h"
#include "Velmora/Gallery/GalleryViewController.h"

namespace velmora {

void GalleryViewController::subscribeToAssetChanges() {
    if (!cancellables.empty()) return;
    std::weak_ptr<GalleryViewController> weak = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    // Values come on the main queue; one that arrives after the grid has gone is dropped.
    cancellables.push_back(assetManager->changes().sink([weak](const AssetChange& change) {
        if (auto s = weak.lock()) s->handleAssetChange(change);
    }));
}

void GalleryViewController::handleAssetChange(const AssetChange& change) {
    if (auto snapshot = change.asSnapshot()) {
        localAssets = filteredAssets(snapshot->assets, assetManager->activeFilter());
        if (isViewLoaded()) collectionView()->reloadData();
        return;
    }
    const auto* inc = change.asIncremental();
    if (inc->deletions.indices.empty() && inc->insertions.indices.empty() && inc->changes.indices.empty()) return;
    if (!isViewLoaded()) {
        // Nothing is on screen yet: the collection view reads the new list when it first loads.
        localAssets = filteredAssets(assetManager->internalAssets(), assetManager->activeFilter());
        return;
    }
    // The change's positions are the model's, not the grid's (which may be filtered): the grid
    // compares its own list with the model's new one, and takes only the changed photographs
    // from the change.
    auto updated = filteredAssets(assetManager->internalAssets(), assetManager->activeFilter());
    GridUpdate update = gridUpdate(localAssets, updated, inc->changes.assets);
    // The batch holds the grid until it has run. A batch may begin while the last one still
    // animates: the collection view starts from what it shows then.
    auto self = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    collectionView()->performBatchUpdates([self, &updated, &update] { self->applyGridDifference(std::move(updated), update); });
}

void GalleryViewController::applyGridDifference(std::vector<kit::AssetPtr> updated, const GridUpdate& update) {
    localAssets = std::move(updated);
    auto& cv = collectionView();
    cv->deleteItems(update.deletions);
    cv->insertItems(update.insertions);
    cv->reloadItems(update.reloads);
}

}  // namespace velmora
