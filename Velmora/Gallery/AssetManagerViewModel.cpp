#include "Velmora/Gallery/AssetManagerViewModel.h"

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/photos/PhotoLibrary.h"

namespace velmora {
namespace {

IndexedAssets indexed(const std::optional<kit::IndexSet>& set, const kit::FetchResult& result) {
    IndexedAssets out;
    if (!set) return out;
    for (size_t i : *set) {
        out.indices.push_back(static_cast<int>(i));
        out.assets.push_back(result.objectAtIndex(i));
    }
    return out;
}

}  // namespace

std::shared_ptr<AssetManagerViewModel> AssetManagerViewModel::make() {
    auto model = std::shared_ptr<AssetManagerViewModel>(new AssetManagerViewModel());
    kit::PhotoLibrary::shared()->registerChangeObserver(model);
    return model;
}

std::vector<kit::AssetPtr> AssetManagerViewModel::internalAssets() const {
    std::lock_guard lock(mutex_);
    return internalAssets_;
}

void AssetManagerViewModel::setInternalAssets(std::vector<kit::AssetPtr> assets) {
    std::lock_guard lock(mutex_);
    internalAssets_ = std::move(assets);
    appliedGeneration_ = ++generation_;
}

std::optional<kit::FetchResult> AssetManagerViewModel::fetchResult() const {
    std::lock_guard lock(mutex_);
    return fetchResult_;
}

void AssetManagerViewModel::setFetchResult(std::optional<kit::FetchResult> result) {
    std::lock_guard lock(mutex_);
    fetchResult_ = std::move(result);
}

std::unordered_set<FilterOption> AssetManagerViewModel::activeFilter() const {
    std::lock_guard lock(mutex_);
    return activeFilter_;
}

void AssetManagerViewModel::setActiveFilter(std::unordered_set<FilterOption> filter) {
    std::lock_guard lock(mutex_);
    activeFilter_ = std::move(filter);
}

void AssetManagerViewModel::fetchAssets(FetchCompletion completion) {
    std::weak_ptr<AssetManagerViewModel> weak = weak_from_this();
    kit::DispatchQueue::global(kit::QoS::userInitiated).async([weak, completion = std::move(completion)] {
        if (auto self = weak.lock()) self->performFetch(completion);
    });
}

void AssetManagerViewModel::performFetch(FetchCompletion completion) {
    kit::FetchOptions options;
    options.predicate = kit::Predicate::format("mediaType != %d AND mediaType != %d",
                                               {static_cast<double>(kit::AssetMediaType::video),
                                                static_cast<double>(kit::AssetMediaType::audio)});
    options.sortDescriptors = {{"creationDate", false}};

    std::unique_lock lock(mutex_);
    ++fetchesInFlight_;
    std::vector<kit::AssetPtr> list;
    kit::FetchResult result;
    for (;;) {
        changedDuringFetch_ = false;
        lock.unlock();
        result = kit::Asset::fetchAssets(options);
        list.clear();
        list.reserve(result.count());
        result.enumerateObjects([&](const kit::AssetPtr& asset, size_t index, bool&) {
            if (index == 0 && completion) completion(asset);
            list.push_back(asset);
        });
        lock.lock();
        // A change that came while this fetch ran may be missing from its result: fetch again, so
        // that the result stored is never older than a change already seen.
        if (!changedDuringFetch_) break;
    }
    --fetchesInFlight_;

    // The result is stored and its snapshot scheduled under the lock that a library change also
    // holds while it schedules its value, so the main queue receives them in the order in which
    // the fetch result was replaced: a change computed against this result never overtakes it.
    fetchResult_ = result;
    uint64_t generation = ++generation_;
    auto self = shared_from_this();
    kit::DispatchQueue::main().async([self, list = std::move(list), generation] {
        {
            std::lock_guard innerLock(self->mutex_);
            // A library change may have replaced the list since this fetch; keep the newer one.
            if (generation > self->appliedGeneration_) {
                self->internalAssets_ = list;
                self->appliedGeneration_ = generation;
            }
        }
        self->changes_.send(AssetChange::snapshot(list));
        kit::print("Fetched and published initial snapshot of " + std::to_string(list.size()) + " assets.");
    });
}

void AssetManagerViewModel::photoLibraryDidChange(const kit::PhotoLibraryChange& change) {
    std::unique_lock lock(mutex_);
    // A fetch under way may have missed this change: it runs again. Before the first fetch has a
    // result the change has nothing to apply to and is dropped (the fetch sees it).
    if (fetchesInFlight_ > 0) changedDuringFetch_ = true;
    if (!fetchResult_) return;
    auto details = change.changeDetails(*fetchResult_);
    if (!details) return;
    const kit::FetchResult& after = details->fetchResultAfterChanges;
    fetchResult_ = after;
    internalAssets_ = after.assets();
    appliedGeneration_ = ++generation_;
    auto self = shared_from_this();

    if (details->hasIncrementalChanges) {
        AssetChange value = AssetChange::incremental(indexed(details->removedIndexes, details->fetchResultBeforeChanges),
                                                     indexed(details->insertedIndexes, after),
                                                     indexed(details->changedIndexes, after));
        kit::DispatchQueue::main().async([self, value] {
            self->changes_.send(value);
            kit::print("Published incremental changes.");
        });
    } else {
        std::vector<kit::AssetPtr> list = after.assets();
        kit::DispatchQueue::main().async([self, list = std::move(list)] { self->changes_.send(AssetChange::snapshot(list)); });
        lock.unlock();
        kit::print("Published full snapshot after major change.");
    }
}

void AssetManagerViewModel::deleteAssets(const std::vector<kit::AssetPtr>& assets) {
    size_t count = assets.size();
    kit::PhotoLibrary::shared()->performChanges(
        [assets] { kit::AssetChangeRequest::deleteAssets(assets); },
        [count](bool success, std::optional<kit::PhotosError> error) {
            kit::DispatchQueue::main().async([success, error, count] {
                if (success) kit::print("✅ Successfully deleted " + std::to_string(count) + " assets.");
                else if (error) kit::print("❌ Error deleting assets: " + error->localizedDescription);
            });
        });
}

void AssetManagerViewModel::toggleFavorite(const kit::AssetPtr& asset) {
    if (!asset) return;
    bool wasFavorite = asset->isFavorite;
    kit::PhotoLibrary::shared()->performChanges(
        [asset, wasFavorite] { kit::AssetChangeRequest::changeRequest(asset)->setFavorite(!wasFavorite); },
        [wasFavorite](bool success, std::optional<kit::PhotosError> error) {
            kit::DispatchQueue::main().async([success, error, wasFavorite] {
                if (success)
                    kit::print(std::string("✅ Successfully ") + (wasFavorite ? "unfavorited" : "favorited") + " asset.");
                else if (error) kit::print("❌ Error updating favorite status: " + error->localizedDescription);
            });
        });
}

}  // namespace velmora
